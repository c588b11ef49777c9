// The credential store's rules: URL splits, servers.txt, lookup, store and forget.
#include "queue/credentials.h"

#include "platform/errors.h"
#include "support/child_process.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fetchora {
namespace {

using testing::inChild;
using testing::Sandbox;

TEST(AuthUrl, SplitsServerAndCredentials) {
    struct Case {
        const char* url;
        const char* server;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"http://host/dir/a.zip", "host", "", ""},
        {"http://host:8080", "host:8080", "", ""},
        {"http://User:PassWord@Host:81/a.zip", "Host:81", "User", "PassWord"},
        // A password with ":" is cut there; a second "@" ends the server.
        {"http://u:pa:ss@host/a", "host", "u", "pa"},
        {"http://u:p@host@x/a", "host", "u", "p"},
        // An empty password after the ":" is a password.
        {"http://u:@host/a", "host", "u", ""},
        {"http://host/q?u=a@b", "host", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const TAuthURL auth(c.url);
        EXPECT_EQ(auth.URL, c.url);
        EXPECT_EQ(auth.Server, c.server);
        EXPECT_EQ(auth.UserName, c.user);
        EXPECT_EQ(auth.Password, c.password);
    }
}

TEST(AuthUrl, MalformedUrlsRaiseListErrors) {
    struct Case {
        const char* url;
        const char* message;
    };
    const Case cases[] = {
        {"host/a.zip", "List index out of bounds (2)"},
        {"", "List index out of bounds (2)"},
        {"http://user@host/a", "List index out of bounds (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            TAuthURL auth(c.url);
            FAIL() << "split " << auth.Server;
        } catch (const ListError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Rewrites the file in place (same file, no rename), as an editor may.
bool overwriteInPlace(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    const bool ok =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousPrompt_ =
            setCredentialPrompt([this](const std::string& server, const TPasswordList& remembered,
                                       std::string& user, std::string& password) {
                ++prompts_;
                promptedServer_ = server;
                rowsShown_ = remembered.count();
                if (!answer_)
                    return false;
                user = answer_->first;
                password = answer_->second;
                return true;
            });
    }
    void TearDown() override { setCredentialPrompt(previousPrompt_); }

    std::string file() const { return Sandbox::readFile(path_); }
    void writeFile(const std::string& content) { Sandbox::writeFile(path_, content); }

    Sandbox sandbox_;
    std::string path_ = sandbox_.libraryPath("servers.txt");
    int prompts_ = 0;
    int rowsShown_ = -1;
    std::string promptedServer_;
    std::optional<std::pair<std::string, std::string>> answer_;

private:
    CredentialPrompt previousPrompt_;
};

TEST_F(CredentialsTest, FirstLookupCreatesAnOwnerOnlyEmptyFile) {
    std::string user = "x";
    std::string password = "y";
    EXPECT_FALSE(LookupCredentials("host", true, user, password));
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(file(), "");
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CredentialsTest, LookupMatchesTheWholeServerWithoutRegardToCase) {
    writeFile("other\tno\tno\r\nhost:81\tportuser\tportpw\r\nhost\tfirst\tpw1\r\n"
              "HOST\tsecond\tpw2\r\n");
    std::string user;
    std::string password;
    ASSERT_TRUE(LookupCredentials("Host", true, user, password));
    EXPECT_EQ(user, "first");
    EXPECT_EQ(password, "pw1");
    ASSERT_TRUE(LookupCredentials("HOST:81", true, user, password));
    EXPECT_EQ(user, "portuser");
    EXPECT_FALSE(LookupCredentials("other:81", true, user, password));
    EXPECT_EQ(prompts_, 0);
}

TEST_F(CredentialsTest, PromptedCredentialsAreRememberedWhole) {
    writeFile("other\tu\tp\r\n");
    answer_ = std::make_pair(std::string("Me"), std::string("Pa:ss word"));
    std::string user;
    std::string password;
    ASSERT_TRUE(LookupCredentials("Host:8080", false, user, password));
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(promptedServer_, "Host:8080");
    EXPECT_EQ(rowsShown_, 1);
    EXPECT_EQ(user, "Me");
    EXPECT_EQ(password, "Pa:ss word");
    EXPECT_EQ(file(), "other\tu\tp\r\nHost:8080\tMe\tPa:ss word\r\n");

    // An empty password keeps its empty field, and the file still loads.
    answer_ = std::make_pair(std::string("solo"), std::string());
    ASSERT_TRUE(LookupCredentials("bare", false, user, password));
    EXPECT_EQ(file(), "other\tu\tp\r\nHost:8080\tMe\tPa:ss word\r\nbare\tsolo\t\r\n");
    ASSERT_TRUE(LookupCredentials("BARE", true, user, password));
    EXPECT_EQ(user, "solo");
    EXPECT_EQ(password, "");
}

TEST_F(CredentialsTest, CancelledOrMissingPromptFindsNothing) {
    std::string user;
    std::string password;
    EXPECT_FALSE(LookupCredentials("host", false, user, password));
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(file(), "");

    setCredentialPrompt(nullptr);
    EXPECT_FALSE(LookupCredentials("host", false, user, password));
    EXPECT_EQ(prompts_, 1);
}

TEST_F(CredentialsTest, StoreUpdatesTheLastMatchOrAdds) {
    writeFile("host\tfirst\tpw1\r\nelse\ta\tb\r\nhost\tsecond\tpw2\r\n");
    StoreCredentials(TAuthURL("http://New:Secret@HOST/a.zip"));
    EXPECT_EQ(file(), "host\tfirst\tpw1\r\nelse\ta\tb\r\nHOST\tNew\tSecret\r\n");

    StoreCredentials(TAuthURL("http://u:p:q@fresh:81/"));
    EXPECT_EQ(file(), "host\tfirst\tpw1\r\nelse\ta\tb\r\nHOST\tNew\tSecret\r\nfresh:81\tu\tp\r\n");
}

TEST_F(CredentialsTest, ForgetRemovesEveryMatch) {
    writeFile("host\tfirst\tpw1\r\nelse\ta\tb\r\nHOST\tsecond\tpw2\r\nhost:81\tc\td\r\n");
    ForgetCredentials("Host");
    EXPECT_EQ(file(), "else\ta\tb\r\nhost:81\tc\td\r\n");
    ForgetCredentials("nobody");
    EXPECT_EQ(file(), "else\ta\tb\r\nhost:81\tc\td\r\n");
}

TEST_F(CredentialsTest, DamagedLineLeavesTheFileUnchanged) {
    const std::string damaged = "host\tu\tp\r\nbroken\tline\r\nlast\tx\ty\r\n";
    writeFile(damaged);
    ::chmod(path_.c_str(), 0644);
    std::string user;
    std::string password;
    try {
        LookupCredentials("nothere", false, user, password);
        FAIL() << "a damaged file was used";
    } catch (const ListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_EQ(prompts_, 0);
    EXPECT_THROW(StoreCredentials(TAuthURL("http://a:b@host/")), ListError);
    EXPECT_THROW(ForgetCredentials("host"), ListError);
    EXPECT_EQ(file(), damaged);

    writeFile("host\tu\tp\r\n\r\n");
    EXPECT_THROW(ForgetCredentials("host"), ListError);
    EXPECT_EQ(file(), "host\tu\tp\r\n\r\n");
}

// The file's bytes are kept between operations; every change by another process must
// still be seen by the very next one: a new file put in place, a rewrite in place of the
// same length in the same second, and damage.
TEST_F(CredentialsTest, KeptFileGivesWayToEveryChangeByAnotherProcess) {
    std::string user;
    std::string password;
    const auto settledLookup = [&](const std::string& server) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        return LookupCredentials(server, true, user, password);
    };
    writeFile("host\tuser\tpw1\r\n");
    ASSERT_TRUE(settledLookup("host"));
    EXPECT_EQ(password, "pw1");

    ASSERT_EQ(inChild([] {
                  StoreCredentials(TAuthURL("http://other:secret@other/"));
                  return 0;
              }),
              0);
    ASSERT_TRUE(LookupCredentials("other", true, user, password));
    EXPECT_EQ(password, "secret");

    ASSERT_TRUE(settledLookup("host"));
    const std::string sameLength = "host\tuser\tpw2\r\nother\tother\tsecret\r\n";
    ASSERT_EQ(file().size(), sameLength.size());
    ASSERT_EQ(inChild([&] { return overwriteInPlace(path_, sameLength) ? 0 : 2; }), 0);
    ASSERT_TRUE(LookupCredentials("host", true, user, password));
    EXPECT_EQ(password, "pw2");

    ASSERT_TRUE(settledLookup("host"));
    const std::string damaged = "host\tuser\tpw2\r\nother other\tsecret\r\n";
    ASSERT_EQ(inChild([&] { return overwriteInPlace(path_, damaged) ? 0 : 2; }), 0);
    EXPECT_THROW(LookupCredentials("host", true, user, password), ListError);
    EXPECT_EQ(file(), damaged);
}

TEST_F(CredentialsTest, ListLoadKeepsTheHalfFilledEntry) {
    writeFile("a\tb\tc\r\nonly\r\n");
    TPasswordList list;
    EXPECT_THROW(list.LoadFromFile(path_), ListError);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[1].Server, "only");
    EXPECT_EQ(list[1].UserName, "");

    TPasswordList missing;
    missing.Add().Server = "kept";
    missing.LoadFromFile(sandbox_.libraryPath("none.txt"));
    EXPECT_EQ(missing.count(), 1);
}

TEST_F(CredentialsTest, PromptErrorStillSavesTheList) {
    setCredentialPrompt([](const std::string&, const TPasswordList&, std::string&,
                           std::string&) -> bool { throw Error("prompt failed"); });
    writeFile("a\tb\tc");
    std::string user;
    std::string password;
    EXPECT_THROW(LookupCredentials("x", false, user, password), Error);
    EXPECT_EQ(file(), "a\tb\tc\r\n");
}

} // namespace
} // namespace fetchora

// The URL splitters on awkward addresses: "@", "/" and ":" in a password, "//" in the
// query, no path, a port; the client's reading and the host part the helpers use.
#include "http/http_url.h"

#include <gtest/gtest.h>

namespace fetchora {
namespace {

TEST(HttpUrl, TheClientSplitsLikeThis) {
    struct Row {
        const char* url;
        THttpUrlParts parts;
    };
    const Row rows[] = {
        {"http://u:p:q@Host:8080/a/b?c", {"http", "u", "p:q", "host", "8080", "/a/b?c"}},
        // Only the scheme and the host lose their case.
        {"HTTPS://User:PaSS@Example.COM:8443/Path/File.ZIP?Q=A",
         {"https", "User", "PaSS", "example.com", "8443", "/Path/File.ZIP?Q=A"}},
        {"HTTP://host", {"http", "", "", "host", "", ""}},
        {"host.example?q=/x", {"", "", "", "host.example", "", "?q=/x"}},
        {"/only/path", {"http", "", "", "", "", "/only/path"}},
        {"//host/p", {"http", "", "", "host", "", "/p"}},
        {"http:/relative", {"http", "", "", "", "", "/relative"}},
        {"a b://host/x", {"http", "", "", "a b", "", "//host/x"}},
        {"ftp://user@h:21", {"ftp", "user", "", "h", "21", ""}},
        {"http://a@b@c:1/", {"http", "a@b", "", "c", "1", "/"}},
    };
    for (const auto& row : rows) {
        const THttpUrlParts p = ParseHttpURL(row.url);
        EXPECT_EQ(p.Proto, row.parts.Proto) << row.url;
        EXPECT_EQ(p.User, row.parts.User) << row.url;
        EXPECT_EQ(p.Pass, row.parts.Pass) << row.url;
        EXPECT_EQ(p.Host, row.parts.Host) << row.url;
        EXPECT_EQ(p.Port, row.parts.Port) << row.url;
        EXPECT_EQ(p.Path, row.parts.Path) << row.url;
    }
}

TEST(HttpUrl, AwkwardAddressesSplitAlikeForTheClientAndTheHelpers) {
    // host part: what lies between the first "//" and the next "/"; credentials: the
    // helpers' credential part; then the client's reading once new credentials are in.
    struct Row {
        const char* url;
        const char* hostPart;
        const char* credentials;
        THttpUrlParts replaced; // after replaceCredentials(url, "new", "Pw")
    };
    const Row rows[] = {
        {"http://u:p@ss@host/x", "u:p@ss@host", "u:p@ss@", {"http", "new", "Pw", "host", "", "/x"}},
        {"http://u:p@ss@host/x", "u:p@ss@host", "u:p@ss@", {"http", "new", "Pw", "host", "", "/x"}},
        {"http://u:p:q@host:8080/x",
         "u:p:q@host:8080",
         "u:p:q@",
         {"http", "new", "Pw", "host", "8080", "/x"}},
        {"http://u:a/b@host/x", "u:a", "", {"http", "new", "Pw", "u", "a", "/b@host/x"}},
        {"http://host/find?u=http://other/x",
         "host",
         "",
         {"http", "new", "Pw", "host", "", "/find?u=http://other/x"}},
        {"http://host", "host", "", {"http", "new", "Pw", "host", "", ""}},
        {"http://a:b@host:81", "a:b@host:81", "a:b@", {"http", "new", "Pw", "host", "81", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const std::string url = row.url;
        const UrlHostPart part = findHostPart(url);
        ASSERT_TRUE(part.found());
        EXPECT_EQ(url.substr(part.begin, part.end - part.begin), row.hostPart);
        EXPECT_EQ(part.hasCredentials() ? url.substr(part.begin, part.credentialEnd - part.begin)
                                        : std::string(),
                  row.credentials);
        const THttpUrlParts p = ParseHttpURL(replaceCredentials(url, "new", "Pw"));
        EXPECT_EQ(p.Proto, row.replaced.Proto);
        EXPECT_EQ(p.User, row.replaced.User);
        EXPECT_EQ(p.Pass, row.replaced.Pass);
        EXPECT_EQ(p.Host, row.replaced.Host);
        EXPECT_EQ(p.Port, row.replaced.Port);
        EXPECT_EQ(p.Path, row.replaced.Path);
    }
    EXPECT_FALSE(findHostPart("host/only").found());
    EXPECT_EQ(replaceCredentials("host/only", "u", "p"), "host/only");
}

} // namespace
} // namespace fetchora

// Address splitting, link resolution and type matching of TParseURL.
#include "queue/parse_url.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

namespace fetchora {
namespace {

using Strings = std::vector<std::string>;

struct SplitCase {
    const char* url;
    const char* protocol;
    const char* userName;
    const char* password;
    const char* host;
    int port;
    Strings folders;
    const char* fileName;
    const char* extension;
    const char* query;
};

TEST(ParseUrl, SplitsAddressesIntoTheirParts) {
    const SplitCase cases[] = {
        {"http://user:pw@host:8080/a/b/file.tar.gz?x=1",
         "http",
         "user",
         "pw",
         "host",
         8080,
         {"a", "b"},
         "file.tar.gz",
         "tar.gz",
         "x=1"},
        {"https://host", "https", "", "", "host", 443, {}, "host", "", ""},
        // Without a path the file name is the whole host part, credentials and port included.
        {"http://u:p@host.com:81",
         "http",
         "u",
         "p",
         "host.com",
         81,
         {},
         "u:p@host.com:81",
         "com:81",
         ""},
        {"http://host/dir/", "http", "", "", "host", 80, {"dir"}, "", "", ""},
        {"http://host/", "http", "", "", "host", 80, {}, "", "", ""},
        // The scheme and the host are lower-cased; the path keeps its case.
        {"HTTP://Host/Dir/Photo.Small.JPG",
         "http",
         "",
         "",
         "host",
         80,
         {"Dir"},
         "Photo.Small.JPG",
         "Small.JPG",
         ""},
        {"ftp://host/a//b.zip", "ftp", "", "", "host", 0, {"a", ""}, "b.zip", "zip", ""},
        // User information without ":" is all password; the query's "/" does not split.
        {"http://secret@host/x?a=/b/c.zip",
         "http",
         "",
         "secret",
         "host",
         80,
         {},
         "x",
         "",
         "a=/b/c.zip"},
        {"http://a:b:c@host/f", "http", "a", "b:c", "host", 80, {}, "f", "", ""},
    };
    TParseURL parser;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.url);
        parser.Parse(c.url);
        EXPECT_EQ(parser.Protocol, c.protocol);
        EXPECT_EQ(parser.UserName, c.userName);
        EXPECT_EQ(parser.Password, c.password);
        EXPECT_EQ(parser.Host, c.host);
        EXPECT_EQ(parser.Port, c.port);
        EXPECT_EQ(parser.Folders, c.folders);
        EXPECT_EQ(parser.FileName, c.fileName);
        EXPECT_EQ(parser.Extension, c.extension);
        EXPECT_EQ(parser.Query, c.query);
    }
}

TEST(ParseUrl, PasswordIsCutAtAThousandCharacters) {
    TParseURL parser;
    parser.Parse("http://u:" + std::string(1500, 'p') + "@host/f");
    EXPECT_EQ(parser.Password.size(), 1000u);
    EXPECT_EQ(parser.Host, "host");
}

TEST(ParseUrl, FailuresRaiseTheirErrorsAndKeepEarlierFields) {
    TParseURL parser;
    parser.Parse("http://old/dir/x.zip?q");

    try {
        parser.Parse("");
        FAIL() << "an empty address parsed";
    } catch (const ListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
    EXPECT_EQ(parser.FileName, "");
    EXPECT_EQ(parser.Query, "");

    try {
        parser.Parse("http:/x.zip?q=1");
        FAIL() << "an address without // parsed";
    } catch (const ListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_EQ(parser.Protocol, "http");
    EXPECT_EQ(parser.Port, 80);
    EXPECT_EQ(parser.Query, "q=1");
    EXPECT_TRUE(parser.Folders.empty());

    try {
        parser.Parse("http://host:8o/x.zip");
        FAIL() << "a port that is no number parsed";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'8o' is not a valid integer value");
    }
    EXPECT_EQ(parser.Host, "host:8o");
}

TEST(ParseUrl, ResolvesLinksAgainstThePage) {
    struct Case {
        const char* base;
        const char* link;
        bool omitCredentials;
        const char* expected;
    };
    const Case cases[] = {
        {"http://host/dir/page.html", "a.zip", false, "http://host/dir/a.zip"},
        {"http://host/dir/page.html", "/a.zip", false, "http://host/a.zip"},
        {"http://host/dir/page.html", "cgi-bin/x.cgi", false, "http://host/cgi-bin/x.cgi"},
        {"http://host/dir/page.html", "/cgi-bin/x.cgi", false, "http://host/cgi-bin/x.cgi"},
        // Absolute links: scheme and host lower-cased, credentials, path and query kept.
        {"http://host/dir/page.html", "HTTP://Other/A.ZIP", false, "http://other/A.ZIP"},
        {"http://host/dir/page.html", "https://x/Y", false, "https://x/Y"},
        {"http://host/dir/page.html", "Http://Me:PW@WWW.X.Org:8080/P?Q=R", false,
         "http://Me:PW@www.x.org:8080/P?Q=R"},
        {"http://host/dir/page.html", "http://X.Org?Q=R", false, "http://x.org?Q=R"},
        // "#" is no end of the host part, as Parse has none either: a password may hold it.
        {"http://host/dir/page.html", "http://User:P#W@Host/A", false, "http://User:P#W@host/A"},
        {"http://host/dir/page.html", "", false, "http://host/dir"},
        {"http://host/dir/page.html", "../a.zip", false, "http://host/dir/../a.zip"},
        {"http://host/dir/page.html", "mailto:Name", false, "http://host/dir/mailto:Name"},
        {"http://host:8080/dir/", "a.zip", false, "http://host:8080/dir/a.zip"},
        {"http://host:80/dir/", "/b.zip", false, "http://host/b.zip"},
        {"https://host:8443/", "c.zip", false, "https://host:8443/c.zip"},
        {"http://Host/D1/D2/p.htm", "Sub/B.JPG", false, "http://host/D1/D2/Sub/B.JPG"},
        {"http://User:PW@host/dir/p.html", "a.zip", false, "http://User:PW@host/dir/a.zip"},
        {"http://User:PW@host/dir/p.html", "a.zip", true, "http://host/dir/a.zip"},
        {"http://secret@host/dir/p.html", "a.zip", false, "http://host/dir/a.zip"},
    };
    TParseURL parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.link);
        EXPECT_EQ(parser.Resolve(c.base, c.link, c.omitCredentials), c.expected);
    }
}

TEST(ParseUrl, ResolveLowerCasesOnlyAsciiLettersOfTheHost) {
    TParseURL parser;
    EXPECT_EQ(parser.Resolve("http://host/", "http://\xC4H.de/\xC4rger.ZIP", false),
              "http://\xC4h.de/\xC4rger.ZIP");
}

TEST(ParseUrl, AbsoluteLinksNeverParseTheBase) {
    TParseURL parser;
    EXPECT_EQ(parser.Resolve("no base at all", "http://h/x", false), "http://h/x");
    EXPECT_THROW(parser.Resolve("no base at all", "x", false), ListError);
}

TEST(ParseUrl, HasTypeMatchesTheCommaSeparatedList) {
    struct Case {
        const char* url;
        const char* types;
        bool expected;
    };
    const Case cases[] = {
        {"http://h/PHOTO.JPG", "jpg,jpeg,avi", true},
        {"http://h/a.zip", "jpg,jpeg,avi", false},
        {"http://h/a.zip", " JPG , Zip ", true},
        {"http://h/photo.small.jpg", "jpg,jpeg", false},
        {"http://h/a.tar gz", "\"tar gz\",zip", true},
        {"http://h/a.tar", "\"tar gz\",zip", false},
        {"http://h/a.mp3", "jpg mp3", true},
        {"http://h/dir/", "jpg,zip", false},
        {"http://h/dir/", "jpg,,zip", true},
        {"http://h/dir/", "jpg,zip,", true},
        {"http://h/dir/", "", false},
    };
    TParseURL parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " in " + c.types);
        parser.Parse(c.url);
        EXPECT_EQ(parser.HasType(c.types), c.expected);
    }
}

TEST(ParseUrl, CommaTextQuotesAndEmptyItems) {
    EXPECT_EQ(splitCommaText("  a ,\tb  "), (Strings{"a", "b"}));
    EXPECT_EQ(splitCommaText("a, "), (Strings{"a"}));
    EXPECT_EQ(splitCommaText("\"x \"\"y\"\"\",z"), (Strings{"x \"y\"", "z"}));
    EXPECT_EQ(splitCommaText("\"open"), (Strings{"open"}));
}

} // namespace
} // namespace fetchora

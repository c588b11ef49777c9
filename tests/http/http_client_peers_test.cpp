// THttpClient against real peers on loopback: nginx serving files (HEAD, GET, Range, a
// Basic-protected folder, redirects) and tinyproxy in front of it. The peers are started
// by tests/support/peers/start.sh, which exports where they listen.
#include "http/http_client.h"

#include "support/application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fetchora {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

class HttpClientPeers : public ::testing::Test {
protected:
    void SetUp() override {
        nginxPort = env("FETCHORA_NGINX_PORT");
        root = env("FETCHORA_PEERS_ROOT");
        if (nginxPort.empty() || root.empty())
            GTEST_SKIP() << "nginx is not running: start it with tests/support/peers/start.sh "
                            "(scripts/test.sh does) to run the tests against real peers";
        testing::ensureApplication();
        client.Agent = "Mozilla/3.0 (compatible)";
        client.ReceiveStream = &stream;
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + nginxPort + path;
    }
    std::string file(const std::string& name) const {
        std::ifstream in(root + "/www/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string nginxPort;
    std::string root;
    THttpClient client{"HttpClient1"};
    TStringStream stream;
};

TEST_F(HttpClientPeers, HeadReportsTheSize) {
    client.URL = url("/medium.bin");
    client.Head();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ContentLength(), 300000);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(HttpClientPeers, GetFetchesTheWholeFile) {
    client.URL = url("/medium.bin");
    int pieces = 0;
    int64_t counted = 0;
    client.OnDocData = [&](THttpClient*, const char*, int len) {
        ++pieces;
        counted += len;
    };
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), file("medium.bin"));
    EXPECT_EQ(counted, 300000);
    EXPECT_GT(pieces, 0);
}

TEST_F(HttpClientPeers, RangeContinuesAFile) {
    client.URL = url("/small.bin");
    client.ContentRangeBegin = "100";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 206);
    EXPECT_EQ(stream.DataString(), file("small.bin").substr(100));
    EXPECT_EQ(client.ContentRangeBegin, "100");
    EXPECT_EQ(client.ContentRangeEnd, "999");
}

TEST_F(HttpClientPeers, BasicProtectedFolder) {
    client.URL = url("/protected/file.txt");
    client.Get();
    EXPECT_EQ(client.StatusCode(), 401);
    stream.SetSize(0);
    client.URL = "http://fetchora:secret@127.0.0.1:" + nginxPort + "/protected/file.txt";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), "behind the door\n");
    stream.SetSize(0);
    client.URL = "http://fetchora:wrong@127.0.0.1:" + nginxPort + "/protected/file.txt";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 401);
}

TEST_F(HttpClientPeers, RedirectsAreFollowed) {
    client.URL = url("/redirect");
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.Location(), url("/small.bin"));
    EXPECT_EQ(stream.DataString(), file("small.bin"));
    stream.SetSize(0);
    client.URL = url("/redirect-absolute");
    client.Get();
    EXPECT_EQ(client.Location(), url("/medium.bin"));
    EXPECT_EQ(stream.DataString(), file("medium.bin"));
}

TEST_F(HttpClientPeers, MissingFileRaises404) {
    client.URL = url("/none.bin");
    try {
        client.Get();
        ADD_FAILURE() << "no exception";
    } catch (const EHttpException& error) {
        EXPECT_EQ(error.ErrorCode, 404);
        EXPECT_STREQ(error.what(), "Not Found");
    }
}

TEST_F(HttpClientPeers, ThroughTheProxy) {
    const std::string proxyPort = env("FETCHORA_PROXY_PORT");
    if (proxyPort.empty())
        GTEST_SKIP() << "tinyproxy is not running: start it with tests/support/peers/start.sh";
    client.Proxy = "127.0.0.1";
    client.ProxyPort = proxyPort;
    client.URL = url("/small.bin");
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), file("small.bin"));
    stream.SetSize(0);
    client.URL = "http://fetchora:secret@127.0.0.1:" + nginxPort + "/protected/file.txt";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), "behind the door\n");
}

} // namespace
} // namespace fetchora

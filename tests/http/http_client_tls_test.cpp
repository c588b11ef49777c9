// THttpClient over https: against nginx with TLS under the test run's own certificate
// authority (files, HEAD, Range, chunked, Basic, redirects between http and https,
// certificates that must be refused, a tunnel through tinyproxy), and against scripted
// loopback peers for a handshake cut short and a proxy that refuses the tunnel.
#include "http/http_client.h"

#include "support/application.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fetchora {
namespace {

using testing::Exchange;
using testing::LoopbackServer;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class HttpClientTls : public ::testing::Test {
protected:
    void SetUp() override {
        tlsPort = env("FETCHORA_TLS_PORT");
        root = env("FETCHORA_PEERS_ROOT");
        caFile = env("FETCHORA_TLS_CA_FILE");
        if (tlsPort.empty() || root.empty() || caFile.empty())
            GTEST_SKIP() << "nginx with TLS is not running: start it with scripts/peers.sh "
                            "(scripts/test.sh does) to run the https tests";
        ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        testing::ensureApplication();
        client.Agent = "Mozilla/3.0 (compatible)";
        client.ReceiveStream = &stream;
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + tlsPort + path;
    }
    std::string file(const std::string& name) const { return readFile(root + "/www/" + name); }

    // Runs Get and returns the failure's status and reason ("" when it did not fail).
    std::string failedGet() {
        try {
            client.Get();
        } catch (const EHttpException& error) {
            EXPECT_EQ(error.ErrorCode, 404);
            return error.what();
        }
        return {};
    }

    std::string tlsPort;
    std::string root;
    std::string caFile;
    THttpClient client{"HttpClient1"};
    TStringStream stream;
};

TEST_F(HttpClientTls, GetHeadAndRangeOverTls) {
    client.URL = url("/medium.bin");
    client.Head();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ContentLength(), 300000);
    EXPECT_EQ(stream.Size(), 0);

    std::int64_t counted = 0;
    client.OnDocData = [&](THttpClient*, const char*, int len) { counted += len; };
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), file("medium.bin"));
    EXPECT_EQ(counted, 300000);

    // Resuming: the rest of the file from byte 100 000.
    TStringStream rest;
    client.ReceiveStream = &rest;
    client.ContentRangeBegin = "100000";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 206);
    EXPECT_EQ(client.ContentRangeBegin, "100000");
    EXPECT_EQ(rest.DataString(), file("medium.bin").substr(100000));
}

TEST_F(HttpClientTls, ChunkedBodyOverTls) {
    client.SetRequestVer("1.1");
    client.URL = url("/chunked/numbers.txt");
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.TransferEncoding(), "chunked");
    EXPECT_EQ(stream.DataString(), readFile(root + "/tls/numbers.txt"));
}

TEST_F(HttpClientTls, BasicAuthorizationOverTls) {
    client.URL = "https://fetchora:secret@127.0.0.1:" + tlsPort + "/protected/file.txt";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), "behind the door\n");
}

TEST_F(HttpClientTls, RedirectsLeadFromHttpToHttpsAndBack) {
    const std::string plain = env("FETCHORA_TLS_PLAIN_PORT");
    client.URL = "http://127.0.0.1:" + plain + "/to-https";
    client.LocationChangeMaxCount = 10;
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.Location(), "http://127.0.0.1:" + plain + "/small.bin");
    EXPECT_EQ(stream.DataString(), file("small.bin"));
}

TEST_F(HttpClientTls, RefusedCertificatesEndTheRequestWithTheirReason) {
    client.URL = "https://127.0.0.1:" + env("FETCHORA_TLS_EXPIRED_PORT") + "/small.bin";
    EXPECT_EQ(failedGet(), "certificate has expired");
    EXPECT_EQ(client.StatusCode(), 404);

    client.URL = "https://localhost:" + env("FETCHORA_TLS_WRONG_HOST_PORT") + "/small.bin";
    EXPECT_EQ(failedGet(), "host name does not match the certificate");

    // The right certificate asked for under an address it does not name.
    client.URL = "https://127.0.0.1:" + env("FETCHORA_TLS_WRONG_HOST_PORT") + "/small.bin";
    EXPECT_EQ(failedGet(), "IP address does not match the certificate");

    // A server that answers in plain HTTP.
    client.URL = "https://127.0.0.1:" + env("FETCHORA_NGINX_PORT") + "/small.bin";
    EXPECT_EQ(failedGet(),
              "TLS handshake failed: the server does not speak TLS (wrong version number)");

    // Without the test authority the system's store knows no issuer of the certificate.
    ::unsetenv("SSL_CERT_FILE");
    client.URL = url("/small.bin");
    EXPECT_EQ(failedGet(), "certificate is not trusted: unable to get local issuer certificate");
    EXPECT_EQ(stream.Size(), 0);

    // The same client goes on working once the authority is known again.
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    client.Get();
    EXPECT_EQ(stream.DataString(), file("small.bin"));
}

TEST_F(HttpClientTls, TunnelThroughTinyproxy) {
    const std::string proxyPort = env("FETCHORA_PROXY_PORT");
    if (proxyPort.empty())
        GTEST_SKIP() << "tinyproxy is not running";
    client.Proxy = "127.0.0.1";
    client.ProxyPort = proxyPort;
    client.URL = url("/medium.bin");
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), file("medium.bin"));
    // The proxy's own answer to CONNECT is not the request's header.
    ASSERT_FALSE(client.ReceivedHeader().empty());
    EXPECT_EQ(client.ReceivedHeader()[0], "HTTP/1.1 200 OK");
}

TEST_F(HttpClientTls, AddressKeepsTheCaseOfItsPath) {
    const std::filesystem::path folder = root + "/www/MixedCase";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Report.PDF", std::ios::binary) << "exact case";
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    client.URL = "HTTPS://LocalHost:" + tlsPort + "/MixedCase/Report.PDF?Version=A";
    client.Get();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(stream.DataString(), "exact case");
    // nginx writes its log line once the response has gone, which may be a moment later.
    const std::string line = "\"GET /MixedCase/Report.PDF?Version=A HTTP/1.0\"";
    EXPECT_TRUE(testing::pumpUntil(
        [&] { return readFile(root + "/tls-logs/access.log").find(line) != std::string::npos; }));
}

// A TLS server for one connection on a free loopback port, with the peers' certificate:
// it reads the request, sends answer, then bytes that claim to be a record and are not.
class BrokenTlsServer final {
public:
    BrokenTlsServer(const std::string& folder, std::string answer) : answer_(std::move(answer)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, folder] { serve(folder); });
    }
    ~BrokenTlsServer() {
        thread_.join();
        ::close(listen_);
    }
    BrokenTlsServer(const BrokenTlsServer&) = delete;
    BrokenTlsServer& operator=(const BrokenTlsServer&) = delete;

    std::string port() const { return std::to_string(port_); }

private:
    void serve(const std::string& folder) {
        pollfd waiting{listen_, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1)
            return;
        const int fd = ::accept(listen_, nullptr, nullptr);
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, (folder + "/server.pem").c_str());
        SSL_CTX_use_PrivateKey_file(context, (folder + "/server.key").c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        char buffer[4096];
        if (SSL_accept(ssl) == 1 && SSL_read(ssl, buffer, sizeof buffer) > 0 &&
            SSL_write(ssl, answer_.data(), static_cast<int>(answer_.size())) > 0) {
            // An application-data record whose bytes decrypt to nothing.
            std::string junk("\x17\x03\x03\x00\x40", 5);
            junk.append(64, '\x5a');
            ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        ::close(fd);
    }

    std::string answer_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST_F(HttpClientTls, BrokenSessionInTheBodyIsAFailureNotAnEnd) {
    // Until the close a body without length looks complete: a broken session must not.
    BrokenTlsServer server(root + "/tls", "HTTP/1.0 200 OK\r\n\r\nfirst part");
    client.URL = "https://127.0.0.1:" + server.port() + "/file.bin";
    const std::string reason = failedGet();
    EXPECT_EQ(reason.rfind("TLS connection failed: ", 0), 0U) << reason;
    EXPECT_EQ(client.StatusCode(), 404);
}

// ---- scripted peers ----

class HttpClientTlsLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApplication();
        client.ReceiveStream = &stream;
    }
    THttpClient client{"HttpClient1"};
    TStringStream stream;
};

TEST_F(HttpClientTlsLoopback, ServerClosingDuringTheHandshakeFailsTheRequest) {
    LoopbackServer server;
    server.script({Exchange::swallow(64)}); // takes part of the ClientHello and closes
    client.URL = "https://127.0.0.1:" + server.portText() + "/file.bin";
    try {
        client.Get();
        ADD_FAILURE() << "a cut handshake must fail the request";
    } catch (const EHttpException& error) {
        EXPECT_EQ(error.ErrorCode, 404);
    }
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.ReasonPhrase().rfind("TLS handshake failed: ", 0), 0U)
        << client.ReasonPhrase();
    EXPECT_EQ(client.State(), httpReady);
}

TEST_F(HttpClientTlsLoopback, SilentServerDuringTheHandshakeTimesOut) {
    LoopbackServer server;
    Exchange silent;
    silent.read = Exchange::Read::All;
    silent.until = 64; // part of the ClientHello, then silence with the connection open
    silent.end = Exchange::End::Hold;
    server.script({silent});
    client.SilenceLimit = std::chrono::milliseconds(300);
    client.URL = "https://127.0.0.1:" + server.portText() + "/file.bin";
    EXPECT_THROW(client.Get(), EHttpException);
    EXPECT_EQ(client.StatusCode(), 404);
    EXPECT_EQ(client.ReasonPhrase(), kSilenceReason);
    EXPECT_EQ(client.State(), httpReady);
}

TEST_F(HttpClientTlsLoopback, ProxyRefusingTheTunnelEndsTheRequestWithItsAnswer) {
    LoopbackServer proxy;
    proxy.script({Exchange::reply("HTTP/1.0 403 Forbidden\r\nContent-Length: 6\r\n\r\nnot me")});
    client.Proxy = "127.0.0.1";
    client.ProxyPort = proxy.portText();
    client.Agent = "Mozilla/3.0 (compatible)";
    client.URL = "https://User:Pass@Files.Example/Dir/File.BIN";
    try {
        client.Get();
        ADD_FAILURE() << "a refused tunnel must fail the request";
    } catch (const EHttpException& error) {
        EXPECT_EQ(error.ErrorCode, 403);
        EXPECT_STREQ(error.what(), "Forbidden");
    }
    EXPECT_EQ(client.StatusCode(), 403);
    ASSERT_EQ(proxy.requests().size(), 1U);
    // Only the server's name and port reach the proxy: no path, no credentials.
    EXPECT_EQ(proxy.requests()[0], "CONNECT files.example:443 HTTP/1.0\r\n"
                                   "User-Agent: Mozilla/3.0 (compatible)\r\n"
                                   "Host: files.example:443\r\n\r\n");
}

TEST_F(HttpClientTlsLoopback, ProxyAskingForCredentialsGetsThemWithTheTunnel) {
    LoopbackServer proxy;
    proxy.script({Exchange::reply("HTTP/1.0 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"p\"\r\n\r\n"),
                  Exchange::reply("HTTP/1.0 403 Forbidden\r\n\r\n")});
    client.Proxy = "127.0.0.1";
    client.ProxyPort = proxy.portText();
    client.ProxyUsername = "proxy";
    client.ProxyPassword = "word";
    client.URL = "https://files.example:8443/x";
    EXPECT_THROW(client.Get(), EHttpException);
    ASSERT_EQ(proxy.requests().size(), 2U);
    EXPECT_EQ(proxy.requests()[1].find("CONNECT files.example:8443 HTTP/1.0\r\n"), 0U);
    EXPECT_NE(proxy.requests()[1].find("\r\nProxy-Authorization: Basic cHJveHk6d29yZA==\r\n"),
              std::string::npos);
}

} // namespace
} // namespace fetchora

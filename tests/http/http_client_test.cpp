// THttpClient on the wire against the scripted loopback server: the request bytes, the
// response handling, the results, the events, and every failure the client reports.
#include "http/http_client.h"

#include "support/application.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fetchora {
namespace {

using testing::Exchange;
using testing::LoopbackServer;

constexpr const char* kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
constexpr const char* kAgent = "User-Agent: Mozilla/3.0 (compatible)";

std::string wire(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& line : lines)
        out += line + "\r\n";
    return out + "\r\n";
}

class HttpClientWire : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApplication();
        client.Agent = "Mozilla/3.0 (compatible)";
        client.ReceiveStream = &stream;
        client.OnDocData = [this](THttpClient*, const char* buffer, int len) {
            delivered.append(buffer, static_cast<size_t>(len));
        };
    }

    // Runs Get (or Head) and returns the exception's code, 0 when none was raised.
    int run(bool head = false) {
        try {
            if (head)
                client.Head();
            else
                client.Get();
        } catch (const EHttpException& error) {
            EXPECT_EQ(error.what(), client.ReasonPhrase());
            return error.ErrorCode;
        }
        return 0;
    }

    std::string host() const { return "Host: " + server.hostPort(); }

    LoopbackServer server;
    THttpClient client{"HttpClient1"};
    TStringStream stream;
    std::string delivered;
};

TEST_F(HttpClientWire, HeadWithoutPathSendsSlashAndExactLines) {
    server.script({Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n")});
    client.URL = "http://" + server.hostPort();
    EXPECT_EQ(run(true), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], wire({"HEAD / HTTP/1.0", kAccept, kAgent, host()}));
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "OK");
    EXPECT_EQ(client.ContentLength(), 1234);
    EXPECT_EQ(client.State(), httpReady);
    EXPECT_EQ(client.ReceivedHeader(),
              (std::vector<std::string>{"HTTP/1.0 200 OK", "Content-Length: 1234"}));
}

TEST_F(HttpClientWire, ProxyRequestLineAndHostLinePort) {
    // Through a proxy (the loopback server) the request line holds the absolute URL
    // without credentials, the Host line the target, with its port unless it is 80.
    server.script({Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"),
                   Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"),
                   Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
    client.Proxy = "127.0.0.1";
    client.ProxyPort = server.portText();
    client.URL = "http://user:pass@files.example:8080/dir/a.zip?x=1";
    EXPECT_EQ(run(), 0);
    client.URL = "http://files.example:80/b.zip";
    EXPECT_EQ(run(), 0);
    client.Proxy = "http://127.0.0.1:" + server.portText();
    client.ProxyPort = "1";
    client.URL = "files.example";
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0], wire({"GET http://files.example:8080/dir/a.zip?x=1 HTTP/1.0",
                                          kAccept, kAgent, "Host: files.example:8080"}));
    EXPECT_EQ(server.requests()[1], wire({"GET http://files.example:80/b.zip HTTP/1.0", kAccept,
                                          kAgent, "Host: files.example"}));
    EXPECT_EQ(server.requests()[2],
              wire({"GET http://files.example HTTP/1.0", kAccept, kAgent, "Host: files.example"}));
}

TEST_F(HttpClientWire, RangeLineIsSentOnceAndContentRangeIsRead) {
    server.script({Exchange::reply("HTTP/1.0 206 Partial\r\nContent-Range: bytes 1000-1003/5000\r\n"
                                   "Content-Length: 4\r\n\r\nabcd"),
                   Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nz")});
    client.URL = server.url("/f.bin");
    client.ContentRangeBegin = "1000";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.ContentRangeBegin, "1000");
    EXPECT_EQ(client.ContentRangeEnd, "1003");
    EXPECT_EQ(stream.DataString(), "abcd");
    client.ContentRangeBegin = "7";
    client.ContentRangeEnd = "9";
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(client.ContentRangeBegin.empty());
    EXPECT_TRUE(client.ContentRangeEnd.empty());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0],
              wire({"GET /f.bin HTTP/1.0", kAccept, kAgent, host(), "Range: bytes=1000-"}));
    EXPECT_EQ(server.requests()[1],
              wire({"GET /f.bin HTTP/1.0", kAccept, kAgent, host(), "Range: bytes=7-9"}));
}

TEST_F(HttpClientWire, OptionalLinesKeepTheirSlots) {
    server.script({Exchange::reply("HTTP/1.0 204 No Content\r\n\r\n")});
    client.URL = server.url("/");
    client.Sender = "me@example";
    client.Reference = "http://ref/";
    client.Connection = "Keep-Alive";
    client.AcceptLanguage = "en";
    client.NoCache = true;
    client.ProxyConnection = "pc";
    client.Cookie = "a=b";
    client.Accept.clear();
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              wire({"GET / HTTP/1.0", "From: me@example", "Referer: http://ref/",
                    "Connection: Keep-Alive", "Accept-Language: en", kAgent, host(),
                    "Pragma: no-cache", "Proxy-Connection: pc", "Cookie: a=b"}));
}

TEST_F(HttpClientWire, EventsComeInOrder) {
    server.script({Exchange::pieces(
        {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\nContent-Type: Text/HTML\r\n\r\nabc", "def"},
        20)});
    std::vector<std::string> events;
    auto note = [&events](const char* name) {
        return [&events, name](THttpClient*) { events.emplace_back(name); };
    };
    client.OnSessionConnected = note("connected");
    client.OnRequestHeaderBegin = note("request-begin");
    client.OnBeforeHeaderSend = [&events](THttpClient*, const std::string& method,
                                          std::vector<std::string>& lines) {
        events.push_back("before-send " + method);
        lines.push_back("X-Added: 1");
    };
    client.OnCommand = [&events](THttpClient*, std::string& line) {
        if (line.rfind("User-Agent", 0) == 0)
            line = "User-Agent: changed";
    };
    client.OnRequestHeaderEnd = note("request-end");
    client.OnHeaderBegin = note("header-begin");
    client.OnHeaderEnd = note("header-end");
    client.OnDocBegin = note("doc-begin");
    client.OnDocData = [&events](THttpClient*, const char*, int len) {
        events.push_back("data " + std::to_string(len));
    };
    client.OnDocEnd = note("doc-end");
    client.OnSessionClosed = note("closed");
    client.OnRequestDone = [&events](THttpClient*, THttpRequest rq, int error) {
        events.push_back("done " + std::to_string(rq) + " " + std::to_string(error));
    };
    std::vector<int> states;
    client.OnStateChange = [&states](THttpClient* sender) { states.push_back(sender->State()); };
    client.URL = server.url("/p");
    EXPECT_EQ(run(), 0);
    testing::pumpUntil([&events] { return events.back().rfind("done", 0) == 0; }, 2000);
    EXPECT_EQ(events,
              (std::vector<std::string>{"connected", "request-begin", "before-send GET",
                                        "request-end", "header-begin", "header-end", "doc-begin",
                                        "data 3", "data 3", "doc-end", "closed", "done 1 0"}));
    EXPECT_EQ(states,
              (std::vector<int>{httpNotConnected, httpDnsLookup, httpDnsLookupDone, httpConnected,
                                httpWaitingHeader, httpWaitingBody, httpBodyReceived, httpReady}));
    EXPECT_EQ(client.ContentType(), "text/html");
    EXPECT_EQ(client.ReceivedCount(), 6);
    EXPECT_EQ(server.requests()[0],
              wire({"GET /p HTTP/1.0", kAccept, "User-Agent: changed", host(), "X-Added: 1"}));
}

TEST_F(HttpClientWire, ChunkedBodyDeliversOnlyData) {
    server.script({Exchange::slowly("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\n\r\n",
                                    7, 2)});
    client.URL = server.url("/c");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(delivered, "Wikipedia");
    EXPECT_EQ(stream.DataString(), "Wikipedia");
    EXPECT_EQ(client.TransferEncoding(), "chunked");
}

TEST_F(HttpClientWire, BodyWithoutLengthIsReadUntilClose) {
    const std::string body(100000, 'q');
    server.script({Exchange::reply("HTTP/1.0 200 OK\r\n\r\n" + body)});
    client.URL = server.url("/all");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.ContentLength(), -1);
    EXPECT_EQ(stream.DataString(), body);
    EXPECT_EQ(client.ReceivedCount(), 100000);
}

TEST_F(HttpClientWire, BodyPiecesAreInTheStreamWhenTheirEventsCome) {
    // Large counted and close-delimited bodies arriving in pieces: most pieces are read
    // straight into the stream, and every OnDocData piece must be exactly the bytes just
    // added to it; bytes after a counted body never reach the stream.
    std::string body(300000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    // The second response's header comes alone, before any of its body.
    const auto inPieces = [&body](const std::string& header, const std::string& after) {
        std::vector<std::string> parts{header};
        if (after.empty())
            parts.push_back(body.substr(0, 1000));
        else
            parts.back() += body.substr(0, 1000);
        for (size_t at = 1000; at < body.size(); at += 40000)
            parts.push_back(body.substr(at, 40000));
        parts.back() += after;
        return Exchange::pieces(parts, 2);
    };
    server.script({inPieces("HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n", "SURPLUS"),
                   inPieces("HTTP/1.0 200 OK\r\n\r\n", "")});
    int64_t sizeAtDocBegin = -1;
    int64_t count = 0;
    int inPlace = 0;
    client.OnDocBegin = [&](THttpClient*) { sizeAtDocBegin = stream.Size(); };
    client.OnDocData = [&](THttpClient*, const char* buffer, int len) {
        const std::string_view bytes = stream.View();
        ASSERT_EQ(bytes.size(), static_cast<size_t>(count + len));
        EXPECT_EQ(bytes.substr(static_cast<size_t>(count)), std::string_view(buffer, len));
        if (buffer >= bytes.data() && buffer < bytes.data() + bytes.size())
            ++inPlace;
        count += len;
    };
    for (const int contentLength : {300000, -1}) {
        count = 0;
        inPlace = 0;
        stream.SetSize(0);
        client.URL = server.url("/big");
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(sizeAtDocBegin, 0);
        EXPECT_EQ(client.ContentLength(), contentLength);
        EXPECT_EQ(client.ReceivedCount(), 300000);
        EXPECT_EQ(count, 300000);
        EXPECT_TRUE(stream.View() == body) << "length " << contentLength;
        EXPECT_GT(inPlace, 0);
    }
}

TEST_F(HttpClientWire, BodyOverwritesAStreamPositionedInside) {
    server.script(
        {Exchange::pieces({"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nab", "cd", "ef"}, 10)});
    stream.Write("0123456789", 10);
    stream.Seek(2, TSeekOrigin::soBeginning);
    client.URL = server.url("/f");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(stream.DataString(), "01abcdef89");
    EXPECT_EQ(delivered, "abcdef");
}

TEST_F(HttpClientWire, HeaderlessHtmlAndContinue) {
    server.script({Exchange::reply("<HTML><body>x</body></HTML>\r\n"),
                   Exchange::reply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                   "Content-Length: 2\r\n\r\nok")});
    client.URL = server.url("/old");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.StatusCode(), 0);
    EXPECT_EQ(client.ContentType(), "text/html");
    EXPECT_EQ(stream.DataString(), "<HTML><body>x</body></HTML>\r\n");
    stream.SetSize(0);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReceivedHeader().front(), "HTTP/1.1 200 OK");
    EXPECT_EQ(stream.DataString(), "ok");
}

TEST_F(HttpClientWire, ServerErrorRaisesWithItsTextAndCode) {
    server.script({Exchange::reply("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")});
    client.URL = server.url("/missing");
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Not Found");
    EXPECT_EQ(stream.DataString(), "gone");
}

TEST_F(HttpClientWire, ClosedBeforeStatusLineReturnsZero) {
    server.script({Exchange::closeWithoutAnswer()});
    client.URL = server.url("/");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.StatusCode(), 0);
    EXPECT_EQ(client.ReasonPhrase(), "");
}

TEST_F(HttpClientWire, ProtocolsOtherThanHttpAndHttpsAreRefusedWith501) {
    client.URL = "ftp://" + server.hostPort() + "/";
    EXPECT_EQ(run(), 501);
    EXPECT_EQ(client.ReasonPhrase(), "Protocol \"ftp\" not implemented");
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(client.State(), httpReady);
}

TEST_F(HttpClientWire, UnresolvableHostAndRefusedConnection) {
    client.URL = "http://no-such-host.invalid/x";
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "can't resolve hostname to IP address");
    EXPECT_NE(client.RequestDoneError(), 0);

    std::string refusedUrl;
    {
        LoopbackServer gone;
        refusedUrl = gone.url("/");
    }
    client.URL = refusedUrl;
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Connection refused (Error #10061)");
    EXPECT_EQ(client.RequestDoneError(), 10061);
    EXPECT_EQ(client.State(), httpReady);
}

TEST_F(HttpClientWire, AbortDuringLookupConnectAndBody) {
    // Lookup: a name (not a dotted address) is resolved in the background.
    client.URL = "http://localhost:" + server.portText() + "/";
    client.OnStateChange = [](THttpClient* sender) {
        if (sender->State() == httpDnsLookup)
            sender->Abort();
    };
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Connection aborted on request");
    EXPECT_EQ(client.RequestDoneError(), 3);

    // Connect: right after the address is known.
    client.URL = server.url("/");
    client.OnStateChange = [](THttpClient* sender) {
        if (sender->State() == httpDnsLookupDone)
            sender->Abort();
    };
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Connection aborted on request");

    // Body: the server sends a part and then nothing.
    client.OnStateChange = nullptr;
    server.script({Exchange::holdAfter("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart")});
    client.OnDocData = [](THttpClient* sender, const char*, int) { sender->Abort(); };
    int done = -1;
    client.OnRequestDone = [&done](THttpClient*, THttpRequest, int error) { done = error; };
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(stream.DataString(), "part");
    testing::pumpUntil([&done] { return done != -1; }, 2000);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(client.State(), httpReady);
    EXPECT_EQ(client.CtrlSocket().State(), wsClosed);
}

TEST_F(HttpClientWire, AbortWhenIdleReportsOk) {
    int done = -1;
    int changes = 0;
    client.OnRequestDone = [&done](THttpClient*, THttpRequest, int error) { done = error; };
    client.OnStateChange = [&changes](THttpClient*) { ++changes; };
    client.Abort();
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "OK");
    EXPECT_EQ(done, 0);
    EXPECT_EQ(changes, 1);
}

TEST_F(HttpClientWire, SecondRequestWhileBusyRaisesBusy) {
    server.script({Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    client.URL = server.url("/");
    std::string busy;
    int code = 0;
    client.OnDocData = [&](THttpClient* sender, const char*, int) {
        try {
            sender->Head();
        } catch (const EHttpException& error) {
            busy = error.what();
            code = error.ErrorCode;
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(busy, "HTTP component HttpClient1 is busy");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientWire, SilentServerTimesOutButASlowOneDoesNot) {
    server.script({Exchange::holdAfter("HTTP/1.0 200 OK\r\n"),
                   Exchange::slowly("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nslowly", 6, 150)});
    client.SilenceLimit = std::chrono::milliseconds(300);
    client.URL = server.url("/silent");
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Connection timed out (Error #10060)");
    EXPECT_EQ(client.RequestDoneError(), 10060);
    EXPECT_EQ(client.State(), httpReady);
    // Seven pieces 150 ms apart: longer than the limit in all, never silent for as long.
    client.URL = server.url("/slow");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(delivered, "slowly");
}

TEST_F(HttpClientWire, OversizedResponsesFailAndTheClientRecovers) {
    server.script(
        {Exchange::reply("HTTP/1.0 200 OK\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n"),
         Exchange::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffff\r\n"),
         Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    client.URL = server.url("/");
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Response header line longer than 16384 bytes");
    EXPECT_EQ(client.RequestDoneError(), httperrOverflow);
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "Chunk size does not fit 32 bits");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(stream.DataString(), "ok");
}

// A stream that records the largest reservation the client asks of it.
class ReservationRecorder final : public TStream {
public:
    int64_t Write(const void* buffer, int64_t count) override {
        data_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return position_; }
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override {
        data_.resize(static_cast<size_t>(size));
        position_ = std::min(position_, size);
    }
    void Expect(int64_t count) override { largest = std::max(largest, count); }
    char* WriteRoom(int64_t wanted, int64_t& room) override {
        largest = std::max(largest, wanted);
        room = 0;
        return nullptr;
    }

    int64_t largest = 0;

private:
    std::string data_;
};

TEST_F(HttpClientWire, ALargeContentLengthReservesNothingThatHasNotArrived) {
    server.script({Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\nabc")});
    ReservationRecorder recorder;
    client.ReceiveStream = &recorder;
    client.URL = server.url("/huge");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.ContentLength(), 2000000000);
    EXPECT_EQ(delivered, "abc");
    // At most one read's worth ahead of what came.
    EXPECT_LE(recorder.largest, int64_t{1} << 20);
}

TEST_F(HttpClientWire, SizesPastFourGigabytesAndAddressesKeepingTheirCase) {
    server.script({Exchange::reply("HTTP/1.0 200 OK\r\nContent-Length: 6442450944\r\n\r\n"),
                   Exchange::reply("HTTP/1.0 206 Partial\r\nContent-Length: 2\r\n"
                                   "Content-Range: bytes 5000000000-5000000001/6442450944\r\n"
                                   "\r\nab")});
    client.URL = "HTTP://" + server.hostPort() + "/Files/Big.ISO?Token=AbC";
    EXPECT_EQ(run(true), 0);
    EXPECT_EQ(client.ContentLength(), 6442450944);
    client.ContentRangeBegin = "5000000000";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.ContentLength(), 2);
    EXPECT_EQ(client.ContentRangeBegin, "5000000000");
    EXPECT_EQ(client.ContentRangeEnd, "5000000001");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0],
              wire({"HEAD /Files/Big.ISO?Token=AbC HTTP/1.0", kAccept, kAgent, host()}));
    EXPECT_EQ(server.requests()[1], wire({"GET /Files/Big.ISO?Token=AbC HTTP/1.0", kAccept, kAgent,
                                          host(), "Range: bytes=5000000000-"}));
}

TEST_F(HttpClientWire, ValuesAreReadTrimmedAndALookupThatCannotStartKeepsItsReport) {
    server.script({Exchange::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding:  Chunked \r\n"
                                   "Content-Range: bytes 5-x\r\n\r\n2\r\nok\r\n0\r\n\r\n")});
    client.URL = server.url("/c");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(client.TransferEncoding(), "chunked");
    EXPECT_EQ(delivered, "ok");
    // A Content-Range that is not numbers is not taken as the next request's range.
    EXPECT_TRUE(client.ContentRangeBegin.empty());
    EXPECT_TRUE(client.ContentRangeEnd.empty());

    client.URL = "http://:81/x"; // no host name: the lookup cannot start
    EXPECT_EQ(run(), 404);
    EXPECT_EQ(client.ReasonPhrase(), "DNS lookup: invalid host name.");
    EXPECT_EQ(client.State(), httpReady);
}

TEST_F(HttpClientWire, UnsupportedVersionIsRefused) {
    EXPECT_THROW(client.SetRequestVer("2.0"), EHttpException);
    try {
        client.SetRequestVer("0.9");
    } catch (const EHttpException& error) {
        EXPECT_STREQ(error.what(), "Insupported HTTP version");
        EXPECT_EQ(error.ErrorCode, 5);
    }
    EXPECT_EQ(client.RequestVer(), "1.0");
}

} // namespace
} // namespace fetchora

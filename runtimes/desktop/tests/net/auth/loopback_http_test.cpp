// The program's own client for plain HTTP to this machine, against a server that sends fixed bytes:
// how each framing of an answer reads, what a broken or slow answer fails with, and what goes out.

#include "net/auth/loopback_http.hpp"
#include "net/auth/http_client.hpp"
#include "support/process_maps.hpp"
#include "runtime/load_failure.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

using auth::HttpExchange;
using Failure = HttpExchange::Failure;
using namespace std::chrono_literals;

// Accepts one connection on 127.0.0.1, reads the request (headers and a Content-Length body),
// writes `answer`, then closes at once or, with `hold`, only once the client has closed.
class ScriptedServer {
public:
    // The port in the zeroed address stays 0, so the kernel picks a free one and getsockname reads
    // it back into port_. Servers in tests that run side by side therefore never fight over a
    // fixed port.
    ScriptedServer(std::string answer, bool hold) : answer_(std::move(answer)), hold_(hold) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and every member is constructed, including mutex_
        // and request_, which are declared after thread_. A client may connect as soon as the
        // constructor returns, because the kernel queues it even before serve reaches accept4.
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes a serve still blocked in accept4, so the join ends even when no client
    // ever came. The listener is closed only after the join, so its descriptor number cannot be
    // reused while the thread still holds it. With `hold`, the join also waits for the client to
    // close its socket.
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/p") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Returns a copy under the lock, since serve writes the string from its own thread. It is
    // filled before the answer goes out, so a test that has received an answer sees the complete
    // request.
    std::string request() const {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    // Serves a single connection and returns. A second client would sit in the listen backlog
    // without an answer, so each exchange that needs a reply needs its own server.
    void serve() {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string got;
        char buffer[4096];
        // The check for a complete request comes before each recv, because a recv after the last
        // byte would block on a client that is itself waiting for the answer. Reading everything
        // also matters for the close: closing a TCP socket with unread input can reset the
        // connection and lose the answer.
        for (;;) {
            auto end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t body = 0;
                // Only a match before the blank line counts, so body text cannot pass for a
                // header. The name takes 16 characters with its colon and space, and stoul stops
                // at the CR after the digits. With a length of 7, reading ends at end + 4 + 7
                // bytes.
                if (auto at = got.find("Content-Length: "); at != std::string::npos && at < end)
                    body = std::stoul(got.substr(at + 16));
                if (got.size() >= end + 4 + body) break;
            }
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A close or an error from the client ends the reading, and whatever arrived so far is
            // kept as the request.
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            request_ = got;
        }
        ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        // While the connection stays open, a client that waits for the close instead of trusting
        // the answer's framing runs into its deadline, and the test sees a failure.
        if (hold_)
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        ::close(fd);
    }

    std::string answer_;
    bool hold_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string request_;
};

// Builds the plain request the tests start from. The two-second timeout turns a client that waits
// for bytes that never come into a failed expectation instead of a hung test.
auth::HttpRequest get(std::string url, std::size_t body_limit = 1024) {
    auth::HttpRequest request;
    request.url = std::move(url);
    request.body_limit = body_limit;
    request.timeout_ms = 2000;
    return request;
}

struct AnswerCase {
    const char* name;
    std::string answer;
    bool hold;  // the server keeps the connection open after the answer
    std::size_t body_limit;
    Failure failure;
    // Stays 0 while the headers are incomplete or malformed; once they have been read it keeps the
    // answer's code, even if the body then fails.
    std::uint16_t status;
    std::string body;   // when the exchange succeeds
    std::string error;  // a part of the error text, when it fails
};

// Holds the status line alone, so each case adds its own headers and the blank line that ends
// them.
const std::string k200 = "HTTP/1.1 200 OK\r\n";

TEST(LoopbackHttp, ReadsEachFramingAndFailsOnBrokenAnswers) {
    // Chunk sizes are hexadecimal: 5 and then A give 5 + 10 bytes, "hello" and " and more\n". The
    // limit is inclusive: 10 bytes pass a limit of 10, while 11 fail, whether announced by a
    // length, summed from chunks of 6 and 5, or ended by the close. In the length cut short, 10
    // bytes were promised and 5 came, so 5 remain. The 204 case promises 7 bytes that never
    // arrive, so a client that waited for them would time out.
    const AnswerCase cases[] = {
        {"length, connection kept", k200 + "Content-Length: 5\r\n\r\nhello", true, 1024,
         Failure::None, 200, "hello", ""},
        {"chunked with extension and trailer, connection kept",
         k200 + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n and more\n\r\n0\r\nT: "
                "1\r\n\r\n",
         true, 1024, Failure::None, 200, "hello and more\n", ""},
        {"chunked wins over length",
         k200 + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         true, 1024, Failure::None, 200, "ok", ""},
        {"close-delimited", "HTTP/1.0 200 OK\r\nX: y\r\n\r\nuntil close", false, 1024,
         Failure::None, 200, "until close", ""},
        {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", true, 1024, Failure::None,
         200, "ok", ""},
        {"no body on 204", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", true, 1024,
         Failure::None, 204, "", ""},
        {"exactly the limit", k200 + "Content-Length: 10\r\n\r\n0123456789", true, 10,
         Failure::None, 200, "0123456789", ""},
        {"length over the limit", k200 + "Content-Length: 11\r\n\r\n01234567890", true, 10,
         Failure::Read, 200, "", "answer body exceeds 10 bytes"},
        {"chunks over the limit",
         k200 + "Transfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n67890\r\n0\r\n\r\n", true,
         10, Failure::Read, 200, "", "answer body exceeds 10 bytes"},
        {"close-delimited over the limit", "HTTP/1.0 200 OK\r\n\r\n01234567890", false, 10,
         Failure::Read, 200, "", "answer body exceeds 10 bytes"},
        {"length cut short", k200 + "Content-Length: 10\r\n\r\nshort", false, 1024, Failure::Read,
         200, "", "transfer closed with 5 bytes remaining to read"},
        {"chunks cut short", k200 + "Transfer-Encoding: chunked\r\n\r\n9\r\nshort", false, 1024,
         Failure::Read, 200, "", "transfer closed with outstanding read data remaining"},
        {"bad chunk size", k200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", true, 1024,
         Failure::Read, 200, "", "malformed chunk"},
        {"bad Content-Length", k200 + "Content-Length: 1x\r\n\r\n", true, 1024, Failure::Read, 200,
         "", "malformed Content-Length"},
        {"headers cut short", k200 + "Content-Le", false, 1024, Failure::Read, 0, "",
         "connection closed inside the answer's headers"},
        {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", true, 1024, Failure::Read, 0, "",
         "malformed status line"},
        {"not HTTP at all", "hello\r\n\r\n", true, 1024, Failure::Read, 0, "",
         "malformed status line"},
        {"header without a colon", k200 + "Content-Length 2\r\n\r\nok", true, 1024, Failure::Read,
         0, "", "malformed header line"},
        {"folded header line", k200 + "A: b\r\n c\r\n\r\n", true, 1024, Failure::Read, 0, "",
         "malformed header line"},
        {"headers over the bound",
         k200 + "Big: " + std::string(auth::kMaxHeaderBytes, 'x') + "\r\n\r\n", true, 1024,
         Failure::Read, 0, "", "answer headers exceed"},
        {"closed without a byte", "", false, 1024, Failure::Send, 0, "", "Empty reply from server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.answer, c.hold);
        HttpExchange out = auth::http_exchange(get(server.url(), c.body_limit));
        EXPECT_EQ(out.failure, c.failure) << out.error;
        EXPECT_EQ(out.status, c.status);
        // Also holds for the answer without a byte: that one fails as Send, but the connection
        // itself was made.
        EXPECT_FALSE(out.connect_failed);
        if (c.failure == Failure::None) {
            EXPECT_EQ(out.body, c.body);
        } else {
            // Matches a part of the text, so a case can leave out a detail such as the header
            // bound's number.
            EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
        }
    }
}

// Both interim answers are skipped, so the status is 201 and X-Interim does not show up. The final
// headers keep their order, their spelling and their duplicates; only the blanks around a value
// go, so "  b=2 \t" reads as "b=2".
TEST(LoopbackHttp, InterimAnswersLeaveNoHeadersAndTheFinalOnesComeAsReceived) {
    ScriptedServer server(
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 102 Processing\r\n\r\n"
        "HTTP/1.1 201 Created\r\nset-cookie: a=1\r\nSet-Cookie:  b=2 \t\r\n"
        "Content-Length: 2\r\n\r\nok",
        true);
    HttpExchange out = auth::http_exchange(get(server.url()));
    ASSERT_EQ(out.failure, Failure::None) << out.error;
    EXPECT_EQ(out.status, 201);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"set-cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Content-Length", "2"}};
    EXPECT_EQ(out.headers, expected);
    EXPECT_EQ(out.body, "ok");
}

// Compares the whole request byte for byte. The fragment is dropped and the query kept, Host and
// Accept come before the caller's headers, and Content-Length and Connection follow them. A header
// with an empty value, here Expect, is left out altogether. The body {"a":1} is 7 bytes long.
TEST(LoopbackHttp, TheRequestGoesOutWithItsHeadersInOrderAndItsBody) {
    ScriptedServer server(k200 + "Content-Length: 0\r\n\r\n", true);
    auto request = get(server.url("/api/x?q=1#frag"));
    request.post = true;
    request.headers = {{"Origin", "http://o"},
                       {"Content-Type", "application/json"},
                       {"Expect", ""},
                       {"Authorization", "Bearer t"}};
    request.body = R"({"a":1})";
    HttpExchange out = auth::http_exchange(request);
    ASSERT_EQ(out.failure, Failure::None) << out.error;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(server.request(), "POST /api/x?q=1 HTTP/1.1\r\nHost: " + host +
                                    "\r\nAccept: */*\r\nOrigin: http://o\r\nContent-Type: "
                                    "application/json\r\nAuthorization: Bearer t\r\n"
                                    "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
}

// Exactly one Host line goes out, in the caller's place after Accept rather than at the top, and a
// GET without a body carries no Content-Length.
TEST(LoopbackHttp, ACallersHostReplacesTheUrlsOwn) {
    ScriptedServer server(k200 + "Content-Length: 0\r\n\r\n", true);
    auto request = get(server.url("/"));
    request.headers = {{"Host", "peer.example:7"}};
    ASSERT_EQ(auth::http_exchange(request).failure, Failure::None);
    EXPECT_EQ(server.request(),
              "GET / HTTP/1.1\r\nAccept: */*\r\nHost: peer.example:7\r\nConnection: close\r\n\r\n");
}

// A header that would end its line early would let its value write headers of its own.
TEST(LoopbackHttp, HeadersThatWouldSplitTheRequestAreNotSent) {
    // The explicit length of 3 keeps the NUL inside the second value; built from the bare literal,
    // the string would end at "a" and be a valid header.
    for (const auto& header :
         std::vector<std::pair<std::string, std::string>>{{"X", "a\r\nInjected: 1"},
                                                          {"X", std::string("a\0b", 3)},
                                                          {"Bad Name", "v"},
                                                          {"", "v"}}) {
        ScriptedServer server(k200 + "Content-Length: 0\r\n\r\n", true);
        auto request = get(server.url());
        request.headers = {header};
        // The server accepts a single connection, so the follow-up exchange below can succeed only
        // if this one was refused before it connected.
        HttpExchange out = auth::http_exchange(request);
        EXPECT_EQ(out.failure, Failure::Send) << header.first;
        EXPECT_EQ(out.error, "a request header holds bytes HTTP cannot carry");
        // Unblock the server, which waits for a connection that will not come.
        ASSERT_EQ(auth::http_exchange(get(server.url())).failure, Failure::None);
        EXPECT_TRUE(server.request().starts_with("GET /p ")) << server.request();
    }
}

// The port comes from a server that has just been destroyed, so it is a real port with nothing
// listening on it any more.
TEST(LoopbackHttp, ARefusedPortIsAConnectFailureTheLoadScreenNamesAsNoDaemon) {
    std::uint16_t port;
    {
        // The inner exchange gets an empty reply, which is also a Send failure. Only
        // connect_failed tells it apart from the refused connection below.
        ScriptedServer gone("", false);
        port = gone.port();
        ASSERT_EQ(auth::http_exchange(get(gone.url())).failure, Failure::Send);
    }
    HttpExchange out = auth::http_exchange(get("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(out.failure, Failure::Send);
    EXPECT_TRUE(out.connect_failed);
    // The load screen's kind is worked out from the error text alone, so a change to the
    // transport's wording can break this mapping.
    EXPECT_EQ(runtime::load_failure_from_transport(out.error).kind,
              runtime::LoadFailure::Kind::DaemonNotRunning)
        << out.error;
}

// One deadline for the whole exchange: a server that stalls before or inside its answer ends it
// then, and the text says it timed out.
TEST(LoopbackHttp, AStallEndsTheExchangeAtItsDeadline) {
    struct Row {
        const char* name;
        std::string answer;
        Failure failure;
        std::uint16_t status;
    };
    // The failure kind turns on whether a byte of the answer has arrived: Send before the first
    // one, Read after it. The status is known only in the last row, where the headers are
    // complete.
    const Row rows[] = {
        {"before the answer", "", Failure::Send, 0},
        {"inside the headers", k200 + "Content-Le", Failure::Read, 0},
        {"inside the body", k200 + "Content-Length: 10\r\n\r\nabc", Failure::Read, 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(row.answer, true);
        auto request = get(server.url());
        request.timeout_ms = 300;
        const auto start = std::chrono::steady_clock::now();
        HttpExchange out = auth::http_exchange(request);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(out.failure, row.failure);
        EXPECT_EQ(out.status, row.status);
        EXPECT_FALSE(out.connect_failed);
        // The lower bound leaves 10 ms for timer rounding below the 300 ms deadline. The upper one
        // stays under the 2000 ms that get() sets, so an exchange that ignored the shorter timeout
        // would be caught.
        EXPECT_GE(took, 290ms);
        EXPECT_LT(took, 1500ms);
        EXPECT_EQ(runtime::load_failure_from_transport(out.error).kind,
                  runtime::LoadFailure::Kind::TimedOut)
            << out.error;
    }
}

TEST(LoopbackHttp, OnlyPlainHttpToThisMachineIsTaken) {
    struct Row {
        const char* url;
        bool ipv4_only;
        std::vector<std::string> addresses;  // empty: not a loopback target
        std::uint16_t port;
        // Kept as the URL spells it, with its case and brackets, and without a port when the URL
        // names none.
        const char* authority;
        const char* target;
    };
    // A missing port means 80, but a colon with nothing after it is refused, as is 99999, which
    // does not fit 16 bits. A missing path becomes "/", so "?q" turns into "/?q". A name must be
    // localhost or end in ".localhost", which rules out notlocalhost. User info, spaces and raw
    // bytes beyond ASCII are refused as well.
    const Row rows[] = {
        {"http://127.0.0.1:4930/api/x?a=b#f",
         false,
         {"127.0.0.1"},
         4930,
         "127.0.0.1:4930",
         "/api/x?a=b"},
        {"http://127.0.0.2", false, {"127.0.0.2"}, 80, "127.0.0.2", "/"},
        {"http://127.0.0.1:5?q", false, {"127.0.0.1"}, 5, "127.0.0.1:5", "/?q"},
        {"http://localhost:7/", false, {"127.0.0.1"}, 7, "localhost:7", "/"},
        {"http://LocalHost:7/", true, {"127.0.0.1"}, 7, "LocalHost:7", "/"},
        {"http://app.localhost:7/", true, {"127.0.0.1"}, 7, "app.localhost:7", "/"},
        {"http://[::1]:9/x", false, {"::1"}, 9, "[::1]:9", "/x"},
        {"https://127.0.0.1:1/", false, {}, 0, "", ""},
        {"http://10.0.0.1:1/", false, {}, 0, "", ""},
        {"http://128.0.0.1:1/", false, {}, 0, "", ""},
        {"http://example.com/", false, {}, 0, "", ""},
        {"http://notlocalhost:1/", false, {}, 0, "", ""},
        {"http://[::2]:1/", false, {}, 0, "", ""},
        {"http://u@127.0.0.1:1/", false, {}, 0, "", ""},
        {"http://127.0.0.1:99999/", false, {}, 0, "", ""},
        {"http://127.0.0.1:/", false, {}, 0, "", ""},
        {"http://127.0.0.1:1/a b", false, {}, 0, "", ""},
        {"http://127.0.0.1:1/\xC3\xA9", false, {}, 0, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto target = auth::loopback_target(row.url, row.ipv4_only);
        if (row.addresses.empty()) {
            EXPECT_FALSE(target);
            continue;
        }
        // Stops the test here if there is no target, since the lines below dereference it.
        ASSERT_TRUE(target);
        EXPECT_EQ(target->addresses, row.addresses);
        EXPECT_EQ(target->port, row.port);
        EXPECT_EQ(target->authority, row.authority);
        EXPECT_EQ(target->target, row.target);
    }
}

// Exchanges with the daemon are what a start makes: they must not load libcurl and its TLS stack.
TEST(LoopbackHttp, LoopbackExchangesLeaveLibcurlUnloaded) {
    ScriptedServer server(k200 + "Content-Length: 2\r\n\r\nok", true);
    HttpExchange out = auth::http_exchange(get(server.url()));
    ASSERT_EQ(out.failure, Failure::None) << out.error;
    EXPECT_EQ(out.body, "ok");
    // This looks at the whole process and not just this exchange, so an earlier test in the same
    // run that left libcurl mapped would make it fail.
    EXPECT_FALSE(test_support::maps_file(::getpid(), "libcurl.so"));
}

}  // namespace

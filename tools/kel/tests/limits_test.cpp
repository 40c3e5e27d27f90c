// What unauthenticated and slow clients can take from the daemon as the program starts it (sign-in
// gate on): bodies are judged from their heads, held only up to a budget and read at a minimum
// rate; sockets are counted and a share kept for signed-in callers. Every loop is bounded in count
// and time.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <tuple>
#include <fstream>
#include <thread>

#include "auth_gate.hpp"
#include "daemon_client.hpp"
#include "login_state.hpp"
#include "raw_client.hpp"
#include "sign_in_support.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;
using LimitsClock = std::chrono::steady_clock;

std::string owner_session(const DevDaemon& daemon) {
    const std::string key = slurp(daemon.home() / ".hox/access-key").substr(0, 43);
    return post(daemon, "/.well-known/service/api/access-key/authorize", Json{{"accessKey", key}})
        .body.value("sessionToken", "");
}

// The head of a POST announcing `length` body bytes, with a credential when one is given.
std::string post_head(const DevDaemon& daemon, const std::string& path, size_t length,
                      const std::string& session = "") {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(daemon.port()) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(length) + "\r\n";
    if (!session.empty()) head += "Authorization: Bearer " + session + "\r\n";
    return head + "\r\n";
}

// CPU time the process has used, in seconds, from /proc.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;
    long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

int status_of(const std::string& answer) {
    return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : -1;
}

TEST(BodyLimits, ACallWithoutCredentialIsRefusedBeforeItsBodyIsRead) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    for (const std::string path : {"/api/hox/rpc", "/api/hox/upload"}) {
        RawClient client(daemon.port());
        ASSERT_TRUE(client.connected());
        // 40 MiB announced, none sent: the answer cannot wait for the body.
        ASSERT_TRUE(client.send_text(post_head(daemon, path, 40u << 20)));
        EXPECT_TRUE(client.closed_by_peer_within(std::chrono::seconds(3))) << path;
        EXPECT_EQ(status_of(client.received), 401) << path << client.received.substr(0, 200);
    }
}

// What the head alone earns past each route's limit, and what a body just inside it earns: the
// routes read before a credential is checked take at most 64 KiB (OAuth registration 16 KiB), a
// signed-in caller's calls 4 MiB and its file-service RPC 12 MiB.
TEST(BodyLimits, EachRouteHasItsOwnBodyLimit) {
    DevDaemon daemon({DevDaemon::kControlApi}, DevDaemon::Access::SignedIn);
    const std::string session = owner_session(daemon);
    ASSERT_EQ(session.size(), 43u);
    const std::string control = "x-standin-control: " + daemon.control_token() + "\r\n";
    struct Case {
        std::string path;
        size_t limit;
        std::string session;
        std::string extra_header = "";
    } cases[] = {
        {"/_standin/script", 4u << 20, "", control},
        {"/api/hox/rpc", 12u << 20, session},
        {"/.well-known/service/api/did/login-config", 4u << 20, session},
        {"/.well-known/service/api/owner/challenge", 64u << 10, ""},
        {"/.well-known/service/api/owner/login", 64u << 10, ""},
        {"/.well-known/service/api/email/login", 64u << 10, ""},
        {"/.well-known/service/api/did/login-config", 64u << 10, ""},
        {"/.well-known/service/oauth/token", 64u << 10, ""},
        {"/.well-known/service/oauth/register", 16u << 10, ""},
        {"/api/hox/upload", 48u << 20, session},
    };
    for (const auto& c : cases) {
        RawClient client(daemon.port());
        std::string over = post_head(daemon, c.path, c.limit + 1, c.session);
        over.insert(over.size() - 2, c.extra_header);
        ASSERT_TRUE(client.send_text(over));
        EXPECT_TRUE(client.closed_by_peer_within(std::chrono::seconds(3))) << c.path;
        EXPECT_EQ(status_of(client.received), 413) << c.path << " " << c.session.size();
        if (c.path == "/api/hox/upload" || c.limit > (4u << 20)) continue;
        // Just inside, the body is read and answered by the route (not JSON it wants: 4xx).
        RawClient inside(daemon.port());
        std::string head = post_head(daemon, c.path, c.limit, c.session);
        head.insert(head.size() - 2, c.extra_header + "Connection: close\r\n");
        ASSERT_TRUE(inside.send_text(head + std::string(c.limit, ' ')));
        inside.closed_by_peer_within(std::chrono::seconds(3));
        const int status = status_of(inside.received);
        EXPECT_TRUE(status != 413 && status != 503 && status > 0) << c.path << " " << status;
    }
    // Just inside the limit, a signed-in write is read and done.
    const std::string content((12u << 20) - 1024, 'a');
    auto written = rpc(daemon,
                       Json{{"type", "write"}, {"path", "/big.txt"}, {"content", content}},
                       bearer(session));
    EXPECT_EQ(written.status, 200) << written.raw.substr(0, 200);
    EXPECT_EQ(std::filesystem::file_size(daemon.root() / "big.txt"), content.size());
}

// Dictation audio of 8,388,608 base64 characters fits a signed-in RPC: the transcribe action reads
// all of it (and measures it) instead of the head being refused.
TEST(BodyLimits, TheLongestDictationAudioFitsASignedInCall) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    const std::string session = owner_session(daemon);
    std::string wav(6'291'456, '\0');  // 8,388,608 base64 characters
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(wav.data() + at, &v, 4); };
    const auto put16 = [&](size_t at, uint16_t v) { std::memcpy(wav.data() + at, &v, 2); };
    std::memcpy(wav.data(), "RIFF", 4);
    put32(4, uint32_t(wav.size() - 8));
    std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 16000);
    put32(28, 32000);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(wav.data() + 36, "data", 4);
    put32(40, uint32_t(wav.size() - 44));
    const std::string audio = base64_encode(wav);
    ASSERT_EQ(audio.size(), 8'388'608u);
    auto client = client_for(daemon);
    client.set_read_timeout(std::chrono::seconds(20));
    auto answer = to_answer(client.Post(
        "/api/hox/rpc", bearer(session),
        dump_json(Json{{"type", "exec"},
                       {"path", "/dev/ai/.actions/transcribe"},
                       {"args", {{"audio", audio}, {"mimeType", "audio/wav"}}}}),
        "application/json"));
    EXPECT_NE(answer.status, 413);
    EXPECT_EQ(answer.body["code"], "AUDIO_TOO_LONG") << answer.raw.substr(0, 300);
    EXPECT_NE(answer.raw.find("196.6 s long"), std::string::npos) << answer.raw.substr(0, 300);
}

// Signed-in callers' bodies share 48 MiB: twelve unfinished 4 MiB bodies take it all and the
// thirteenth must wait. Each sends 64 KiB first: at 1 KiB/s that keeps it well clear of the
// minimum rate for the test's length.
TEST(BodyLimits, SignedInBodiesHeldAtOnceShareTheirAllowance) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    const std::string session = owner_session(daemon);
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 12; ++i) {
        holders.push_back(std::make_unique<RawClient>(daemon.port()));
        ASSERT_TRUE(holders.back()->send_text(post_head(daemon, "/api/hox/rpc", 4u << 20, session) +
                                              std::string(64 * 1024, ' ')));
    }
    for (auto& h : holders) EXPECT_FALSE(h->closed_by_peer_within(std::chrono::milliseconds(20)));
    RawClient late(daemon.port());
    ASSERT_TRUE(late.send_text(post_head(daemon, "/api/hox/rpc", 4u << 20, session)));
    EXPECT_TRUE(late.closed_by_peer_within(std::chrono::seconds(3)));
    EXPECT_EQ(status_of(late.received), 503) << late.received.substr(0, 200);
    EXPECT_NE(late.received.find("Retry-After: "), std::string::npos);
    // Once they are gone, the allowance is free again.
    holders.clear();
    std::optional<Answer> read;
    for (int i = 0; i < 50; ++i) {
        read = rpc(daemon, Json{{"type", "write"}, {"path", "/x.txt"}, {"content", std::string(3u << 20, 'x')}},
                   bearer(session));
        if (read->status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read->status, 200);
}

// Strangers' bodies have an allowance of their own (8 MiB): 128 unfinished 64 KiB sign-in bodies
// fill it and the next stranger waits, while a signed-in caller's 4 MiB write is answered at once.
TEST(BodyLimits, StrangersBodiesCannotTakeTheSignedInAllowance) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    const std::string session = owner_session(daemon);
    const std::string path = "/.well-known/service/api/owner/challenge";
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 128; ++i) {
        strangers.push_back(std::make_unique<RawClient>(daemon.port()));
        ASSERT_TRUE(strangers.back()->send_text(post_head(daemon, path, 64u << 10) +
                                                std::string(16 * 1024, ' ')));
    }
    for (auto& s : strangers) EXPECT_FALSE(s->closed_by_peer_within(std::chrono::milliseconds(5)));
    RawClient late(daemon.port());
    ASSERT_TRUE(late.send_text(post_head(daemon, path, 64u << 10)));
    EXPECT_TRUE(late.closed_by_peer_within(std::chrono::seconds(3)));
    EXPECT_EQ(status_of(late.received), 503) << late.received.substr(0, 200);
    const auto started = LimitsClock::now();
    auto written = rpc(daemon, Json{{"type", "write"}, {"path", "/x.txt"}, {"content", std::string(4u << 20, 'x')}},
                       bearer(session));
    EXPECT_EQ(written.status, 200) << written.raw.substr(0, 200);
    EXPECT_LT(LimitsClock::now() - started, std::chrono::seconds(1));
}

// Sixteen strangers announce 4 MiB bodies of small objects to the owner challenge and trickle
// them just above the minimum rate: each is refused from its head, no CPU goes to them, and a
// signed-in request is answered within a second meanwhile.
TEST(BodyLimits, TricklingStrangersLeaveSignedInCallsAnswered) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    put(daemon.root() / "note.txt", "hello");
    const std::string session = owner_session(daemon);
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += R"({"":{}},)";
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 16; ++i) {
        strangers.push_back(std::make_unique<RawClient>(daemon.port()));
        strangers.back()->send_text(
            post_head(daemon, "/.well-known/service/api/owner/challenge", 4u << 20) + "[" + chunk);
    }
    const double cpu_before = cpu_seconds(daemon.pid());
    const auto started = LimitsClock::now();
    for (int second = 0; second < 3; ++second) {
        for (auto& s : strangers) s->send_text(chunk.substr(0, 1200));
        const auto asked = LimitsClock::now();
        auto read = rpc(daemon, Json{{"type", "read"}, {"path", "/note.txt"}}, bearer(session));
        EXPECT_EQ(read.status, 200) << read.raw.substr(0, 200);
        EXPECT_LT(LimitsClock::now() - asked, std::chrono::seconds(1));
        std::this_thread::sleep_until(started + std::chrono::seconds(second + 1));
    }
    EXPECT_LT(cpu_seconds(daemon.pid()) - cpu_before, 1.0);
    for (auto& s : strangers) {
        s->closed_by_peer_within(std::chrono::milliseconds(100));
        EXPECT_EQ(status_of(s->received), 413) << s->received.substr(0, 200);
    }
}

// Parsing is linear in the body: 4 MiB of small objects, or of distinct keys in one object, sent
// by a signed-in caller, is parsed (and refused as no RPC) in a fraction of a second, where a parse
// that rescans its containers takes most of a minute. The bound leaves room for a loaded machine.
TEST(BodyLimits, LargeBodiesOfSmallPartsParseInLinearTime) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    const std::string session = owner_session(daemon);
    std::string objects = "[";
    while (objects.size() < (4u << 20) - 16) objects += R"({"":{}},)";
    objects.back() = ']';
    std::string keys = R"({"type":"stat","path":"/")";
    for (size_t i = 0; keys.size() < (4u << 20) - 32; ++i) keys += ",\"k" + std::to_string(i) + "\":0";
    keys += "}";
    auto client = client_for(daemon);
    client.set_read_timeout(std::chrono::seconds(10));
    for (const auto& [what, body, status] :
         {std::tuple{"small objects", objects, 400}, std::tuple{"distinct keys", keys, 200}}) {
        const auto started = LimitsClock::now();
        auto answer = to_answer(client.Post("/api/hox/rpc", bearer(session), body, "application/json"));
        const double seconds = std::chrono::duration<double>(LimitsClock::now() - started).count();
        std::cout << what << ": " << body.size() << " bytes answered in " << seconds << " s\n";
        EXPECT_EQ(answer.status, status) << what << ": " << answer.raw.substr(0, 200);
        EXPECT_LT(seconds, 3.0) << what;
    }
}

// Connections that send a head and then a body byte now and then hold no worker: a request is
// answered at once while 140 of them are open, and they are dropped for falling below the rate.
TEST(BodyLimits, SlowBodiesHoldNoWorkerAndAreDropped) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    put(daemon.root() / "note.txt", "hello");
    const std::string session = owner_session(daemon);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 140; ++i) {
        slow.push_back(std::make_unique<RawClient>(daemon.port()));
        ASSERT_TRUE(slow.back()->send_text(post_head(daemon, "/api/hox/rpc", 1000, session) + "{"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& c : slow) c->send_text(" ");
    const auto started = LimitsClock::now();
    auto read = rpc(daemon, Json{{"type", "read"}, {"path", "/note.txt"}}, bearer(session));
    EXPECT_EQ(read.status, 200);
    EXPECT_LT(LimitsClock::now() - started, std::chrono::seconds(1));
    // 1 KiB a second after a two-second grace: two bytes are far behind within four seconds.
    const auto deadline = LimitsClock::now() + std::chrono::seconds(6);
    size_t dropped = 0;
    for (auto& c : slow)
        if (c->closed_by_peer_within(std::max(std::chrono::milliseconds(1),
                                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - LimitsClock::now()))))
            ++dropped;
    EXPECT_EQ(dropped, slow.size());
    EXPECT_LT(LimitsClock::now() - started, std::chrono::seconds(7));
}

// A socket connecting without waiting, so thousands can be opened quickly.
int connect_nonblocking(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// 4,200 idle sockets, more than the daemon's 4,096: the daemon neither spins on the backlog nor
// locks out a signed-in caller.
TEST(Connections, IdleSocketsBeyondTheCapNeitherSpinNorLockOutTheOwner) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, 4400u) << "the test needs 4,400 files";
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    put(daemon.root() / "note.txt", "hello");
    const std::string session = owner_session(daemon);
    ASSERT_EQ(session.size(), 43u);

    std::vector<int> idle;
    for (int i = 0; i < 4200; ++i) idle.push_back(connect_nonblocking(daemon.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu_before = cpu_seconds(daemon.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu_used = cpu_seconds(daemon.pid()) - cpu_before;

    int answered = 0;
    const auto started = LimitsClock::now();
    for (int i = 0; i < 20; ++i) {
        auto client = client_for(daemon);
        client.set_connection_timeout(std::chrono::seconds(3));
        client.set_read_timeout(std::chrono::seconds(3));
        auto res = client.Post("/api/hox/rpc", bearer(session),
                               R"({"type":"read","path":"/note.txt"})", "application/json");
        if (res && res->status == 200) ++answered;
    }
    const double seconds = std::chrono::duration<double>(LimitsClock::now() - started).count();
    for (int fd : idle) ::close(fd);
    std::cout << "daemon used " << cpu_used << " s of CPU in 1 s with 4,200 idle sockets; "
              << answered << " of 20 signed-in reads answered in " << seconds << " s\n";
    EXPECT_LT(cpu_used, 0.5);
    EXPECT_EQ(answered, 20);
    EXPECT_LT(seconds, 10.0);
}

// A client that takes 2 MiB of its answer every 8 s (always within the 10 s a single write may
// wait) holds a worker no longer than the answer's 60 s deadline: the daemon cuts the answer off.
// After 65 s the client reads as fast as it can: a cut answer ends short of the file, a whole one
// would arrive in full. (Bounded: about 70 s in all.)
TEST(Connections, ASlowReaderHasItsAnswerCutOffAfterSixtySeconds) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    const std::string content(30u << 20, 'z');  // raw reads serve up to 32 MiB
    put(daemon.root() / "big.bin", content);
    const std::string session = owner_session(daemon);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(daemon.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string head = "GET /api/hox/raw?path=%2Fbig.bin HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(daemon.port()) + "\r\nAuthorization: Bearer " +
                             session + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    const auto started = LimitsClock::now();
    size_t received = 0;
    bool closed = false;
    char buffer[65536];
    // Reads up to `bytes`, for at most `limit`.
    auto read_for = [&](size_t bytes, std::chrono::milliseconds limit) {
        const auto until = LimitsClock::now() + limit;
        size_t got = 0;
        while (!closed && got < bytes && LimitsClock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, std::min(bytes - got, sizeof buffer), 0);
            if (n <= 0) closed = true;
            else got += size_t(n);
        }
        received += got;
    };
    while (!closed && LimitsClock::now() - started < std::chrono::seconds(65)) {
        read_for(2u << 20, std::chrono::milliseconds(1000));
        std::this_thread::sleep_for(std::chrono::seconds(7));
    }
    read_for(content.size(), std::chrono::seconds(5));
    ::close(fd);
    std::cout << "slow reader got " << received << " of " << content.size() << " bytes\n";
    EXPECT_TRUE(closed);
    EXPECT_GT(received, 8u << 20);  // the answer was under way, not refused
    EXPECT_LT(received, content.size());
}

TEST(OAuthRegistration, NamesAndRedirectsAreBoundedAndRegistrationsRateLimited) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    auto registration = [&](const std::string& name, const Json& uris) {
        return post(daemon, "/.well-known/service/oauth/register",
                    Json{{"client_name", name}, {"redirect_uris", uris}});
    };
    EXPECT_EQ(registration(std::string(201, 'n'), {kRedirectUri}).status, 400);
    EXPECT_EQ(registration("App", Json::array({"a:/1", "a:/2", "a:/3", "a:/4", "a:/5", "a:/6"})).status, 400);
    EXPECT_EQ(registration("App", {"app:/" + std::string(508, 'x')}).status, 400);
    EXPECT_EQ(registration("Bad\nname", {kRedirectUri}).status, 400);
    // None of the refused ones counted; ten fit in a minute, the eleventh waits.
    EXPECT_EQ(registration(std::string(200, 'n'), {"app:/" + std::string(507, 'x')}).status, 201);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(registration("App", {kRedirectUri}).status, 201) << i;
    auto limited = registration("App", {kRedirectUri});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["error"], "too_many_requests");
    EXPECT_EQ(header_of(limited, "Retry-After"), "60");
}

TEST(OAuthRegistration, ClientsAreCappedAndUnusedOnesExpire) {
    using namespace std::chrono;
    OAuthState state;
    const auto start = steady_clock::now();
    for (size_t i = 0; i < OAuthState::kMaxClients; ++i)
        state.add_client("c" + std::to_string(i), {"App", {"a:/cb"}, {}}, start + seconds(i));
    ASSERT_EQ(state.clients.size(), OAuthState::kMaxClients);
    // One used lately stays; the least recently used makes room.
    state.clients["c0"].last_used = start + seconds(1000);
    state.add_client("new", {"App", {"a:/cb"}, {}}, start + seconds(1001));
    EXPECT_EQ(state.clients.size(), OAuthState::kMaxClients);
    EXPECT_TRUE(state.clients.contains("c0"));
    EXPECT_FALSE(state.clients.contains("c1"));
    EXPECT_TRUE(state.clients.contains("new"));
    // A day unused, every other client is gone.
    state.add_client("later", {"App", {"a:/cb"}, {}}, start + seconds(1001) + hours(24));
    EXPECT_EQ(state.clients.size(), 1u);
    EXPECT_TRUE(state.clients.contains("later"));
}

TEST(UnauthenticatedState, PageSessionsAndBootTokensAreCapped) {
    SessionRegistry sessions;
    const auto first = sessions.create_page_session();
    const std::string first_boot = sessions.issue_boot_token("p");
    EXPECT_TRUE(sessions.page_session_accepts(first.first, first.second));
    for (size_t i = 0; i < SessionRegistry::kMaxPageSessions; ++i) sessions.create_page_session();
    for (size_t i = 0; i < SessionRegistry::kMaxBootTokens; ++i) sessions.issue_boot_token("p");
    EXPECT_FALSE(sessions.has_page_session(first.first));
    EXPECT_FALSE(sessions.consume_boot_token(first_boot, "p"));
    const auto last = sessions.create_page_session();
    EXPECT_TRUE(sessions.page_session_accepts(last.first, last.second));
}

}  // namespace
}  // namespace kel::testing

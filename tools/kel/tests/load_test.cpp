// The daemon under load, started as the program starts it (sign-in gate on, no control API):
// memory stays flat under many large unauthenticated bodies, and slow or idle clients neither hold
// the daemon nor stay forever. Every loop is bounded in count and time.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>

#include "daemon_client.hpp"
#include "raw_client.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;
using Clock = std::chrono::steady_clock;

// Resident memory of a process in KiB, from /proc.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

std::string signed_in_session(const DevDaemon& daemon) {
    const std::string key = slurp(daemon.home() / ".hox/access-key").substr(0, 43);
    return post(daemon, "/.well-known/service/api/access-key/authorize", Json{{"accessKey", key}})
        .body.value("sessionToken", "");
}

TEST(Load, ManyLargeUnauthenticatedBodiesLeaveMemoryFlat) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    // 63 KB of small JSON objects: the shape that costs most once parsed.
    std::string body = "[";
    while (body.size() < 63'000 - 8) body += R"({"k":1},)";
    body.back() = ']';
    auto client = client_for(daemon);
    auto send_bodies = [&](int count) {
        int refused = 0;
        for (int i = 0; i < count; ++i) {
            auto res = client.Post("/nope", body, "application/json");
            if (res && res->status == 404) ++refused;
        }
        return refused;
    };
    // The first requests start the workers and their allocator arenas; memory is measured after.
    ASSERT_EQ(send_bodies(20), 20);
    const long before = resident_kib(daemon.pid());
    ASSERT_GT(before, 0);
    const auto started = Clock::now();
    EXPECT_EQ(send_bodies(1000), 1000);
    const long after = resident_kib(daemon.pid());
    const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "resident memory " << before / 1024 << " MiB before, " << after / 1024
              << " MiB after 1000 bodies of " << body.size() << " bytes (" << seconds << " s)\n";
    EXPECT_LT(after - before, 50 * 1024);
}

// Bodies of empty arrays are the shape whose parse costs the most memory per byte. Strangers' 4 MiB
// bodies to the owner challenge are refused from their heads; a signed-in caller's 8 MiB ones are
// parsed, four at once, and the memory goes back once they are answered.
TEST(Load, ParseMemoryIsGivenBackAfterTheRequests) {
    ::signal(SIGPIPE, SIG_IGN);  // refused bodies are cut off while they are still being sent
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    const std::string session = signed_in_session(daemon);
    ASSERT_EQ(session.size(), 43u);
    auto arrays = [](size_t size) {
        std::string body = "[";
        while (body.size() < size - 4) body += "[],";
        body.back() = ']';
        return body;
    };
    const std::string stranger_body = arrays(4u << 20), signed_in_body = arrays(8u << 20);
    // Sends `count` bodies at once; returns how many were answered with `status`.
    auto send_all = [&](int count, const std::string& path, const std::string& body,
                        const httplib::Headers& headers, int status) {
        std::vector<std::thread> senders;
        std::atomic<int> answered{0};
        for (int i = 0; i < count; ++i)
            senders.emplace_back([&] {
                auto client = client_for(daemon);
                client.set_read_timeout(std::chrono::seconds(20));
                if (auto res = client.Post(path, headers, body, "application/json"); res && res->status == status)
                    ++answered;
            });
        for (auto& t : senders) t.join();
        return answered.load();
    };
    // The first requests start the workers and their allocator arenas; memory is measured after.
    ASSERT_EQ(send_all(4, "/api/hox/rpc", R"({"type":"stat","path":"/"})", bearer(session), 200), 4);
    const long before = resident_kib(daemon.pid());
    ASSERT_GT(before, 0);
    send_all(16, "/.well-known/service/api/owner/challenge", stranger_body, {}, 413);
    const long after_strangers = resident_kib(daemon.pid());
    // Parsed in full, then refused as no RPC.
    EXPECT_EQ(send_all(4, "/api/hox/rpc", signed_in_body, bearer(session), 400), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after_signed_in = resident_kib(daemon.pid());
    std::cout << "resident memory " << before / 1024 << " MiB before, " << after_strangers / 1024
              << " MiB after 16 strangers' 4 MiB bodies, " << after_signed_in / 1024
              << " MiB after 4 signed-in 8 MiB parses\n";
    EXPECT_LT(after_strangers - before, 32 * 1024);
    EXPECT_LT(after_signed_in - before, 64 * 1024);
}

TEST(Load, SlowAndIdleClientsDoNotHoldTheDaemon) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    put(daemon.root() / "note.txt", "hello");
    const std::string session = signed_in_session(daemon);
    ASSERT_EQ(session.size(), 43u);

    std::vector<std::unique_ptr<RawClient>> idle, trickling;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawClient>(daemon.port()));
    for (int i = 0; i < 8; ++i) {
        trickling.push_back(std::make_unique<RawClient>(daemon.port()));
        trickling.back()->send_text("P");
    }
    for (const auto& c : idle) ASSERT_TRUE(c->connected());
    for (auto& c : trickling) ASSERT_TRUE(c->send_text("O"));

    const auto started = Clock::now();
    auto read = rpc(daemon, Json{{"type", "read"}, {"path", "/note.txt"}}, bearer(session));
    const auto elapsed = Clock::now() - started;
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body["data"]["content"], "hello");
    std::cout << "signed-in read answered in " << std::chrono::duration<double>(elapsed).count()
              << " s with 200 idle and 8 trickling connections open\n";
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST(Load, UnfinishedHeadsAndIdleConnectionsAreDropped) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    // One client trickles a head it never finishes, a byte a second; another asks once, then idles.
    RawClient trickler(daemon.port());
    RawClient idler(daemon.port());
    ASSERT_TRUE(trickler.connected());
    ASSERT_TRUE(
        idler.send_text("GET /api/desktop-workspace/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto started = Clock::now();
    std::optional<Clock::duration> trickler_dropped, idler_dropped;
    const std::string head =
        "GET /api/desktop-workspace/config HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (size_t i = 0; i < 60 && Clock::now() - started < std::chrono::seconds(15) &&
                       !(trickler_dropped && idler_dropped);
         ++i) {
        if (!trickler_dropped) trickler.send_text(std::string(1, head[i % head.size()]));
        // Each round waits at most half a second on each connection: the pace of the trickle.
        if (!idler_dropped && idler.closed_by_peer_within(std::chrono::milliseconds(500)))
            idler_dropped = Clock::now() - started;
        if (!trickler_dropped && trickler.closed_by_peer_within(std::chrono::milliseconds(500)))
            trickler_dropped = Clock::now() - started;
    }
    ASSERT_TRUE(idler_dropped);
    ASSERT_TRUE(trickler_dropped);
    EXPECT_TRUE(idler.received.starts_with("HTTP/1.1 200")) << idler.received;
    EXPECT_EQ(trickler.received, "");
    const double idle_s = std::chrono::duration<double>(*idler_dropped).count();
    const double head_s = std::chrono::duration<double>(*trickler_dropped).count();
    std::cout << "idle keep-alive connection closed after " << idle_s
              << " s; unfinished head dropped after " << head_s << " s\n";
    EXPECT_GE(idle_s, 4.5);
    EXPECT_LT(idle_s, 7.5);
    EXPECT_GE(head_s, 9.5);
    EXPECT_LT(head_s, 12.5);
}

}  // namespace
}  // namespace kel::testing

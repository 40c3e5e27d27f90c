// Requests the daemon lets through without a credential only for its own account's programs
// (mesh-peer relays, channel chat), told apart by the account that opened the connection, and the
// listeners that keep both loopback families of the port the daemon's own.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "daemon_client.hpp"
#include "other_account.hpp"
#include "socket_owner.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;
using test_support::DevDaemon;

std::string raw_request(const std::string& method, const std::string& target,
                        const std::string& authority, const std::string& body = "") {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: " + authority +
                       "\r\nOrigin: http://" + authority + "\r\nConnection: close\r\n";
    if (method == "POST")
        head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
    return head + "\r\n" + body;
}

// A listening socket of the test's own on a loopback address, any free port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(bool ipv6) {
        fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (ipv6) {
            int yes = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
            auto& a = reinterpret_cast<sockaddr_in6&>(address);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            length = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(address);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof a;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                              : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~Listener() { ::close(fd); }
};

TEST(SocketTable, RowsAreReadAsTheKernelWritesThem) {
    auto v4 = parse_socket_table_row(
        "   3: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        "
        "0 "
        "12345 1 0000000000000000 20 4 30 10 -1");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->local_port, 8080);
    EXPECT_EQ(v4->remote_port, 50000);
    EXPECT_EQ(v4->uid, 1000u);
    const unsigned char mapped_loopback[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                               0, 0, 0xff, 0xff, 127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(v4->local, mapped_loopback, 16), 0);
    auto v6 = parse_socket_table_row(
        "   0: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:C350 01 "
        "00000000:00000000 00:00000000 00000000     0        0 999 1 0000000000000000 20 4 0 10 "
        "-1");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->remote[15], 1);
    EXPECT_EQ(v6->uid, 0u);
    for (const char* bad :
         {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid",
          "   3: 0100007F 0100007F:C350 01 0:0 00:0 0 1000", "",
          "   3: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 0 x"})
        EXPECT_FALSE(parse_socket_table_row(bad)) << bad;
}

// A connection the test opens to its own listener is found in the table as this account's, on
// either family; an end that is not connected is not found.
TEST(SocketTable, TheConnectingAccountIsFoundForBothFamilies) {
    for (const bool ipv6 : {false, true}) {
        Listener listener(ipv6);
        ASSERT_NE(listener.port, 0) << ipv6;
        int client = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
        int accepted = ::accept(listener.fd, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        sockaddr_storage peer{};
        socklen_t peer_length = sizeof peer;
        ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peer_length);
        const int peer_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(peer).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(peer).sin_port);
        const std::string loopback = ipv6 ? "::1" : "127.0.0.1";
        EXPECT_EQ(connecting_account(loopback, peer_port, loopback, listener.port), ::geteuid())
            << loopback;
        EXPECT_FALSE(connecting_account(loopback, 1, loopback, listener.port)) << loopback;
        EXPECT_FALSE(connecting_account("localhost", peer_port, loopback, listener.port));
        ::close(accepted);
        ::close(client);
    }
}

// With the sign-in gate on, a peer Host carries no credential: the daemon serves it to its own
// account's programs, refuses another account's (its chat relay too) and still refuses one that
// carries credentials.
TEST(MeshPeerGate, APeerHostIsServedOnlyToTheDaemonsOwnAccount) {
    test_support::TempDir peer_dir;
    put(peer_dir.path() / "pics/a.png", "PNG");
    const std::string vhost = "0m-laptop-0123456789abcdef.localhost";
    DevDaemon daemon({"--peer", vhost + "=" + peer_dir.path().string()},
                     DevDaemon::Access::SignedIn);
    const std::string authority = vhost + ":" + std::to_string(daemon.port());
    const httplib::Headers headers{{"Host", authority}, {"Origin", "http://" + authority}};
    const Json list{{"type", "list"}, {"path", "/pics"}};
    auto listed = rpc(daemon, list, headers);
    EXPECT_EQ(listed.status, 200) << listed.raw;
    EXPECT_EQ(listed.body["ok"], true) << listed.raw;
    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2Fpics%2Fa.png", headers).raw, "PNG");
    httplib::Headers with_token = headers;
    with_token.emplace("Authorization", "Bearer abc");
    EXPECT_EQ(rpc(daemon, list, with_token).status, 400);

    const Json chat{{"type", "exec"},
                    {"path", "/tinkets/channel-chat/io/main/general/.actions/post"},
                    {"args", {{"text", "who am I"}}}};
    const struct {
        std::string what, request;
    } cases[] = {
        {"list", raw_request("POST", "/api/hox/rpc", authority, dump_json(list))},
        {"chat relay", raw_request("POST", "/api/hox/rpc", authority, dump_json(chat))},
        {"raw", raw_request("GET", "/api/hox/raw?path=%2Fpics%2Fa.png", authority)},
        {"session", raw_request("GET", "/.well-known/service/api/did/session", authority)},
    };
    for (const auto& c : cases) {
        auto status = status_from_other_account(daemon.port(), c.request);
        if (!status) GTEST_SKIP() << "another account is needed: the test runs as root to be one";
        EXPECT_EQ(*status, 403) << c.what;
    }
    EXPECT_FALSE(fs::exists(daemon.home() / "peers"));
    EXPECT_FALSE(fs::exists(daemon.home() / "chat"));
}

// The chat listener takes channel chat without a login from the daemon's own account only.
TEST(ChatListenerGate, AnotherAccountsChatIsRefused) {
    const uint16_t chat_port = test_support::free_loopback_port();
    DevDaemon daemon({"--chat-port", std::to_string(chat_port)}, DevDaemon::Access::SignedIn);
    const std::string authority = "127.0.0.1:" + std::to_string(chat_port);
    const std::string post = "/tinkets/channel-chat/io/main/general/.actions/post";
    const Json chat{{"type", "exec"}, {"path", post}, {"args", {{"text", "from another account"}}}};
    auto status = status_from_other_account(
        chat_port, raw_request("POST", "/api/hox/rpc", authority, dump_json(chat)));
    if (!status) GTEST_SKIP() << "another account is needed: the test runs as root to be one";
    EXPECT_EQ(*status, 401);
    httplib::Client own_client("127.0.0.1", chat_port);
    const Json read{{"type", "exec"},
                    {"path", "/tinkets/channel-chat/io/main/general/.actions/read-messages"},
                    {"args", {{"limit", 5}}}};
    auto own = to_answer(own_client.Post("/api/hox/rpc", dump_json(read), "application/json"));
    ASSERT_EQ(own.body["ok"], true) << own.raw;
    EXPECT_EQ(own.body["data"]["messages"].size(), 0u) << own.raw;
}

// The daemon holds [::1] on its port as well as 127.0.0.1, so no other program serves
// `localhost:PORT` on the other family; where [::1] is already taken it does not start.
TEST(Listeners, TheDaemonHoldsBothLoopbackFamilies) {
    DevDaemon daemon({}, DevDaemon::Access::SignedIn);
    httplib::Client v6("::1", daemon.port());
    auto answer = v6.Get("/api/desktop-workspace/config",
                         {{"Host", "localhost:" + std::to_string(daemon.port())}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(daemon.log_text().find("not available"), std::string::npos) << daemon.log_text();

    Listener impostor(true);
    ASSERT_NE(impostor.port, 0);
    test_support::TempDir home;
    const pid_t pid = fork();
    if (pid == 0) {
        execl(KEL_DAEMON_BINARY, KEL_DAEMON_BINARY, "serve", "--port",
              std::to_string(impostor.port).c_str(), "--home", home.path().c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        FAIL() << "the daemon served although [::1] on its port was taken";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// In a network of its own whose loopback has no IPv6 (a child process that may do so as root), the
// daemon serves 127.0.0.1 alone and says so once on standard error.
TEST(Listeners, WithoutIpv6TheDaemonServesTheV4LoopbackAndSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network of its own needs root";
    test_support::TempDir home;
    const uint16_t port = test_support::free_loopback_port();
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        std::string report = "setup failed";
        ifreq lo{};
        std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
        const int control = ::unshare(CLONE_NEWNET) == 0 ? ::socket(AF_INET, SOCK_DGRAM, 0) : -1;
        const int sysctl = ::open("/proc/sys/net/ipv6/conf/lo/disable_ipv6", O_WRONLY);
        if (control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &lo) == 0 &&
            (lo.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &lo) == 0) &&
            (sysctl < 0 || ::write(sysctl, "1", 1) == 1)) {
            int errors[2];
            [[maybe_unused]] int piped = ::pipe(errors);
            const pid_t daemon = ::fork();
            if (daemon == 0) {
                ::dup2(errors[1], 2);
                ::execl(KEL_DAEMON_BINARY, KEL_DAEMON_BINARY, "serve", "--port",
                        std::to_string(port).c_str(), "--home", home.path().c_str(),
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(errors[1]);
            int status = -1;
            for (int i = 0; i < 200 && status < 0; ++i) {
                status = test_support::loopback_get_status(port, "/api/desktop-workspace/config");
                if (status < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
            std::string errors_text;
            char buffer[4096];
            for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
                errors_text.append(buffer, size_t(n));
            report = std::to_string(status) + "\n" + errors_text;
        }
        [[maybe_unused]] auto n = ::write(result[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    if (report == "setup failed") GTEST_SKIP() << "no network of its own could be made here";
    EXPECT_TRUE(report.starts_with("200\n")) << report;
    const std::string said = "[::1] is not available on this machine; serving 127.0.0.1 only";
    const size_t first = report.find(said);
    EXPECT_NE(first, std::string::npos) << report;
    EXPECT_EQ(report.find(said, first + 1), std::string::npos) << report;
}

}  // namespace
}  // namespace kel::testing

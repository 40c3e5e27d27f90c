// Requests the daemon lets through without a credential only for its own account's programs
// (mesh-peer relays, channel chat), told apart by the account that opened the connection, and the
// listeners that keep both loopback families of the port the daemon's own.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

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

// The loopback address of one family with `port`, and its length.
socklen_t loopback_address(bool ipv6, uint16_t port, sockaddr_storage& address) {
    address = {};
    if (ipv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(address);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        return sizeof a;
    }
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return sizeof a;
}

// A listening socket of the test's own on a loopback address: on `wanted`, or any free port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(bool ipv6, uint16_t wanted = 0) {
        fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (ipv6) {
            int yes = 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        }
        sockaddr_storage address{};
        socklen_t length = loopback_address(ipv6, wanted, address);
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
    EXPECT_EQ(v4->state, 1);
    EXPECT_EQ(v4->uid, 1000u);
    EXPECT_EQ(v4->inode, 12345u);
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
    EXPECT_EQ(v6->inode, 999u);
    for (const char* bad :
         {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid",
          "   3: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000",
          "   3: 0100007F:1F90 0100007F:C350 zz 00000000:00000000 00:00000000 0 1000 0 1",
          "   3: 0100007F 0100007F:C350 01 0:0 00:0 0 1000", "",
          "   3: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 0 x"})
        EXPECT_FALSE(parse_socket_table_row(bad)) << bad;
}

// A connection the test opens to its own listener: both of its sockets, and the client's port.
struct Connection {
    int client = -1;
    int accepted = -1;
    int client_port = 0;
    Connection(const Listener& listener, bool ipv6) {
        client = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
        accepted = ::accept(listener.fd, nullptr, nullptr);
        length = sizeof address;
        if (accepted >= 0 && ::getpeername(accepted, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            client_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                     : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~Connection() {
        if (accepted >= 0) ::close(accepted);
        if (client >= 0) ::close(client);
    }
    void close_client() { ::close(std::exchange(client, -1)); }
    void close_accepted() { ::close(std::exchange(accepted, -1)); }
};

// A connection the test opens to its own listener is found in the table as this account's, on
// either family; an end that is not connected is not found.
TEST(SocketTable, TheConnectingAccountIsFoundForBothFamilies) {
    for (const bool ipv6 : {false, true}) {
        Listener listener(ipv6);
        ASSERT_NE(listener.port, 0) << ipv6;
        Connection connection(listener, ipv6);
        ASSERT_NE(connection.client_port, 0) << ipv6;
        const int peer_port = connection.client_port;
        const std::string loopback = ipv6 ? "::1" : "127.0.0.1";
        EXPECT_EQ(connecting_account(loopback, peer_port, loopback, listener.port), ::geteuid())
            << loopback;
        EXPECT_FALSE(connecting_account(loopback, 1, loopback, listener.port)) << loopback;
        EXPECT_FALSE(connecting_account("localhost", peer_port, loopback, listener.port));
    }
}

// Once its client has begun to close, a connection names no account: a closed client's socket
// (closing, then time-wait) is listed as root's, which would pass for a daemon run as root, and a
// client that stopped sending is no longer one that waits for its answer.
TEST(SocketTable, AConnectionWhoseClientClosedHasNoAccount) {
    const struct {
        const char* what;
        void (*close)(Connection&);
    } cases[] = {
        {"client stopped sending", [](Connection& c) { ::shutdown(c.client, SHUT_WR); }},
        {"client closed", [](Connection& c) { c.close_client(); }},
        {"both closed (time-wait)",
         [](Connection& c) {
             c.close_client();
             c.close_accepted();
         }},
    };
    for (const bool ipv6 : {false, true}) {
        Listener listener(ipv6);
        ASSERT_NE(listener.port, 0) << ipv6;
        const std::string loopback = ipv6 ? "::1" : "127.0.0.1";
        for (const auto& c : cases) {
            SCOPED_TRACE(loopback + ": " + c.what);
            Connection connection(listener, ipv6);
            ASSERT_NE(connection.client_port, 0);
            ASSERT_EQ(connecting_account(loopback, connection.client_port, loopback, listener.port),
                      ::geteuid());
            c.close(connection);
            EXPECT_EQ(connecting_account(loopback, connection.client_port, loopback, listener.port),
                      std::nullopt);
        }
    }
}

// Where the kernel has no socket diagnostics its tables are read by the same rule: the one
// established row, held by a process, of exactly the connection's client socket.
TEST(SocketTable, OnlyTheClientsEstablishedRowNamesItsAccount) {
    const std::string titles =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
        "inode\n";
    // The daemon's end is 127.0.0.1:8080 (1F90), or [::1]:8080; the client's port is 50000 (C350).
    const std::string v4_client = "0100007F:C350", v4_daemon = "0100007F:1F90";
    const std::string mapped_client = "0000000000000000FFFF00000100007F:C350";
    const std::string mapped_daemon = "0000000000000000FFFF00000100007F:1F90";
    const std::string v6_client = "00000000000000000000000001000000:C350";
    const std::string v6_daemon = "00000000000000000000000001000000:1F90";
    auto row = [](const std::string& local, const std::string& remote, const char* state,
                  const char* uid, const char* inode) {
        return std::string("   0: ") + local + " " + remote + " " + state +
               " 00000000:00000000 00:00000000 00000000 " + uid + " 0 " + inode +
               " 1 0000000000000000 20 4 30 10 -1\n";
    };
    const struct {
        const char* what;
        const char* address;  // of both ends, as the daemon saw them
        std::string row;
        std::optional<uid_t> account;
    } cases[] = {
        {"established", "127.0.0.1", row(v4_client, v4_daemon, "01", "1000", "4242"), 1000},
        {"time-wait, listed as root", "127.0.0.1", row(v4_client, v4_daemon, "06", "0", "0"),
         std::nullopt},
        {"closing, no process", "127.0.0.1", row(v4_client, v4_daemon, "05", "0", "0"),
         std::nullopt},
        {"stopped sending", "127.0.0.1", row(v4_client, v4_daemon, "04", "1000", "4242"),
         std::nullopt},
        {"established, no process", "127.0.0.1", row(v4_client, v4_daemon, "01", "0", "0"),
         std::nullopt},
        {"the daemon's own end", "127.0.0.1", row(v4_daemon, v4_client, "01", "1000", "4242"),
         std::nullopt},
        {"another client port", "127.0.0.1",
         row("0100007F:C351", v4_daemon, "01", "1000", "4242"), std::nullopt},
        {"another daemon address", "127.0.0.1",
         row(v4_client, "0200007F:1F90", "01", "1000", "4242"), std::nullopt},
        {"an IPv6 socket on a mapped address", "127.0.0.1",
         row(mapped_client, mapped_daemon, "01", "1000", "4242"), 1000},
        {"mapped, as a dual-stack listener names it", "::ffff:127.0.0.1",
         row(v4_client, v4_daemon, "01", "1000", "4242"), 1000},
        {"IPv6", "::1", row(v6_client, v6_daemon, "01", "1000", "4242"), 1000},
        {"IPv6 time-wait", "::1", row(v6_client, v6_daemon, "06", "0", "0"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connecting_account_in_table(titles + c.row, c.address, 50000, c.address, 8080),
                  c.account)
            << c.what;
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

// The requests the daemon has answered, from its request log.
std::vector<Json> logged_requests(const fs::path& log) {
    std::ifstream in(log);
    std::vector<Json> entries;
    for (std::string line; std::getline(in, line);)
        if (auto entry = parse_json(line)) entries.push_back(std::move(*entry));
    return entries;
}

// Whether a client's socket connected to loopback `port` is still sending its close (FIN-WAIT-1),
// before it settles as a closed socket no process holds.
bool client_still_closing(uint16_t port) {
    constexpr int kFinWait1 = 4;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);) {
            const auto row = parse_socket_table_row(line);
            if (row && row->remote_port == port && row->state == kFinWait1) return true;
        }
    }
    return false;
}

// The chat listener takes channel chat without a login from the daemon's own account only, on both
// loopback families. Another account's post is refused, whether it waits for the answer or hangs up
// before the daemon looks at it (its socket is then closing, listed as root's), and none of it is
// stored; the owner's own posts are taken on either family.
TEST(ChatListenerGate, AnotherAccountsChatIsRefusedOnBothFamilies) {
    const uint16_t chat_port = test_support::free_loopback_port();
    test_support::TempDir log_dir;
    const fs::path log = log_dir.path() / "requests.jsonl";
    DevDaemon daemon({"--chat-port", std::to_string(chat_port), "--request-log", log.string()},
                     DevDaemon::Access::SignedIn);
    const std::string post = "/tinkets/channel-chat/io/main/general/.actions/post";
    const Json chat{{"type", "exec"}, {"path", post}, {"args", {{"text", "from another account"}}}};
    for (const bool ipv6 : {false, true}) {
        const std::string authority =
            (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(chat_port);
        SCOPED_TRACE(authority);
        const std::string request = raw_request("POST", "/api/hox/rpc", authority, dump_json(chat));
        auto status = status_from_other_account(chat_port, request, ipv6);
        if (!status) GTEST_SKIP() << "another account is needed: the test runs as root to be one";
        EXPECT_EQ(*status, 401);
        // Paused, the daemon reads the request only once its client has hung up and the client's
        // socket has settled as a closed one.
        const size_t answered = logged_requests(log).size();
        ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
        auto hung_up =
            status_from_other_account(chat_port, request, ipv6, AfterSending::HangUp);
        for (int i = 0; i < 150 && client_still_closing(chat_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(daemon.pid(), SIGCONT);
        EXPECT_EQ(hung_up, 0);
        for (int i = 0; i < 100 && logged_requests(log).size() == answered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto entries = logged_requests(log);
        ASSERT_GT(entries.size(), answered) << "the daemon did not answer the request";
        EXPECT_EQ(entries.back()["status"], 401) << entries.back();
        EXPECT_FALSE(fs::exists(daemon.home() / "chat" / "general.jsonl"));
    }

    for (const char* own : {"127.0.0.1", "::1"}) {
        httplib::Client client(own, chat_port);
        const Json own_post{{"type", "exec"}, {"path", post}, {"args", {{"text", own}}}};
        auto posted = to_answer(client.Post("/api/hox/rpc", dump_json(own_post), "application/json"));
        EXPECT_EQ(posted.body["ok"], true) << own << ": " << posted.raw;
    }
    httplib::Client own_client("127.0.0.1", chat_port);
    const Json read{{"type", "exec"},
                    {"path", "/tinkets/channel-chat/io/main/general/.actions/read-messages"},
                    {"args", {{"limit", 10}}}};
    auto own = to_answer(own_client.Post("/api/hox/rpc", dump_json(read), "application/json"));
    ASSERT_EQ(own.body["ok"], true) << own.raw;
    const Json& messages = own.body["data"]["messages"];
    ASSERT_EQ(messages.size(), 2u) << own.raw;
    EXPECT_EQ(messages[0]["text"], "127.0.0.1");
    EXPECT_EQ(messages[1]["text"], "::1");
}

// How a daemon started with `args` (after `serve --home` a home of its own) ended within 5 s: its
// exit status, or -1 when it was still serving (it is then stopped), and what it wrote on standard
// error.
struct DaemonEnd {
    int exit_status = -1;
    std::string errors;
};
DaemonEnd run_daemon_briefly(const std::vector<std::string>& args) {
    test_support::TempDir home;
    std::vector<std::string> words = {KEL_DAEMON_BINARY, "serve", "--home", home.path().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int errors[2];
    if (::pipe(errors) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(errors[1], 2);
        ::execv(KEL_DAEMON_BINARY, argv.data());
        _exit(127);
    }
    ::close(errors[1]);
    DaemonEnd end;
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 100 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ended == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        end.exit_status = WEXITSTATUS(status);
    } else {
        end.exit_status = 128 + WTERMSIG(status);
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
        end.errors.append(buffer, size_t(n));
    ::close(errors[0]);
    return end;
}

// The Channel Chat web page of the main port, which the shell's and the tray's entries open: like
// the chat listener, it shows and posts channel chat only for a login or the daemon's own account.
TEST(ChatPageGate, AnotherAccountNeitherReadsNorPostsChannelChat) {
    DevDaemon daemon({"--web"}, DevDaemon::Access::SignedIn);
    const std::string authority = "channel-chat.localhost:" + std::to_string(daemon.port());
    const std::string form = "channel=agent-owl&text=from+another+account";
    const std::string post = "POST / HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: http://" + authority +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
    auto posted = status_from_other_account(daemon.port(), post);
    if (!posted) GTEST_SKIP() << "another account is needed: the test runs as root to be one";
    EXPECT_EQ(*posted, 401);
    EXPECT_EQ(status_from_other_account(daemon.port(), raw_request("GET", "/?channel=agent-owl", authority)), 302);
    EXPECT_FALSE(fs::exists(daemon.home() / "chat"));

    httplib::Client own("127.0.0.1", daemon.port());
    auto mine = own.Post("/", {{"Host", authority}, {"Origin", "http://" + authority}}, form,
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->status, 303);
    EXPECT_NE(slurp(daemon.home() / "chat/agent-owl.jsonl").find("from another account"), std::string::npos);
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
    const auto ended = run_daemon_briefly({"--port", std::to_string(impostor.port)});
    EXPECT_NE(ended.exit_status, -1) << "the daemon served although [::1] on its port was taken";
    EXPECT_EQ(ended.exit_status, 1) << ended.errors;
}

// Whether something accepts connections on a loopback address's port.
bool accepts_connections(bool ipv6, uint16_t port) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage address{};
    const socklen_t length = loopback_address(ipv6, port, address);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// The chat port is held on both loopback families too. Where another program holds it on either,
// a daemon told to serve chat there does not start, and a development start serves without chat,
// holding neither address.
TEST(Listeners, AChatPortTakenOnEitherFamilyIsSaidAndNeitherIsHeld) {
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "[::1] taken" : "127.0.0.1 taken");
        const uint16_t chat_port = test_support::free_loopback_port();
        Listener impostor(ipv6, chat_port);
        ASSERT_EQ(impostor.port, chat_port);
        const auto ended =
            run_daemon_briefly({"--port", std::to_string(test_support::free_loopback_port()),
                                "--chat-port", std::to_string(chat_port)});
        EXPECT_EQ(ended.exit_status, 1) << ended.errors;
        EXPECT_NE(ended.errors.find("chat listener: "), std::string::npos) << ended.errors;
        EXPECT_NE(ended.errors.find("port " + std::to_string(chat_port) + " is in use"),
                  std::string::npos)
            << ended.errors;

        ::setenv("KEL_STANDIN_CHAT_PORT", std::to_string(chat_port).c_str(), 1);
        DevDaemon development({}, DevDaemon::Access::SignedIn);
        ::unsetenv("KEL_STANDIN_CHAT_PORT");
        EXPECT_NE(development.log_text().find("channel chat is not served"), std::string::npos)
            << development.log_text();
        EXPECT_FALSE(accepts_connections(!ipv6, chat_port));
        EXPECT_EQ(test_support::loopback_get_status(development.port(),
                                                    "/api/desktop-workspace/config"),
                  200);
    }
}

// In a network of its own whose loopback has no IPv6 (a child process that may do so as root), the
// daemon serves 127.0.0.1 alone, its chat port too, and says so once on standard error.
TEST(Listeners, WithoutIpv6TheDaemonServesTheV4LoopbackAndSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network of its own needs root";
    test_support::TempDir home;
    const uint16_t port = test_support::free_loopback_port();
    const uint16_t chat_port = test_support::free_loopback_port();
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
                        std::to_string(port).c_str(), "--chat-port",
                        std::to_string(chat_port).c_str(), "--home", home.path().c_str(),
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(errors[1]);
            int status = -1;
            for (int i = 0; i < 200 && status < 0; ++i) {
                status = test_support::loopback_get_status(port, "/api/desktop-workspace/config");
                if (status < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const int chat_status =
                test_support::loopback_get_status(chat_port, "/api/desktop-workspace/config");
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
            std::string errors_text;
            char buffer[4096];
            for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
                errors_text.append(buffer, size_t(n));
            report = std::to_string(status) + " " + std::to_string(chat_status) + "\n" + errors_text;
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
    EXPECT_TRUE(report.starts_with("200 200\n")) << report;
    const std::string said = "[::1] is not available on this machine; serving 127.0.0.1 only";
    const size_t first = report.find(said);
    EXPECT_NE(first, std::string::npos) << report;
    EXPECT_EQ(report.find(said, first + 1), std::string::npos) << report;
}

}  // namespace
}  // namespace kel::testing

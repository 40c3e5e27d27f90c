// The tray's LAN switch against the development daemon's real tool: the daemon listens where the
// tick says, the program's file lists stay signed in across both restarts, and a request from
// another address of the machine gets nothing of the owner's without a login.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QAction>
#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/main/startup.hpp"
#include "app/main/tray.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/secret_backend.hpp"
#include "net/hox/hox_calls.hpp"
#include "support/free_port.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "vop/port_owner.hpp"
#include "vop/shared_daemon.hpp"

namespace {

namespace fs = std::filesystem;
using app::TrayItem;
using test_support::ScopedEnv;

// The addresses TCP sockets listen on for `port`, as "0.0.0.0", "127.0.0.1", "[::1]" or "[::]".
std::set<std::string> listening_addresses(std::uint16_t port) {
    std::set<std::string> found;
    char wanted[8];
    // Port 4900 gives ":1324". The kernel tables print ports as four upper-case hex digits, so the
    // zero padding and the capital X must both stay for the suffix test below to match.
    std::snprintf(wanted, sizeof wanted, ":%04X", unsigned(port));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds the column titles and is read only to be dropped.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            // State "0A" is LISTEN. Without that test, established connections on the same port
            // would be counted as listening addresses.
            if (!(fields >> slot >> local >> remote >> state) || state != "0A" ||
                !local.ends_with(wanted))
                continue;
            // Cuts the colon and the four port digits, so "0100007F:1324" leaves "0100007F".
            const std::string hex = local.substr(0, local.size() - 5);
            if (hex.size() == 8) {
                in_addr address{static_cast<in_addr_t>(std::stoul(hex, nullptr, 16))};
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &address, text, sizeof text);
                found.insert(text);
            } else if (hex == std::string(32, '0')) {
                found.insert("[::]");
            } else if (hex == std::string(24, '0') + "01000000") {
                // The IPv6 address is printed as four 32-bit words, each in host order, so the
                // final 1 of ::1 shows up as "01000000" in the last word on a little-endian
                // machine.
                found.insert("[::1]");
            } else {
                // Any other IPv6 address is kept as raw hex, so it still shows up when a failed
                // check prints the set.
                found.insert("[" + hex + "]");
            }
        }
    }
    return found;
}

// One of this machine's IPv4 addresses outside loopback, where other machines reach it.
std::optional<std::string> non_loopback_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
        // An interface can be listed with a null address, so the pointer is tested before its
        // family is read.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text,
                  sizeof text);
        // The first match ends the loop through its `!found` condition, and the list is still
        // freed below.
        if (!std::string_view(text).starts_with("127.")) found = text;
    }
    freeifaddrs(list);
    return found;
}

// The program's own file list of "/", with whatever login it keeps for the current origin.
std::expected<std::size_t, std::string> list_root(std::uint16_t port) {
    auto listed = runtime::fetch_hox_list_with_options(port, RpcScope{}, "/", std::nullopt);
    if (!listed) return std::unexpected(listed.error().message);
    return listed->size();
}

// Until the tray's reconfiguration has run its course: its wish taken and its thread done.
bool reconfiguration_done(std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        bool taken = false;
        {
            // The mutex is held only for this look at the wish and is released before the
            // in-flight lock is tried, so the two are not held together here.
            std::lock_guard pending(vop::PENDING_RECONFIGURE.mutex);
            taken = !vop::PENDING_RECONFIGURE.wish.has_value();
        }
        // The thread holds the in-flight lock before it takes the wish.
        if (taken && vop::RECONFIGURE_IN_FLIGHT.try_lock()) {
            // The lock was taken only to learn that it was free. It is given back at once so that
            // the next reconfiguration can take it.
            vop::RECONFIGURE_IN_FLIGHT.unlock();
            // Runs what is already queued for this thread before the caller goes on to its checks.
            QCoreApplication::processEvents();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A request to the daemon from `address` (another machine's view), with the Host it names.
int status_from(const std::string& address, std::uint16_t port, const std::string& method,
                const std::string& path, const std::string& host,
                const std::optional<std::string>& bearer = std::nullopt) {
    // The connection goes to `address` whatever `host` says, which lets a case pair a network
    // address with a loopback Host.
    httplib::Client client(address, port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(5));
    httplib::Headers headers{{"Host", host}};
    if (bearer) headers.emplace("Authorization", "Bearer " + *bearer);
    // Anything other than "POST" is sent as a GET. The POST body is a fixed listing of "/", so
    // only the rpc path is posted to.
    auto answer = method == "POST" ? client.Post(path, headers, R"({"type":"list","path":"/"})",
                                                 "application/json")
                                   : client.Get(path, headers);
    // -1 means that no HTTP answer came at all, such as a refused connection or a timeout, and so
    // cannot be confused with a status.
    return answer ? answer->status : -1;
}

// Surroundings for one daemon run. `dir` is declared first because the variables after it are
// built from its path, and members are destroyed in reverse order. The destructor body runs before
// any of them goes, so the stop command still sees the same home and state directories as the
// start did.
struct LanSwitchWorld {
    test_support::TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv xdg{"XDG_DATA_HOME", (dir.path() / "data").string()};
    ScopedEnv state{"KEL_STANDIN_STATE", (dir.path() / "state").string()};
    ScopedEnv kel_home{"KEL_HOME", (dir.path() / "kel-home").string()};
    ScopedEnv autostart{vop::kNoDaemonAutostartVar, std::nullopt};
    ScopedEnv allow_lan{vop::kStandInAllowLanVar, std::nullopt};
    ScopedEnv login_host{"KEL_DESKTOP_LOGIN_HOST", std::nullopt};
    const std::uint16_t port = test_support::free_loopback_port();

    LanSwitchWorld() { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    ~LanSwitchWorld() {
        // The flag is process-wide and the tray's LAN switch sets it. Clearing it here also covers
        // a test that an ASSERT ended while LAN was on.
        auth::AUTO_LAN_LOGIN = false;
        vop::default_supervision_effects().run_tool(
            KEL_DAEMON_BINARY, vop::ToolCommand{.args = {"service", "stop", "--json"}});
    }
};

// Takes one daemon through LAN off, on and off again with the tray's real effects. After each
// switch it waits for the restart, reads the kernel's listeners and lists "/" again with the login
// made at the start. There is no second sign-in, so a listing that succeeds shows that the session
// outlived the restart.
TEST(TrayLanSwitch, TheDaemonListensWhereTheTickSaysAndTheSessionHoldsBothWays) {
    LanSwitchWorld world;
    const std::uint16_t port = world.port;
    // Started and signed in to as at the program's start, LAN exposure off.
    ASSERT_TRUE(vop::ensure_local_daemon_and_mesh_with_options(port, false, true).live);
    app::sign_in_as_owner(port, vop::shared_daemon_home());
    ASSERT_TRUE(list_root(port)) << list_root(port).error();
    EXPECT_EQ(listening_addresses(port).count("0.0.0.0"), 0u);

    // The inputs start with LAN off, as the daemon was started, so the first trigger switches it
    // on. The options directory lies inside the temporary directory.
    app::TrayMenu menu(app::TrayInputs{port, world.dir.path() / "config", false, true, false},
                       app::standard_tray_effects([](const app::OpenRequest&) {}));
    QAction* lan = menu.action(TrayItem::ExposeOnLan);

    lan->trigger();
    ASSERT_TRUE(lan->isChecked());
    // The restart runs on another thread. Reading the listeners without this wait could catch the
    // old daemon or none.
    ASSERT_TRUE(reconfiguration_done(std::chrono::seconds(40)));
    const auto exposed = listening_addresses(port);
    EXPECT_TRUE(exposed.contains("0.0.0.0")) << ::testing::PrintToString(exposed);
    EXPECT_FALSE(exposed.contains("127.0.0.1")) << ::testing::PrintToString(exposed);
    const auto listed = list_root(port);
    EXPECT_TRUE(listed) << "the program's list after switching LAN on: " << listed.error();

    const auto address = non_loopback_address();
    if (address) {
        const std::string lan_host = *address + ":" + std::to_string(port);
        struct Case {
            const char* method;
            const char* path;
            std::string host;
            int status;
        };
        // A Host that names the address really used gets 401 for want of a login, while a loopback
        // Host on the same connection is turned away earlier with 421. The session path is the one
        // expected to answer 200 without a token.
        const std::vector<Case> cases = {
            {"POST", "/api/hox/rpc", lan_host, 401},
            {"GET", "/api/desktop-workspace/config", lan_host, 401},
            {"GET", "/api/hox/raw?path=/Notes/Welcome.md", lan_host, 401},
            // Posing as this machine's own program changes nothing.
            {"POST", "/api/hox/rpc", "localhost:" + std::to_string(port), 421},
            {"GET", "/api/desktop-workspace/config", "127.0.0.1:" + std::to_string(port), 421},
            // Signing in stays open to other machines.
            {"GET", "/.well-known/service/api/did/session", lan_host, 200},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(status_from(*address, port, c.method, c.path, c.host), c.status)
                << c.method << " " << c.path << " Host " << c.host;
        }
        // With a login the same list is answered there too.
        const auto kept = auth::credentials(auth::login_origin(port));
        EXPECT_TRUE(kept) << "no login kept for " << auth::login_origin(port);
        if (kept) {
            // The same request got 401 above, so the bearer token is the only difference.
            EXPECT_EQ(status_from(*address, port, "POST", "/api/hox/rpc", lan_host, kept->token),
                      200);
        }
    }

    // The action is a toggle, so the same trigger now unticks it and starts a second restart.
    lan->trigger();
    ASSERT_FALSE(lan->isChecked());
    ASSERT_TRUE(reconfiguration_done(std::chrono::seconds(40)));
    const auto loopback = listening_addresses(port);
    EXPECT_FALSE(loopback.contains("0.0.0.0")) << ::testing::PrintToString(loopback);
    EXPECT_TRUE(loopback.contains("127.0.0.1")) << ::testing::PrintToString(loopback);
    if (address) {
        EXPECT_EQ(status_from(*address, port, "GET", "/.well-known/service/api/did/session",
                              *address + ":" + std::to_string(port)),
                  -1)
            << "nothing answers outside loopback once LAN is off";
    }
    const auto back = list_root(port);
    EXPECT_TRUE(back) << "the program's list after switching LAN off: " << back.error();
    // The skip comes last because it leaves the test. Placed earlier, it would also drop the
    // loopback checks that a machine without a network address can still run.
    if (!address)
        GTEST_SKIP() << "this machine has no address outside loopback: the requests "
                        "from the network were not sent";
}

}  // namespace

// Every route of the daemon stands in one table with its gate: a request no route takes is refused,
// and a request that lacks what a route's gate asks for is refused before its handler runs and
// leaves nothing behind.

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "daemon_client.hpp"
#include "other_account.hpp"
#include "routes.hpp"
#include "support/free_port.hpp"
#include "support/test_paths.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;
using test_support::DevDaemon;

// What a route's request carries: a chat post, to an agent's channel so that its answer would be
// stored too, in the query (the chat page's form reads it there) and as an RPC body.
const std::string kChatQuery = "channel=agent-owl&text=from+a+stranger";
const Json kChatPost{{"type", "exec"},
                     {"path", "/channels/agent-owl/.actions/post"},
                     {"args", {{"text", "from a stranger"}}}};

struct Entry {
    std::string method;
    std::string pattern;
    GateKind gate;
    Refusal refusal;
    std::string target;
};

// The daemon's own table, read in this process; none of its handlers runs here.
std::vector<Entry> table_entries() {
    DaemonContext context(fs::path("/nonexistent/script.json"));
    RequestLog log(std::nullopt);
    const RouteTable table = daemon_routes(context, log);
    std::vector<Entry> entries;
    for (const Route& route : table.routes()) {
        entries.push_back({route.method, route.pattern, route.gate.kind, route.refusal,
                           route.example + (route.example.find('?') == std::string::npos ? "?" : "&") + kChatQuery});
    }
    return entries;
}

std::string raw_request(const Entry& entry, const std::string& authority) {
    std::string head = entry.method + " " + entry.target + " HTTP/1.1\r\nHost: " + authority +
                       "\r\nConnection: close\r\n";
    if (entry.method != "POST") return head + "\r\n";
    const std::string body = dump_json(kChatPost);
    return head + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every file under the folders, with its bytes.
std::map<fs::path, std::string> files_under(const std::vector<fs::path>& folders) {
    std::map<fs::path, std::string> files;
    for (const auto& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) files[entry.path()] = slurp(entry.path());
        }
    }
    return files;
}

int refusal_status(const Entry& entry) {
    if (entry.gate == GateKind::Control) return 403;
    return entry.refusal == Refusal::SignInPage ? 302 : 401;
}

std::string what(const Entry& entry, uint16_t port) {
    return entry.method + " " + entry.pattern + " on port " + std::to_string(port);
}

TEST(RouteTable, EveryGatedRouteRefusesStrangersAndStoresNothing) {
    const uint16_t chat_port = test_support::free_loopback_port();
    DevDaemon daemon({DevDaemon::kControlApi, "--web", "--chat-port", std::to_string(chat_port)},
                     DevDaemon::Access::SignedIn);
    const auto entries = table_entries();
    const auto before = files_under({daemon.home(), daemon.root()});
    size_t gated = 0;
    bool other_account = true;
    for (const uint16_t port : {daemon.port(), chat_port}) {
        // Channel chat's Host, where the chat page posts.
        const std::string authority = "channel-chat.localhost:" + std::to_string(port);
        for (const auto& entry : entries) {
            if (entry.gate == GateKind::Public) continue;
            ++gated;
            // Without a credential the daemon's own account passes only the gates that name it.
            if (entry.gate != GateKind::SignedInOrOwnAccount) {
                httplib::Client client("127.0.0.1", port);
                const httplib::Headers host{{"Host", authority}};
                auto answer = entry.method == "GET"
                                  ? client.Get(entry.target.c_str(), host)
                                  : client.Post(entry.target.c_str(), host, dump_json(kChatPost), "application/json");
                ASSERT_TRUE(answer) << what(entry, port);
                EXPECT_EQ(answer->status, refusal_status(entry)) << what(entry, port) << answer->body;
                if (entry.refusal == Refusal::SignInPage && entry.gate != GateKind::Control)
                    EXPECT_TRUE(answer->get_header_value("Location").starts_with("/.well-known/service/login?return_to="))
                        << what(entry, port);
            }
            const auto status = status_from_other_account(port, raw_request(entry, authority));
            if (!status) {
                other_account = false;
                continue;
            }
            EXPECT_EQ(*status, refusal_status(entry)) << what(entry, port) << " from another account";
        }
    }
    EXPECT_GT(gated, 0u);
    EXPECT_FALSE(fs::exists(daemon.home() / "chat"));
    EXPECT_EQ(files_under({daemon.home(), daemon.root()}), before);

    // What each gate asks for lets the same request through to its route. A login is made for
    // each request, as one of the control routes ends every login there is.
    const std::string key = slurp(daemon.home() / ".hox/access-key").substr(0, 43);
    auto owner_token = [&] {
        const auto signed_in = post(daemon, "/.well-known/service/api/access-key/authorize", Json{{"accessKey", key}});
        EXPECT_EQ(signed_in.status, 200) << signed_in.raw;
        return signed_in.body.value("sessionToken", "");
    };
    const std::string authority = "channel-chat.localhost:" + std::to_string(daemon.port());
    for (const auto& entry : entries) {
        if (entry.gate == GateKind::Public) continue;
        httplib::Headers headers{{"Host", authority}};
        if (entry.gate == GateKind::Control)
            headers.emplace("x-standin-control", daemon.control_token());
        else
            headers.emplace("Authorization", "Bearer " + owner_token());
        auto client = client_for(daemon);
        auto answer = entry.method == "GET"
                          ? client.Get(entry.target.c_str(), headers)
                          : client.Post(entry.target.c_str(), headers, dump_json(kChatPost), "application/json");
        ASSERT_TRUE(answer) << what(entry, daemon.port());
        EXPECT_NE(answer->status, refusal_status(entry)) << what(entry, daemon.port()) << answer->body;
    }
    EXPECT_TRUE(fs::exists(daemon.home() / "chat" / "agent-owl.jsonl"));
    if (!other_account) GTEST_SKIP() << "requests from another account need the test to run as root";
}

TEST(RouteTable, ARouteRegisteredPastTheTableIsNeverReached) {
    test_support::TempDir dir;
    DaemonContext daemon(dir.path() / "script.json");
    daemon.home = dir.path();
    daemon.root = dir.path();
    RequestLog log(std::nullopt);
    httplib::Server server;
    install_routes(server, daemon, log);
    std::atomic<int> reached = 0;
    auto handler = [&reached](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("served", "text/plain");
    };
    // A path of its own, and a method the table does not give a path it has.
    server.Get("/unlisted", handler);
    server.Post("/api/desktop-workspace/config", handler);
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&server] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers host{{"Host", "localhost:" + std::to_string(port)}};
    auto unlisted = client.Get("/unlisted", host);
    auto other_method = client.Post("/api/desktop-workspace/config", host, "{}", "application/json");
    auto listed = client.Get("/api/desktop-workspace/config", host);
    server.stop();
    serving.join();
    ASSERT_TRUE(unlisted && other_method && listed);
    EXPECT_EQ(unlisted->status, 404);
    EXPECT_EQ(other_method->status, 404);
    EXPECT_EQ(listed->status, 200);
    EXPECT_EQ(reached, 0);
}

}  // namespace
}  // namespace kel::testing

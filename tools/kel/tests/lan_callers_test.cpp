// A daemon exposed on the local network: what another machine reaches with and without a login.

#include "sign_in_support.hpp"
#include "vhosts.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

std::optional<std::string> non_loopback_address() {
    for (const auto& address : local_ipv4_addresses())
        if (!address.starts_with("127.")) return address;
    return std::nullopt;
}

TEST(LanCallers, AnotherMachineReachesOnlySignInUntilItHasALogin) {
    const auto address = non_loopback_address();
    if (!address) GTEST_SKIP() << "this machine has no address outside loopback to call from";
    // The development switch that opens the file service to loopback callers, on purpose: it
    // must not open it to the network.
    DevDaemon daemon({"--host", "0.0.0.0", "--allow-lan", DevDaemon::kControlApi});
    ASSERT_EQ(post(daemon, "/_standin/script", Json{{"oauth", {{"autoApprove", true}}}},
                   {{"x-standin-control", daemon.control_token()}})
                  .status,
              200);
    const std::string client_id = register_client(daemon);
    const std::string token = exchange(daemon, client_id, authorize_code(daemon, client_id))
                                  .body.value("access_token", "");
    ASSERT_FALSE(token.empty());

    const std::string p = ":" + std::to_string(daemon.port());
    const std::string lan = *address + p;
    const std::string list = R"({"type":"list","path":"/"})";
    struct Case {
        std::string method;
        std::string target;
        std::string host;
        bool signed_in;
        int status;
    };
    const std::vector<Case> cases = {
        {"POST", "/api/hox/rpc", lan, false, 401},
        {"GET", "/api/hox/raw?path=/Notes/Welcome.md", lan, false, 401},
        {"GET", "/api/desktop-workspace/config", lan, false, 401},
        {"POST", "/api/desktop-workspace/ensure-primary-mesh", lan, false, 401},
        {"GET", "/", lan, false, 401},
        {"GET", "/.well-known/service/api/did/session", lan, false, 200},
        {"GET", "/.well-known/service/..%2fapi/hox/raw", lan, false, 401},
        // Names only this machine's own programs use are someone posing as one.
        {"GET", "/api/desktop-workspace/config", "localhost" + p, false, 421},
        {"GET", "/api/desktop-workspace/config", "127.0.0.1" + p, true, 421},
        {"GET", "/api/desktop-workspace/config", "notes.localhost" + p, true, 421},
        {"GET", "/api/hox/raw?path=/", std::string(test_support::kFixturePeerHost) + p, false, 421},
        // With a login, the network is served like loopback.
        {"POST", "/api/hox/rpc", lan, true, 200},
        {"GET", "/api/desktop-workspace/config", lan, true, 200},
    };
    httplib::Client client(*address, daemon.port());
    client.set_read_timeout(std::chrono::seconds(10));
    for (const Case& c : cases) {
        httplib::Headers headers{{"Host", c.host}};
        if (c.signed_in) headers.emplace("Authorization", "Bearer " + token);
        const Answer a =
            to_answer(c.method == "POST" ? client.Post(c.target, headers, list, "application/json")
                                         : client.Get(c.target, headers));
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " Host " << c.host;
        if (c.status == 401) EXPECT_EQ(header_of(a, "WWW-Authenticate"), "Bearer") << c.target;
    }
    // This machine's loopback callers keep what they had.
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config").status, 200);
    EXPECT_EQ(rpc(daemon, Json{{"type", "list"}, {"path", "/"}}).status, 200);
}

}  // namespace
}  // namespace kel::testing

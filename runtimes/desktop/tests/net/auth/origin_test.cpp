/*
 * Checks how the login origin is chosen and normalised, which origins and headers may carry
 * credentials, and when a request is sent over loopback instead of the LAN. The login-host tests
 * change process-wide state, namely an environment variable, the settings value and the automatic
 * LAN flag, so they share a fixture that resets all three around each test. The transport tests
 * resolve an origin first and then judge the result, because privacy depends on where the request
 * really goes. One of them needs a LAN address on the machine and skips its last part without one.
 */
#include "net/auth/origin.hpp"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Restores the login-host inputs a test changes.
class LoginHostInputs : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("KEL_DESKTOP_LOGIN_HOST");
        auth::set_settings_login_host(std::nullopt);
        auth::AUTO_LAN_LOGIN = false;
    }
    // The same reset runs after each test, even one that failed an assertion, so no login host
    // leaks into tests outside the fixture.
    void TearDown() override { SetUp(); }
};

TEST(LoginHost, ParsesConfiguredValues) {
    struct Case {
        const char* value;
        std::optional<std::string> origin;
    } cases[] = {
        {"MyBox:8443/", "http://mybox:8443"},
        {"https://[fd00::1]", "https://[fd00::1]:4900"},
        {"localhost:+0080", "http://localhost:80"},
        {"  http://Box  ", "http://box:4900"},
        {"[::1]:9", "http://[::1]:9"},
        {"localhost:0", std::nullopt},
        {"localhost:", std::nullopt},
        {"localhost:65536", std::nullopt},
        {"localhost:-1", std::nullopt},
        {"user@host", std::nullopt},
        {"host/x", std::nullopt},
        {"ftp://host", std::nullopt},
        {"two words", std::nullopt},
        {"host#a", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]x", std::nullopt},
        {"HTTPS://box", std::nullopt},
        {"box_1", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auth::parse_login_host(c.value, 4900), c.origin) << c.value;
    }
}

// The steps build on each other: the settings value set early stays in place to the end. A blank
// variable counts as unset and lets it through, whereas a malformed one skips it and yields
// localhost.
TEST_F(LoginHostInputs, EnvironmentBeatsSettingsAndAMalformedOneDoesNotFallBackToThem) {
    EXPECT_EQ(auth::login_origin(4900), "http://localhost:4900");
    auth::set_settings_login_host("MyBox:8443/");
    EXPECT_EQ(auth::login_origin(4900), "http://mybox:8443");
    ::setenv("KEL_DESKTOP_LOGIN_HOST", "   ", 1);
    EXPECT_EQ(auth::login_origin(4900), "http://mybox:8443");
    ::setenv("KEL_DESKTOP_LOGIN_HOST", "https://env.example", 1);
    EXPECT_EQ(auth::login_origin(4900), "https://env.example:4900");
    ::setenv("KEL_DESKTOP_LOGIN_HOST", "bad host", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(auth::login_origin(4900), "http://localhost:4900");
    // The exact match also proves that one call prints the warning just once.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kel-desktop: ignoring malformed login host \"bad host\"; falling back\n");
}

// The brackets belong to the origin's syntax and not to the hostname, so "[::1]" comes back as
// "::1".
TEST_F(LoginHostInputs, HostnameComesFromTheLoginOrigin) {
    auth::set_settings_login_host("[::1]");
    EXPECT_EQ(auth::login_hostname(), "::1");
    auth::set_settings_login_host("https://mybox");
    EXPECT_EQ(auth::login_hostname(), "mybox");
}

TEST_F(LoginHostInputs, LanDiscoveryNeverPicksALoopbackAddress) {
    auth::AUTO_LAN_LOGIN = true;
    std::string origin = auth::login_origin(4900);
    EXPECT_TRUE(origin.starts_with("http://")) << origin;
    EXPECT_TRUE(origin.ends_with(":4900")) << origin;
    EXPECT_EQ(origin.find("127."), std::string::npos) << origin;
}

TEST(Origin, AccountKeysAndIpv4OnlyHosts) {
    // The account key is the lowercased host and port, without scheme or path; an IPv6 host keeps
    // its brackets.
    EXPECT_EQ(auth::account_for_origin("https://MyBox:8443/x"), "mybox:8443");
    EXPECT_EQ(auth::account_for_origin("http://[::1]:4900"), "[::1]:4900");
    struct Case {
        const char* origin;
        bool ipv4;
    } cases[] = {{"http://LOCALHOST:4900", true},   {"http://app.localhost:4900", true},
                 {"http://localhostx:4900", false}, {"http://127.0.0.1:4900", false},
                 {"https://x.LocalHost", true},     {"http://:4900", false}};
    for (const auto& c : cases) EXPECT_EQ(auth::origin_needs_ipv4_only(c.origin), c.ipv4) << c.origin;
}

// Case and surrounding blanks do not hide a peer authority, and its port may be missing but must
// be numeric. The guard checks the origin as well as the Origin and Host headers, and a peer in
// any one of them is enough to withhold credentials.
TEST(Origin, MeshPeerAuthoritiesAndTheCredentialGuard) {
    EXPECT_TRUE(auth::is_peer_egress_authority("0m-box-0123456789abcdef.localhost:80"));
    EXPECT_TRUE(auth::is_peer_egress_authority(" 0M-Box-0123456789ABCDEF.localhost "));
    EXPECT_FALSE(auth::is_peer_egress_authority("0m-box-0123456789abcdef.localhost:8x"));
    EXPECT_FALSE(auth::is_peer_egress_authority("notes.localhost:80"));

    EXPECT_TRUE(auth::credentials_allowed_for("http://localhost:4900", {{"Accept", "x"}}));
    EXPECT_FALSE(auth::credentials_allowed_for("http://0m-box-0123456789abcdef.localhost:4900", {}));
    EXPECT_FALSE(auth::credentials_allowed_for(
        "http://localhost:4900", {{"ORIGIN", "http://0m-box-0123456789abcdef.localhost:4900"}}));
    EXPECT_FALSE(auth::credentials_allowed_for("http://localhost:4900",
                                               {{"host", "0m-box-0123456789abcdef.localhost:4900"}}));
}

// Gives the first IPv4 address that is neither loopback nor link-local, or nothing if there is
// none or the interfaces cannot be listed.
std::optional<std::string> own_lan_address() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        auto* in = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
        std::uint32_t a = ntohl(in->sin_addr.s_addr);
        if ((a >> 24) == 127 || (a >> 16) == 0xA9FE) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST(Transport, OnlyThisMachinesLanAddressIsRewrittenToLoopback) {
    // Expects the URL to be the origin and path simply joined, with no rewrite and no Host
    // override.
    auto unchanged = [](const char* origin, const auth::HeaderList& headers = {}) {
        auto t = auth::resolve_local_daemon_transport(origin, "/p?q=1", headers);
        EXPECT_FALSE(t.rewritten) << origin;
        EXPECT_FALSE(t.host_override) << origin;
        EXPECT_EQ(t.url, std::string(origin) + "/p?q=1");
    };
    unchanged("http://127.0.0.1:4900");
    unchanged("http://192.0.2.77:4900");  // documentation range: nobody's address
    unchanged("https://192.0.2.77:4900");
    unchanged("http://localhost:4900");
    unchanged("http://169.254.1.1:4900");
    unchanged("http://[::1]:4900");

    auto lan = own_lan_address();
    // The cases above hold on any machine; those below need a real address to rewrite.
    if (!lan) GTEST_SKIP() << "no LAN address on this machine";
    std::string origin = "http://" + *lan + ":4900";
    auto t = auth::resolve_local_daemon_transport(origin, "/p", {});
    EXPECT_TRUE(t.rewritten);
    EXPECT_EQ(t.url, "http://127.0.0.1:4900/p");
    EXPECT_EQ(t.host_override, *lan + ":4900");
    // A Host header from the caller, in any case, prevents the rewrite, and so does port 0.
    unchanged(origin.c_str(), {{"HOST", "x:1"}});
    unchanged(("http://" + *lan + ":0").c_str());
}

TEST(Transport, SecretsStayOnLoopbackOrTls) {
    struct Case {
        const char* origin;
        bool private_;
    } cases[] = {
        {"http://localhost:4900", true},   {"http://app.localhost:4900", true},
        {"http://127.0.0.1:4900", true},   {"http://[::1]:4900", true},
        {"https://box.example:4900", true}, {"http://box.example:4900", false},
        {"http://192.0.2.77:4900", false},
    };
    for (const auto& c : cases) {
        auto t = auth::resolve_local_daemon_transport(c.origin, "/", {});
        EXPECT_EQ(auth::transport_keeps_secrets_private(c.origin, t), c.private_) << c.origin;
        // The login warning must mirror the transport's verdict: a reason is given exactly when
        // secrets would not stay private.
        EXPECT_EQ(auth::insecure_login_origin_reason(c.origin).has_value(), !c.private_) << c.origin;
    }
}

}  // namespace

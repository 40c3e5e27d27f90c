// Which web-view requests carry the program's session, and which links of which pages may ask the
// program for a window.
#include <gtest/gtest.h>

#include "app/main/program_asks.hpp"
#include "app/main/web_profile.hpp"

namespace {

constexpr std::uint16_t kPort = 4951;

TEST(DaemonSessionInWebViews, OnlyTheDaemonsOwnOriginStartedByItOrTheProgramCarriesTheSession) {
    int token_reads = 0;
    const app::DaemonSessionSource source{
        .token = [&]() -> std::optional<std::string> {
            ++token_reads;
            return "kept-session";
        },
        .listener_trusted = [] { return true; },
    };
    const std::string own = "http://localhost:4951";
    struct Row {
        std::string url, initiator, first_party;
        bool sent;
    };
    const Row rows[] = {
        {own + "/explorer", "", own + "/explorer", true},
        {"http://127.0.0.1:4951/api/hox/raw?path=%2Fa", own, own + "/explorer", true},
        {"HTTP://LOCALHOST:4951/explorer", "http://127.0.0.1:4951", "http://127.0.0.1:4951/", true},
        // Another origin started it, or the page it sits in is another origin's.
        {own + "/explorer", "http://127.0.0.1:8080", own + "/explorer", false},
        {own + "/explorer", "", "http://127.0.0.1:8080/", false},
        {own + "/explorer", own, "http://127.0.0.1:8080/", false},
        {own + "/explorer", "null", own + "/", false},
        // Not the daemon's own origin.
        {"http://localhost:8080/", "", "http://localhost:8080/", false},
        {"http://127.0.0.2:4951/", "", "http://127.0.0.2:4951/", false},
        {"http://[::1]:4951/", "", "http://[::1]:4951/", false},
        {"http://localhost:49510/", "", "http://localhost:49510/", false},
        {"http://localhost:4951.example.com/", "", "http://localhost:4951.example.com/", false},
        {"http://localhost:4951@example.com/", "", "http://localhost:4951@example.com/", false},
        {"http://channel-chat.localhost:4951/", "", "http://channel-chat.localhost:4951/", false},
        {"https://localhost:4951/", "", "https://localhost:4951/", false},
        {"http://localhost/", "", "http://localhost/", false},
        {"http://example.com:4951/", "", "http://example.com:4951/", false},
        {"ws://localhost:4951/", "", own + "/", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " from " + row.initiator + " in " + row.first_party);
        const auto header = app::daemon_request_authorization(kPort, row.url, row.initiator,
                                                              row.first_party, source);
        EXPECT_EQ(header, row.sent ? std::optional<std::string>("Bearer kept-session") : std::nullopt);
    }
    // Read only where it is sent.
    EXPECT_EQ(token_reads, 3);
}

TEST(DaemonSessionInWebViews, NoSessionOrAListenerOfAnotherAccountSendsNothing) {
    const std::string own = "http://localhost:4951/explorer";
    const app::DaemonSessionSource signed_out{[] { return std::optional<std::string>(); },
                                              [] { return true; }};
    EXPECT_EQ(app::daemon_request_authorization(kPort, own, "", own, signed_out), std::nullopt);
    const app::DaemonSessionSource foreign{[] { return std::optional<std::string>("kept"); },
                                           [] { return false; }};
    EXPECT_EQ(app::daemon_request_authorization(kPort, own, "", own, foreign), std::nullopt);
    EXPECT_EQ(app::daemon_request_authorization(0, "http://localhost:0/", "", "http://localhost:0/",
                                                foreign),
              std::nullopt);
}

// A document whose requests to the daemon carry the session loads nothing from elsewhere: any such
// request may be a redirect's hop, which the engine sends with the first hop's headers.
TEST(DaemonSessionInWebViews, ADocumentCarryingTheSessionIsRefusedEverythingOffTheOrigin) {
    const app::DaemonSessionSource signed_in{[] { return std::optional<std::string>("kept"); },
                                             [] { return true; }};
    const std::string own = "http://localhost:4951";
    struct Row {
        std::string url, initiator, first_party;
        bool refused;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8080/landed", own, own + "/page", true},
        {"https://example.com/picture.png", "http://127.0.0.1:4951", own + "/", true},
        {"HTTP://127.0.0.2:4951/", own, own + "/", true},
        {"http://channel-chat.localhost:4951/", own, own + "/", true},
        {"https://localhost:4951/", own, own + "/", true},
        // The origin itself, and what no redirect of a request leads to.
        {"http://127.0.0.1:4951/api/x", own, own + "/", false},
        {own + "/api/x", own, own + "/", false},
        {"ws://127.0.0.1:8080/socket", own, own + "/", false},
        {"data:text/plain,x", own, own + "/", false},
        {"blob:http://localhost:4951/5e1d", own, own + "/", false},
        // Documents whose requests carry nothing.
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", own + "/", false},
        {"http://127.0.0.1:8080/", own, "http://127.0.0.1:8080/", false},
        {"http://127.0.0.1:8080/", "null", own + "/", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " from " + row.initiator + " in " + row.first_party);
        EXPECT_EQ(app::daemon_request_refused(kPort, row.url, row.initiator, row.first_party, signed_in),
                  row.refused);
    }
    // Signed out, or another account's listener: nothing carries the session, nothing is refused.
    const app::DaemonSessionSource signed_out{[] { return std::optional<std::string>(); },
                                              [] { return true; }};
    const app::DaemonSessionSource foreign{[] { return std::optional<std::string>("kept"); },
                                           [] { return false; }};
    for (const auto& source : {signed_out, foreign})
        EXPECT_FALSE(app::daemon_request_refused(kPort, "http://127.0.0.1:8080/", own, own + "/", source));
}

TEST(ProgramAsks, TheDaemonsPagesAndAnAppsOwnHostOpenItsPageWindowAndNothingElseAsks) {
    const std::string ask = "app.kel.desktop:/open-window?tinket=";
    struct Row {
        std::string url, from;
        std::optional<std::string> key;  // the window opened
    };
    const Row rows[] = {
        {ask + "kel-photos", "http://localhost:4951/?tinket=kel-photos", "vop-ir:kel-photos"},
        {ask + "vaultrin", "http://127.0.0.1:4951/ostrivel", "vop-ir:vaultrin"},
        {ask + "my-kel-computer", "http://localhost:4951/", "vop-ir:my-kel-computer"},
        {"APP.KEL.DESKTOP:/open-window?tinket=instances", "http://localhost:4951/", "vop-ir:instances"},
        {ask + "instances", "http://instances.localhost:4951/", "vop-ir:instances"},
        {ask + "instances", "http://instances.localhost:4951", "vop-ir:instances"},
        // An app's host asks only for that app; other origins never.
        {ask + "vaultrin", "http://instances.localhost:4951/", std::nullopt},
        {ask + "instances", "http://instances.localhost:49510/", std::nullopt},
        {ask + "instances", "http://instances.localhost.example.com:4951/", std::nullopt},
        {ask + "kel-photos", "http://127.0.0.1:8080/", std::nullopt},
        {ask + "kel-photos", "https://example.com/", std::nullopt},
        {ask + "kel-photos", "", std::nullopt},
        // Only the one ask, with a plain app name.
        {ask + "kel-photos&page=x", "http://localhost:4951/", std::nullopt},
        {ask + "..%2Fetc", "http://localhost:4951/", std::nullopt},
        {ask, "http://localhost:4951/", std::nullopt},
        {"app.kel.desktop:/auth-callback?code=x", "http://localhost:4951/", std::nullopt},
        {"other.scheme:/open-window?tinket=kel-photos", "http://localhost:4951/", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " from " + row.from);
        const auto asked = app::asked_window(row.url, row.from, kPort);
        ASSERT_EQ(asked.has_value(), row.key.has_value());
        if (asked) { EXPECT_EQ(asked->key, *row.key); }
    }
    // The default app's window is the main window, under its key and with its spec.
    EXPECT_EQ(app::asked_window(ask + "my-kel-computer", "http://localhost:4951/", kPort)->app_spec,
              app::main_window_request().app_spec);
}

}  // namespace

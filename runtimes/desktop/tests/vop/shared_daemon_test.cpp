/*
 * Checks when the shared daemon is left alone, started, or stopped and started again. The fake
 * supplies scripted answers and writes each effect it handles as a text line, so many tests
 * compare the whole log and thereby fix both the choice and the order of steps. Start-up first
 * asks for the configuration, looks at the tool's status only if something answered, and runs the
 * mesh bootstrap only once a daemon serves. The last test runs reconfigurations in the background
 * and has to wait for them through the locks they share.
 */
#include "vop/shared_daemon.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "supervision_fake.hpp"
#include "core/json.hpp"

using test_support::SupervisionFake;
using Log = std::vector<std::string>;

namespace {

// The bracketed part is how the fake writes an environment entry of the tool run. It belongs to
// the exposed start only, so the local start below must appear without it.
const std::string kStart4900Lan =
    "tool[KEL_STANDIN_ALLOW_LAN=1]:/fake/kel service start --port 4900 --role primary "
    "--peer-browse --host 0.0.0.0 --web --json";
const std::string kStart4900Local =
    "tool:/fake/kel service start --port 4900 --role primary --peer-browse --host 127.0.0.1 --web "
    "--json";
const std::string kStatus = "tool:/fake/kel service status --json";
const std::string kStop = "tool:/fake/kel service stop --json";

core::JsonValue json(const std::string& text) {
    return core::JsonValue::parse(text).value();
}

bool has_prefix(const Log& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

}  // namespace

TEST(SharedDaemon, StartArguments) {
    EXPECT_EQ(vop::build_primary_daemon_start_args(4900, true, false),
              (Log{"service", "start", "--port", "4900", "--role", "primary", "--peer-browse",
                   "--host", "0.0.0.0", "--no-web", "--json"}));
    // The flags are LAN exposure, then web. Counting from 0, the port value is argument 3, the
    // host value argument 8 and the web switch argument 9.
    EXPECT_EQ(vop::build_primary_daemon_start_args(7, false, true)[3], "7");
    EXPECT_EQ(vop::build_primary_daemon_start_args(7, false, true)[8], "127.0.0.1");
    EXPECT_EQ(vop::build_primary_daemon_start_args(7, false, true)[9], "--web");
}

TEST(SharedDaemon, OptionsRule) {
    struct Row {
        std::string status;
        bool lan;
        bool web;
        bool matches;
    };
    const std::vector<Row> rows = {
        {R"({"lan":{"bindHost":"0.0.0.0"},"web":true})", true, true, true},
        {R"({"lan":{"bindHost":"0.0.0.0"},"web":true})", false, true, false},
        {R"({"host":"::"})", true, true, true},
        {R"({"lan":{"bindHost":"127.0.0.1"},"host":"0.0.0.0"})", false, true, true},
        {R"({"lan":{"bindHost":null},"host":"0.0.0.0"})", false, true, true},
        {R"({"lan":{},"host":"0.0.0.0"})", true, true, true},
        {R"({"lan":"x","host":"0.0.0.0"})", true, true, true},
        {R"({"host":"0.0.0.0 "})", false, true, true},
        {R"({})", false, true, true},
        {R"({})", false, false, false},
        {R"({"web":"false"})", false, false, false},
        {R"({"web":false})", false, false, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vop::primary_status_matches_options(json(row.status), row.lan, row.web),
                  row.matches)
            << row.status << " lan=" << row.lan << " web=" << row.web;
    }
}

TEST(SharedDaemon, StatusOutputReading) {
    // Log text may come before the JSON, but a brace in that text spoils the reading, because the
    // object is not searched for again further on. After the object only whitespace is accepted.
    EXPECT_TRUE(vop::parse_daemon_status_output("starting\nlog line\n{\"status\":\"up\"}\n  "));
    EXPECT_FALSE(vop::parse_daemon_status_output("log {brace}\n{\"status\":\"up\"}\n"));
    EXPECT_FALSE(vop::parse_daemon_status_output("no json"));
    EXPECT_FALSE(vop::parse_daemon_status_output("{\"status\":\"up\"} trailing"));
    // A byte that is not valid UTF-8 in the log text must not cost us the status that follows it.
    auto lossy = vop::parse_daemon_status_output("\xff\n{\"status\":\"up\",\"port\":4900}");
    ASSERT_TRUE(lossy);
    EXPECT_EQ(*lossy->find("port")->if_u64(), 4900u);
}

// A restart needs a status that is "up", names the asked port as an integer and disagrees with the
// wanted options. Port 4901, the float 4900.0 and the status "starting" each fail one of these
// conditions, so the daemon stays as it is although its host differs from the wish. Only the
// bootstrap follows then.
TEST(SharedDaemon, StartUpAgainstARunningDaemon) {
    struct Row {
        std::string name;
        std::string status_output;
        bool lan;
        Log expected;
    };
    const std::string up_lan =
        R"({"status":"up","port":4900,"lan":{"bindHost":"0.0.0.0"},"web":true})";
    const std::vector<Row> rows = {
        {"options agree", up_lan, true, {"config:4900", kStatus, "mesh:4900"}},
        {"lan wanted off",
         up_lan,
         false,
         {"config:4900", kStatus, kStop, kStart4900Local, "config:4900", "mesh:4900"}},
        {"other port",
         R"({"status":"up","port":4901,"host":"0.0.0.0"})",
         false,
         {"config:4900", kStatus, "mesh:4900"}},
        {"port as float",
         R"({"status":"up","port":4900.0,"host":"0.0.0.0"})",
         false,
         {"config:4900", kStatus, "mesh:4900"}},
        {"other status",
         R"({"status":"starting","port":4900,"host":"0.0.0.0"})",
         false,
         {"config:4900", kStatus, "mesh:4900"}},
        {"log lines first", "log\n" + up_lan, true, {"config:4900", kStatus, "mesh:4900"}},
        {"no web field with web wanted off",
         R"({"status":"up","port":4900,"host":"0.0.0.0"})",
         true,
         {"config:4900", kStatus, kStop, kStart4900Lan, "config:4900", "mesh:4900"}},
    };
    for (auto row : rows) {
        SupervisionFake fake;
        fake.state->status_output = row.status_output;
        // The first answer is for the check at start-up; the second is used only by the rows that
        // restart the daemon and ask again.
        fake.state->live_answers = {true, true};
        const bool web = row.name != "no web field with web wanted off";
        // The row's expected start line is written with --web, so it is adjusted here for the one
        // case that wants web off. The loop takes each row by value to allow this edit.
        if (!web) {
            for (auto& line : row.expected) {
                if (line == kStart4900Lan) line.replace(line.find("--web"), 5, "--no-web");
            }
        }
        auto result = vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, row.lan, web);
        EXPECT_TRUE(result.live) << row.name;
        // The fake puts version 99 into live answers only, so this shows that the returned
        // configuration is the fetched one and not the built-in one.
        EXPECT_EQ(result.config.version, 99u) << row.name;
        EXPECT_EQ(fake.log(), row.expected) << row.name;
    }
}

// When the status cannot be read, the wish decides. With LAN off, the daemon might be exposed, so
// it is stopped and started on loopback; with LAN on, it keeps running and the problem is only
// reported.
TEST(SharedDaemon, UnreadableStatusIsReportedAndLoopbackIsEnforced) {
    {
        SupervisionFake fake;
        fake.state->status_output = "log {x}\n{\"status\":\"up\"}";
        fake.state->live_answers = {true, true};
        vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, false, true);
        const Log log = fake.log();
        // The seven entries are configuration, status, diagnostic, stop, start, configuration and
        // mesh.
        ASSERT_EQ(log.size(), 7u);
        EXPECT_TRUE(log[2].starts_with("diag:unreadable shared daemon status")) << log[2];
        EXPECT_EQ(log[3], kStop);
        EXPECT_EQ(log[4], kStart4900Local);
    }
    {
        SupervisionFake fake;
        fake.state->status_output = "";
        fake.state->live_answers = {true};
        auto result = vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, true, true);
        EXPECT_TRUE(result.live);
        const Log log = fake.log();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_TRUE(log[2].starts_with("diag:unreadable shared daemon status")) << log[2];
        EXPECT_EQ(log[3], "mesh:4900");
    }
    {
        // A status command that cannot run is reported once; nothing is stopped.
        SupervisionFake fake;
        fake.state->tool_error = "cannot run";
        fake.state->live_answers = {true};
        auto result = vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, false, true);
        EXPECT_TRUE(result.live);
        EXPECT_EQ(fake.log(),
                  (Log{"config:4900", kStatus,
                       "diag:daemon tool \"service status\" failed: cannot run", "mesh:4900"}));
    }
}

// With no live answer there is no status to ask for, so the log goes from the configuration
// straight to the start.
TEST(SharedDaemon, StartUpWithNothingServing) {
    {
        SupervisionFake fake;
        fake.state->live_answers = {false, true};
        auto result = vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, true, true);
        EXPECT_TRUE(result.live);
        EXPECT_EQ(fake.log(), (Log{"config:4900", kStart4900Lan, "config:4900", "mesh:4900"}));
    }
    {
        // A start that leaves nothing serving: built-in configuration, one diagnostic, no
        // bootstrap.
        SupervisionFake fake;
        // No live answers are queued, so both configuration requests fail. The daemon is asked
        // again even though the start command reported an error, and only that second silence
        // leads to the built-in configuration.
        fake.state->tool_error = "timed out after 60 s";
        auto result = vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, true, true);
        EXPECT_FALSE(result.live);
        EXPECT_EQ(result.config, vop::default_workspace_config(4900));
        const Log log = fake.log();
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[2], "diag:daemon tool \"service start\" failed: timed out after 60 s");
        EXPECT_EQ(log[4], "diag:shared daemon did not answer on port 4900 after its start");
    }
    {
        SupervisionFake fake;
        // Without a tool there is nothing to run, so the single configuration request is the whole
        // log, with no diagnostic.
        fake.state->has_tool = false;
        auto result = vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, true, true);
        EXPECT_FALSE(result.live);
        EXPECT_EQ(fake.log(), (Log{"config:4900"}));
    }
}

TEST(SharedDaemon, PortZeroAndTheAutostartSwitch) {
    {
        SupervisionFake fake;
        vop::ensure_local_daemon_and_mesh_with(fake.effects(), 0, true, true);
        // Port 0 still yields a configuration request, but no tool is run and no bootstrap is
        // sent.
        EXPECT_EQ(fake.log(), (Log{"config:0"}));
    }
    // The value "1" turns supervision off: even a live daemon whose exposure contradicts the wish
    // gets no status request, stop or bootstrap. Reconfiguration obeys the same switch and only
    // fetches the configuration, which is the second entry.
    for (const std::string value : {"1"}) {
        SupervisionFake fake;
        fake.state->autostart = value;
        fake.state->live_answers = {true};
        fake.state->status_output = R"({"status":"up","port":4900,"host":"0.0.0.0"})";
        vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, false, true);
        EXPECT_EQ(fake.log(), (Log{"config:4900"}));
        vop::reconfigure_primary_daemon_with(fake.effects(), 4900, false, true);
        EXPECT_EQ(fake.log(), (Log{"config:4900", "config:4900"}));
    }
    // The switch is compared exactly, so "true" and "1 " with a trailing blank leave supervision
    // on.
    for (const std::string value : {"true", "1 ", ""}) {
        SupervisionFake fake;
        fake.state->autostart = value;
        vop::ensure_local_daemon_and_mesh_with(fake.effects(), 4900, false, true);
        // LAN is off here, so the tool lines carry no environment entry and start with "tool:"; an
        // exposed start would begin with "tool[".
        EXPECT_TRUE(has_prefix(fake.log(), "tool:")) << value;
    }
}

// Only the start the user asked to expose lets the development daemon bind beyond loopback, and
// whoever signs in again hears of a restarted daemon only once it serves.
TEST(SharedDaemon, ReconfigurationExposesOnlyWhenAskedAndSaysWhenItServesAgain) {
    struct Row {
        bool lan;
        bool answers;
        Log expected;
    };
    // Reconfiguration stops the daemon without asking for its status. The notice that it serves
    // again comes last, after the bootstrap, and is left out together with the bootstrap when
    // nothing answers.
    const std::vector<Row> rows = {
        {true, true, {kStop, kStart4900Lan, "config:4900", "mesh:4900", "served:4900"}},
        {false, true, {kStop, kStart4900Local, "config:4900", "mesh:4900", "served:4900"}},
        {true,
         false,
         {kStop, kStart4900Lan, "config:4900",
          "diag:shared daemon did not answer on port 4900 after its start"}},
    };
    for (const auto& row : rows) {
        SupervisionFake fake;
        fake.state->live_answers = {row.answers};
        auto effects = fake.effects();
        // The fake does not set this callback, so the test adds one that writes to the same log;
        // the order against the other effects can then be checked.
        effects.served_again = [&fake](std::uint16_t port) {
            std::lock_guard lock(fake.state->mutex);
            fake.state->log.push_back("served:" + std::to_string(port));
        };
        EXPECT_EQ(vop::reconfigure_primary_daemon_with(effects, 4900, row.lan, true).live,
                  row.answers);
        EXPECT_EQ(fake.log(), row.expected) << "lan=" << row.lan << " answers=" << row.answers;
    }
}

TEST(SharedDaemon, TrayRequestsCoalesceToTheLatestWish) {
    SupervisionFake fake;
    // Holding the first stop keeps the first reconfiguration in flight while the later wishes
    // arrive.
    fake.state->hold_stop = true;
    vop::request_primary_daemon_reconfigure_with(fake.effects(), 4900, true, true);
    {
        std::unique_lock lock(fake.state->mutex);
        // The toggles must not be sent before the first run has reached its stop. Otherwise a
        // later wish could replace the first before it was taken up, and there would be only one
        // start.
        ASSERT_TRUE(fake.state->changed.wait_for(lock, std::chrono::seconds(10),
                                                 [&] { return fake.state->stop_held; }));
    }
    // Three toggles while the first reconfiguration runs.
    vop::request_primary_daemon_reconfigure_with(fake.effects(), 4900, false, true);
    vop::request_primary_daemon_reconfigure_with(fake.effects(), 4900, true, false);
    vop::request_primary_daemon_reconfigure_with(fake.effects(), 4900, false, false);
    {
        std::lock_guard lock(fake.state->mutex);
        fake.state->hold_stop = false;
        fake.state->changed.notify_all();
    }
    // Picks the start commands out of the log. It locks the fake's mutex through log(), so it must
    // not be called while that mutex is held.
    auto starts = [&] {
        Log starts;
        for (const auto& line : fake.log()) {
            if (line.find(" start ") != std::string::npos) starts.push_back(line);
        }
        return starts;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (starts().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Every thread has finished once the in-flight lock is free and no wish is pending.
    while (std::chrono::steady_clock::now() < deadline) {
        // Both conditions are read while their locks are held. The in-flight lock is only tried,
        // so this loop does not block behind a running reconfiguration, and both locks are
        // released at the end of each round to let the worker go on.
        std::unique_lock in_flight(vop::RECONFIGURE_IN_FLIGHT, std::try_to_lock);
        std::lock_guard pending(vop::PENDING_RECONFIGURE.mutex);
        if (in_flight.owns_lock() && !vop::PENDING_RECONFIGURE.wish) break;
    }
    // The extra pause gives an unwanted third start time to show up in the log before the count is
    // taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Log all = starts();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], kStart4900Lan);
    // Four requests give two starts: the first one, and the last wish with LAN and web both off.
    // The two wishes between them leave no trace.
    EXPECT_EQ(all[1],
              "tool:/fake/kel service start --port 4900 --role primary --peer-browse --host "
              "127.0.0.1 --no-web --json");
}

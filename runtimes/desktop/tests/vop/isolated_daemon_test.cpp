/*
 * Checks how an isolated daemon instance is found, started and stopped, with a fake that logs each
 * probe, tool call and diagnostic in order. A readable port file is probed first, and an answering
 * instance is reused without a guard. Otherwise the tool starts one on a chosen port, the port
 * file is read again and the result is probed. Only a started instance that answers yields a
 * guard, which stops it once.
 */
#include "vop/isolated_daemon.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "supervision_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "vop/launch_settings.hpp"

namespace fs = std::filesystem;
using test_support::SupervisionFake;
using Log = std::vector<std::string>;

namespace {

// `dir` must stay the first member: the two environment overrides are built from its path and are
// undone before the folder goes away.
struct IsolatedFixture {
    test_support::TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    test_support::ScopedEnv xdg{"XDG_DATA_HOME", (dir.path() / "data").string()};
    SupervisionFake fake;
    vop::DesktopLaunchSettings settings = [] {
        auto s = vop::DesktopLaunchSettings::built_in();
        s.instance = "isolated";
        s.name = "Photo Lab";
        return s;
    }();

    // "Photo Lab" becomes the folder "photo-lab" under XDG_DATA_HOME.
    fs::path kel_home() const { return dir.path() / "data/photo-lab/kel-home"; }
    fs::path port_file() const { return kel_home() / ".hox/daemon.port"; }

    // Passing nullopt plays a machine where no free port is found. The port is captured by value
    // because the lambda outlives this call.
    vop::IsolatedDaemonEnv env(std::optional<std::uint16_t> free_port = 5123) {
        return vop::IsolatedDaemonEnv{.effects = fake.effects(),
                                      .tinkets = std::nullopt,
                                      .choose_port = [free_port] { return free_port; }};
    }
    // The exact log entry of a start, including the mark that KEL_HOME was withheld from the tool.
    std::string start_line(std::uint16_t port, const char* web = "--web") const {
        return "tool(no KEL_HOME):/fake/kel service start --instance desktop-photo-lab --home " +
               kel_home().string() + " --port " + std::to_string(port) + " --host 127.0.0.1 " +
               web + " --json";
    }
};

}  // namespace

TEST(IsolatedDaemon, PortFileText) {
    // Surrounding white space and one leading plus are accepted, and so is 0. A second plus, an
    // inner space, a minus or 65536, one above the 16-bit maximum, gives no port.
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> rows = {
        {" \n4901\n ", 4901},  {"+4901", 4901},      {"0", 0},
        {"65535", 65535},      {"-1", std::nullopt}, {"65536", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt},   {"49 01", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& [text, port] : rows) EXPECT_EQ(vop::parse_port_file_text(text), port) << text;
}

TEST(IsolatedDaemon, InstanceNames) {
    EXPECT_EQ(vop::isolated_instance_name("Photo Lab"), "desktop-photo-lab");
    // Nothing of "!!" can be used in a name, so a fixed fallback takes its place.
    EXPECT_EQ(vop::isolated_instance_name("!!"), "desktop-kel-desktop-isolated");
}

TEST(IsolatedDaemon, ReusesAnAnsweringInstanceWithoutAGuard) {
    IsolatedFixture f;
    fs::create_directories(f.port_file().parent_path());
    std::ofstream(f.port_file()) << "  4901 \n";
    f.fake.state->live_answers = {true};
    auto result = vop::ensure_isolated_daemon_with(f.env(), f.settings);
    EXPECT_EQ(result.port, 4901);
    EXPECT_TRUE(result.live);
    EXPECT_FALSE(result.guard);
    // The single probe is the whole log: no tool ran, so there is nothing for this process to
    // stop.
    EXPECT_EQ(f.fake.log(), (Log{"config:4901"}));
}

TEST(IsolatedDaemon, StartsANewInstanceAndItsPortFileDecides) {
    IsolatedFixture f;
    fs::create_directories(f.port_file().parent_path());
    std::ofstream(f.port_file()) << "4901";
    // The probes use these up in order: the old port 4901 stays silent, then the started instance
    // answers.
    f.fake.state->live_answers = {false, true};
    f.settings.web_server = false;
    // The started instance writes another port than the one chosen.
    auto effects = f.fake.effects();
    auto run = effects.run_tool;
    const fs::path port_file = f.port_file();
    auto env = f.env();
    // Wraps the fake's tool so that the port file changes during the start, as a real instance
    // would do it. 5123 is what was asked for, but 5200 is what gets probed and returned.
    env.effects.run_tool = [run, port_file](const fs::path& tool, const vop::ToolCommand& c) {
        std::ofstream(port_file, std::ios::trunc) << "5200\n";
        return run(tool, c);
    };
    auto result = vop::ensure_isolated_daemon_with(env, f.settings);
    EXPECT_EQ(result.port, 5200);
    EXPECT_TRUE(result.live);
    ASSERT_TRUE(result.guard);
    EXPECT_EQ(result.guard->instance_name(), "desktop-photo-lab");
    EXPECT_EQ(f.fake.log(), (Log{"config:4901", f.start_line(5123, "--no-web"), "config:5200"}));
}

TEST(IsolatedDaemon, GuardStopsOnceWhetherAtQuitOrOnRelease) {
    const std::string stop = "tool:/fake/kel service stop --instance desktop-photo-lab";
    {
        IsolatedFixture f;
        f.fake.state->live_answers = {true};
        {
            auto result = vop::ensure_isolated_daemon_with(f.env(), f.settings);
            ASSERT_TRUE(result.guard);
            result.guard->stop_now();
            result.guard->stop_now();
            // After two explicit stops the guard also changes owner and is released, and the log
            // must still hold a single stop.
            auto moved = std::move(result.guard);
        }
        EXPECT_EQ(f.fake.log(), (Log{f.start_line(5123), "config:5123", stop}));
    }
    {
        IsolatedFixture f;
        f.fake.state->live_answers = {true};
        { auto result = vop::ensure_isolated_daemon_with(f.env(), f.settings); }
        // Here nobody calls `stop_now`, so the stop comes from releasing the guard at the end of
        // the inner block.
        EXPECT_EQ(f.fake.log(), (Log{f.start_line(5123), "config:5123", stop}));
    }
}

TEST(IsolatedDaemon, SilentStartAndMissingToolGiveNoGuard) {
    {
        IsolatedFixture f;
        for (const char* bad : {"-1", "65536", "abc", ""}) {
            fs::create_directories(f.port_file().parent_path());
            std::ofstream(f.port_file(), std::ios::trunc) << bad;
            // Without a free port the start falls back to 4900, and as no answer is set up, the
            // result is not live but still carries the default config for its port.
            auto result = vop::ensure_isolated_daemon_with(f.env(std::nullopt), f.settings);
            EXPECT_FALSE(result.live);
            EXPECT_FALSE(result.guard);
            EXPECT_EQ(result.config, vop::default_workspace_config(result.port));
        }
        // The first pass fills entries 0 to 2 with start, probe and diagnostic, so the checks
        // below look at that pass alone.
        const Log log = f.fake.log();
        // No reuse probe for unreadable port files; the fallback port is used without a free one.
        EXPECT_EQ(log[0], f.start_line(4900));
        EXPECT_EQ(
            log[2],
            "diag:isolated daemon desktop-photo-lab did not answer on port 4900 after its start");
    }
    {
        IsolatedFixture f;
        f.fake.state->has_tool = false;
        auto result = vop::ensure_isolated_daemon_with(f.env(), f.settings);
        EXPECT_EQ(result.port, 5123);
        EXPECT_FALSE(result.live);
        EXPECT_FALSE(result.guard);
        // Without a tool there is neither a probe nor a diagnostic, though the chosen port is
        // returned and the instance's folder has been created.
        EXPECT_EQ(f.fake.log(), Log{});
        EXPECT_TRUE(fs::is_directory(f.kel_home() / ".hox"));
    }
}

TEST(IsolatedDaemon, HandsTheBuiltInAppsToTheDaemonItStarts) {
    IsolatedFixture f;
    const fs::path tinkets = f.dir.path() / "share/kel-desktop/tinkets";
    f.fake.state->live_answers = {true};
    auto env = f.env();
    env.tinkets = tinkets;
    auto result = vop::ensure_isolated_daemon_with(env, f.settings);
    ASSERT_TRUE(result.guard);
    const Log log = f.fake.log();
    ASSERT_FALSE(log.empty());
    // The folder is passed on after the usual arguments, although nothing in this test creates it
    // on disk.
    EXPECT_EQ(log[0], f.start_line(5123) + " --tinket " + tinkets.string());
}

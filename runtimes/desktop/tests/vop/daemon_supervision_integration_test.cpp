// The shared daemon and an isolated instance driven through the development daemon's real tool.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "vop/isolated_daemon.hpp"
#include "vop/launch_settings.hpp"
#include "vop/shared_daemon.hpp"
#include "core/json.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets its own home, tool state and tool log; the tool inherits them.
struct ToolWorld {
    test_support::TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    test_support::ScopedEnv xdg{"XDG_DATA_HOME", (dir.path() / "data").string()};
    test_support::ScopedEnv state{"KEL_STANDIN_STATE", (dir.path() / "state").string()};
    test_support::ScopedEnv log{"KEL_STANDIN_TOOL_LOG", (dir.path() / "tool.log").string()};
    test_support::ScopedEnv kel_home{"KEL_HOME", (dir.path() / "not-the-instance-home").string()};
    test_support::ScopedEnv autostart{vop::kNoDaemonAutostartVar, std::nullopt};
    test_support::ScopedEnv allow_lan{vop::kStandInAllowLanVar, std::nullopt};

    vop::DaemonSupervisionEffects effects() const {
        auto e = vop::default_supervision_effects();
        e.locate_tool = [] { return std::optional<fs::path>(KEL_DAEMON_BINARY); };
        return e;
    }
    std::vector<std::string> tool_log() const { return read_lines(dir.path() / "tool.log"); }
    core::JsonValue status() const {
        auto out = effects().run_tool(
            KEL_DAEMON_BINARY,
            vop::ToolCommand{.args = {"service", "status", "--json"}, .capture_stdout = true});
        auto value = vop::parse_daemon_status_output(out.value_or(""));
        return value.value_or(core::JsonValue());
    }
};

// Stops the shared test daemon whatever the test did.
struct SharedStop {
    const ToolWorld& world;
    ~SharedStop() {
        world.effects().run_tool(KEL_DAEMON_BINARY,
                                 vop::ToolCommand{.args = {"service", "stop", "--json"}});
    }
};

}  // namespace

TEST(DaemonSupervisionIntegration, SharedDaemonStartStatusReconfigureAndStop) {
    ToolWorld world;
    SharedStop stop_at_end{world};
    const std::uint16_t port = test_support::free_loopback_port();
    const auto effects = world.effects();

    auto started = vop::ensure_local_daemon_and_mesh_with(effects, port, false, true);
    ASSERT_TRUE(started.live);
    auto status = world.status();
    EXPECT_EQ(*status.find("status")->if_string(), "up");
    EXPECT_EQ(*status.find("port")->if_u64(), port);
    EXPECT_TRUE(vop::primary_status_matches_options(status, false, true));
    EXPECT_EQ(world.tool_log().size(), 2u);  // the start, and this test's status

    // Options agree: only the status is asked for.
    ASSERT_TRUE(vop::ensure_local_daemon_and_mesh_with(effects, port, false, true).live);
    auto log = world.tool_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[2].find("\"status\""), std::string::npos) << log[2];

    // The user asks for LAN exposure and no web: status, stop, then start with the new options.
    ASSERT_TRUE(vop::ensure_local_daemon_and_mesh_with(effects, port, true, false).live);
    log = world.tool_log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_NE(log[4].find("\"stop\""), std::string::npos) << log[4];
    EXPECT_NE(log[5].find("\"0.0.0.0\",\"--no-web\""), std::string::npos) << log[5];
    EXPECT_TRUE(vop::primary_status_matches_options(world.status(), true, false));

    // A reconfiguration back to loopback from the tray path.
    auto back = vop::reconfigure_primary_daemon_with(effects, port, false, true);
    EXPECT_TRUE(back.live);
    EXPECT_TRUE(vop::primary_status_matches_options(world.status(), false, true));

    effects.run_tool(KEL_DAEMON_BINARY, vop::ToolCommand{.args = {"service", "stop", "--json"}});
    EXPECT_FALSE(vop::fetch_live_workspace_config(port).live);
    EXPECT_EQ(*world.status().find("status")->if_string(), "down");
}

// A daemon asked for 0.0.0.0 by someone other than the owner's LAN switch listens on loopback
// alone, and says so: with LAN exposure wanted, start-up starts it again exposed.
TEST(DaemonSupervisionIntegration, ADaemonAskedForTheLanWithoutLeaveIsStartedAgainExposed) {
    ToolWorld world;
    SharedStop stop_at_end{world};
    const std::uint16_t port = test_support::free_loopback_port();
    const auto effects = world.effects();
    effects.run_tool(KEL_DAEMON_BINARY,
                     vop::ToolCommand{.args = vop::build_primary_daemon_start_args(port, true, true)});
    ASSERT_TRUE(vop::fetch_live_workspace_config(port).live);
    EXPECT_FALSE(vop::primary_status_matches_options(world.status(), true, true));

    ASSERT_TRUE(vop::ensure_local_daemon_and_mesh_with(effects, port, true, true).live);
    const auto log = world.tool_log();
    ASSERT_EQ(log.size(), 5u);  // the first start, two statuses, then stop and start
    EXPECT_NE(log[3].find("\"stop\""), std::string::npos) << log[3];
    EXPECT_TRUE(vop::primary_status_matches_options(world.status(), true, true));
}

TEST(DaemonSupervisionIntegration, IsolatedInstanceStartReuseAndGuardedStop) {
    ToolWorld world;
    auto settings = vop::DesktopLaunchSettings::built_in();
    settings.instance = "isolated";
    settings.name = "Int Test";
    const fs::path kel_home = world.dir.path() / "data/int-test/kel-home";
    vop::IsolatedDaemonEnv env{
        .effects = world.effects(), .tinkets = std::nullopt, .choose_port = [] {
            return std::optional<std::uint16_t>(test_support::free_loopback_port());
        }};

    auto started = vop::ensure_isolated_daemon_with(env, settings);
    ASSERT_TRUE(started.live);
    ASSERT_TRUE(started.guard);
    EXPECT_EQ(vop::parse_port_file_text(read_all(kel_home / ".hox/daemon.port")), started.port);
    auto log = world.tool_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(
        log[0].find("\"--instance\",\"desktop-int-test\",\"--home\",\"" + kel_home.string() + "\""),
        std::string::npos)
        << log[0];
    EXPECT_NE(log[0].find("\"kelHome\":false"), std::string::npos) << log[0];

    // A second run of the same app reuses the answering instance and never stops it.
    auto reused = vop::ensure_isolated_daemon_with(env, settings);
    EXPECT_TRUE(reused.live);
    EXPECT_EQ(reused.port, started.port);
    EXPECT_FALSE(reused.guard);
    EXPECT_EQ(world.tool_log().size(), 1u);

    started.guard->stop_now();
    EXPECT_FALSE(vop::fetch_live_workspace_config(started.port).live);
    started.guard.reset();
    log = world.tool_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("[\"service\",\"stop\",\"--instance\",\"desktop-int-test\"]"),
              std::string::npos)
        << log[1];
}

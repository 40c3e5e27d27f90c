/*
 * Exercises the daemon start without opening a window: two tests run app::start_daemon with
 * KEL_PORT naming the port and autostart switched off, one against a silent port and one against a
 * serving daemon. The third fills in a DaemonStart by hand to pin down the failure text alone.
 */
#include <gtest/gtest.h>

#include "app/main/startup.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "vop/daemon_options.hpp"
#include "vop/launch_settings.hpp"

namespace {

TEST(DaemonStart, SharedDaemonThatDoesNotAnswerIsReportedForTheTray) {
    const std::uint16_t port = test_support::free_loopback_port();
    test_support::ScopedEnv kel_port("KEL_PORT", std::to_string(port));
    test_support::ScopedEnv no_autostart("KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1");
    const auto start =
        app::start_daemon(vop::DesktopLaunchSettings::built_in(), vop::DesktopDaemonOptions{});
    EXPECT_EQ(start.port, port);
    EXPECT_FALSE(start.live);
    // Asserted, not expected, because the next line dereferences the guard.
    ASSERT_TRUE(start.guard);
    EXPECT_FALSE(start.guard->has_value());
    // The built-in sidebar still comes back, for the desktop shell.
    EXPECT_FALSE(start.config.groups.empty());
    // With no problems to list, the text is the port sentence alone, with no trailing newline.
    EXPECT_EQ(app::daemon_start_failure_text(start),
              "The local daemon is not answering on port " + std::to_string(port) + ".");
}

TEST(DaemonStart, FailureTextListsTheProblemsAndIsNoneWhenServing) {
    app::DaemonStart start;
    start.port = 4900;
    start.problems = {"daemon tool \"service start\" failed: timed out"};
    EXPECT_EQ(app::daemon_start_failure_text(start),
              "The local daemon is not answering on port 4900.\n"
              "daemon tool \"service start\" failed: timed out");
    // The problem from above is still in the list, so this shows that live alone decides there is
    // no text.
    start.live = true;
    EXPECT_EQ(app::daemon_start_failure_text(start), std::nullopt);
}

TEST(DaemonStart, ServingSharedDaemonIsReusedOnKelPort) {
    test_support::DevDaemon daemon;
    // The leading plus must not change the port read: "+4900" has to give 4900.
    test_support::ScopedEnv kel_port("KEL_PORT", "+" + std::to_string(daemon.port()));
    test_support::ScopedEnv no_autostart("KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1");
    const auto start =
        app::start_daemon(vop::DesktopLaunchSettings::built_in(), vop::DesktopDaemonOptions{});
    EXPECT_EQ(start.port, daemon.port());
    EXPECT_TRUE(start.live);
    EXPECT_TRUE(start.problems.empty());
}

}  // namespace

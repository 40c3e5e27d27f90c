// The sidebar configuration as the development daemon serves it from a fixture.

#include <gtest/gtest.h>

#include "support/dev_daemon.hpp"
#include "vop/workspace_config.hpp"

// Fetches from a real daemon process and again after it has stopped, so both the filtered answer
// and the fallback are seen on the same port.
TEST(WorkspaceConfigIntegration, ReadsAndFiltersTheDaemonsConfiguration) {
    test_support::DevDaemon daemon(
        {"--fixtures", test_support::fixture("workspace_daemon").string()});
    const auto fetched = vop::fetch_live_workspace_config(daemon.port());
    ASSERT_TRUE(fetched.live) << daemon.log_text();
    EXPECT_EQ(fetched.config.version, 3u);
    EXPECT_EQ(fetched.config.active_item_id, "notes");
    ASSERT_EQ(fetched.config.groups.size(), 1u);
    const auto& group = fetched.config.groups[0];
    EXPECT_EQ(group.id, "grp-mixed");
    ASSERT_EQ(group.items.size(), 2u);
    // The daemon's port is known only at run time, so the expected address is built from it.
    EXPECT_EQ(group.items[0].url, "http://notes.localhost:" + std::to_string(daemon.port()) + "/");
    EXPECT_EQ(group.items[0].icon, "note");
    EXPECT_EQ(group.items[0].tinket, "notes");
    EXPECT_EQ(group.items[1].id, "explorer");
    EXPECT_FALSE(group.items[1].icon);

    daemon.stop();
    const auto after = vop::fetch_live_workspace_config(daemon.port());
    EXPECT_FALSE(after.live);
    // Nothing answers any more, so the result must equal the built-in configuration for that port,
    // with nothing kept from the earlier fetch.
    EXPECT_EQ(after.config, vop::default_workspace_config(daemon.port()));
}

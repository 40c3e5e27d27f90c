// An explorer page whose list has a blank `root` prop, from the store's fetch plan to the file
// service of the development daemon: it lists the folder it is asked for, as a list without a
// root does, while a root that is given and refused lists nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "net/hox/hox_calls.hpp"
#include "net/hox/hox_writes.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_fixture.hpp"
#include "support/dev_daemon.hpp"

namespace {

namespace fs = std::filesystem;
using store_tests::bundle_from_text;
using store_tests::FakeWorld;

// root_json is pasted into the page as it is, so it must be a complete JSON value with its own
// quotes, such as "  " including the quote marks.
VopAppBundle explorer_app(const std::string& root_json) {
    return bundle_from_text(R"({"appName":"vaultrin","manifest":{"defaultPage":"files"},"pages":{
        "files":{"id":"files-root","type":"page","children":[
          {"id":"files-primary-list","type":"hox-list","props":{"root":)" +
                            root_json + R"(}}]}}})");
}

std::string header_location(const VopRuntimeStore& store) {
    auto it = store.node_states().states().find("files-header-surface");
    if (it == store.node_states().states().end()) return "<none>";
    const auto* loc = it->second.find("loc");
    return loc && loc->is_string() ? loc->as_string() : "<none>";
}

std::vector<std::string> entry_names(const std::vector<HoxEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(fs::path(entry.path).filename().string());
    // Sorted so that the comparison does not depend on the order in which the daemon lists the
    // folder.
    std::ranges::sort(names);
    return names;
}

TEST(ExplorerRootAgainstDaemon, BlankRootListsTheRequestedFolder) {
    test_support::DevDaemon daemon;
    fs::create_directories(daemon.root() / "docs" / "sub");
    std::ofstream(daemon.root() / "docs" / "a.txt") << "a";
    // This file lies outside docs, so a listing that fell back to the daemon's root would show it
    // and fail the name check below.
    std::ofstream(daemon.root() / "top.txt") << "top";
    const RpcScope scope{"notes", std::nullopt, std::nullopt};

    // The daemon is shared by all the roots in this test, while each root gets its own world and
    // store, so no cached listing carries over.
    for (const std::string root : {R"("")", R"("  ")"}) {
        SCOPED_TRACE("root " + root);
        FakeWorld world;
        VopRuntimeStore store(explorer_app(root), std::nullopt, world.env());
        ASSERT_TRUE(store.navigate_to_href("/explorer/docs"));
        EXPECT_EQ(header_location(store), "/docs");

        const auto plan = store.collect_uncached_hox_paths();
        // Has to be a fatal check, since plan.front() below needs a path to be there.
        ASSERT_EQ(plan, std::vector<std::string>{"/docs"});
        const auto entries =
            runtime::fetch_hox_list_with_options(daemon.port(), scope, plan.front(), std::nullopt);
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(entry_names(*entries), (std::vector<std::string>{"a.txt", "sub"}));

        // A new folder in the listed folder is written where it was asked for.
        auto made = runtime::write_explorer_mkdir(
            daemon.port(), scope, std::nullopt, "en", "/docs", "made",
            runtime::PropReader(*store.find_node_by_id("files-primary-list")).raw_text("root"));
        // The blank root is handed over as raw text, so the write side has to treat it as no root
        // by itself, just as the listing did.
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_TRUE(fs::is_directory(daemon.root() / "docs" / "made"));
        // Without this the next root would list made as a third name and then find the folder
        // already taken.
        fs::remove_all(daemon.root() / "docs" / "made");
    }

    // The second root begins inside the requested folder and only leaves it through "..", so
    // comparing prefixes alone would not refuse it.
    for (const std::string root : {R"("../x")", R"("/docs/../etc")"}) {
        SCOPED_TRACE("root " + root);
        FakeWorld world;
        VopRuntimeStore store(explorer_app(root), std::nullopt, world.env());
        ASSERT_TRUE(store.navigate_to_href("/explorer/docs"));
        // Navigation itself succeeds; the refusal shows as an empty location and, below, as
        // nothing to fetch.
        EXPECT_EQ(header_location(store), "");
        EXPECT_TRUE(store.collect_uncached_hox_paths().empty());
        auto made = runtime::write_explorer_mkdir(
            daemon.port(), scope, std::nullopt, "en", "/docs", "made",
            runtime::PropReader(*store.find_node_by_id("files-primary-list")).raw_text("root"));
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), "Folder path is outside the allowed root");
        // The daemon's disk is checked too, since an error alone would not show that nothing was
        // written.
        EXPECT_FALSE(fs::exists(daemon.root() / "docs" / "made"));
    }
}

}  // namespace

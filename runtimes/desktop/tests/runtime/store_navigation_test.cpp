/*
 * Checks how a store moves between pages: by name, by href and back through the history. A
 * navigation picks the page and its URL parameters, then a sync step derives tabs, app-shell views
 * and file locations from them. The tests look at what each move keeps, clears or pushes: source
 * overrides, cached listings, selections and the scroll position. The Session helper stands in for
 * the window, recording each scroll the store asks for. Many steps build on the state left by the
 * ones before, so their order matters.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store.hpp"

using namespace store_tests;

namespace {

// The members must be declared before the store, because building it calls env(), which uses the
// world and hands out lambdas that point back to this object. For the same reason a Session must
// stay where it was built: a copy's store would still call into the original.
struct Session {
    FakeWorld world;
    int scrolls = 0;
    runtime::ScrollPosition page_at;  // where the page body stands; moves land here
    VopRuntimeStore store;

    explicit Session(const std::string& fixture, std::optional<std::string_view> page = {})
        : store(bundle_fixture(fixture), page, env()) {}

    // Takes the fake world's environment and replaces its two scroll hooks. Both ignore the handle
    // they receive, so one position stands for whichever view the store asks about.
    runtime::StoreEnv env() {
        auto e = world.env();
        e.scroll_position = [this](const ui::ScrollHandleRef&) { return page_at; };
        e.scroll_to = [this](const ui::ScrollHandleRef&, runtime::ScrollPosition at) {
            ++scrolls;
            page_at = at;
        };
        return e;
    }
};

// Returns a marker text when the node or the key is missing, so a test can tell "no state for this
// node" from "state without this key" and compare either like a normal value.
core::JsonValue state_of(const VopRuntimeStore& store, const std::string& node,
                         std::string_view key) {
    auto it = store.node_states().states().find(node);
    if (it == store.node_states().states().end()) return core::JsonValue("<no node>");
    const auto* value = it->second.find(key);
    return value ? *value : core::JsonValue("<no key>");
}

}  // namespace

TEST(StoreUrlSync, TabsFollowTheirParameter) {
    Session s("navigation", "shell");
    auto& store = s.store;
    struct Case {
        std::string_view tab;  // empty: parameter absent
        std::uint64_t before;
        std::uint64_t after;
    };
    // The text is trimmed and tried as a tab value first, then as an index: " info " and "+1" both
    // lead to tab 1. Text that is neither, or an index too large for a child or for the number
    // type, leaves the tab where it was.
    const Case cases[] = {
        {"", 2, 0},    // absent goes back to tab 0
        {"  ", 2, 0},  // blank counts as absent
        {"2", 1, 0},   // a tab value wins over the same text read as an index
        {" info ", 0, 1}, {"+1", 0, 1}, {"3", 1, 1},  // past the last child: unchanged
        {"-1", 2, 2},     {"+", 2, 2},  {"99999999999999999999", 2, 2},
    };
    for (const auto& c : cases) {
        core::JsonObject params;
        // The blank case is not empty here, so it does reach the store as a parameter made of
        // spaces.
        if (!c.tab.empty()) params.insert_or_assign("tab", core::JsonValue(std::string(c.tab)));
        store.page_session().open_with_url_params(std::move(params));
        // Set anew for each case, so that an unchanged tab can be told apart from one the sync
        // moved.
        store.list_controls().select_tab("tabs", c.before);
        store.sync_page_state_from_url_params("shell", "default");
        EXPECT_EQ(store.list_controls().active_tabs().at("tabs"), c.after) << c.tab;
    }
    // A tabs view without children is left alone.
    EXPECT_FALSE(store.list_controls().active_tabs().contains("empty-tabs"));
}

TEST(StoreUrlSync, AppShellViewAndBootTarget) {
    Session s("navigation", "shell");
    auto& store = s.store;
    store.page_session().open_with_url_params(object(R"({"view":" photos "})"));
    store.sync_page_state_from_url_params("shell", "default");
    // The blanks are trimmed and "photos" is turned into the shell's default view, "library".
    // Other names such as "albums" are taken as they are.
    EXPECT_EQ(state_of(store, "shell", "view"), json(R"("library")"));
    store.page_session().open_with_url_params(object(R"({"view":"albums"})"));
    store.sync_page_state_from_url_params("shell", "default");
    EXPECT_EQ(state_of(store, "shell", "view"), json(R"("albums")"));
    store.page_session().open_with_url_params({});
    store.sync_page_state_from_url_params("shell", "default");
    EXPECT_EQ(state_of(store, "shell", "view"), json(R"("library")"));

    // Without a default "photos" stays, and a missing parameter removes the key.
    store.page_session().open_with_url_params(object(R"({"pane":"photos"})"));
    store.sync_page_state_from_url_params("plainshell", "default");
    EXPECT_EQ(state_of(store, "pshell", "pane"), json(R"("photos")"));
    store.page_session().open_with_url_params({});
    store.sync_page_state_from_url_params("plainshell", "default");
    EXPECT_EQ(state_of(store, "pshell", "pane"), json(R"("<no key>")"));

    store.sync_page_state_from_url_params("ostrivel", "default");
    // Without a spaceId parameter the location points into the default space.
    EXPECT_EQ(state_of(store, "ost-root", "loc"), json(R"("/spaces/default/views")"));
    store.sync_page_state_from_url_params("missing", "x");  // no tree: nothing happens
}

TEST(StoreNavigation, PageSwitchPushesAndClears) {
    Session s("navigation", "my");
    auto& store = s.store;
    store.node_states().override_src("n", "/x");
    store.page_session().open_with_url_params(object(R"({"a":"1"})"));
    // A key with "#args=" holds the result of a run and not a folder listing. The page switch
    // below must drop it together with its header, while the plain "/docs" listing stays.
    store.file_cache().receive_listing("/apps/run#args={}", {});
    store.record_exec_page_header("/apps/run#args={}", core::JsonObject{});
    store.file_cache().receive_listing("/docs", {});
    store.list_controls().select_tab("tabs", 2);
    store.list_controls().select_item("l", "/docs/a");

    // Going to the page already shown succeeds but does nothing: no history entry is pushed, and
    // the overrides and parameters set above survive to be saved by the next move.
    EXPECT_TRUE(store.navigate_to_page("my"));
    EXPECT_TRUE(store.page_session().history().empty());

    EXPECT_TRUE(store.navigate_to_page("files"));
    EXPECT_EQ(store.page_session().current_page(), "files");
    EXPECT_TRUE(store.node_states().src_overrides().empty());
    EXPECT_TRUE(store.page_session().url_params().empty());
    EXPECT_FALSE(store.file_cache().list_cache().contains("/apps/run#args={}"));
    EXPECT_FALSE(store.file_cache().exec_page_headers().contains("/apps/run#args={}"));
    EXPECT_TRUE(store.file_cache().list_cache().contains("/docs"));
    // Tabs and selections are kept across a page switch, unlike source overrides and URL
    // parameters.
    EXPECT_EQ(store.list_controls().active_tabs().at("tabs"), 2u);
    EXPECT_EQ(store.list_controls().selections().at("l"), "/docs/a");
    ASSERT_EQ(store.page_session().history().size(), 1u);
    // The entry describes the page being left, taken before the switch cleared its parameters and
    // overrides.
    EXPECT_EQ(store.page_session().history()[0].page, "my");
    EXPECT_EQ(store.page_session().history()[0].url_params, object(R"({"a":"1"})"));
    EXPECT_EQ(store.page_session().history()[0].src_overrides.at("n"), "/x");
    // Exactly one scroll, so the move to the same page above did not touch the position.
    EXPECT_EQ(s.scrolls, 1);

    // An unknown page is refused before anything changes, and the current page stays.
    EXPECT_FALSE(store.navigate_to_page("nowhere"));
    EXPECT_EQ(store.page_session().current_page(), "files");

    // Texts with a slash or a query take the href road.
    EXPECT_TRUE(store.navigate_to_page("/spaces/team-a"));
    EXPECT_EQ(store.page_session().current_page(), "ostrivel");
    EXPECT_EQ(store.page_session().url_params(), object(R"({"spaceId":"team-a"})"));
    EXPECT_TRUE(store.navigate_to_page("shell?tab=info"));
    // "info" names tab 1, so the query was synced after the switch and replaced the tab 2 chosen
    // earlier.
    EXPECT_EQ(store.list_controls().active_tabs().at("tabs"), 1u);
}

TEST(StoreNavigation, HrefToSamePageWithSameParamsPushesOnlyWhenSyncChangesState) {
    Session s("navigation", "shell");
    auto& store = s.store;
    // Tab 0 and the "library" view are just what the sync yields without parameters. It therefore
    // changes nothing, and the move leaves neither a history entry nor a scroll.
    store.list_controls().select_tab("tabs", 0);
    store_tests::replace_state(store, "shell", object(R"({"view":"library"})"));
    EXPECT_TRUE(store.navigate_to_href("/shell"));
    EXPECT_TRUE(store.page_session().history().empty());
    EXPECT_EQ(s.scrolls, 0);

    store.list_controls().select_tab("tabs", 2);  // the sync sends the tab back to 0
    EXPECT_TRUE(store.navigate_to_href("/shell"));
    ASSERT_EQ(store.page_session().history().size(), 1u);
    // The saved tab is the 2 from before the sync, so going back can return to it.
    EXPECT_EQ(store.page_session().history()[0].active_tabs.at("tabs"), 2u);
    EXPECT_EQ(s.scrolls, 1);

    // A path that leads to no page fails without adding to the history.
    EXPECT_FALSE(store.navigate_to_href("/my/nope"));
    EXPECT_EQ(store.page_session().history().size(), 1u);
}

TEST(StoreNavigation, SpaceChangesDropSpaceCaches) {
    Session s("navigation", "my");
    auto& store = s.store;
    // Fills each cache with something tied to a space or a run, plus "/docs", which belongs to
    // neither. It runs twice, because the first move empties nearly all of it.
    auto fill = [&] {
        store.file_cache().receive_listing("/spaces/a/views", {});
        store.file_cache().receive_listing("/apps/x#args={}", {});
        store.file_cache().receive_listing("/docs", {});
        store.file_cache().receive_stat("/spaces/a/f", {}, std::nullopt);
        store.record_exec_page_header("/spaces/a/views", core::JsonObject{});
        store.set_list_page("l", "", 1);
        store.list_controls().select_item("l", "/spaces/a/f");
    };
    fill();
    // Moving from no space to "team-a" is a change of space. Listings under "/spaces/" and run
    // results go, file stats, headers, pages and selections are emptied, and only "/docs" remains.
    ASSERT_TRUE(store.navigate_to_href("/spaces/team-a"));
    EXPECT_FALSE(store.file_cache().list_cache().contains("/spaces/a/views"));
    EXPECT_FALSE(store.file_cache().list_cache().contains("/apps/x#args={}"));
    EXPECT_TRUE(store.file_cache().list_cache().contains("/docs"));
    EXPECT_TRUE(store.file_cache().stat_cache().empty());
    EXPECT_TRUE(store.file_cache().exec_page_headers().empty());
    EXPECT_TRUE(store.list_controls().cursors().empty() && store.list_controls().pages().empty() &&
                store.list_controls().selections().empty());
    EXPECT_EQ(state_of(store, "ost-root", "loc"), json(R"("/spaces/team-a/views")"));

    // An invalid space and "default" are the same space: only the exec results go.
    store.page_session().open_with_url_params(object(R"({"spaceId":"bad space"})"));
    // The caches are filled again so that the next move has something to keep.
    fill();
    ASSERT_TRUE(store.navigate_to_href("/my?spaceId=default"));
    EXPECT_TRUE(store.file_cache().list_cache().contains("/spaces/a/views"));
    EXPECT_FALSE(store.file_cache().list_cache().contains("/apps/x#args={}"));
    EXPECT_EQ(store.list_controls().selections().size(), 1u);
}

TEST(StoreNavigation, ExplorerRoutesSetFileNodes) {
    Session s("navigation", "my");
    auto& store = s.store;
    // Old overrides are set first to show that the route replaces them and does not merely fill
    // gaps.
    store.node_states().override_src("files-primary-list", "/old");
    store.node_states().override_src("files-inspector-stat", "/old");
    ASSERT_TRUE(store.navigate_to_href("/explorer/docs"));
    EXPECT_EQ(store.node_states().src_overrides().at("files-primary-list"), "/docs");
    // This node had no override before; the route sets the path on it as well.
    EXPECT_EQ(store.node_states().src_overrides().at("files-inspector-preview"), "/docs");
    EXPECT_EQ(state_of(store, "files-header-surface", "loc"), json(R"("/docs")"));
    ASSERT_TRUE(store.navigate_to_href("/files"));
    // The top of the file tree needs no override, so the old ones are removed while the header
    // still shows "/".
    EXPECT_TRUE(store.node_states().src_overrides().empty());
    EXPECT_EQ(state_of(store, "files-header-surface", "loc"), json(R"("/")"));

    Session r("rooted_files");
    ASSERT_TRUE(r.store.navigate_to_href("/explorer/etc"));
    // The list in this fixture has a root, and "/etc" lies outside it, so the root itself is
    // shown.
    EXPECT_EQ(r.store.node_states().src_overrides().at("files-primary-list"), "/space/home");
    ASSERT_TRUE(r.store.navigate_to_href("/files"));
    // With a root, going to the top sets the overrides to that root. Dropping them would let the
    // nodes fall back to their own sources.
    EXPECT_EQ(r.store.node_states().src_overrides().at("files-inspector-stat"), "/space/home");
}

TEST(StoreNavigation, BlankListRootIsNoRootAndABadOneShowsNothing) {
    struct Row {
        std::string root;  // JSON text of the list's `root` prop
        std::string docs;  // the confined path for /explorer/docs
        bool top_clears;   // whether /files drops the overrides
    };
    // A blank or null root counts as none: the path stays "/docs" and "/files" drops the
    // overrides. The root "/" allows the same path but is a real root, so the overrides stay.
    // "/space" does not contain "/docs" and takes its place, and a root with ".." gives an empty
    // path, so nothing outside is shown.
    const Row rows[] = {
        {R"("")", "/docs", true},         {R"("   ")", "/docs", true},
        {R"(null)", "/docs", true},       {R"("/")", "/docs", false},
        {R"("/space")", "/space", false}, {R"("../x")", "", false},
        {R"("/docs/../etc")", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.root);
        FakeWorld world;
        // The row's root is spliced in as JSON text, which is how null can be tested next to
        // strings.
        VopRuntimeStore store(
            bundle_from_text(R"({"appName":"vaultrin","manifest":{"defaultPage":"files"},"pages":{
            "files":{"id":"files-root","type":"page","children":[
              {"id":"files-primary-list","type":"hox-list","props":{"root":)" +
                             row.root + R"(}}]}}})"),
            std::nullopt, world.env());
        ASSERT_TRUE(store.navigate_to_href("/explorer/docs"));
        EXPECT_EQ(store.node_states().src_overrides().at("files-primary-list"), row.docs);
        // This id does not occur in the page, which holds only the list. Overrides and header
        // state are stored by id whether or not such a node exists.
        EXPECT_EQ(store.node_states().src_overrides().at("files-inspector-stat"), row.docs);
        EXPECT_EQ(state_of(store, "files-header-surface", "loc"), core::JsonValue(row.docs));
        ASSERT_TRUE(store.navigate_to_href("/files"));
        EXPECT_EQ(store.node_states().src_overrides().empty(), row.top_clears);
    }
}

TEST(StoreNavigation, BackRestoresAndSkipsUnusableEntries) {
    Session s("navigation", "shell");
    auto& store = s.store;
    store.page_session().open_with_url_params(object(R"({"tab":"info"})"));
    store.list_controls().select_tab("tabs", 1);
    store_tests::replace_state(store, "shell", object(R"({"view":"albums"})"));
    ASSERT_TRUE(store.navigate_to_href("/explorer/docs"));
    // An entry equal to the present state and one whose page is gone are passed over.
    auto gone = store.snapshot_history_entry();
    gone.page = "deleted";
    store.page_session().push_history_entry(gone);
    ASSERT_TRUE(store.navigate_to_href("/spaces/team-a"));
    // From oldest to newest: the shell page, the "deleted" one, and the files page left by the
    // last move.
    ASSERT_EQ(store.page_session().history().size(), 3u);

    // The sync would send the tab to 0 and the view to "library"; the saved values win.
    store.list_controls().select_tab("tabs", 2);
    // This entry equals the present state, so going back to it would show no change and it has to
    // be skipped.
    store.page_session().push_history_entry(store.snapshot_history_entry());

    ASSERT_TRUE(store.navigate_back());
    EXPECT_EQ(store.page_session().current_page(), "files");
    EXPECT_EQ(store.node_states().src_overrides().at("files-primary-list"), "/docs");
    EXPECT_EQ(state_of(store, "files-header-surface", "loc"), json(R"("/docs")"));
    // Two of the four entries are gone: the one equal to the present state, passed over, and the
    // files page, now restored.
    EXPECT_EQ(store.page_session().history().size(), 2u);

    // The "deleted" entry is skipped on the way to the shell page, which empties the history.
    ASSERT_TRUE(store.navigate_back());
    EXPECT_EQ(store.page_session().current_page(), "shell");
    EXPECT_EQ(store.page_session().url_params(), object(R"({"tab":"info"})"));
    EXPECT_EQ(store.list_controls().active_tabs().at("tabs"), 1u);
    EXPECT_EQ(state_of(store, "shell", "view"), json(R"("albums")"));
    // Node state is put back as it was saved, so a location written only by a later route
    // disappears again.
    EXPECT_EQ(state_of(store, "files-header-surface", "loc"), json(R"("<no key>")"));
    EXPECT_TRUE(store.node_states().src_overrides().empty());
    EXPECT_TRUE(store.page_session().history().empty());

    // With an empty history the call returns false and the page stays.
    EXPECT_FALSE(store.navigate_back());
    EXPECT_EQ(store.page_session().current_page(), "shell");
}

TEST(StoreNavigation, ANewPageShowsItsTopAndBackShowsWhereThePageWasLeft) {
    Session s("navigation", "my");
    auto& store = s.store;
    // Stands for a reader who scrolled down; the position must be saved with the entry before the
    // new page is sent to its top.
    s.page_at = {0, 840};
    ASSERT_TRUE(store.navigate_to_page("files"));
    EXPECT_EQ(s.page_at, (runtime::ScrollPosition{0, 0}));
    s.page_at = {12, 300};
    ASSERT_TRUE(store.navigate_to_href("/shell"));
    EXPECT_EQ(s.page_at, (runtime::ScrollPosition{0, 0}));

    // Where a page stood is no part of which state it names: the same page scrolled elsewhere
    // pushes nothing.
    s.page_at = {0, 55};
    EXPECT_TRUE(store.navigate_to_href("/shell"));
    // Only the moves away from "my" and "files" were pushed.
    EXPECT_EQ(store.page_session().history().size(), 2u);

    ASSERT_TRUE(store.navigate_back());
    EXPECT_EQ(store.page_session().current_page(), "files");
    // The position comes from the entry, read when the page was left. The {0, 55} set on the shell
    // page is gone, since nothing was pushed for it.
    EXPECT_EQ(s.page_at, (runtime::ScrollPosition{12, 300}));
    ASSERT_TRUE(store.navigate_back());
    EXPECT_EQ(store.page_session().current_page(), "my");
    EXPECT_EQ(s.page_at, (runtime::ScrollPosition{0, 840}));
}

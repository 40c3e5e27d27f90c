// A page window against the development daemon: lists, stats and thumbnails, failed listings,
// prop binds, media, acquire-from entries and exec actions, with results landing in the store
// they were started for across a store swap.

#include <QBuffer>
#include <QImage>

#include "net/auth/credentials.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "ui/image.hpp"
#include "runtime/acquire_from_entry.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;


// Gives the bytes of a real PNG file, w by h pixels in one colour, so a test can tell images apart
// by their size once they are decoded.
std::string png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The length is passed along because PNG data holds zero bytes, and a string built from the
    // pointer alone would end at the first of them.
    return {data.constData(), std::size_t(data.size())};
}

// Escapes slashes and passes every other character through, so "/pics/p00.png" becomes
// "/api/hox/raw?path=%2Fpics%2Fp00.png". The tests also use the result as the key into the image
// tables, so it has to match the URL written in the page character for character. Paths with a
// space, "&" or "%" would need more escaping than this.
std::string raw_url(std::string_view path) {
    std::string url = "/api/hox/raw?path=";
    for (char c : path) url += c == '/' ? std::string("%2F") : std::string(1, c);
    return url;
}

// The daemon is started once for the whole suite, so what a test serves would still be there for
// the next one. SetUp therefore clears the served files and the control state before each test,
// and swaps in a fresh credential store held in memory.
class PageWindowDaemon : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::Open, true); }
    void SetUp() override {
        DaemonSuite::SetUp();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        clear_served_files();
        reset_control();
    }
};

// Both fetches are asked for before run_pending lets any background work run. The cache is still
// empty at the second call, so what keeps it from going out is the record that "/docs" has already
// been requested.
TEST_F(PageWindowDaemon, AKeyRequestedTwiceIsFetchedOnce) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    put("/docs/a.txt", "a");
    auto& window = open(port());
    window.fetches().fetch_hox_paths({"/docs"});
    window.fetches().fetch_hox_paths({"/docs"});
    executor.run_pending();

    const VopRuntimeStore& store = *window.store();
    ASSERT_TRUE(store.file_cache().list_cache().contains("/docs"));
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 1u);
    EXPECT_TRUE(store.file_cache().stat_cache().contains("/docs"));
    // The path leaves the requested set once its result is in; one that stayed would look like a
    // fetch still under way.
    EXPECT_TRUE(store.file_cache().fetch_requested().empty());
    EXPECT_EQ(rpc_requests("list", "/docs", 1), 1);
}

TEST_F(PageWindowDaemon, ListsLoadWithContentAndThumbnailsOfTheFirst24Entries) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"cards","type":"hox-list","props":{"src":"/items","itemStyle":"card"}}]})"}});
    // 25 entries are one more than the thumbnail limit. Each picture has its own width, 10 + i, so
    // p00 is 10 px wide and p24 is 34. The two-digit names sort as text in the same order as their
    // numbers, where "i10" would come before "i2".
    for (int i = 0; i < 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d", i);
        put("/pics/p" + std::string(name) + ".png", png(10 + i, 5));
        put("/items/i" + std::string(name) + ".json",
            R"({"thumbUrl":")" + raw_url("/pics/p" + std::string(name) + ".png") + R"("})");
    }
    // The window opens after the files are served, because open also runs the page's first fetches
    // and they would find nothing to list.
    auto& window = open(port());

    const VopRuntimeStore& store = *window.store();
    ASSERT_EQ(store.file_cache().list_cache().at("/items").size(), 25u);
    ASSERT_TRUE(store.file_cache().list_cache().at("/items")[0].content);
    auto image = [&](const std::string& key) {
        return store.view_tables().images().with(
            [&](const auto& table) { return table.find(key); });
    };
    // The lambda returns the table by value, so this is a copy that can be read after the call has
    // ended.
    auto sizes = store.view_tables().image_sizes().with([](const auto& table) { return table; });
    const std::string first = raw_url("/pics/p00.png");
    ASSERT_TRUE(image(first));
    EXPECT_EQ(image(first), image("/items/i00.json"));  // one image under both keys
    // Picture 0 is 10 + 0 wide and 5 high.
    EXPECT_EQ(sizes.at(first), (std::pair<std::uint32_t, std::uint32_t>{10, 5}));
    // The listing's thumbnails go under the entry paths too, for the first 24 entries only (the
    // page's media fetch may load the 25th's URL on its own).
    auto kept = [&](const std::string& key) {
        return store.view_tables().images().with(
            [&](const auto& table) { return table.contains(key); });
    };
    // Names count from zero: i23 is the 24th entry, the last to get a thumbnail, and i24 is the
    // 25th.
    EXPECT_TRUE(kept("/items/i23.json"));
    EXPECT_FALSE(kept("/items/i24.json"));
}

TEST_F(PageWindowDaemon, AFailedListingReadsAsFailedAndLoadsAfterAReload) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/later"}}]})"}});
    // Nothing has been served under "/later" yet, so the listing made during open fails.
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    EXPECT_TRUE(store.file_cache().list_fetch_failures().contains("/later"));
    EXPECT_FALSE(store.file_cache().list_cache().contains("/later"));
    // A failure takes the path out of the requested set as a success does, which leaves the reload
    // free to ask again.
    EXPECT_FALSE(store.file_cache().fetch_requested().contains("/later"));

    // Serving a file under "/later" brings the directory into being, so the same listing can now
    // succeed.
    put("/later/note.txt", "hello");
    window.reload_page_data();
    executor.run_pending();
    ASSERT_TRUE(store.file_cache().list_cache().contains("/later"));
    EXPECT_EQ(store.file_cache().list_cache().at("/later").size(), 1u);
    EXPECT_FALSE(store.file_cache().list_fetch_failures().contains("/later"));
    // One request is the failed listing at open, the other the reload's.
    EXPECT_EQ(rpc_requests("list", "/later", 2), 2);
}

// A previewed file is stated and read, never listed: the daemon would refuse it as no directory
// and the refusal would read as the file failing to load. A list that shows the same path still
// asks for it, so a list pointed at a file says why it cannot show it.
TEST_F(PageWindowDaemon, AFilePreviewedIsStatedAndReadButNotListed) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"card","type":"hox-preview","props":{"src":"/notes/a.txt"}}]})"}});
    put("/notes/a.txt", "hello");
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    ASSERT_TRUE(store.file_cache().stat_cache().contains("/notes/a.txt"));
    EXPECT_FALSE(store.file_cache().stat_failure_reasons().contains("/notes/a.txt"));
    EXPECT_EQ(store.file_cache().file_texts().at("/notes/a.txt"), "hello");
    EXPECT_FALSE(store.file_cache().list_fetch_failures().contains("/notes/a.txt"));
    EXPECT_TRUE(store.file_cache().fetch_requested().empty());
    EXPECT_EQ(rpc_requests("stat", "/notes/a.txt", 1), 1);
    // Checked before the second window opens, since that one does list this path and the daemon's
    // log is shared by both.
    EXPECT_EQ(rpc_requests("list", "/notes/a.txt"), 0);

    // This overwrites the first app in the same directory. The window already open keeps the store
    // it loaded, and the next one loads the new page.
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/notes/a.txt"}}]})"}});
    auto& listing = open(port());
    EXPECT_TRUE(listing.store()->file_cache().list_fetch_failures().contains("/notes/a.txt"));
    EXPECT_EQ(rpc_requests("list", "/notes/a.txt", 1), 1);
}

TEST_F(PageWindowDaemon, ResultsStartedBeforeASwapLandInTheStashedStore) {
    put("/docs/a.txt", "a");
    put("/data/title.txt", "Quarterly");
    put("/pics/cover.png", png(64, 48));
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"title","type":"text","propBind":{"content":"/data/title.txt"}},
        {"id":"cover","type":"media","props":{"src":")" +
                            raw_url("/pics/cover.png") + R"("}},
        {"id":"seen","type":"acquire-from"}]})"}});
    auto& window = open_holding_fetches(port());
    // The pointer is used throughout the test, across the swap. That works because the swap
    // stashes the page's store instead of destroying it, as the stashed_store check below
    // confirms.
    VopRuntimeStore* page = window.store();
    ASSERT_NE(page, nullptr);
    EXPECT_GE(executor.held(), 3u);  // list, binds and media are on their way

    // The second store is built on its own clone of the bundle and shows the same page, so a
    // result landing in the wrong store would find matching nodes there.
    auto sign_in = std::make_unique<VopRuntimeStore>(page->bundle().clone());
    window.show_swapped_store(std::move(sign_in));
    // Releasing only hands the held tasks to the inner executor; they run in run_pending, when the
    // other store is already on show.
    executor.release();
    executor.run_pending();

    ASSERT_EQ(window.stashed_store(), page);
    EXPECT_TRUE(page->file_cache().list_cache().contains("/docs"));
    EXPECT_EQ(page->action_states().prop_bind_values().at("/data/title.txt"),
              core::JsonValue("Quarterly"));
    // The bound value is kept twice: by path among the bind values, and by node id and prop name
    // as an override on the node that shows it.
    EXPECT_EQ(page->node_states().prop_overrides().at("title").find("content")->as_string(),
              "Quarterly");
    EXPECT_TRUE(page->file_cache().fetch_requested().empty());
    // The swapped-in store, which has to be checked before the restore below puts the page back on
    // show.
    const VopRuntimeStore& shown = *window.store();
    EXPECT_FALSE(shown.file_cache().list_cache().contains("/docs"));
    EXPECT_TRUE(shown.action_states().prop_bind_values().empty());

    ASSERT_TRUE(window.restore_stashed_store());
    ASSERT_EQ(window.store(), page);
    const auto cover = page->view_tables().images().with(
        [](const auto& t) { return t.find(raw_url("/pics/cover.png")); });
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->qimage().size(), QSize(64, 48));
    EXPECT_EQ(page->view_tables().image_sizes().with(
                  [](const auto& t) { return t.at(raw_url("/pics/cover.png")); }),
              (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
    // Back on the page nothing is missing, so nothing is fetched again.
    window.fetches().fetch_hox_paths(page->collect_uncached_hox_paths());
    window.fetches().fetch_prop_binds();
    window.fetches().fetch_uncached_assets();
    // Counted before run_pending empties the queue. Of the three calls above, the listings and the
    // assets add no task, as their results are already in the page's store.
    EXPECT_EQ(executor.inner.pending(), 1u);  // the prop binds read every bound path again
    executor.run_pending();
    EXPECT_EQ(rpc_requests("list", "/docs", 1), 1);
}

TEST_F(PageWindowDaemon, ResultsOfAStoreThatIsGoneAreDropped) {
    put("/docs/a.txt", "a");
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}}]})"}});
    // Holding lasts until release, so both swaps take place while the page's listing is still
    // outstanding.
    auto& window = open_holding_fetches(port());
    auto first = std::make_unique<VopRuntimeStore>(window.store()->bundle().clone());
    window.show_swapped_store(std::move(first));
    // A second swap replaces the first sign-in store; the page stays stashed.
    window.show_swapped_store(std::make_unique<VopRuntimeStore>(window.store()->bundle().clone()));
    executor.release();
    executor.run_pending();
    // The stash holds the page through both swaps, so the listing lands there and not in the store
    // on show.
    EXPECT_TRUE(window.stashed_store()->file_cache().list_cache().contains("/docs"));
    EXPECT_FALSE(window.store()->file_cache().list_cache().contains("/docs"));
}

TEST_F(PageWindowDaemon, TwoNodesBoundToOnePathShareOneRead) {
    put("/data/count.txt", " 42 ");
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"a","type":"text","propBind":{"props.content":"/data/count.txt"}},
        {"id":"b","type":"text","state":{"content":""},"propBind":{"content":"/data/count.txt"}},
        {"id":"c","type":"text","src":"/data/count.txt"}]})"}});
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    // One read serves the page, though three of its nodes name this path.
    EXPECT_EQ(rpc_requests("read", "/data/count.txt", 1), 1);
    // The text arrives as it was served: the spaces stay, and 42 is not turned into a number. The
    // bind names "props.content" on node a and "content" on node b, and both end up as an override
    // of "content".
    EXPECT_EQ(store.node_states().prop_overrides().at("a").find("content")->as_string(), " 42 ");
    EXPECT_EQ(store.node_states().prop_overrides().at("b").find("content")->as_string(), " 42 ");
    // Node b declares "content" in its state, so the value is written there as well as to the
    // override. Node a declares no state and gets no entry.
    EXPECT_EQ(store.node_states().states().at("b").find("content")->as_string(), " 42 ");
    EXPECT_FALSE(store.node_states().states().contains("a"));
    // Node c names the path as its src and not in a propBind, so it gets no override.
    EXPECT_FALSE(store.node_states().prop_overrides().contains("c"));
    EXPECT_EQ(store.action_states().prop_bind_values().at("/data/count.txt"),
              core::JsonValue(" 42 "));
}

TEST_F(PageWindowDaemon, AcquireFromEntriesAreFetchedOncePerKey) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"one","type":"acquire-from"},{"id":"two","type":"acquire-from"}]})"}});
    auto& window = open_holding_fetches(port());
    VopRuntimeStore& store = *window.store();
    // The "from" parameter is part of the cache key, so it is set before the held work is released
    // and the assets are asked for.
    store.page_session().open_with_url_params(core::JsonObject{{"from", "Lisbon"}});
    executor.release();
    window.fetches().fetch_uncached_assets();
    executor.run_pending();
    // The key joins the action's path, the parameter's name, its value and the locale, for example
    // "/dev/web/.actions/acquire-from|from|Lisbon|en" when the locale is "en". Both nodes come to
    // the same key, so one exec answers them both.
    const std::string key =
        "/dev/web/.actions/acquire-from|from|Lisbon|" + store.page_session().locale();
    ASSERT_TRUE(store.file_cache().acquire_cache().contains(key));
    // A key can be present with an empty value, so the entry itself is checked before it is
    // dereferenced.
    ASSERT_TRUE(store.file_cache().acquire_cache().at(key));
    EXPECT_EQ(store.file_cache().acquire_cache().at(key)->seen, "Seen at Lisbon");
    EXPECT_EQ(rpc_requests("exec", "/dev/web/.actions/acquire-from", 1), 1);
}

// ---- exec actions ----

core::JsonObject exec_context(std::string_view extra = "") {
    // The extra text is spliced in before the closing brace, so it must begin with a comma, as in
    // ,"key":1. "__exec_state_key" is the name under which the tests look up the exec's state.
    return json(R"({"nodeId":"go","__exec_state_key":"go")" + std::string(extra) + "}").as_object();
}

TEST_F(PageWindowDaemon, ExecStateIsConnectingThenDoneThenGoneAfter1250Ms) {
    write_app(
        {{"home", R"({"id":"home","type":"view","children":[{"id":"go","type":"action"}]})"}});
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    window.vop_exec_action("/dev/web/.actions/acquire-from", json(R"({"from":"x"})"), {}, {}, {},
                           exec_context(R"(,"__on_success_toast":{"message":"Saved"})"));
    // The state is set within the call itself: run_pending has not run yet, so the daemon has not
    // answered.
    ASSERT_TRUE(store.action_states().exec_states().contains("go"));
    EXPECT_EQ(store.action_states().exec_states().at("go").kind, ActionExecState::Kind::Connecting);
    executor.run_pending();
    EXPECT_EQ(store.action_states().exec_states().at("go").kind, ActionExecState::Kind::Done);
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text, "Saved");
    EXPECT_EQ(store.page_chrome().toast()->intent, "info");
    // The clock moves by hand and stands still during run_pending, so the delay counts from the
    // moment the result landed. At 1249 ms the state is still there, and 1 ms more makes the 1250.
    executor.advance(1249ms);
    EXPECT_TRUE(store.action_states().exec_states().contains("go"));
    executor.advance(1ms);
    EXPECT_FALSE(store.action_states().exec_states().contains("go"));
    EXPECT_EQ(rpc_requests("exec", "/dev/web/.actions/acquire-from", 1), 1);
}

TEST_F(PageWindowDaemon, AFailedExecKeepsItsStateFor2450MsAndToastsTheDaemonsMessage) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    // No such action is served, so the exec fails. The context asks for no toast, yet the failure
    // shows one.
    window.vop_exec_action("/nowhere/.actions/none", core::JsonObject{}, {}, {}, {},
                           exec_context());
    executor.run_pending();
    EXPECT_EQ(store.action_states().exec_states().at("go").kind, ActionExecState::Kind::Failed);
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->intent, "error");
    // The wording is the daemon's own, so the test asks only that there is some.
    EXPECT_FALSE(store.page_chrome().toast()->text.empty());
    // A failure stays longer than a success, 2450 ms against 1250: still there at 2449, gone 1 ms
    // later.
    executor.advance(2449ms);
    EXPECT_TRUE(store.action_states().exec_states().contains("go"));
    executor.advance(1ms);
    EXPECT_FALSE(store.action_states().exec_states().contains("go"));
}

TEST_F(PageWindowDaemon, AnExecStartedBeforeASwapSettlesInItsOwnStore) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    auto& window = open(port());
    VopRuntimeStore* page = window.store();
    window.vop_exec_action("/dev/web/.actions/acquire-from", json(R"({"from":"x"})"), {}, {}, {},
                           exec_context());
    // The exec has been started but its work is still queued, so the answer arrives when another
    // store is on show.
    window.show_swapped_store(std::make_unique<VopRuntimeStore>(page->bundle().clone()));
    executor.run_pending();
    EXPECT_EQ(page->action_states().exec_states().at("go").kind, ActionExecState::Kind::Done);
    EXPECT_FALSE(window.store()->action_states().exec_states().contains("go"));
    // The timer that clears the state belongs to the page's store too, and fires while that store
    // is stashed.
    executor.advance(1250ms);
    EXPECT_FALSE(page->action_states().exec_states().contains("go"));
}

TEST_F(PageWindowDaemon, ResultStepsRunWithTheAnswerAndReloadTargetsRefetch) {
    put("/docs/a.txt", "a");
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs"}},
        {"id":"out","type":"text"}]})"}});
    auto& window = open(port());
    const VopRuntimeStore& store = *window.store();
    // Added after open has cached a listing with one entry, so a count of two below can only come
    // from a fresh fetch.
    put("/docs/b.txt", "b");
    // The steps run once the answer is in, with "$result" standing for it. The reload list names
    // node ids and not paths: "files" is the list node, and its src "/docs" is what gets fetched
    // again.
    window.vop_exec_action(
        "/dev/web/.actions/acquire-from", json(R"({"from":"Oslo"})"),
        steps(R"([{"target":"out","set":{"state":{"seen":"$result.entry.seen"}}}])"), {"files"}, {},
        exec_context());
    executor.run_pending();
    EXPECT_EQ(store.node_states().states().at("out").find("seen")->as_string(), "Seen at Oslo");
    EXPECT_EQ(store.file_cache().list_cache().at("/docs").size(), 2u);
    // One listing from open and one from the reload target.
    EXPECT_EQ(rpc_requests("list", "/docs", 2), 2);
}

}  // namespace
}  // namespace page_window_tests

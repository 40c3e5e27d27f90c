// The people and sharing hub in a page window against the development daemon and its fixture
// space "trip": a share writes the daemon's answer into the hub's own state, answers the hub
// reads loosely or not at all, and a failed action that changes nothing.

#include <fstream>
#include <iterator>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

// The hub beside the library list whose fetch fills the space's corpus.
constexpr const char* kHubPage = R"({"id":"home","type":"view","children":[
  {"id":"ostrivel-shell","type":"view","state":{"view":"library","searchQuery":""},"children":[
    {"id":"hub","type":"photo-story","props":{"variant":"people-social-hub"}},
    {"id":"library","type":"hox-list","props":{"src":"/spaces/trip/views/photos"}}]}]})";

constexpr const char* kActionPath = "/spaces/trip/.actions/manage-social-share";

// Runs the hub against one daemon started for the whole suite, while each test opens its own
// window. A test calls open_trip first, then clicks through share_year or a button's id, and
// compares two views of the result: hub_state reads the store, share_line reads the drawn
// elements. Faults set on the daemon replace its real answer for matching requests, so they have
// to be in place before the click.
class SocialHubDaemon : public DaemonSuite {
protected:
    static void SetUpTestSuite() {
        start_daemon({"--fixtures", test_support::fixture("photo_space").string()}, Access::Open,
                     "social-hub-control");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        viewport = {1280, 1200};
        app_modules::register_all_renderers();
        clear_served_files();
    }
    NativeVopIrWindow& open_trip() {
        write_app({{"start", R"({"id":"start","type":"view"})"}, {"home", kHubPage}});
        auto& window = open(port());
        reset_control();
        // The space is named by the link's query, so the window opens on a bare start page and
        // reaches the hub by navigating.
        window.vop_open_href("/home?spaceId=trip");
        // The photos come from the library list's fetch and not with the first draw, so the page
        // needs several frames before the hub has years to share.
        for (int i = 0; i < 4; ++i) frame(window);
        return window;
    }
    static core::JsonObject hub_state(const NativeVopIrWindow& window) {
        const VopRuntimeStore& store = *window.store();
        return store.effective_state(*store.find_node_by_id("hub"));
    }
    // The last-share line: the one text naming a share path ("/s/…" in the faked answers).
    static std::string share_line(const ui::Element& e) {
        // Depth first, an element's own text before its children, and an empty string when nothing
        // matches. A drop-box path starts with "/spaces/trip/drop-boxes/" and so is not taken for
        // the share line.
        if (e.has_text() &&
            (e.text().starts_with("/spaces/trip/shares/") || e.text().starts_with("/s/")))
            return e.text();
        for (const auto& c : e.children)
            if (auto text = share_line(c); !text.empty()) return text;
        return {};
    }
    std::string share_line() { return share_line(surface->root()); }
    // Clicks the share button of the year whose label names it.
    void share_year(NativeVopIrWindow& window, std::string_view year) {
        frame(window);
        for (int i = 0; i < 6; ++i) {
            // The id holds the button's position and not its year, so the drawn label decides
            // which one to click.
            const std::string id = "social-yr-hub-" + std::to_string(i);
            const auto found = ui::find(surface->root(), id);
            ASSERT_TRUE(found) << year;
            if (found->text.find(year) != std::string::npos) {
                ASSERT_TRUE(ui::dispatch_click(*surface, id));
                frame(window);
                return;
            }
        }
    }
};

TEST_F(SocialHubDaemon, AShareOfAFixtureYearLandsInTheHubsStateAndItsLine) {
    auto& window = open_trip();
    ASSERT_EQ(ostrivel_studios::load_photo_corpus(*window.store()).size(), 30u);
    EXPECT_EQ(share_line(), "");
    share_year(window, "2023");

    const core::JsonObject state = hub_state(window);
    const auto* share = state.find("lastSharePath");
    ASSERT_TRUE(share && share->is_string());
    EXPECT_TRUE(share->as_string().starts_with("/spaces/trip/shares/chronicle-2023-"))
        << share->as_string();
    // to_string writes JSON, where a string would keep its quotes, so a bare 9 also shows that the
    // count is stored as a number.
    EXPECT_EQ(state.find("lastShareCount")->to_string(), "9");
    EXPECT_EQ(share_line(), share->as_string() + " (9 photos)");
    EXPECT_EQ(rpc_requests("exec", kActionPath, 1), 1);
    EXPECT_FALSE(window.store()->page_chrome().toast());

    // The daemon kept the slice the request described: the year's nine paths, redacted.
    std::ifstream in(daemon->root() / share->as_string().substr(1) / "share.json");
    // The share path lost its leading slash when it was joined to the root: an absolute right-hand
    // path would have replaced the root altogether.
    ASSERT_TRUE(in.good());
    const auto slice = core::JsonValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(slice.has_value());
    EXPECT_EQ(slice->find("title")->as_string(), "Chronicle · 2023");
    EXPECT_EQ(slice->find("itemPaths")->as_array().size(), 9u);
    EXPECT_EQ(slice->find("safeShareRedacted")->to_string(), "true");

    // A drop-box answers with its own path, shown under the share line.
    ASSERT_TRUE(ui::dispatch_click(*surface, "social-dropbox-hub"));
    frame(window);
    // The earlier state is a copy taken before this click, so it has to be read again.
    const core::JsonObject after = hub_state(window);
    const auto* drop_box = after.find("lastDropBoxPath");
    ASSERT_TRUE(drop_box && drop_box->is_string());
    EXPECT_TRUE(drop_box->as_string().starts_with("/spaces/trip/drop-boxes/"))
        << drop_box->as_string();
    // The picture goes to the working directory, and no expectation depends on it.
    ui::render_offscreen(*surface).save(QStringLiteral("people_social_hub.png"));
}

TEST_F(SocialHubDaemon, TheHubReadsACountTextAndHidesAShareWithoutAPath) {
    auto& window = open_trip();
    const std::string match = std::string(R"({"rpcType":"exec","rpcPath":")") + kActionPath + "\"}";
    // The answer gives the count as the text "7", and the line must still read it as seven photos.
    // It serves one request, so the second share below needs a fault of its own.
    faults(
        R"([{"match":)" + match +
        R"(,"times":1,"body":{"ok":true,"data":{"sharePath":"/s/seven","slice":{"photoCount":"7"}}}}])");
    share_year(window, "2019");
    EXPECT_EQ(share_line(), "/s/seven (7 photos)");

    // The first share left "/s/seven" on display. An answer without a path must take that line
    // away, though its count of 3 is still stored.
    faults(R"([{"match":)" + match +
           R"(,"times":1,"body":{"ok":true,"data":{"slice":{"photoCount":3}}}}])");
    share_year(window, "2019");
    EXPECT_EQ(share_line(), "");
    EXPECT_EQ(hub_state(window).find("lastShareCount")->to_string(), "3");
}

TEST_F(SocialHubDaemon, AFailedActionShowsTheDefaultErrorToastAndChangesNothing) {
    auto& window = open_trip();
    // A real share comes first, so that the failures have a stored path and count they could
    // damage.
    share_year(window, "2023");
    const core::JsonObject before = hub_state(window);
    ASSERT_TRUE(before.contains("lastSharePath"));

    // Without "times" the fault covers both clicks below. A drop-box that succeeded would add
    // lastDropBoxPath and break the comparison of the whole state.
    faults(
        std::string(R"([{"match":{"rpcType":"exec","rpcPath":")") + kActionPath +
        R"("},"status":500,"body":{"ok":false,"error":{"message":"share store is full","code":"INTERNAL"}}}])");
    share_year(window, "2020");
    ASSERT_TRUE(ui::dispatch_click(*surface, "social-dropbox-hub"));
    frame(window);
    EXPECT_EQ(core::JsonValue(hub_state(window)).to_string(), core::JsonValue(before).to_string());
    ASSERT_TRUE(window.store()->page_chrome().toast());
    EXPECT_EQ(window.store()->page_chrome().toast()->intent, "error");
    EXPECT_EQ(window.store()->page_chrome().toast()->text, "share store is full");
}

}  // namespace
}  // namespace page_window_tests

// The editorial story over a workspace shell: when it opens, which photos it lays out and how,
// its captions, its three buttons, and what the store's walks do while it covers the shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "studio_fixture.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/editorial_story_modal.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace studio_tests {
namespace {

using render_tests::all_text;
using render_tests::Call;
using render_tests::find_text;
using render_tests::rgb;

// A workspace shell holding a web view island and a binders studio.
constexpr const char* kShellApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "ostrivel-shell", "type": "app-shell", "children": [
    {"id": "pane", "type": "webview", "props": {"url": "/pane", "height": 200}},
    {"id": "b", "type": "photo-story", "props": {"execSource": {"path": "/x/run"}}}]}}
})";

// Fixture for the story at two levels. story() calls the modal's renderer directly with a state of
// its own, which suits checks of content and layout. shell() draws the whole page from the store's
// state onto a surface, which focus, keys and clicks need. Tests cache photos first, since without
// a matching one there is no story, then set the state, draw, act on the surface and read the
// recorded calls from w.host.
class Story : public ::testing::Test {
protected:
    // Has to be declared before theme, whose initialiser reads the store, because members are
    // initialised in declaration order. For the same reason the surface is destroyed before the
    // world it was drawn from.
    render_tests::StoreWorld w{kShellApp};
    VopTheme theme = renderer::page_theme(*w.store);
    std::unique_ptr<ui::Surface> surface;

    // shell() draws through the node dispatch, so the renderers are registered before any test
    // body runs.
    void SetUp() override { app_modules::register_all_renderers(); }

    // Photos "F{i}" of the default space, each with "/t/{i}" and the given extra members.
    void photos(int n, const std::function<std::string(int)>& more = {}) {
        // The text returned by more(i) goes straight after the thumbnail member, so it must be
        // empty or begin with a comma. File name, thumbnail and id share the index i, which lets a
        // caption or address be traced back to its photo.
        std::vector<HoxEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back(photo(R"({"fileName":"F)" + std::to_string(i) +
                                        R"(","thumbUrl":"/t/)" + std::to_string(i) + "\"" +
                                        (more ? more(i) : "") + "}",
                                    "p" + std::to_string(i)));
        w.store->file_cache().receive_listing("/spaces/default/views/photos", std::move(entries));
    }
    // Writes to the store, where shell() and the store's walks see it. story() doesn't need this,
    // as it is handed its state as an argument.
    void state(std::string_view object) {
        store_tests::replace_state(*w.store, "ostrivel-shell",
                                   render_tests::json(object).as_object());
    }
    // Holds no element when the story is not to be shown.
    std::optional<ui::Element> story(std::string_view state_json) {
        return ostrivel_studios::render_editorial_story_modal(
            "ostrivel-shell", *w.store, theme, render_tests::json(state_json).as_object(), w.cx());
    }
    // The whole shell, as the page draws it, laid out on a window-sized surface.
    const ui::Element& shell(const VopJsonNode* root = nullptr) {
        // A test may pass its own root, such as an altered copy of the page; otherwise the store's
        // active page is drawn.
        const VopJsonNode& node = root ? *root : *w.store->active_page_root();
        // Each call replaces the surface and destroys the previous one, so references taken from
        // an earlier shell() must not be used after a new call.
        surface = render_tests::lay_out(
            ui::div().flex_col().w(1200).h(800).child(
                renderer::render_vop_node_with_ctx(node, *w.store, theme, {}, {}, w.cx())),
            {1200, 800});
        // Drops whatever was recorded up to and including the drawing, so that a test sees just
        // the calls its own clicks and keys cause.
        w.host->calls.clear();
        return surface->root();
    }
    // Needs an earlier shell() call, as the surface is null until then. It reports on the last
    // drawing, not on the current state.
    bool story_shown() const {
        return ui::find(surface->root(), "editorial-story-modal").has_value();
    }
    // The body's photo layout: "L" for a large photo, "P" for a pair, each followed by the
    // captions it holds.
    static std::string layout_of(const ui::Element& modal) {
        // The modal's second child is the body, and the body's first child is the masthead, which
        // is why the loop starts at 1.
        const ui::Element& body = modal.children.at(1);
        std::string out;
        for (std::size_t i = 1; i < body.children.size(); ++i) {
            const ui::Element& e = body.children[i];
            // A pair is recognised by being a row that holds two photo blocks; a large photo is
            // itself the block. One large photo followed by a pair reads "L:F0 P:F1:F2".
            const bool pair = e.style.direction == ui::FlexDirection::Row;
            out += (out.empty() ? "" : " ") + std::string(pair ? "P" : "L");
            for (const ui::Element* block :
                 pair ? std::vector<const ui::Element*>{&e.children[0], &e.children[1]}
                      : std::vector<const ui::Element*>{&e}) {
                // In a block the first child is the image and the second the caption. The height
                // is checked here, so each test that uses this helper also verifies 260 pixels for
                // paired and 360 for large photos.
                EXPECT_EQ(block->children[0].style.height, ui::Length::px(pair ? 260 : 360));
                out += ":" + block->children[1].text();
            }
        }
        return out;
    }
};

TEST_F(Story, OnlyTheBooleanTrueOpensItOverAMatchingPhoto) {
    // With an empty cache even a true flag gives no story.
    EXPECT_FALSE(story(R"({"__editorial_story_open":true})")) << "nothing cached yet";
    // Just the middle photo has a city, so a match on "Bergen" can't come from the first photo by
    // chance.
    photos(3, [](int i) { return i == 1 ? R"(,"city":"Bergen")" : ""; });
    struct Case {
        std::string state;
        bool shown;
    };
    // The flag must be the boolean true; the string "true" and the number 1 don't count. The city
    // is compared exactly, with case and blanks, unlike the city match of the library filter. A
    // city that is not a string is treated as no city at all, so 7 still opens the story.
    for (const auto& c : std::vector<Case>{
             {"{}", false},
             {R"({"__editorial_story_open":false})", false},
             {R"({"__editorial_story_open":"true"})", false},
             {R"({"__editorial_story_open":1})", false},
             {R"({"__editorial_story_open":true})", true},
             {R"({"__editorial_story_open":true,"__editorial_story_city":"Bergen"})", true},
             {R"({"__editorial_story_open":true,"__editorial_story_city":"bergen"})", false},
             {R"({"__editorial_story_open":true,"__editorial_story_city":" Bergen"})", false},
             {R"({"__editorial_story_open":true,"__editorial_story_city":"Oslo"})", false},
             {R"({"__editorial_story_open":true,"__editorial_story_city":7})", true},
         }) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(story(c.state).has_value(), c.shown);
    }
}

TEST_F(Story, PhotosAlternateOneLargeAndAPairUpToTwelve) {
    struct Case {
        int photos;
        std::string layout;
    };
    // A pair needs two photos. With 2 photos, F1 is left without a partner and becomes large; with
    // 5, the same happens to F4 after F3 has taken its large turn. With 20, four rounds of one and
    // two use up twelve photos and the rest are dropped.
    for (const auto& c : std::vector<Case>{
             {1, "L:F0"},
             {2, "L:F0 L:F1"},
             {3, "L:F0 P:F1:F2"},
             {5, "L:F0 P:F1:F2 L:F3 L:F4"},
             {20, "L:F0 P:F1:F2 L:F3 P:F4:F5 L:F6 P:F7:F8 L:F9 P:F10:F11"},
         }) {
        SCOPED_TRACE(c.photos);
        photos(c.photos);
        // An empty city means no city filter, just like an absent one.
        const auto modal = story(R"({"__editorial_story_open":true,"__editorial_story_city":""})");
        ASSERT_TRUE(modal);
        EXPECT_EQ(layout_of(*modal), c.layout);
    }
    // Only photos of the city, in corpus order.
    photos(30, [](int i) {
        // Every third photo, from 0 to 27, is in Rome, which makes ten. The venue carries the
        // index, so the captions show which photos were picked.
        return std::string(i % 3 ? R"(,"city":"Oslo")" : R"(,"city":"Rome")") + R"(,"venue":"V)" +
               std::to_string(i) + "\"";
    });
    const auto rome = story(R"({"__editorial_story_open":true,"__editorial_story_city":"Rome"})");
    ASSERT_TRUE(rome);
    // Ten photos give three full rounds of one and two, then V27 alone as a large one. The
    // alternation counts the chosen photos, not their positions among all thirty.
    EXPECT_EQ(layout_of(*rome),
              "L:V0, Rome P:V3, Rome:V6, Rome L:V9, Rome P:V12, Rome:V15, Rome L:V18, Rome "
              "P:V21, Rome:V24, Rome L:V27, Rome");
}

TEST_F(Story, CaptionsJoinPlaceAndDetailsAndSafeShareRedactsThePlace) {
    struct Case {
        std::string photo;
        std::string plain, safe;
    };
    // Place parts are joined by commas, details by dots, and a dash stands between the two groups
    // if both exist. The file name is a last resort: a lens or date alone already displaces it.
    // Dates are cut to the day. With safe share on, venue, city and file name disappear and just
    // the country stays; without a country the place reads "GPS Redacted", while camera, lens and
    // date are kept.
    for (
        const auto& c : std::vector<Case>{
            {R"("venue":"Harbour Hall","city":"Bergen","country":"Norway","cameraModel":"Model A",)"
             R"("lensSummary":"35 mm f/2","dateStr":"2024-05-01")",
             "Harbour Hall, Bergen, Norway — Model A · 35 mm f/2 · 2024-05-01",
             "Norway (Exact GPS Stripped) — Model A · 35 mm f/2 · 2024-05-01"},
            {R"("fileName":"IMG_9.jpg")", "IMG_9.jpg", "GPS Redacted"},
            {R"("fileName":"IMG_9.jpg","city":"Bergen")", "Bergen", "GPS Redacted"},
            {R"("fileName":"IMG_9.jpg","lensSummary":"50 mm","dateStr":"2024-05-01T10:00")",
             "50 mm · 2024-05-01", "GPS Redacted — 50 mm · 2024-05-01"},
            {R"("venue":"Pier","country":"Norway")", "Pier, Norway", "Norway (Exact GPS Stripped)"},
        }) {
        SCOPED_TRACE(c.photo);
        const auto item = KelPhotoItem::from_entry(photo("{" + c.photo + "}"));
        ASSERT_TRUE(item);
        for (bool safe : {false, true}) {
            // The block is built directly, without a modal, so the colour and height passed in can
            // be checked on the caption and the image.
            const ui::Element block = ostrivel_studios::render_story_photo_block(
                safe, *w.store, theme, 0x123456, *item, 260);
            ASSERT_EQ(block.children.size(), 2u);
            EXPECT_EQ(block.children[1].text(), safe ? c.safe : c.plain);
            EXPECT_EQ(block.children[1].style.text.color, rgb(0x123456));
            EXPECT_EQ(block.children[0].style.height, ui::Length::px(260));
        }
    }
}

TEST_F(Story, SafeShareAndPaletteChooseHeadlinesButtonsAndColours) {
    photos(2);
    struct Case {
        std::string state;
        std::string texts;  // kicker, headline, subtitle
        std::string safe_button, palette_button;
        std::uint32_t page;
    };
    // Ends in a comma, so each case has to add at least one member and the closing brace.
    const std::string open = R"({"__editorial_story_open":true,)";
    // With safe share on, the given title is replaced, because a title such as "Oslo Field
    // Monograph" can itself name the place. Values of the wrong type fall back to the defaults: 7
    // as title, false as subtitle, "yes" and 1 as switches. An empty title is a valid string and
    // is kept, which shows as two bars in a row in the expected text.
    for (
        const auto& c : std::vector<Case>{
            {open +
                 R"("__editorial_story_title":"Oslo Field Monograph","__editorial_story_subtitle":"S"})",
             "OSTRIVEL EXPOSURE EDITORIAL MONOGRAPH|Oslo Field Monograph|S",
             "🛡️ Safe-Share: Off (Show GPS)", "☀ Light Paper", 0x090d16},
            {open +
                 R"("__editorial_story_title":"Oslo Field Monograph","__editorial_story_safeshare":true,"__editorial_story_light":true})",
             "OSTRIVEL EDITORIAL EDITION · GPS & EXACT VENUE COORDINATES REDACTED|"
             "Curated Visual Story (Safe-Share Edition)|Curated from your sovereign Vaultrin",
             "🛡️ Safe-Share: ON (GPS Redacted)", "☾ Dark Cinema", 0xfafaf9},
            {open +
                 R"("__editorial_story_title":7,"__editorial_story_subtitle":false,"__editorial_story_safeshare":"yes","__editorial_story_light":1})",
             "OSTRIVEL EXPOSURE EDITORIAL MONOGRAPH|Visual Field Notes|"
             "Curated from your sovereign Vaultrin",
             "🛡️ Safe-Share: Off (Show GPS)", "☀ Light Paper", 0x090d16},
            {open + R"("__editorial_story_title":""})",
             "OSTRIVEL EXPOSURE EDITORIAL MONOGRAPH||Curated from your sovereign Vaultrin",
             "🛡️ Safe-Share: Off (Show GPS)", "☀ Light Paper", 0x090d16},
        }) {
        SCOPED_TRACE(c.state);
        const auto modal = story(c.state);
        ASSERT_TRUE(modal);
        EXPECT_EQ(modal->id, "editorial-story-modal");
        EXPECT_EQ(modal->style.background, rgb(c.page));
        const ui::Element& masthead = modal->children.at(1).children.at(0);
        std::string texts;
        // Joining with a bar keeps an empty line visible and also fixes the number and order of
        // the masthead's lines.
        for (const auto& line : masthead.children)
            texts += (texts.empty() ? "" : "|") + line.text();
        EXPECT_EQ(texts, c.texts);
        const auto safe = ui::find(*modal, "editorial-story-safeshare");
        const auto palette = ui::find(*modal, "editorial-story-theme");
        ASSERT_TRUE(safe && palette);
        EXPECT_EQ(safe->text, c.safe_button);
        EXPECT_EQ(palette->text, c.palette_button);
        // The search is case-sensitive, and the label for the other state says "Off", so "ON"
        // occurs just when the switch is on. The button then takes the accent colour; otherwise it
        // blends into the page.
        const bool safe_on = c.safe_button.find("ON") != std::string::npos;
        EXPECT_EQ(safe->style->background, rgb(safe_on ? theme.accent : c.page));
    }
}

TEST_F(Story, ButtonsWriteOneKeyEachAndCloseKeepsTheRest) {
    photos(2);
    // Safe share starts as true and the light palette is not set, so the two toggles are tested
    // from opposite sides.
    state(R"({"__editorial_story_open":true,"__editorial_story_city":"",)"
          R"("__editorial_story_title":"T","__editorial_story_safeshare":true})");
    shell();
    ASSERT_TRUE(story_shown());
    struct Case {
        std::string id;
        Call call;
    };
    // A toggle sends the opposite of the current value: safe share goes from true to "false", and
    // the absent light flag counts as false and goes to "true". The values travel as text.
    for (const auto& c : std::vector<Case>{
             {"editorial-story-safeshare",
              {"vop_set_node_state", {"ostrivel-shell", "__editorial_story_safeshare", "false"}}},
             {"editorial-story-theme",
              {"vop_set_node_state", {"ostrivel-shell", "__editorial_story_light", "true"}}},
             {"editorial-story-close",
              {"vop_set_node_state", {"ostrivel-shell", "__editorial_story_open", "false"}}},
         }) {
        SCOPED_TRACE(c.id);
        // Cleared before each click, so the comparison below also proves that one click makes
        // exactly one call.
        w.host->calls.clear();
        ASSERT_TRUE(ui::dispatch_click(*surface, c.id));
        EXPECT_EQ(w.host->calls, std::vector<Call>{c.call});
    }
    // The page window writes the close into the shell's state: the story is gone, the rest stays.
    w.store->node_states().apply_state_write("ostrivel-shell", "__editorial_story_open", false);
    // The surface still holds the drawing made before the write, so the page must be drawn again
    // before looking for the story.
    shell();
    EXPECT_FALSE(story_shown());
    // Safe share is still true and no light key has appeared: the earlier clicks were recorded by
    // the host and did not change the store themselves. Closing alters the value of one key and
    // keeps city, title and switches for the next opening.
    EXPECT_EQ(core::JsonValue(w.store->node_states().states().at("ostrivel-shell")).to_string(),
              R"({"__editorial_story_open":false,"__editorial_story_city":"",)"
              R"("__editorial_story_title":"T","__editorial_story_safeshare":true})");
}

TEST_F(Story, TabStaysInsideAndEscapeClosesItAsCloseStoryDoes) {
    photos(2);
    state(R"({"__editorial_story_open":true})");
    shell();
    ASSERT_TRUE(story_shown());
    EXPECT_EQ(surface->focused(), "editorial-story-close") << "the story takes focus";
    // Six presses are more than the story's three buttons, so focus has to wrap round within the
    // story instead of moving on to the shell behind it.
    for (int i = 0; i < 6; ++i) {
        surface->key_down({"tab", "", {}});
        EXPECT_TRUE(surface->focused().starts_with("editorial-story-")) << surface->focused();
    }
    // Leaves the Escape key as the sole source of the calls compared below.
    w.host->calls.clear();
    EXPECT_TRUE(surface->key_down({"escape", "", {}}));
    // This is the same call that the close button makes.
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{{"vop_set_node_state", {"ostrivel-shell", "__editorial_story_open", "false"}}}));
}

TEST_F(Story, ItCoversTheShellAndKeepsClicksFromIt) {
    photos(2);
    w.store->node_states().override_prop("b", "__custom_binders", 1);
    shell();
    ASSERT_FALSE(story_shown());
    // The button is first shown to work without the story. Otherwise the empty call list at the
    // end could just mean that the button never does anything.
    ASSERT_TRUE(ui::dispatch_click(*surface, "create-binder-b"));
    ASSERT_EQ(w.host->calls.size(), 1u) << "the shell's own button answers without the story";

    state(R"({"__editorial_story_open":true})");
    const ui::Element& root = shell();
    const auto modal = ui::find(root, "editorial-story-modal");
    ASSERT_TRUE(modal);
    // The surface's root is the window-sized wrapper made by shell(), so its first child is the
    // shell itself.
    EXPECT_EQ(modal->bounds, surface->root().children.at(0).layout.bounds)
        << "the story covers the whole shell";
    // Both clicks are dispatched at elements of the shell that are still in the tree beneath the
    // story. The dispatch succeeds, but the host hears nothing.
    ASSERT_TRUE(ui::dispatch_click(*surface, "create-binder-b"));
    ASSERT_TRUE(ui::dispatch_click(*surface, "binder-read-b-0"));
    EXPECT_TRUE(w.host->calls.empty()) << "clicks on the story never reach the shell";
}

TEST_F(Story, ADeclaredOpenShowsFromTheFirstFrameAndARunTimeFalseHidesIt) {
    photos(1);
    // A copy, so that the declared state is added to this drawing and the store's own page stays
    // as it was.
    VopJsonNode declared = *w.store->active_page_root();
    declared.state = render_tests::json(R"({"__editorial_story_open":true})").as_object();
    // No run-time state has been set yet, so the declared flag alone opens the story.
    shell(&declared);
    EXPECT_TRUE(story_shown());
    // The run-time value takes precedence over the declared one; if it didn't, a story declared
    // open could not be closed.
    state(R"({"__editorial_story_open":false})");
    shell(&declared);
    EXPECT_FALSE(story_shown());
}

TEST_F(Story, WhileOpenTheStoreHidesTheShellsIslandsAndPrefetchesTheStorysThumbnails) {
    // Thirteen photos in Oslo are one more than a story holds, so "/t/12" tests the limit and
    // "/t/13" is in another city.
    photos(14, [](int i) { return i < 13 ? R"(,"city":"Oslo")" : R"(,"city":"Rome")"; });
    // Each key is cut down to the part from its first "::" on. A key without that separator would
    // make substr throw, as find would return npos.
    auto islands = [&] {
        std::vector<std::string> keys;
        for (const auto& island : w.store->collect_active_webview_islands(theme))
            keys.push_back(island.key.substr(island.key.find("::")));
        return keys;
    };
    // Keeps just the test's own thumbnails, as the walk may report other media too. Sorting makes
    // the result independent of the order of the walk.
    auto uncached_thumbs = [&] {
        std::vector<std::string> urls;
        for (auto& url : w.store->collect_uncached_media_urls())
            if (url.starts_with("/t/")) urls.push_back(url);
        std::ranges::sort(urls);
        return urls;
    };
    // The web view must be found while the story is closed, or its absence afterwards would prove
    // nothing.
    ASSERT_EQ(islands().size(), 1u);
    EXPECT_TRUE(islands()[0].starts_with("::pane::"));
    // Taken before the state changes, as the measure of what the shell asks for by itself.
    const auto closed = uncached_thumbs();

    state(R"({"__editorial_story_open":true,"__editorial_story_city":"Oslo"})");
    // The page was not drawn in between; the store's walk works out from the state that the story
    // covers the shell.
    EXPECT_TRUE(islands().empty());
    std::vector<std::string> story_thumbs;
    for (int i = 0; i < 12; ++i) story_thumbs.push_back("/t/" + std::to_string(i));
    std::ranges::sort(story_thumbs);
    const auto open = uncached_thumbs();
    // Tests for presence, not equality, since the list may also hold thumbnails wanted by the
    // shell.
    for (const auto& url : story_thumbs) EXPECT_NE(std::ranges::find(open, url), open.end()) << url;
    EXPECT_EQ(std::ranges::find(open, "/t/12"), open.end())
        << "the thirteenth photo of the city is not the story's";
    // Opening the story has to add thumbnails to those the shell already wanted.
    EXPECT_LT(closed.size(), open.size());

    // A city without photos leaves the shell as it is.
    state(R"({"__editorial_story_open":true,"__editorial_story_city":"Nara"})");
    // The flag is true, but no photo matches, so no story is shown and the web view counts as
    // active again.
    EXPECT_EQ(islands().size(), 1u);
}

}  // namespace
}  // namespace studio_tests

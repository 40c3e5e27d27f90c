// The local impression panel through the map dispatcher with the recording host: the target path
// and its marks, the composed impression and tags, the plaque card and safe-share pill, and the
// steps and writes of its buttons.

#include <gtest/gtest.h>

#include "map_studio_fixture.hpp"
#include "render/renderer/page_render_memo.hpp"

namespace studio_tests {
namespace {

// The line shown while the target photo is not analysed. The tests also use it as the signal for
// that state: any other text means the analysis mark counted.
constexpr std::string_view kFixedLine =
    "100% on-device vision (<=448px JPEG · 0 bytes sent to cloud).";

// Tests set marks as prop overrides, draw the panel, then read it back by element ids that end in
// the node id. Clicks reach a host that only records, so a test that wants to see the effect of a
// write must put it into the store itself and draw again.
class ImpressionPanel : public MapStudio {
protected:
    // An impression map with the given props members (each with a leading comma).
    const VopJsonNode& panel_node(std::string_view props, std::string id = "ai") {
        return keep(R"({"id":")" + id +
                    R"(","type":"map","props":{"variant":"local-ai-impression")" +
                    std::string(props) + "}}");
    }
    // A failed render is reported with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The empty div then stands in, so the empty optional is not dereferenced.
    // The host's records start afresh with a draw, which lets tests compare the whole call list
    // after it.
    const ui::Element& draw(const VopJsonNode& n, const core::JsonObject& ctx = {}) {
        auto drawn = studio(n, {}, ctx);
        EXPECT_TRUE(drawn);
        return lay(drawn ? std::move(*drawn) : ui::div(), {520, 700});
    }
    // Returns a copy of the element, so the result does not depend on the surface that a later
    // draw replaces.
    std::optional<ui::Element> at(std::string_view id) const {
        auto found = ui::find(surface->root(), id);
        if (!found) return std::nullopt;
        return *found->element;
    }
    std::string text_of(std::string_view id) const {
        auto e = at(id);
        return e ? all_text(*e) : std::string("<none>");
    }
    // Every tag chip's text in id order.
    std::vector<std::string> chips(std::string_view node_id = "ai") const {
        std::vector<std::string> out;
        // Stops at the first missing index, so it relies on the chips being numbered from 0
        // without gaps.
        for (std::size_t i = 0;; ++i) {
            auto chip = at("ai-tag-" + std::string(node_id) + "-" + std::to_string(i));
            if (!chip) return out;
            out.push_back(all_text(*chip));
        }
    }
    // The impression line: the root's second child.
    const ui::Element& impression() const { return surface->root().children.front().children[1]; }
    // The search runs over the joined text of the whole surface, so `part` should be a phrase that
    // lies within one element.
    bool has_text(std::string_view part) const {
        return all_text(surface->root()).find(part) != std::string::npos;
    }
    // Sets all four marks to one value. The value is JSON text, so a string needs its own quotes:
    // `"/p/a.jpg"` with them is a path, while an unquoted path would not be JSON.
    void mark_all(std::string_view id, std::string_view value) {
        for (const char* key : {"__ai_analyzed_path", "__plaque_scanned_path",
                                "__binder_added_path", "__safe_share_path"})
            override_prop(std::string(id), key, value);
    }
};

TEST_F(ImpressionPanel, WithoutPropsTheSelectedPhotoTurnsIntoTheBareImpression) {
    // The dispatcher takes its variant from the override, so the node has no props at all.
    override_prop("ai", "variant", R"("local-ai-impression")");
    // With neither targetPath nor fileName, the target becomes "__selected__", which is the value
    // the click below has to write.
    const VopJsonNode& bare = keep(R"({"id":"ai","type":"map"})");
    draw(bare);
    EXPECT_EQ(all_text(impression()), kFixedLine);
    EXPECT_EQ(impression().style.text.color, rgb(theme.text_muted));
    EXPECT_TRUE(chips().empty());
    EXPECT_EQ(surface->root().children.front().children.size(), 4u);  // header, line, two rows
    EXPECT_EQ(text_of("ai-run-ai"), "✨ Local AI");
    EXPECT_TRUE(has_text("🔒 AI Impression (Local)"));
    EXPECT_TRUE(has_text("/dev/ai · local"));

    ASSERT_TRUE(click("ai-run-ai"));
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{
                  {"vop_set_node_prop", {"ai", "__ai_analyzed_path", "\"__selected__\""}}}));
    // Stores what the click wrote, since the host recorded the call without applying it. The next
    // draw then shows the analysed state.
    override_prop("ai", "__ai_analyzed_path", R"("__selected__")");
    draw(bare);
    EXPECT_EQ(all_text(impression()), "Natural light composition.");
    EXPECT_EQ(impression().style.text.color, rgb(theme.text));
    EXPECT_EQ(chips(), (std::vector<std::string>{"#on-device-vision"}));
    EXPECT_EQ(text_of("ai-run-ai"), "✓ Vision Ready");
    // Analysis cannot be undone from the panel: the button writes the same path again.
    ASSERT_TRUE(click("ai-run-ai"));
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{
                  {"vop_set_node_prop", {"ai", "__ai_analyzed_path", "\"__selected__\""}}}));
}

TEST_F(ImpressionPanel, TheImpressionAndTagsComeFromTheMetadataProps) {
    struct Case {
        std::string props, impression;
        std::vector<std::string> tags;
    };
    for (const auto& c : std::vector<Case>{
             {R"(,"place":"Old Town","city":"Tallinn","camera":"X100V","lens":"23mm f/2",)"
              R"("date":"2024-05-01")",
              "Natural light composition captured in Old Town, Tallinn on X100V (23mm f/2).",
              {"#tallinn", "#x100v", "#on-device-vision"}},
             {R"(,"city":"São Paulo","country":"Brazil","camera":"Maker R5")",
              "Natural light composition captured in São Paulo, Brazil on Maker R5.",
              {"#são paulo", "#brazil", "#maker", "#on-device-vision"}},
             // Blanks only count as no camera at all.
             {R"(,"camera":"   ")", "Natural light composition.", {"#on-device-vision"}},
             // Unicode white space separates the camera's first word too.
             {R"(,"camera":"\u3000ÉOS\u00a0R5")",
              "Natural light composition on \u3000ÉOS\u00a0R5.",
              {"#éos", "#on-device-vision"}},
             // Equal city and country are both tags; the lens alone adds its parentheses.
             {R"(,"city":"Monaco","country":"MONACO","lens":"35mm")",
              "Natural light composition captured in Monaco, MONACO (35mm).",
              {"#monaco", "#monaco", "#on-device-vision"}},
             // Props other than strings count as empty; strings are used untrimmed.
             {R"(,"city":7,"country":null,"place":" Pier ","camera":true)",
              "Natural light composition captured in  Pier .",
              {"#on-device-vision"}},
             // Templates expand against the arguments the renderer received.
             {R"(,"city":"${$args.town}","camera":"${$args.body} II")",
              "Natural light composition captured in Kyoto on Zeta II.",
              {"#kyoto", "#zeta", "#on-device-vision"}},
         }) {
        SCOPED_TRACE(c.props);
        store_tests::forget_every_prop_override(*w.store);
        // The mark equals the targetPath put in front of the row's props, so all rows are drawn as
        // analysed.
        override_prop("ai", "__ai_analyzed_path", R"("/p/1.jpg")");
        draw(panel_node(R"(,"targetPath":"/p/1.jpg")" + c.props),
             json(R"({"town":"Kyoto","body":"Zeta"})").as_object());
        EXPECT_EQ(all_text(impression()), c.impression);
        EXPECT_EQ(chips(), c.tags);
    }
}

TEST_F(ImpressionPanel, MarksCountOnlyForTheExactTargetPath) {
    struct Case {
        std::string props, mark;
        bool marked;
    };
    // The target is targetPath, then fileName, then "__selected__"; an empty or non-string
    // targetPath is passed over, so 7 leads to "a.jpg". The comparison is exact: letter case, a
    // blank at either end or a list around the path breaks the match. An empty mark does not count
    // even when fileName is empty too.
    for (const auto& c : std::vector<Case>{
             {R"(,"targetPath":"/p/a.jpg","fileName":"a.jpg")", R"("/p/a.jpg")", true},
             {R"(,"targetPath":"/p/a.jpg","fileName":"a.jpg")", R"("a.jpg")", false},
             {R"(,"targetPath":"/p/a.jpg")", R"("/P/A.jpg")", false},
             {R"(,"targetPath":"/p/a.jpg")", R"(" /p/a.jpg")", false},
             {R"(,"targetPath":"/p/a.jpg")", R"("/p/a.jpg ")", false},
             {R"(,"targetPath":"/p/a.jpg")", R"("")", false},
             {R"(,"targetPath":"/p/a.jpg")", R"(["/p/a.jpg"])", false},
             {R"(,"targetPath":"","fileName":"a.jpg")", R"("a.jpg")", true},
             {R"(,"targetPath":7,"fileName":"a.jpg")", R"("a.jpg")", true},
             {R"(,"targetPath":"${$args.path}")", R"("/p/from-args.jpg")", true},
             {"", R"("__selected__")", true},
             {R"(,"fileName":"")", R"("")", false},
         }) {
        SCOPED_TRACE(c.props + " / " + c.mark);
        store_tests::forget_every_prop_override(*w.store);
        // All four marks get the same value, so one row checks that the analysis, plaque, binder
        // and safe-share states follow the same matching rule.
        mark_all("ai", c.mark);
        draw(panel_node(c.props), json(R"({"path":"/p/from-args.jpg"})").as_object());
        EXPECT_EQ(all_text(impression()) != kFixedLine, c.marked);
        EXPECT_EQ(text_of("ai-run-ai"), c.marked ? "✓ Vision Ready" : "✨ Local AI");
        EXPECT_EQ(text_of("ai-ocr-ai"), c.marked ? "✓ Plaque OCR" : "🏛️ Plaque & Research");
        EXPECT_EQ(text_of("ai-binder-ai"), c.marked ? "✓ In Binder" : "+ Binder");
        EXPECT_EQ(text_of("ai-safe-ai"), "🛡️ Safe-Share");  // the pill shows the state
        EXPECT_EQ(has_text("🛡️ Safe-Share marked for"), c.marked);
        EXPECT_EQ(has_text("TWO-TIER PLAQUE OCR"), c.marked);
    }
}

TEST_F(ImpressionPanel, TogglesWriteThePathOrEmptyAsTheDrawnFrameShowed) {
    const VopJsonNode& n = panel_node(R"(,"targetPath":"/p/a.jpg")");
    // The analysis button is left out because it is no toggle: it writes the path again when
    // already marked.
    const std::vector<std::pair<std::string, std::string>> toggles{
        {"ai-ocr-ai", "__plaque_scanned_path"},
        {"ai-binder-ai", "__binder_added_path"},
        {"ai-safe-ai", "__safe_share_path"}};
    // Neither marked nor marked for another photo: the click marks this one, without analysis.
    for (std::string_view before : {"", R"("/p/b.jpg")"}) {
        store_tests::forget_every_prop_override(*w.store);
        if (!before.empty()) mark_all("ai", before);
        draw(n);
        for (const auto& [id, key] : toggles) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(click(id));
            // The store is not updated between these clicks, so all three buttons act on the same
            // unmarked frame and write the path, even where another photo's path stood before.
            EXPECT_EQ(w.host->calls.back(),
                      (Call{"vop_set_node_prop", {"ai", key, "\"/p/a.jpg\""}}));
        }
        // Three clicks make exactly three writes, so marking a photo this way does not also write
        // the analysis path.
        EXPECT_EQ(w.host->calls.size(), 3u);
    }
    // Marked: the click writes the empty text, never a removal, and the next frame is unmarked.
    w.host->calls.clear();
    mark_all("ai", R"("/p/a.jpg")");
    draw(n);
    for (const auto& [id, key] : toggles) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(click(id));
        EXPECT_EQ(w.host->calls.back(), (Call{"vop_set_node_prop", {"ai", key, "\"\""}}));
        // Applies the recorded write to the store but does not redraw, so the remaining buttons
        // still act on the marked frame. The draw after the loop brings the unmarked state into
        // view.
        override_prop("ai", key, R"("")");
    }
    draw(n);
    EXPECT_EQ(text_of("ai-binder-ai"), "+ Binder");
    EXPECT_FALSE(has_text("🛡️ Safe-Share marked for"));
    EXPECT_FALSE(has_text("TWO-TIER PLAQUE OCR"));
    // A click on a frame drawn before the store changed writes what that frame showed.
    mark_all("ai", R"("/p/a.jpg")");
    // The frame on the surface is unmarked while the store is marked again. A button that read the
    // store at click time would write the empty text here; the expected path shows that the value
    // was settled when the frame was drawn.
    ASSERT_TRUE(click("ai-binder-ai"));
    EXPECT_EQ(w.host->calls.back(),
              (Call{"vop_set_node_prop", {"ai", "__binder_added_path", "\"/p/a.jpg\""}}));
}

TEST_F(ImpressionPanel, ThePillAndPlaqueClaimNoCleanCopyAndNoVerification) {
    struct Case {
        std::string props, pill, landmark;
    };
    // The pill names the fileName or else "frame"; the target path is not used for it, though it
    // is set in all rows. The landmark is place and city when given, then the country, then the
    // fileName, and "Landmark Specimen" when none of them is there.
    for (const auto& c : std::vector<Case>{
             {R"(,"fileName":"IMG_0042.jpg","place":"Old Town","city":"Tallinn")",
              "🛡️ Safe-Share marked for IMG_0042.jpg · no clean copy has been made",
              "Old Town, Tallinn"},
             {R"(,"fileName":"IMG_0042.jpg","country":"Estonia")",
              "🛡️ Safe-Share marked for IMG_0042.jpg · no clean copy has been made",
              "Estonia"},
             {R"(,"fileName":"IMG_0042.jpg")",
              "🛡️ Safe-Share marked for IMG_0042.jpg · no clean copy has been made",
              "IMG_0042.jpg"},
             {R"(,"city":"Tallinn")",
              "🛡️ Safe-Share marked for frame · no clean copy has been made", "Tallinn"},
             {"", "🛡️ Safe-Share marked for frame · no clean copy has been made",
              "Landmark Specimen"},
         }) {
        SCOPED_TRACE(c.props);
        store_tests::forget_every_prop_override(*w.store);
        // Only the safe-share and plaque marks are set. The analysis mark stays out, which keeps
        // the child positions used below: pill at 2 and card at 3.
        override_prop("ai", "__safe_share_path", R"("/p/a.jpg")");
        override_prop("ai", "__plaque_scanned_path", R"("/p/a.jpg")");
        draw(panel_node(R"(,"targetPath":"/p/a.jpg")" + c.props));
        const ui::Element& root = surface->root().children.front();
        // Not analysed: header, line, pill, card, two rows.
        ASSERT_EQ(root.children.size(), 6u);
        const ui::Element& pill = root.children[2];
        EXPECT_EQ(all_text(pill), c.pill);
        EXPECT_EQ(pill.style.text.color, rgb(theme.accent));
        const ui::Element& card = root.children[3];
        ASSERT_EQ(card.children.size(), 3u);
        EXPECT_EQ(all_text(card.children[0]), "🏛️ TWO-TIER PLAQUE OCR & CURATORIAL RESEARCH");
        EXPECT_EQ(all_text(card.children[1]), c.landmark);
        EXPECT_EQ(all_text(card.children[2]),
                  "Tier-1 Local OCR Plaque Extract · Tier-2 Landmark Provenance (unverified)");
        EXPECT_FALSE(has_text("clean copy ready"));
        // The search is case-sensitive, so the card's "(unverified)" does not match "Verified". In
        // the same way the pill's "no clean copy has been made" does not contain "clean copy
        // ready".
        EXPECT_FALSE(has_text("Verified"));
    }
}

TEST_F(ImpressionPanel, StoryAndTagChipsRunOneStepOnTheShell) {
    struct Case {
        std::string props, steps;
    };
    // The title is built from the city, else it is the bare fileName, else "Visual Field Notes";
    // in the first row the city wins although a fileName is given. An empty date counts as none
    // and gives the default subtitle. A missing city is still written, as empty text, so the state
    // keeps no city from an earlier story. The steps are compared as text, so key order matters.
    for (const auto& c : std::vector<Case>{
             {R"(,"city":"Tallinn","fileName":"a.jpg","date":"2024-05-01")",
              R"([{"target":"ostrivel-shell","set":{"state":{"__editorial_story_open":true,)"
              R"("__editorial_story_title":"Tallinn Field Monograph",)"
              R"("__editorial_story_subtitle":"Captured 2024-05-01",)"
              R"("__editorial_story_city":"Tallinn"}}}])"},
             {R"(,"fileName":"a.jpg","date":"")",
              R"([{"target":"ostrivel-shell","set":{"state":{"__editorial_story_open":true,)"
              R"("__editorial_story_title":"a.jpg",)"
              R"("__editorial_story_subtitle":"Curated from your sovereign Vaultrin",)"
              R"("__editorial_story_city":""}}}])"},
             {"", R"([{"target":"ostrivel-shell","set":{"state":{"__editorial_story_open":true,)"
                  R"("__editorial_story_title":"Visual Field Notes",)"
                  R"("__editorial_story_subtitle":"Curated from your sovereign Vaultrin",)"
                  R"("__editorial_story_city":""}}}])"},
         }) {
        SCOPED_TRACE(c.props);
        draw(panel_node(c.props));
        ASSERT_TRUE(click("ai-story-ai"));
        EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"ai", "1", "{}"}}}));
        EXPECT_EQ(w.host->dispatched_steps, (std::vector<std::string>{c.steps}));
    }

    // A chip opens the library searched by its tag, and changes no mark.
    override_prop("ai", "__ai_analyzed_path", R"("__selected__")");
    draw(panel_node(R"(,"city":"São Paulo","camera":"Maker R5")"));
    // The chips here are "#são paulo", "#maker" and the fixed one, so index 1 is the camera's. The
    // search query is the tag without its "#".
    ASSERT_TRUE(click("ai-tag-ai-1"));
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"ai", "1", "{}"}}}));
    EXPECT_EQ(
        w.host->dispatched_steps,
        (std::vector<std::string>{R"([{"target":"ostrivel-shell","set":{"state":{"view":"library",)"
                                  R"("searchQuery":"maker"}}}])"}));
}

TEST_F(ImpressionPanel, AnotherTargetPathShowsItsPhotoInTheInitialState) {
    override_prop("ai", "__plaque_scanned_path", R"("/p/a.jpg")");
    // The overrides are not cleared between rounds. Going from a to b and back to a shows that the
    // other path only hides the mark, and that it counts again once its own path returns.
    for (const auto& [path, shown] : std::vector<std::pair<std::string, bool>>{
             {"/p/a.jpg", true}, {"/p/b.jpg", false}, {"/p/a.jpg", true}}) {
        SCOPED_TRACE(path);
        draw(panel_node(R"(,"targetPath":")" + path + "\""));
        EXPECT_EQ(has_text("TWO-TIER PLAQUE OCR"), shown);
        EXPECT_EQ(text_of("ai-ocr-ai"), shown ? "✓ Plaque OCR" : "🏛️ Plaque & Research");
    }
    // Marks belong to the node id: another panel on the same photo starts unmarked.
    draw(panel_node(R"(,"targetPath":"/p/a.jpg")", "other"));
    EXPECT_FALSE(has_text("TWO-TIER PLAQUE OCR"));
    EXPECT_EQ(text_of("ai-ocr-other"), "🏛️ Plaque & Research");
}

}  // namespace
}  // namespace studio_tests

namespace studio_tests {
namespace {

// A studio's steps write the state of the shell it lies in, however that shell is named: the
// innermost app shell around it, else its page's root; on a page with neither they write nothing.
TEST(StudioShell, AStudiosStepsWriteTheShellItLiesIn) {
    // This test does not use the fixture, and it looks the variant up by name further down, so the
    // renderers have to be registered first.
    app_modules::register_all_renderers();
    const std::string panel = R"({"id":"ai","type":"map","props":{"variant":"local-ai-impression"}})";
    // The same panel, with the same id, lies in three pages: inside two nested app shells, under a
    // plain root with an id, and under a root without one. In "nested" the expected target is
    // "trip-shell", not the page's root "outer".
    const std::string bundle = R"({"manifest":{"defaultPage":"nested"},"pages":{
        "nested":{"id":"outer","type":"app-shell","children":[
          {"id":"trip-shell","type":"app-shell","children":[{"id":"stage","type":"view","children":[)" +
                               panel + R"(]}]}]},
        "bare":{"id":"bare-root","type":"view","children":[)" + panel + R"(]},
        "anon":{"type":"view","children":[)" + panel + R"(]}}})";
    struct Row {
        std::string_view page, target;
    };
    for (const Row& row : {Row{"nested", "trip-shell"}, Row{"bare", "bare-root"}, Row{"anon", ""}}) {
        // Runs each page with and without a live PageRenderMemo, because the target shell must
        // come out the same both ways.
        for (const bool in_page_render : {false, true}) {
            SCOPED_TRACE(std::string(row.page) + (in_page_render ? " in a page render" : ""));
            // A new world for each round keeps the recorded steps to one entry, which the size
            // check below relies on.
            render_tests::StoreWorld w{bundle};
            // Navigation comes before the lookup because the id "ai" occurs in all three pages,
            // and the panel wanted is the one on the row's page.
            ASSERT_TRUE(w.store->navigate_to_page(row.page));
            const VopJsonNode& node = *w.store->find_node_by_id("ai");
            const auto* studio = renderer::find_node_variant("map", "local-ai-impression");
            ASSERT_TRUE(studio && studio->render);
            // The optional gives the memo the lifetime of the round: it is created before the
            // render and still exists when the click is dispatched.
            std::optional<renderer::PageRenderMemo> memo;
            if (in_page_render) memo.emplace();
            auto surface = render_tests::lay_out(
                studio->render(node, *w.store, renderer::page_theme(*w.store), {}, {}, w.cx()),
                {520, 700});
            ASSERT_TRUE(ui::dispatch_click(*surface, "ai-story-ai"));
            ASSERT_EQ(w.host->dispatched_steps.size(), 1u);
            const std::string& steps = w.host->dispatched_steps[0];
            // Without a shell to address, the click still dispatches once, but with an empty list
            // of steps. For the other rows only the start of the text is compared, since this test
            // is about the target and not the state written to it.
            if (row.target.empty())
                EXPECT_EQ(steps, "[]");
            else
                EXPECT_TRUE(steps.starts_with(R"([{"target":")" + std::string(row.target) + R"(",)"))
                    << steps;
        }
    }
}

}  // namespace
}  // namespace studio_tests

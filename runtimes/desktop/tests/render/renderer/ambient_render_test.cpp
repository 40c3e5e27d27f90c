// The ambient picture's SVG text, byte for byte, its layer, the intensity strip, and the frames
// kept outside the rasteriser's shared cache.

#include "ui/svg/svg_raster.hpp"
#include "render/renderer/ambient.hpp"
#include "render/chrome/page_frame.hpp"
#include "render/window_manager/wm_fixture.hpp"

namespace wm_tests {
namespace {

// The float nearest to a full turn in radians, so k / 24 * kTau is the phase k steps of 15 degrees
// into the cycle.
constexpr float kTau = 6.2831855f;

// The phase at the start of step k.
float step(int k) {
    // Adding 0.5 puts the phase halfway through step k, so float rounding cannot tip it into a
    // neighbouring step: step(0) is about 0.131, where a whole step is about 0.262 wide.
    return (float(k) + 0.5f) / 24.0f * kTau;
}

// An empty result becomes the text "none", so a picture that was not produced shows up as a failed
// comparison instead of an access to an empty optional.
std::string svg(std::string_view preset, std::string_view intensity, bool dark, float phase,
                float strength = 0.28f) {
    return renderer::ambient_fx_svg(preset, intensity, dark, phase, strength).value_or("none");
}

// Plain text search, not XML parsing: the first match in the text wins, and a short name also
// matches the tail of a longer one, as x would match inside cx. Callers wanting a later element
// must cut the text down to it first.
std::string attr_value(const std::string& text, std::string_view name) {
    auto at = text.find(std::string(name) + "=\"");
    if (at == std::string::npos) return "missing";
    // Skips the name plus the two characters =" so that at points to the first character of the
    // value.
    at += name.size() + 2;
    return text.substr(at, text.find('"', at) - at);
}

// The gradient's outer stops carry o and its middle stop the weaker p. The rows also pin the
// limits: strengths 1.0 and 2.0 both end at 0.68, and strength 0 still leaves 0.06 instead of an
// invisible picture.
TEST(AmbientFx, OpacityTexts) {
    struct Row {
        const char* intensity;
        float strength;
        const char* o;
        const char* p;
    };
    const Row rows[] = {
        {"soft", 0.28f, "0.15", "0.10"},  {"dappled", 0.28f, "0.28", "0.17"},
        {"deep", 0.28f, "0.43", "0.27"},  {"deep", 1.0f, "0.68", "0.42"},
        {"bright", 2.0f, "0.68", "0.42"}, {"soft", 0.0f, "0.06", "0.04"},
    };
    for (const auto& row : rows) {
        auto text = svg("aurora", row.intensity, false, 0, row.strength);
        // In each row o differs from p, so this search cannot be satisfied by the middle stop. The
        // next one names the 52% offset and its colour to tie p to that stop.
        EXPECT_NE(text.find(std::string(R"(stop-opacity=")") + row.o + "\""), std::string::npos)
            << row.intensity << row.strength;
        EXPECT_NE(text.find(std::string(R"(offset="52%" stop-color="#0ea5e9" stop-opacity=")") +
                            row.p + "\""),
                  std::string::npos)
            << row.intensity << row.strength;
    }
    // Off yields no document and no layer at all, not a transparent one, so there is nothing to
    // lay out or rasterise.
    EXPECT_FALSE(renderer::ambient_fx_svg("aurora", "off", false, 0, 0.28f));
    EXPECT_FALSE(renderer::render_ambient_fx_layer("caustics", "off", true, 0, 0.28f));
}

TEST(AmbientFx, DocumentsAreByteExact) {
    // Comparing the whole text pins the attribute order, the spacing and the number format too,
    // such as 3.5 beside a bare 5. A change to the drawing code that looks the same on screen
    // still fails here.
    EXPECT_EQ(
        svg("caustics", "dappled", false, 0),
        R"x(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="420" viewBox="0 0 800 420">)x"
        R"x(<g fill="none" opacity="0.28">)x"
        R"x(<ellipse cx="210" cy="158" rx="88" ry="58" stroke="#0284c7" stroke-width="5"/>)x"
        R"x(<ellipse cx="540" cy="242" rx="140" ry="72" stroke="#38bdf8" stroke-width="4"/>)x"
        R"x(<ellipse cx="390" cy="160" rx="150" ry="64" stroke="#0284c7" stroke-width="3.5"/>)x"
        R"x(<path d="M40 118 Q220 140 410 118 T770 140" stroke="#38bdf8" stroke-width="4"/>)x"
        R"x(</g></svg>)x");
    // The x delimiter on the raw strings is needed here: the text contains )" after url(#aur_0_0,
    // which would end a plain raw string early. The gradient's id must match both url references
    // or the shapes lose their fill.
    EXPECT_EQ(
        svg("aurora", "dappled", false, 0),
        R"x(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="420" viewBox="0 0 800 420">)x"
        R"x(<defs><linearGradient id="aur_0_0" x1="0" y1="0" x2="1" y2="1">)x"
        R"x(<stop offset="0%" stop-color="#10b981" stop-opacity="0.28"/>)x"
        R"x(<stop offset="52%" stop-color="#0ea5e9" stop-opacity="0.17"/>)x"
        R"x(<stop offset="100%" stop-color="#6366f1" stop-opacity="0.28"/>)x"
        R"x(</linearGradient></defs>)x"
        R"x(<path d="M-40 181 C190 72, 420 235, 840 181 L840 0 L-40 0 Z" fill="url(#aur_0_0)"/>)x"
        R"x(<path d="M-40 274 C260 181, 540 72, 840 235 L840 420 L-40 420 Z" fill="url(#aur_0_0)" opacity="0.65"/>)x"
        R"x(</svg>)x");
    // A quarter turn, where the drift reads 18 -8 and the tilt prints as 0.0 with its decimal
    // kept. Just the start and the end of this longer document are compared; the leaves between
    // them are not pinned.
    auto leaf = svg("leaf-shadow", "dappled", true, 6.0f / 24.0f * kTau);
    EXPECT_TRUE(leaf.starts_with(
        R"x(<svg xmlns="http://www.w3.org/2000/svg" width="880" height="460" viewBox="0 0 880 460">)x"
        R"x(<g transform="translate(18 -8) rotate(0.0 640 90)"><g fill="#94a3b8" opacity="0.28">)x"
        R"x(<ellipse cx="690" cy="82" rx="128" ry="38" transform="rotate(-24 690 82)"/>)x"))
        << leaf;
    EXPECT_TRUE(
        leaf.ends_with(R"x(<g fill="#fde68a" opacity="0.17"><circle cx="615" cy="112" r="34"/>)x"
                       R"x(<circle cx="705" cy="146" r="26"/><circle cx="545" cy="186" r="22"/>)x"
                       R"x(</g></g></svg>)x"))
        << leaf;
    // Any other preset draws the leaves too.
    EXPECT_EQ(svg("canopy", "soft", true, 0).substr(0, 120),
              svg("leaf-shadow", "soft", true, 0).substr(0, 120));
}

TEST(AmbientFx, StepsQuantiseThePhase) {
    // Step 17: dx = -17, so the third ellipse's cx truncates -8.5 to -8.
    auto caustics = svg("caustics", "dappled", true, step(17));
    // The third ellipse is found by its unique rx, then rfind steps back to the start of that
    // element so that attr_value reads its cx and not the first ellipse's. With an offset of -8,
    // 390 becomes 382; rounding down would give 381.
    auto third = caustics.find(R"(rx="150")");
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(attr_value(caustics.substr(caustics.rfind("<ellipse", third)), "cx"), "382");
    // The gradient id holds the step and then 1 for dark, which makes the chosen step readable
    // from the text. A hair before the full turn is still step 23.
    EXPECT_EQ(attr_value(svg("aurora", "deep", true, kTau - 0.0001f), "id"), "aur_23_1");
    // A slightly negative phase wraps back to the last step instead of giving -1 or 0, and the
    // line below shows that whole extra turns drop out.
    EXPECT_EQ(attr_value(svg("aurora", "deep", true, -0.01f), "id"), "aur_23_1");
    EXPECT_EQ(attr_value(svg("aurora", "deep", true, kTau * 3 + step(2)), "id"), "aur_2_1");
    // Starting from mid-step there is about 0.131 left before the next one, so adding 0.05 must
    // give the very same text.
    EXPECT_EQ(svg("caustics", "soft", false, step(5)),
              svg("caustics", "soft", false, step(5) + 0.05f));
}

// The layer is taken out of the flow and stretched over its parent, so it must neither block the
// pointer nor hold handlers, or the content it covers could not be clicked.
TEST(AmbientFx, LayerCoversItsParentWithoutTakingTheMouse) {
    auto layer = renderer::render_ambient_fx_layer("aurora", "deep", true, 0, 0.28f);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->style.position, ui::Position::Absolute);
    EXPECT_FALSE(layer->style.occlude);
    EXPECT_FALSE(layer->handlers);
    ASSERT_EQ(layer->children.size(), 1u);
    // Cover fills the parent whatever its proportions, cropping the picture where they differ from
    // the SVG's own.
    EXPECT_EQ(layer->children[0].image().fit, ui::ImageFit::Cover);
    EXPECT_EQ(layer->children[0].style.width, ui::Length::pct(100));
}

// Frames never enter the shared SVG cache, whatever the preset, mode or intensity: only the one
// on show is kept, so a redraw within a step draws nothing and each new step draws once.
TEST(AmbientFx, FramesStayOutOfTheSharedCacheAndOnlyTheShownOneIsKept) {
    auto& cache = ui::svg_data_cache();
    // The cache is shared by the process and may already hold entries from other tests, so the
    // figures are taken first and compared for equality at the end, not with zero.
    const auto stores = cache.stores();
    const auto bytes = cache.bytes();
    for (const char* preset : {"aurora", "caustics", "leaf-shadow"})
        for (bool dark : {false, true})
            for (const char* intensity : {"soft", "dappled", "deep"}) {
                auto layer = [&](int k) {
                    return renderer::render_ambient_fx_layer(preset, intensity, dark, step(k),
                                                             0.28f);
                };
                // Makes step 0 of this combination the kept frame before the counter is read.
                // Without it the next call might have to draw, depending on what the previous
                // round left behind.
                ASSERT_TRUE(layer(0));
                auto drawn = ui::svg_rasterisations();
                auto shown = layer(0);
                ASSERT_TRUE(shown);
                EXPECT_EQ(ui::svg_rasterisations(), drawn) << preset << dark << intensity;
                auto next = layer(1);
                ASSERT_TRUE(next);
                // Exactly one more than before: the new step is drawn once, and the repeated step
                // 0 above added nothing.
                EXPECT_EQ(ui::svg_rasterisations(), drawn + 1) << preset << dark << intensity;
                EXPECT_NE(next->children[0].image().image, shown->children[0].image().image);
                // The frame before is gone: going back draws it again.
                ASSERT_TRUE(layer(0));
                // One drawing for step 1 and one for the return to step 0. A count of drawn + 1
                // would mean that the older frame had been kept as well.
                EXPECT_EQ(ui::svg_rasterisations(), drawn + 2) << preset << dark << intensity;
            }
    // Checked after all 18 combinations (3 presets, 2 modes, 3 intensities), so a frame stored by
    // one of them shows up here.
    EXPECT_EQ(cache.stores(), stores);
    EXPECT_EQ(cache.bytes(), bytes);
}

// The strip's children are the title followed by the four intensities in a fixed order, which the
// indexes below rely on: 1 is off, 2 soft, 3 dappled. Unlike the picture layer, the strip does
// occlude.
TEST_F(WmTest, HudLabelsIdsAndClicks) {
    auto hud = renderer::render_ambient_hud("hero", "leaf-shadow", "dappled", false, theme, w.cx());
    EXPECT_EQ(hud.id, "ambient-hud-hero");
    EXPECT_TRUE(hud.style.occlude);
    std::vector<std::string> texts;
    for (const auto& c : hud.children) texts.push_back(deep_text(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"🌿 Canopy", "Off", "Soft", "Dappled", "Deep"}));
    EXPECT_EQ(hud.children[1].id, "amb-btn-hero-off");
    EXPECT_EQ(hud.children[2].id, "amb-btn-hero-soft");
    // Dappled was passed as the current intensity, so its button alone is checked for the accent
    // fill and heavier text, against the muted fill of off.
    EXPECT_EQ(hud.children[3].style.background, ui::Color::rgb(theme.accent));
    EXPECT_EQ(hud.children[3].style.text.weight, 600);
    EXPECT_EQ(hud.children[1].style.background, ui::Color::rgb(theme.surface_muted));

    auto zh = renderer::render_ambient_hud("", "aurora", "off", true, theme, w.cx());
    texts.clear();
    for (const auto& c : zh.children) texts.push_back(deep_text(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"🌌 极光", "关", "柔光", "斑驳", "浓荫"}));
    // The node id goes into the button id unchanged, so an empty one leaves two dashes in a row.
    EXPECT_EQ(zh.children[1].id, "amb-btn--off");

    // A click records the choice and never reaches the card behind the strip.
    bool behind = false;
    // The card has its own click handler and contains the strip, so a click that bubbled up from
    // the button would set behind. The flag is declared before the surface because the handler
    // keeps a reference to it.
    auto card = ui::div()
                    .with_id("card")
                    .size_full()
                    .on_click([&](const ui::MouseEvent&, ui::EventContext&) { behind = true; })
                    .child(renderer::render_ambient_hud("hero", "caustics", "dappled", false, theme,
                                                        w.cx()));
    auto s = render_tests::lay_out(std::move(card));
    ASSERT_TRUE(ui::dispatch_click(*s, "amb-btn-hero-soft"));
    EXPECT_FALSE(behind);
    // Comparing the whole list proves that one click makes one call, carrying the node id and the
    // clicked intensity, not the current one.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_set_ambient_preset", {"hero", "soft"}}}));
}

TEST_F(WmTest, PageFrameDrawsTheOverlayEffectAndItsStrip) {
    StoreWorld page(R"({
      "manifest": {"defaultPage": "home", "locale": "zh-TW", "pages": {"home": {"tree": "home.json"}}},
      "pages": {"home": {"id": "home-root", "type": "view", "children": [
        {"id": "fx", "type": "view", "props": {"ambient": "caustics", "ambientMode": "overlay",
                                                "ambientControls": true}}]}}
    })");
    // The zh-TW locale gets the same Chinese labels as the strip test above; deep_text joins the
    // title and buttons without separators.
    page.store->page_session().set_locale("zh-TW");
    auto frame = renderer::render_vop_page(*page.store, page.cx());
    auto strip = ui::find(frame, "ambient-hud-fx");
    ASSERT_TRUE(strip);
    EXPECT_EQ(deep_text(*strip->element), "💧 焦散关柔光斑驳浓荫");
    // The node names no intensity, so the highlighted button shows that dappled is the default.
    // The accent comes from the page's own theme, not the fixture's.
    EXPECT_EQ(ui::find(frame, "amb-btn-fx-dappled")->style->background,
              ui::Color::rgb(renderer::page_theme(*page.store).accent));
    EXPECT_TRUE(render_tests::find_element(frame, [](const ui::Element& e) {
        return e.image().image && e.image().fit == ui::ImageFit::Cover;
    }));
    // The stored choice is read when the page is rendered, so a second render is needed to see it.
    // The strip must survive off, or the reader could not turn the effect back on, while the
    // covering picture must be gone.
    page.store->gesture_views().set_ambient_preset("fx", "off");
    auto off = renderer::render_vop_page(*page.store, page.cx());
    EXPECT_TRUE(ui::find(off, "amb-btn-fx-off"));
    EXPECT_FALSE(render_tests::find_element(off, [](const ui::Element& e) {
        return e.image().image && e.image().fit == ui::ImageFit::Cover;
    }));
}

}  // namespace
}  // namespace wm_tests

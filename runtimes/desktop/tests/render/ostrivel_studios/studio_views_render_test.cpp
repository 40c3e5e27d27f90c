// The studios' drawn parts: thumbnails, the mosaic and panel card, collection cover strips, the
// drill back banner and the photo-story node.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <list>
#include "studio_fixture.hpp"
#include "ui/image.hpp"
#include "ui/surface/testing.hpp"

#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/cover_strip.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/drill_back_banner.hpp"
#include "render/ostrivel_studios/photo_story.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/renderer/node_dispatch.hpp"

namespace studio_tests {
namespace {

using render_tests::Call;
using render_tests::find_text;
using ui::ImageFit;

// The parts are drawn from the store's own image tables, so a test fills those tables first and
// then either inspects the returned element directly or passes it through lay() when it needs
// sizes, positions or clicks.
class StudioViews : public Studio {
protected:
    VopTheme theme = renderer::page_theme(*w.store);
    // Null until lay() runs. It owns the laid-out tree, so references returned by lay() and clicks
    // sent to this surface depend on it staying in place.
    std::unique_ptr<ui::Surface> surface;

    // Registers an 8 by 8 picture under the key and, separately, the source size the test claims
    // for it. A case can thus pretend to be 4000 by 160 without allocating such an image. With no
    // size given the size table has no entry, which is a case of its own. The returned reference
    // lets a test check that this very image was drawn.
    ui::ImageRef put_image(const std::string& key,
                           std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
        auto ref = std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32));
        w.store->view_tables().images().with([&](auto& t) { t.insert_or_assign(key, ref); });
        if (size) w.store->view_tables().image_sizes().with([&](auto& t) { t[key] = *size; });
        return ref;
    }
    // The two colours are arbitrary but distinct: 0x112233 must come back as the cell's background
    // and 0x445566 as the placeholder's text colour, so swapping the arguments would be noticed.
    ui::Element thumb(std::string_view url, bool fill = true, float height = 40) {
        return ostrivel_studios::render_cached_thumb(url, w.store->view_tables().images(),
                                                     w.store->view_tables().image_sizes(), 0x112233,
                                                     height, 0x445566, fill);
    }
    // Wraps the element in a column of the given width, so a part that stretches has a definite
    // width to fill, and returns the part rather than the wrapper. The reference points into the
    // current surface and dangles after the next call, which replaces it.
    const ui::Element& lay(ui::Element e, ui::Size size = {800, 600}) {
        surface =
            render_tests::lay_out(ui::div().flex_col().w(size.width).child(std::move(e)), size);
        // Whatever the host recorded before this point is dropped, so later expectations see just
        // the calls and steps caused by the test's own clicks.
        w.host->calls.clear();
        w.host->dispatched_steps.clear();
        return surface->root().children.front();
    }
};

TEST_F(StudioViews, ThumbnailsFitBySourceAndSize) {
    struct Case {
        std::string url;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        ImageFit fit;
    };
    // The sizes lie on both sides of the switch from Cover to Contain. A wide 3200 by 1000 picture
    // (3.2 to 1) still covers while 3300 by 1000 (3.3 to 1) is contained, and a tall 1000 by 3000
    // is contained too. An SVG is contained even when square, with its extension matched in any
    // case. An unknown size or a zero width falls back to Cover.
    for (const auto& c : std::vector<Case>{{"/a.jpg", std::pair{160u, 4000u}, ImageFit::Contain},
                                           {"/b.jpg", std::pair{4000u, 160u}, ImageFit::Contain},
                                           {"/c.jpg", std::pair{161u, 161u}, ImageFit::Cover},
                                           {"/d.jpg", std::pair{3200u, 1000u}, ImageFit::Cover},
                                           {"/e.jpg", std::pair{3300u, 1000u}, ImageFit::Contain},
                                           {"/f.jpg", std::pair{1000u, 3000u}, ImageFit::Contain},
                                           {"/g.SVG", std::pair{1000u, 1000u}, ImageFit::Contain},
                                           {"/h.jpg", std::nullopt, ImageFit::Cover},
                                           {"/i.jpg", std::pair{0u, 500u}, ImageFit::Cover}}) {
        SCOPED_TRACE(c.url);
        const auto image = put_image(c.url, c.size);
        // The address is padded with plain spaces and an ideographic space (U+3000). The image is
        // registered under the bare address, so it is found only if both kinds of space are
        // trimmed before the lookup.
        const ui::Element e = thumb("  " + c.url + "\u3000");
        ASSERT_EQ(e.children.size(), 1u);
        // Compares references, not pixels: all the test images look alike, so only identity shows
        // that the right table entry was used.
        EXPECT_EQ(e.children[0].image().image, image);
        EXPECT_EQ(e.children[0].image().fit, c.fit);
        EXPECT_EQ(e.children[0].style.width, ui::Length::pct(100));
        EXPECT_EQ(e.children[0].style.height, ui::Length::pct(100));
        EXPECT_EQ(e.style.overflow_x, ui::Overflow::Hidden);
        EXPECT_EQ(e.style.height, ui::Length::px(40));
    }
    // Nothing is registered for this address; the picture has to be decoded from the data URI
    // itself. It is 300 by 200, a ratio at which a photo would cover, so Contain here comes from
    // its being an SVG.
    const QByteArray svg = QByteArray(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200"><rect width="300" height="200" fill="red"/></svg>)");
    const std::string uri = "data:image/svg+xml;base64," + svg.toBase64().toStdString();
    const ui::Element drawn = thumb(" " + uri + " ");
    ASSERT_EQ(drawn.children.size(), 1u);
    EXPECT_TRUE(drawn.children[0].image().image);
    EXPECT_EQ(drawn.children[0].image().fit, ImageFit::Contain);
}

TEST_F(StudioViews, AMissingImageDrawsThePlaceholderAndWidthsFollowTheFillFlag) {
    // Neither table knows this address, so the cell holds a text glyph in place of an image child
    // and keeps its background.
    const ui::Element missing = thumb("/nowhere.jpg", false);
    ASSERT_EQ(missing.children.size(), 1u);
    EXPECT_EQ(missing.children[0].text(), "▣");
    EXPECT_EQ(missing.children[0].style.text.size, 11);
    EXPECT_EQ(missing.children[0].style.text.color, ui::Color::rgb(0x445566));
    EXPECT_EQ(missing.style.background, ui::Color::rgb(0x112233));
    // Three shares of a row are equal, whatever is in them.
    put_image("/one.jpg", std::pair{1000u, 800u});
    // The cells hold a decoded image, an empty address and an unknown one. At 300 wide each must
    // get 100, so neither the picture nor the glyph may affect its cell's share.
    const auto& row = lay(ui::div()
                              .flex_row()
                              .w(300)
                              .child(thumb("/one.jpg", false))
                              .child(thumb("", false))
                              .child(thumb("/nowhere.jpg", false)));
    for (const auto& cell : row.children)
        EXPECT_FLOAT_EQ(cell.layout.size.width, 100) << concat_text(cell);
    // With the fill flag the thumbnail takes its parent's full width instead of a share. This call
    // replaces the surface, so the cells of the row above must be checked before it.
    const auto& filled = lay(ui::div().flex_col().w(300).child(thumb("/one.jpg", true)));
    EXPECT_FLOAT_EQ(filled.children[0].layout.size.width, 300);
}

TEST_F(StudioViews, MosaicsPickThreeAndSplitTheRightColumn) {
    const auto a = put_image("/a", {}), b = put_image("/b", {}), c = put_image("/c", {});
    // The fourth picture is registered so that a mosaic wrongly reaching past the third address
    // would show a real image and fail the comparison.
    put_image("/d", {});
    // Returns the three drawn images in reading order: the large left cell, then the upper and the
    // lower cell of the right column. A cell without children counts as null.
    const auto picks = [&](std::vector<std::string> urls) {
        const auto e = ostrivel_studios::render_mosaic_thumbs(
            urls, w.store->view_tables().images(), w.store->view_tables().image_sizes(), 0, 132, 0);
        const auto image = [](const ui::Element& cell) {
            return cell.children.empty() ? nullptr : cell.children[0].image().image;
        };
        return std::vector<ui::ImageRef>{image(e.children[0].children[0]),
                                         image(e.children[1].children[0]),
                                         image(e.children[1].children[1])};
    };
    // Missing places are filled by repeating the last address: two addresses give a, b, b and one
    // gives c three times. Anything after the third is ignored.
    EXPECT_EQ(picks({"/a", "/b", "/c", "/d"}), (std::vector<ui::ImageRef>{a, b, c}));
    EXPECT_EQ(picks({"/a", "/b"}), (std::vector<ui::ImageRef>{a, b, b}));
    EXPECT_EQ(picks({"/c"}), (std::vector<ui::ImageRef>{c, c, c}));
    // With no address to repeat, the three cells remain and each draws its placeholder, so the
    // mosaic keeps its shape.
    const auto empty = ostrivel_studios::render_mosaic_thumbs(
        {}, w.store->view_tables().images(), w.store->view_tables().image_sizes(), 0, 132, 0);
    EXPECT_EQ(concat_text(empty), "▣▣▣");

    // The left cell takes 62% of the 800 width, which is 496. In the right column the 132 height
    // splits into 65 + 2 + 65, so the lower cell starts at 67.
    const auto& laid = lay(ostrivel_studios::render_mosaic_thumbs(
        std::vector<std::string>{"/a", "/b", "/c"}, w.store->view_tables().images(),
        w.store->view_tables().image_sizes(), 0, 132, 0));
    EXPECT_FLOAT_EQ(laid.layout.size.height, 132);
    EXPECT_FLOAT_EQ(laid.children[0].layout.size.width, 800 * 0.62f);
    EXPECT_FLOAT_EQ(laid.children[1].children[0].layout.size.height, 65);
    EXPECT_FLOAT_EQ(laid.children[1].children[1].layout.size.height, 65);
    EXPECT_FLOAT_EQ(laid.children[1].children[1].layout.y, 67);
}

TEST_F(StudioViews, PanelShellHoldsItsHeaderAndTakesABody) {
    // The empty subtitle is a case of its own: the header must still have two children, the second
    // with empty text, so its structure doesn't depend on the subtitle.
    for (std::string_view subtitle : {"42 photos", ""}) {
        auto shell = ostrivel_studios::build_chart_panel_shell("Cameras", subtitle, theme);
        // The caller appends the body after the shell is built. It becomes the second child, and
        // the shell's own 8 pixel gap separates it from the header.
        shell.children.push_back(ui::div().h(30).with_id("body"));
        const auto& e = lay(std::move(shell));
        ASSERT_EQ(e.children.size(), 2u);
        const auto& header = e.children[0];
        ASSERT_EQ(header.children.size(), 2u);
        EXPECT_EQ(header.children[0].text(), "Cameras");
        EXPECT_EQ(header.children[1].text(), subtitle);
        EXPECT_EQ(header.children[1].style.text.family, std::string(theme.font_mono));
        EXPECT_EQ(e.style.background, ui::Color::rgb(theme.surface));
        EXPECT_FLOAT_EQ(e.children[1].layout.y, header.layout.y + header.layout.size.height + 8);
        EXPECT_FLOAT_EQ(e.layout.size.width, 800);
    }
}

TEST_F(StudioViews, CoverStripsDrawInTheirStyle) {
    trip();
    // The key is the raw-file address a cover's thumbnail path turns into, not the path itself.
    // Registered under any other spelling, the hero below would have no decoded image.
    put_image("/api/hox/raw?path=/thumbs/p01.png", std::pair{4000u, 3000u});
    const HoxEntry japan = photo(R"({"name":"Japan"})");
    // Builds a list node with the given coverCorpus value and draws the strip for the Japan
    // collection. The value is pasted in as JSON text, so it may also be something other than an
    // object.
    const auto strip = [&](std::string_view corpus) {
        const VopJsonNode list =
            node(R"({"type":"hox-list","props":{"coverCorpus":)" + std::string(corpus) + "}}");
        return ostrivel_studios::render_collection_cover_strip(list, japan, *w.store, theme);
    };
    const auto hero = strip(R"({"matchField":"country","style":"hero"})");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->style.height, ui::Length::px(110));
    EXPECT_EQ(hero->style.margin.bottom, ui::Length::px(6));
    ASSERT_EQ(hero->children.size(), 1u);
    EXPECT_TRUE(hero->children[0].children[0].image().image);  // the first cover, already decoded

    // The camera grid puts its three covers side by side as direct children that grow equally,
    // whereas the hero has a single child.
    const auto grid = strip(R"({"matchField":"country","style":"camera-grid"})");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->children.size(), 3u);
    EXPECT_EQ(grid->style.height, ui::Length::px(88));
    EXPECT_EQ(grid->children[1].style.grow, 1);

    // Style names are case-sensitive: "Hero" isn't the hero style and gets the same mosaic as a
    // missing style, 108 high with a large cell and a right column.
    for (std::string_view mosaic :
         {R"({"matchField":"country","style":"Hero"})", R"({"matchField":"country"})"}) {
        const auto e = strip(mosaic);
        ASSERT_TRUE(e) << mosaic;
        ASSERT_EQ(e->children.size(), 1u);
        EXPECT_EQ(e->children[0].style.height, ui::Length::px(108));
        EXPECT_EQ(e->children[0].children.size(), 2u);
    }
    // A coverCorpus that isn't an object gives no strip, and neither does looking for "Japan"
    // under cameraModel.
    EXPECT_FALSE(strip("true"));
    EXPECT_FALSE(strip(R"({"matchField":"cameraModel"})"));
    // The same field that worked for Japan gives nothing for Chad: a collection without matching
    // photos has no strip at all, not one full of placeholders.
    const VopJsonNode list =
        node(R"({"type":"hox-list","props":{"coverCorpus":{"matchField":"country"}}})");
    EXPECT_FALSE(ostrivel_studios::render_collection_cover_strip(list, photo(R"({"name":"Chad"})"),
                                                                 *w.store, theme));
}

// The shell is nested below the page root and starts on the passport view with a search typed in.
// Of its two lists, the one with the scrubber is the one the banner belongs to.
constexpr const char* kShellApp = R"({
  "manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "home", "type": "view", "children": [
    {"id": "ostrivel-shell", "type": "app-shell",
     "state": {"view": "passport", "searchQuery": "kyoto"},
     "children": [
      {"id": "library", "type": "hox-list", "props": {"src": "/lib", "scrubber": true}},
      {"id": "plain", "type": "hox-list", "props": {"src": "/lib", "layout": "grid"}}]}]}}
})";

class Banner : public ::testing::Test {
protected:
    void SetUp() override { app_modules::register_all_renderers(); }

    render_tests::StoreWorld w{kShellApp};
    // Declared after the world because its initializer reads the store; members are initialized in
    // declaration order.
    VopTheme theme = renderer::page_theme(*w.store);
    std::unique_ptr<ui::Surface> surface;

    // The surface is kept in a member so it outlives the click. A failed assertion here leaves
    // only this helper, not the calling test.
    void click_back(ui::Element banner) {
        surface = render_tests::lay_out(std::move(banner));
        ASSERT_TRUE(ui::dispatch_click(*surface, "ostrivel-drill-back-btn"));
    }
};

TEST_F(StudioViews, BannerShowsOnlyOverTheShellsTargetList) {
    const VopJsonNode library = node(R"({"type":"hox-list","props":{"scrubber":true}})");
    const VopJsonNode plain = node(R"({"type":"hox-list","props":{"layout":"grid"}})");
    const auto banner = [&](const VopJsonNode& list, std::string_view scope, std::size_t n = 3,
                            std::string_view locale = "en") {
        // Set on each call, so a draw that names no locale is English again whatever the draw
        // before it used.
        w.store->page_session().set_locale(locale);
        return ostrivel_studios::render_drill_back_banner(list, *w.store, theme,
                                                          json(scope).as_object(), n, w.cx());
    };
    // A list without the scrubber gets no banner even during a drill. The target list gets none
    // for an empty state, nor for an origin that is a number, and a label alone doesn't count as a
    // drill.
    EXPECT_FALSE(banner(plain, R"({"drillOrigin":"passport","drillTitle":"Japan"})"));
    EXPECT_FALSE(banner(library, "{}"));
    EXPECT_FALSE(banner(library, R"({"drillOrigin":7,"drillLabel":"Passport"})"));

    // A title is enough to show the banner. With no origin or label, the button reads
    // "Collections" and going back leads to the library view.
    auto e = banner(library, R"({"drillTitle":"Kyoto","drillSubtitle":"12 photos"})", 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(concat_text(*e), "← CollectionsKyoto12 photos1 items");
    lay(std::move(*e));
    ASSERT_TRUE(ui::dispatch_click(*surface, "ostrivel-drill-back-btn"));
    ASSERT_EQ(w.host->dispatched_steps.size(), 1u);
    // The step writes an empty string to each drill key, including those that were never set, so
    // nothing of the drill remains. It doesn't mention searchQuery.
    EXPECT_EQ(w.host->dispatched_steps[0],
              R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","drillOrigin":"",)"
              R"("drillLabel":"","drillTitle":"","drillSubtitle":"","drillKind":"",)"
              R"("drillValue":"","drillLat":"","drillLng":""}}}])");
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"", "1", "{}"}}}));

    // Label and destination are decided separately: an empty label falls back to "Collections",
    // yet the view still returns to the passport named by the origin. A count of zero is shown,
    // not hidden.
    e = banner(library, R"({"drillOrigin":"passport","drillLabel":""})", 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(concat_text(*e), "← Collections0 items");
    lay(std::move(*e));
    ASSERT_TRUE(ui::dispatch_click(*surface, "ostrivel-drill-back-btn"));
    EXPECT_NE(w.host->dispatched_steps.at(0).find(R"("view":"passport")"), std::string::npos);

    e = banner(library, R"({"drillOrigin":"cameras","drillLabel":"Cameras","drillTitle":"X100V"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(concat_text(*e), "← CamerasX100V3 items");

    // On a Chinese page the banner's own words change; the drill's texts are shown as written.
    e = banner(library, R"({"drillTitle":"Kyoto","drillSubtitle":"12 张照片"})", 12, "zh");
    ASSERT_TRUE(e);
    EXPECT_EQ(concat_text(*e), "← 收藏Kyoto12 张照片12 项");
}

TEST_F(Banner, TheBackStepEmptiesTheDrillAndKeepsTheSearch) {
    const VopJsonNode& shell = *w.store->find_node_by_id("ostrivel-shell");
    // A full round trip starts here. The drill moves the shell from the passport to the library
    // and records where it came from; coordinates are stored as text with five decimals, so 35.0
    // becomes "35.00000".
    w.store->dispatch_events(ostrivel_studios::make_drill_steps("ostrivel-shell", "passport",
                                                                "Passport", "Japan", "", "country",
                                                                "Japan", 35.0, 139.0),
                             {});
    auto state = w.store->effective_state(shell);
    EXPECT_EQ(state.find("view")->as_string(), "library");
    EXPECT_EQ(state.find("drillLat")->as_string(), "35.00000");
    // The search is written again after the drill, so the final check speaks for the back step
    // alone, whatever the drill did to the query.
    w.store->node_states().apply_state_write("ostrivel-shell", "searchQuery", "kyoto");

    auto e = ostrivel_studios::render_drill_back_banner(*w.store->find_node_by_id("library"),
                                                        *w.store, theme,
                                                        w.store->effective_state(shell), 2, w.cx());
    ASSERT_TRUE(e);
    EXPECT_EQ(concat_text(*e), "← PassportJapan2 items");
    click_back(std::move(*e));
    // The click only leaves its steps with the test host as JSON. They are parsed and applied to
    // the store by hand, which also shows that the written form reads back as valid steps.
    auto steps = VopEventStep::deserialize_list(json(w.host->dispatched_steps.at(0)));
    ASSERT_TRUE(steps);
    w.store->dispatch_events(*steps, {});
    state = w.store->effective_state(shell);
    EXPECT_EQ(state.find("view")->as_string(), "passport");
    EXPECT_EQ(state.find("searchQuery")->as_string(), "kyoto");
    for (std::string_view key : {"drillOrigin", "drillLabel", "drillTitle", "drillSubtitle",
                                 "drillKind", "drillValue", "drillLat", "drillLng"}) {
        // The keys must be present and empty, not removed: an override with an empty string is
        // what hides the drill's earlier value.
        ASSERT_TRUE(state.find(key)) << key;
        EXPECT_EQ(state.find(key)->as_string(), "") << key;
    }
}

class PhotoStory : public StudioViews {
protected:
    // Draws a story with a child renderer that sends each slide through the ordinary node
    // dispatcher, then lays it out. The result is valid until the next draw.
    const ui::Element& draw(std::string_view json_node) {
        stories.push_back(node(json_node));
        return lay(ostrivel_studios::render_photo_story_view(
            stories.back(), *w.store, theme, w.cx(),
            [&](const VopJsonNode& child, const renderer::UiCx& cx) {
                return renderer::render_vop_node_with_ctx(child, *w.store, theme, {}, {}, cx);
            }));
    }
    // A list, so adding another story never moves the nodes already drawn from.
    std::list<VopJsonNode> stories;
    void SetUp() override {
        StudioViews::SetUp();
        app_modules::register_all_renderers();
    }
};

// Builds the story node's JSON with text children "Slide 0", "Slide 1" and so on. Props are pasted
// in unchanged and must be a valid JSON object; zero children gives an empty array.
std::string story(std::string_view props, int children = 3) {
    std::string kids;
    for (int i = 0; i < children; ++i)
        kids += std::string(i ? "," : "") + R"({"type":"text","props":{"content":"Slide )" +
                std::to_string(i) + R"("}})";
    return R"({"id":"st","type":"photo-story","props":)" + std::string(props) + R"(,"children":[)" +
           kids + "]}";
}

TEST_F(PhotoStory, SlideshowShowsOneChildAndStepsAround) {
    const auto& e = draw(story(R"({"mode":"slideshow"})"));
    EXPECT_EQ(concat_text(e), "Slide 0← Prev1 / 3Next →");
    EXPECT_EQ(e.style.padding.top, ui::Length::px(12));
    // A click only reports the new index to the host and the story isn't redrawn in between, so
    // both buttons count from slide 0: back wraps to 2, forward goes to 1.
    ui::dispatch_click(*surface, "pstory-prev-st");
    ui::dispatch_click(*surface, "pstory-next-st");
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{{"vop_set_node_prop", {"st", "activeIndex", "2"}},
                                 {"vop_set_node_prop", {"st", "activeIndex", "1"}}}));

    struct Case {
        std::string props;
        std::optional<std::string> override_value;
        std::string text;
    };
    // An index past the end wraps: 7 over three slides is 7 mod 3 = 1, shown as "2 / 3". An
    // override wins over the prop if it is usable, even as the padded text " 2 "; "two" and -1 are
    // not, so the prop's 1 stands. In the prop itself the text "1" isn't accepted and the story
    // starts at 0.
    for (const auto& c : std::vector<Case>{
             {R"({"mode":"slideshow","activeIndex":7})", {}, "Slide 1← Prev2 / 3Next →"},
             {R"({"mode":"autoplay","activeIndex":2})", {}, "Slide 2← Prev3 / 3Next →"},
             {R"({"mode":"slideshow","activeIndex":1})", R"(" 2 ")", "Slide 2← Prev3 / 3Next →"},
             {R"({"mode":"slideshow","activeIndex":1})", R"("two")", "Slide 1← Prev2 / 3Next →"},
             {R"({"mode":"slideshow","activeIndex":1})", "-1", "Slide 1← Prev2 / 3Next →"},
             {R"({"mode":"slideshow","activeIndex":"1"})", {}, "Slide 0← Prev1 / 3Next →"},
         }) {
        SCOPED_TRACE(c.props);
        // The cases share the node id "st", so an override left from one would decide the slide of
        // the next.
        store_tests::forget_every_prop_override(*w.store);
        if (c.override_value)
            w.store->node_states().override_prop("st", "activeIndex", json(*c.override_value));
        EXPECT_EQ(concat_text(draw(story(c.props))), c.text);
    }
    store_tests::forget_every_prop_override(*w.store);
    draw(story(R"({"mode":"slideshow","activeIndex":2})"));
    // Forward from the last slide wraps to the first: (2 + 1) mod 3 = 0.
    ui::dispatch_click(*surface, "pstory-next-st");
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{{"vop_set_node_prop", {"st", "activeIndex", "0"}}}));
}

TEST_F(PhotoStory, ScrollLayoutsAndHandOffs) {
    // The binders panel over an empty corpus: its header and an empty card row.
    const std::string binders = "Virtual Binders & Exposure Editorial Stories+ Create Binder";
    struct Case {
        std::string node;
        std::string text;
        std::size_t children;
    };
    // Mode names are case-sensitive, so "Slideshow" scrolls. Slides of its own take precedence:
    // with children, the hub variant and the editorial mode just stack them. Only a story without
    // children hands over to a panel, chosen by its variant, mode or execSource, and the plain
    // modes then draw nothing.
    for (const auto& c : std::vector<Case>{
             {story(R"({"mode":"Slideshow"})"), "Slide 0Slide 1Slide 2", 3},
             {story(R"({"variant":"people-social-hub"})"), "Slide 0Slide 1Slide 2", 3},
             {story(R"({"mode":"editorial"})"), "Slide 0Slide 1Slide 2", 3},
             {story(R"({"mode":"autoplay"})", 0), "", 0},
             {story(R"({"mode":"scroll"})", 0), "", 0},
             {story(R"({"variant":"capability-portal"})", 0), "", 0},
             // The hub over an empty corpus: its header and its chronicle, no covers.
             {story(R"({"variant":"people-social-hub"})", 0),
              "People, Contacts & 1-Click Zero-Upload Capability Sharing"
              "Slice by Person + Year · Zero Duplicate Uploads · Safe-Share GPS Stripping · "
              "Accountless Reunion Drop-Box+ Secret Drop-Box URL"
              "Family & Shared Chronicle · Capability Slice Studio",
              2},
             {story(R"({"variant":"family"})", 0), binders, 2},
             {story(R"({"mode":"editorial"})", 0), binders, 2},
             {story(R"({"execSource":{"path":"/x"}})", 0), binders, 2},
         }) {
        SCOPED_TRACE(c.node);
        const auto& e = draw(c.node);
        EXPECT_EQ(concat_text(e), c.text);
        EXPECT_EQ(e.children.size(), c.children);
        EXPECT_FALSE(ui::find(surface->root(), "pstory-prev-st"));
    }
    // The photo-story is a registered node type: the dispatcher draws it.
    stories.push_back(node(story(R"({"mode":"slideshow"})", 2)));
    // Drawn through the dispatcher instead of the direct call, so this fails if the node type
    // isn't registered. Two slides make the counter "1 / 2", which a fallback drawing wouldn't
    // show.
    const auto e =
        renderer::render_vop_node_with_ctx(stories.back(), *w.store, theme, {}, {}, w.cx());
    EXPECT_NE(concat_text(e).find("1 / 2"), std::string::npos);
}

}  // namespace
}  // namespace studio_tests

// The map node drawn natively: the SVG preview in its world and street modes, the footer, and the
// prepared slippy-map web view taking its place.

#include <gtest/gtest.h>

#include "ui/surface/testing.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "render/spatial_astral/coastline.hpp"
#include "render/spatial_astral/map_view.hpp"

namespace spatial_tests {
namespace {

using render_tests::all_text;

// Draws map nodes natively and checks the result at three depths: the values read from the props,
// the SVG text built from them, and the laid-out elements with their footer. The helpers follow
// the same path, with the SVG built from the preview values and those from the node. Zoom decides
// whether the picture is a world map or a street grid. When the store has a web view registered
// for the node, that view is drawn and the picture is left out.
class MapView : public render_tests::WidgetTest {
protected:
    VopJsonNode map(std::string_view props) {
        return render_tests::node(R"({"id":"m","type":"map","props":)" + std::string(props) + "}");
    }
    spatial_astral::MapPreview preview(std::string_view props) {
        return spatial_astral::read_map_preview(map(props), *w.store, theme, {}, {});
    }
    std::string svg(std::string_view props) {
        return spatial_astral::build_map_svg(preview(props));
    }
};

// Moves on by one character after each match, so overlapping matches would be counted too.
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(MapView, NoPropsIsADarkWorldMapWithoutPinsAndItsFooter) {
    const std::string text = svg("{}");
    EXPECT_TRUE(text.starts_with(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="560" height="276" viewBox="0 0 560 276">)"
        R"(<rect x="0" y="0" width="560" height="276" fill="#081426"/><path d="M)"))
        << text.substr(0, 200);
    // There is one path for each ring of the coastline data, so the test holds for whatever number
    // of rings that data has.
    EXPECT_EQ(count(text, "<path d=\"M"), spatial_astral::world_land_rings().size());
    // The same number of styled path ends shows that no ring is drawn in another colour or stroke.
    EXPECT_EQ(
        count(text,
              R"(Z" fill="#15324e" stroke="#38bdf8" stroke-opacity="0.45" stroke-width="0.7"/>)"),
        spatial_astral::world_land_rings().size());
    EXPECT_EQ(count(text, "<circle"), 0u);

    auto root = draw(map("{}"));
    // Texts are joined with a bar. An unset style is shown as "default", and the zoom reads 2.5x
    // here while the island's script starts from 2.400.
    EXPECT_EQ(all_text(root), "Map · default · 0 pins|Zoom 2.5x");
    auto s = surface(std::move(root), {800, 600});
    auto pic = ui::find(s->root(), "map-pic-m");
    ASSERT_TRUE(pic);
    // The picture is 44 pixels lower than the map's default height of 320.
    EXPECT_EQ(pic->bounds.height, 276);
    EXPECT_EQ(pic->element->children.size(), 1u);  // the rasterised picture
    EXPECT_EQ(ui::find(s->root(), "map-m")->style->radius.top_left, theme.radius_md);
}

TEST_F(MapView, TheFooterWordsFollowThePageLanguage) {
    // The map's own style names are translated; a style the map does not know is shown as given.
    struct Case {
        const char *locale, *style, *footer;
    };
    // The language is switched on the same store row by row. "Positron" keeps its capital because
    // the footer prints an unknown style as written, although the island maps the same word to
    // carto-light.
    for (const auto& c :
         std::vector<Case>{{"en", "light", "Map · light · 0 pins|Zoom 2.5x"},
                           {"zh", "light", "地图 · 浅色 · 0 个标记|缩放 2.5x"},
                           {"zh", "satellite", "地图 · 卫星 · 0 个标记|缩放 2.5x"},
                           {"zh", "Positron", "地图 · Positron · 0 个标记|缩放 2.5x"}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.style);
        w.store->page_session().set_locale(c.locale);
        EXPECT_EQ(all_text(draw(map(std::string(R"({"tileStyle":")") + c.style + R"("})"))),
                  c.footer);
    }
}

TEST_F(MapView, HeightsVariantsAndSchemes) {
    // The map's height is clamped to 170..560 and the picture gets 44 less: 600 gives 560 - 44 =
    // 516, 100 gives 170 - 44 = 126, and places-hero gives 310 - 44 = 266. The footprint variant
    // has no footer and keeps the full height, so 100 gives 170.
    struct Case {
        const char* props;
        double s;
        bool dark;
    } cases[] = {
        {R"({"height":600})", 516, true},
        {R"({"height":100})", 126, true},
        {R"({"height":"nan"})", 276, true},
        {R"({"variant":"geo-footprint","height":100})", 170, true},
        {R"({"variant":"places-hero"})", 266, true},
        {R"({"variant":"geo-footprint"})", 210, true},
    };
    for (const auto& c : cases) {
        auto m = preview(c.props);
        EXPECT_EQ(m.svg_height, c.s) << c.props;
    }
    // The page must be light here, or the rows that expect a dark map would pass just by following
    // the page.
    w.store->page_chrome().set_dark(false);
    // Only the exact names count: "dark" and "satellite" force the dark scheme, while "Dark" is
    // unknown and follows the light page. The passport variant is dark by itself.
    struct Scheme {
        const char* props;
        bool dark;
    } schemes[] = {{"{}", false},
                   {R"({"tileStyle":"Dark"})", false},
                   {R"({"tileStyle":"dark"})", true},
                   {R"({"tileStyle":"satellite"})", true},
                   {R"({"variant":"flighty-passport"})", true}};
    for (const auto& c : schemes) {
        EXPECT_EQ(preview(c.props).dark, c.dark) << c.props;
        EXPECT_TRUE(svg(c.props).find(c.dark ? "fill=\"#081426\"" : "fill=\"#dbeafe\"") !=
                    std::string::npos)
            << c.props;
    }

    // The footprint studio's map has no footer and no frame. (Through the node dispatch these
    // variants reach their studios, which draw the map view inside them.)
    const auto map_view = [&](std::string_view props) {
        // Passing no key lets the map view work with the node it is given.
        return spatial_astral::render_map_view_with_key(map(props), std::nullopt, *w.store, theme,
                                                        {}, {});
    };
    auto root = map_view(R"({"variant":"geo-footprint","height":100})");
    EXPECT_EQ(all_text(root), "");
    auto s = surface(std::move(root), {800, 600});
    // The plain map has rounded corners from the theme; the footprint has none.
    EXPECT_FALSE(ui::find(s->root(), "map-m")->style->radius.any());
    EXPECT_EQ(ui::find(s->root(), "map-pic-m")->bounds.height, 170);
    // Without a tileStyle the variant's name stands in the style's place, and the word "pins" is
    // used for one pin too.
    EXPECT_EQ(
        all_text(map_view(R"({"variant":"places-hero","zoom":3,"markers":[{"lat":1,"lng":2}]})")),
        "Map · places-hero · 1 pins|Zoom 3.0x");
}

TEST_F(MapView, StreetModeGolden) {
    // One pin at the centre at zoom 12 on a 170 px picture.
    const std::string text = svg(
        R"({"height":214,"zoom":12,"lat":0,"lng":0,"markers":[{"label":"A&B","lat":0,"lng":0,"color":"#123456"}]})");
    // The expected text is put together in paint order, since later SVG elements cover earlier
    // ones. The second rectangle is the street mode's own ground over the common background. The
    // height of 214 less 44 gives the 170 in the size.
    std::string want =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="560" height="170" viewBox="0 0 560 170">)"
        R"(<rect x="0" y="0" width="560" height="170" fill="#081426"/>)"
        R"(<rect x="0" y="0" width="560" height="170" fill="#091526"/>)";
    // Vertical lines stand every 40 pixels, with none on the edges at 0 and 560. Every third one,
    // at 120, 240, 360 and 480, is brighter and thicker.
    for (int x = 40; x <= 520; x += 40) {
        const bool major = x == 120 || x == 240 || x == 360 || x == 480;
        want += "<line x1=\"" + std::to_string(x) + ".0\" y1=\"0.0\" x2=\"" + std::to_string(x) +
                ".0\" y2=\"170.0\" stroke=\"" + (major ? "#1e3a5f" : "#142942") +
                "\" stroke-width=\"" + (major ? "1.1" : "0.7") + "\"/>";
    }
    // Horizontal lines stand every 32 pixels from 32 to 160, and here every second one, at 64 and
    // 128, is the strong kind.
    for (int k = 1; k <= 5; ++k) {
        const std::string y = std::to_string(32 * k) + ".0";
        want += "<line x1=\"0.0\" y1=\"" + y + "\" x2=\"560.0\" y2=\"" + y + "\" stroke=\"" +
                (k % 2 ? "#142942" : "#1e3a5f") + "\" stroke-width=\"" + (k % 2 ? "0.7" : "1.1") +
                "\"/>";
    }
    // The pin sits in the middle at 280, 85 with its label 14 pixels higher at 71, and the
    // ampersand in the label is escaped for XML. The scale bar runs from 478 to 546, so its
    // caption is centred on 512.
    want +=
        R"(<line x1="0.0" y1="85.0" x2="560.0" y2="85.0" stroke="#1d4ed8" stroke-opacity="0.28" stroke-width="2.2"/>)"
        R"(<circle cx="280" cy="85.0" r="42" fill="none" stroke="#38bdf8" stroke-opacity="0.35" stroke-width="1" stroke-dasharray="4,3"/>)"
        R"(<circle cx="280.0" cy="85.0" r="11.0" fill="#123456" fill-opacity="0.26"/>)"
        R"(<circle cx="280.0" cy="85.0" r="5.0" fill="#123456" stroke="#ffffff" stroke-width="1.6"/>)"
        R"(<text x="280" y="71.0" text-anchor="middle" fill="#f8fafc" font-family="sans-serif" font-size="11" font-weight="600">A&amp;B</text>)"
        R"(<text x="10" y="16" fill="#94a3b8" font-family="monospace" font-size="10">0.0000°, 0.0000° · z=12</text>)"
        R"(<line x1="478.0" y1="158.0" x2="546.0" y2="158.0" stroke="#94a3b8" stroke-width="1.6"/>)"
        R"(<line x1="478.0" y1="154.0" x2="478.0" y2="158.0" stroke="#94a3b8" stroke-width="1.4"/>)"
        R"(<line x1="546.0" y1="154.0" x2="546.0" y2="158.0" stroke="#94a3b8" stroke-width="1.4"/>)"
        R"(<text x="512" y="153.0" text-anchor="middle" fill="#94a3b8" font-family="monospace" font-size="9.5">3 km</text>)"
        "</svg>";
    EXPECT_EQ(text, want);
}

TEST_F(MapView, ZoomChoosesModeScaleAndCaption) {
    // Street mode begins at exactly 8: at 7.99 the dashed ring is gone and land shapes are back.
    // The caption rounds the zoom, and a half goes to the even number, so 12.5 reads z=12 and 13.5
    // reads z=14. The scale length shrinks as zoom grows, from 15 km at 10 to 200 m at 15.
    // Latitude 89 is shown as 85.
    struct Case {
        const char* props;
        const char* part;
        bool present;
    } cases[] = {
        {R"({"zoom":8})", "stroke-dasharray=\"4,3\"", true},
        {R"({"zoom":7.99})", "stroke-dasharray", false},
        {R"({"zoom":7.99})", "Z\" fill=", true},
        {R"({"zoom":12.5})", "· z=12</text>", true},
        {R"({"zoom":12.5})", ">3 km</text>", true},
        {R"({"zoom":13})", ">800 m</text>", true},
        {R"({"zoom":15})", ">200 m</text>", true},
        {R"({"zoom":10})", ">15 km</text>", true},
        {R"({"zoom":13.5})", "· z=14</text>", true},
        {R"({"zoom":12,"lat":89})", ">85.0000°, 0.0000° · z=12</text>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svg(c.props).find(c.part) != std::string::npos, c.present)
            << c.props << " " << c.part;

    // At zoom 1 the span is the whole world: the view stays on (0, 0) whatever the centre props.
    EXPECT_NE(svg(R"({"zoom":1,"lat":40,"lng":40,"markers":[{"lat":0,"lng":0}]})")
                  .find(R"(<circle cx="280.0" cy="138.0" r="7.0")"),
              std::string::npos);
    // A pin 20 degrees off at zoom 12 is not drawn but still bends the route, clamped.
    const std::string route = svg(
        R"({"zoom":12,"height":214,"lat":0,"lng":0,"markers":[{"lat":0,"lng":0},{"lat":0,"lng":20}]})");
    // The far end of the route is held at x = 600, which is 40 pixels past the right edge, so the
    // line leaves the picture in the right direction without huge coordinates.
    EXPECT_NE(route.find(R"(<path d="M280.0,85.0L600.0,85.0" fill="none" stroke="#fbbf24")"),
              std::string::npos);
    // Only the pin inside the picture has a dot of this radius.
    EXPECT_EQ(count(route, "r=\"5.0\""), 1u);
}

TEST_F(MapView, APreparedWebViewTakesThePlaceOfThePictureOutsideListEntries) {
    // Zoom and markers that cannot be read must not keep the web view from being used.
    const VopJsonNode n = map(R"({"zoom":"bad","markers":"bad"})");
    // The null view is enough for this test: what the map view looks up is the key, made from the
    // current page and the node.
    w.store->gesture_views().show_webview_island(
        runtime::node_webview_island_key(w.store->page_session().current_page(), n), nullptr);
    auto island = draw(n);
    // Asserted before the child is used, as the next line reads its native part without checking.
    ASSERT_TRUE(island.children.size() == 1 && island.children[0].native());
    EXPECT_EQ(island.children[0].native()->key,
              runtime::node_webview_island_key(w.store->page_session().current_page(), n));
    auto s = surface(draw(n), {800, 600});
    // The web view takes the map's whole 320 pixels, with no picture element beside it.
    EXPECT_EQ(ui::find(s->root(), "map-m")->bounds.height, 320);
    EXPECT_FALSE(ui::find(s->root(), "map-pic-m"));

    // An "entry" value in the data handed to draw marks a node drawn inside a list entry. The view
    // is still registered under the node's key, yet the picture is drawn.
    core::JsonObject in_entry;
    in_entry.insert_or_assign("entry", core::JsonValue(core::JsonObject{}));
    auto listed = surface(draw(n, in_entry), {800, 600});
    EXPECT_TRUE(ui::find(listed->root(), "map-pic-m"));

    // A caller drawing an enriched copy passes the key of the node the store registered.
    const VopJsonNode copy = map(R"({"markers":[{"lat":1,"lng":2}]})");
    // The key is made from n and not from the copy, so the view registered earlier is found
    // although the copy has other props.
    auto keyed = spatial_astral::render_map_view_with_key(
        copy, runtime::node_webview_island_key(w.store->page_session().current_page(), n), *w.store,
        theme, {}, {});
    EXPECT_TRUE(keyed.children.size() == 1 && keyed.children[0].native());
}

}  // namespace
}  // namespace spatial_tests

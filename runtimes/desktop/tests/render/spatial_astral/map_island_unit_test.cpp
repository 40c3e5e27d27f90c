// The slippy-map island: its height, the safe JSON, the document (policy, banner, script inputs)
// and the store's island hook.

#include <gtest/gtest.h>

#include "render/app_modules/app_modules.hpp"
#include "render/renderer/render_fixture.hpp"
#include "runtime/store.hpp"
#include "render/spatial_astral/coastline.hpp"
#include "render/spatial_astral/map_island.hpp"

namespace spatial_tests {
namespace {

using render_tests::StoreWorld;
using spatial_astral::MapTileHosts;

// Builds the map's web page as text from small JSON props and checks what the text holds, without
// running the page. Most tests share one path: props become a map node, the node and a fresh store
// become a document, and a helper cuts out the constants its script starts from. Darkness,
// language and prop overrides live in the store, so they must be set before the document is built,
// and tables that vary them set them again for each row. The last test asks the store itself which
// maps get such a page. One host below carries a path, so that an origin and a full tile address
// can be told apart.
const MapTileHosts kHosts{"tiles.test", "sat.test/imagery/tile", "street.test"};

// GoogleTest makes a new fixture for each test, so store and theme changes do not leak between
// tests, though they do carry over between rows of a table inside one test.
class MapIsland : public ::testing::Test {
protected:
    StoreWorld w{render_tests::kOneViewApp};
    core::JsonObject scope, ctx;
    VopTheme theme;

    void SetUp() override {
        app_modules::register_all_renderers();  // the views' texts
        // Two distinct colours make it visible which theme value lands where: this one comes out
        // as #112233 in the page's text colour.
        theme.text = 0x112233;
        theme.accent = 0xa0b0c0;
        // The light page is the baseline the expectations count on: it gives the #dbeafe
        // background and the voyager style where the props name none.
        w.store->page_chrome().set_dark(false);
    }
    // The props are spliced into the node's JSON as they are, so they must be the text of a
    // complete object. The id "m" is also the one under which prop overrides are stored.
    VopJsonNode map(std::string_view props) {
        return render_tests::node(R"({"id":"m","type":"map","props":)" + std::string(props) + "}");
    }
    std::string doc(std::string_view props, const MapTileHosts& hosts = kHosts) {
        return spatial_astral::build_slippy_map_island_document(map(props), *w.store, scope, ctx,
                                                                theme, hosts);
    }
    // The script's inputs as the document declares them, from RAW_LAND's end to the script body.
    std::string inputs(std::string_view props) {
        // The land text ends with a quote, a semicolon and a newline just before MARKERS. Adding 3
        // to the match skips exactly those characters, so the result begins with "const MARKERS"
        // and stops where the script body starts. If either mark is absent, a readable placeholder
        // comes back and the comparison fails with it.
        const std::string d = doc(props);
        const auto from = d.find("\";\nconst MARKERS");
        const auto to = d.find(spatial_astral::kMapIslandScript);
        if (from == std::string::npos || to == std::string::npos) return "(no script)";
        return d.substr(from + 3, to - from - 3);
    }
};

TEST_F(MapIsland, HeightFromTheVariantAndAParsableHeight) {
    // A readable height is clamped to 170..560, so 12 gives 170 and 900 gives 560. Outer spaces
    // and a px suffix are accepted, but "420 px" with a space inside is not and falls back to the
    // variant's own height, as "NaN" does: 310 for camera-forensics, 320 without a variant. The
    // variant is compared exactly here, so " Places-Hero " gets the plain 320, although the banner
    // and the script's VARIANT accept that spelling.
    struct Case {
        const char* props;
        float want;
    } cases[] = {
        {"{}", 320},
        {R"({"height":"420px"})", 420},
        {R"({"height":" 420 "})", 420},
        {R"({"height":"420 px"})", 320},
        {R"({"height":"px"})", 320},
        {R"({"height":12})", 170},
        {R"({"height":"900"})", 560},
        {R"({"height":"nan"})", 320},
        {R"({"variant":"camera-forensics","height":"NaN"})", 310},
        {R"({"variant":"places-hero"})", 310},
        {R"({"variant":"flighty-passport"})", 310},
        {R"({"variant":"camera-forensics"})", 310},
        {R"({"variant":"geo-footprint"})", 210},
        {R"({"variant":" Places-Hero "})", 320},
        {R"({"variant":"time-capsule","height":"250.5px"})", 250.5f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spatial_astral::compute_map_island_height(map(c.props), *w.store, scope, ctx),
                  c.want)
            << c.props;
}

TEST(JsSafeJson, NothingCanCloseTheScriptElement) {
    // The input holds the real U+2028 and U+2029 characters, which older JavaScript treats as line
    // ends inside a string literal.
    const auto text = core::JsonValue(std::string("</script>&\u2028\u2029\"x"));
    EXPECT_EQ(spatial_astral::js_safe_json(text), R"("\u003c/script\u003e\u0026\u2028\u2029\"x")");
    // A whole double keeps its ".0"; the golden declarations below rely on that for "lat":35.0.
    EXPECT_EQ(spatial_astral::js_safe_json(core::JsonValue(2.0)), "2.0");
    // Strings nested in arrays and objects are escaped too, while the integer 1 stays without a
    // decimal point.
    EXPECT_EQ(spatial_astral::js_safe_json(render_tests::json(R"({"a":[1,"<"]})")),
              R"({"a":[1,"\u003c"]})");
}

TEST_F(MapIsland, PolicyListsExactlyTheConfiguredTileOrigins) {
    EXPECT_NE(
        doc("{}").find(
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: "
            "https://tiles.test https://a.tiles.test https://b.tiles.test https://c.tiles.test "
            "https://d.tiles.test https://sat.test https://street.test; connect-src 'none'; "
            "form-action 'none'; base-uri 'none';\">"),
        std::string::npos);
    // The script gets the addresses it builds tile requests from, so here the satellite path is
    // kept, and the basemap list holds only the four subdomains.
    EXPECT_NE(
        inputs("{}").find("const TILE_BASEMAP = [\"https://a.tiles.test\",\"https://b.tiles.test\","
                          "\"https://c.tiles.test\",\"https://d.tiles.test\"];\n"
                          "const TILE_SATELLITE = \"https://sat.test/imagery/tile\";\n"
                          "const TILE_STREET = \"https://street.test\";\n"),
        std::string::npos);

    // An empty host leaves no trace in the policy and reaches the script as an empty list or an
    // empty string. A port is part of the origin and stays in both places.
    const std::string off = doc("{}", {"", "", "street.test:8443"});
    EXPECT_NE(off.find("img-src data: https://street.test:8443; connect-src"), std::string::npos);
    EXPECT_NE(off.find("const TILE_BASEMAP = [];\nconst TILE_SATELLITE = \"\";\n"
                       "const TILE_STREET = \"https://street.test:8443\";\n"),
              std::string::npos);
}

TEST(MapTileSettings, UnsetMeansThePublicServicesEmptyMeansOffAndJunkIsRefused) {
    // A null pointer stands for a setting that is not there, which differs from an empty one: null
    // picks the default host, while "" in the next call switches the service off.
    const auto defaults = spatial_astral::read_map_tile_hosts(nullptr, nullptr, nullptr);
    EXPECT_EQ(defaults.basemap, "basemaps.cartocdn.com");
    EXPECT_TRUE(defaults.satellite.starts_with("server.arcgisonline.com/"));
    EXPECT_EQ(defaults.street, "tile.openstreetmap.org");
    const auto set =
        spatial_astral::read_map_tile_hosts(" https://tiles.example ", "", "a.example/osm");
    EXPECT_EQ(set.basemap, "tiles.example");
    EXPECT_EQ(set.satellite, "");
    EXPECT_EQ(set.street, "a.example/osm");
    // The host is written into a quoted policy attribute, where a semicolon would start another
    // directive and a quote would end the value. Other refusals here are the http scheme, a
    // leading hyphen, a trailing slash, a port that is not a number and a query. A refused value
    // becomes "", the same as off, and not the default host.
    for (const char* junk : {"x.example; script-src *", "x.example\"", "http://x.example", "-x",
                             "x.example/", "x.example:port", "x.example/a?b"})
        EXPECT_EQ(spatial_astral::read_map_tile_hosts(junk, nullptr, nullptr).basemap, "") << junk;
}

TEST_F(MapIsland, ScriptInputsFromCentreZoomAndFit) {
    // Two pins are the smallest set for which fitting is on by default. The fragment has no outer
    // braces, so each row can put its own props in front of it.
    const std::string two =
        R"("markers":[{"label":"A","lat":10,"lng":20},{"label":"B","lat":12.5,"lng":22}])";
    // With two pins FIT is true unless a zoom or a centre is given, and a boolean fitMarkers
    // overrides that choice either way. A lone pin leaves it false.
    struct Case {
        std::string props;
        const char* tail;  // FIT and the view, after the tile constants
    } cases[] = {
        {"{}", "const FIT = false;"},
        {R"({"markers":[{"lat":35,"lng":135}]})", "const FIT = false;"},
        {"{" + two + "}", "const FIT = true;"},
        {R"({"zoom":5,)" + two + "}", "const FIT = false;"},
        {R"({"center":[48.8,2.3],)" + two + "}", "const FIT = false;"},
        {R"({"center":[48.8,2.3],"fitMarkers":true,)" + two + "}", "const FIT = true;"},
        {R"({"fitMarkers":false,)" + two + "}", "const FIT = false;"},
    };
    // Row i belongs to cases[i], so both tables must keep the same order and length. The centre is
    // the given one, else the first pin, else 30, 15. The zoom is the given one, else 12 for a
    // single pin and 2.4 for none or two: the pins A and B therefore start at 10, 20 with zoom
    // 2.400 even when FIT is true.
    const char* views[] = {
        "let centerLat = 30.000000;\nlet centerLng = 15.000000;\nlet zoom = 2.400;\n",
        "let centerLat = 35.000000;\nlet centerLng = 135.000000;\nlet zoom = 12.000;\n",
        "let centerLat = 10.000000;\nlet centerLng = 20.000000;\nlet zoom = 2.400;\n",
        "let centerLat = 10.000000;\nlet centerLng = 20.000000;\nlet zoom = 5.000;\n",
        "let centerLat = 48.800000;\nlet centerLng = 2.300000;\nlet zoom = 2.400;\n",
        "let centerLat = 48.800000;\nlet centerLng = 2.300000;\nlet zoom = 2.400;\n",
        "let centerLat = 10.000000;\nlet centerLng = 20.000000;\nlet zoom = 2.400;\n",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string got = inputs(cases[i].props);
        EXPECT_NE(got.find(cases[i].tail), std::string::npos) << cases[i].props << "\n" << got;
        // Matching the end of the text also checks that the three view variables are the last
        // declarations before the script body.
        EXPECT_TRUE(got.ends_with(views[i])) << cases[i].props << "\n" << got;
    }
    // These rows cover limits and overrides. Latitude 89 becomes 85, longitude -200 becomes -180,
    // and zoom is held to 1.5..18. An overriding centre hides the node's [1,2] even if it cannot
    // be read, so "x" leads to the default 30, 15. Each coordinate falls back by itself: [5,"6"]
    // keeps latitude 5 and takes longitude 15.
    struct View {
        const char* props;
        const char* overrides;
        const char* view;
    } more[] = {
        {R"({"variant":"geo-footprint"})", "",
         "let centerLat = 30.000000;\nlet centerLng = 15.000000;\nlet zoom = 14.000;\n"},
        {R"({"lat":89,"lon":-200,"zoom":0.5})", "",
         "let centerLat = 85.000000;\nlet centerLng = -180.000000;\nlet zoom = 1.500;\n"},
        {R"({"center":[1,2]})", R"({"center":"x"})",
         "let centerLat = 30.000000;\nlet centerLng = 15.000000;\nlet zoom = 2.400;\n"},
        {R"({"center":[1,2]})", R"({"center":[5,"6"]})",
         "let centerLat = 5.000000;\nlet centerLng = 15.000000;\nlet zoom = 2.400;\n"},
        {R"({"zoom":30})", "",
         "let centerLat = 30.000000;\nlet centerLng = 15.000000;\nlet zoom = 18.000;\n"},
    };
    for (const auto& c : more) {
        // Overrides stay in the store from one row to the next, so without this the "x" centre
        // would still apply to later rows.
        store_tests::forget_every_prop_override(*w.store);
        // An empty string in the table means the row has no override.
        if (*c.overrides)
            store_tests::replace_props(*w.store, "m", render_tests::json(c.overrides).as_object());
        EXPECT_TRUE(inputs(c.props).ends_with(c.view)) << c.props << "\n" << inputs(c.props);
    }
}

TEST_F(MapIsland, DeclarationsGolden) {
    // The leading zero shows that a colour is written with all six digits, as #0a1b2c.
    theme.accent = 0x0a1b2c;
    const std::string got = inputs(
        R"({"tileStyle":" Positron ","markers":[{"label":"</script><b>&","popup":"p","lat":35,"lng":135.5,"color":"#abc"}]})");
    // The whole text is compared, so the order of the declarations counts as well. The style "
    // Positron " is trimmed and mapped to carto-light, and the pin's own short colour passes
    // through unchanged.
    EXPECT_EQ(got,
              "const MARKERS = "
              "[{\"label\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\",\"popup\":\"p\","
              "\"lat\":35.0,\"lng\":135.5,\"color\":\"#abc\"}];\n"
              "const STYLE = \"carto-light\";\n"
              "const VARIANT = \"\";\n"
              "const FIT = false;\n"
              "const TILE_BASEMAP = [\"https://a.tiles.test\",\"https://b.tiles.test\","
              "\"https://c.tiles.test\",\"https://d.tiles.test\"];\n"
              "const TILE_SATELLITE = \"https://sat.test/imagery/tile\";\n"
              "const TILE_STREET = \"https://street.test\";\n"
              "let centerLat = 35.000000;\nlet centerLng = 135.500000;\nlet zoom = 12.000;\n");
    // Equal first and last positions mean at most one closing tag, even with that tag in a label;
    // the check of the document's end below shows that the one is there.
    const std::string d = doc(R"({"markers":[{"label":"</script>","lat":1,"lng":2}]})");
    // The only closing script tag is the document's own.
    EXPECT_EQ(d.find("</script>"), d.rfind("</script>"));
    // The land text goes in without further escaping, and the quote, semicolon and newline after
    // it are what inputs() searches for.
    EXPECT_NE(
        d.find("const RAW_LAND = \"" +
               std::string(spatial_astral::encoded_land_text(spatial_astral::kWorldLand110m)) +
               "\";\n"),
        std::string::npos);
    EXPECT_TRUE(d.starts_with("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(d.ends_with("})();\n</script>\n</body>\n</html>\n"));
    // The background is the light page's sea colour and the text colour is the one from SetUp.
    EXPECT_NE(d.find("background: #dbeafe; color: #112233; }"), std::string::npos);
    EXPECT_NE(d.find(".mp-ctrls button:hover { border-color: #0a1b2c; color: #0a1b2c; }"),
              std::string::npos);
    // With no variant the canvas follows the stage directly, with no banner between them. The
    // popup starts hidden.
    EXPECT_NE(d.find("<div id=\"stage\"><canvas id=\"cv\"></canvas><div class=\"mp-ctrls\">"
                     "<button type=\"button\" id=\"z-in\" title=\"Zoom in\">+</button>"
                     "<button type=\"button\" id=\"z-out\" title=\"Zoom out\">−</button>"
                     "<button type=\"button\" id=\"z-fit\" title=\"Reset view\">⌖</button></div>"
                     "<div id=\"popup\" class=\"mp-popup\" hidden></div>"
                     "<div class=\"mp-attr\">© OpenStreetMap · CARTO</div></div>"),
              std::string::npos);
    // Darkness is read while the document is built, so the page has to be built again to show it.
    w.store->page_chrome().set_dark(true);
    EXPECT_NE(doc("{}").find("background: #081426;"), std::string::npos);
}

TEST_F(MapIsland, StylesAndVariantsNormalise) {
    // A known tileStyle wins over the page, so carto-voyager stays voyager on a dark page. An
    // unknown one such as toner follows the page: voyager when light, dark when dark. The passport
    // variant is dark even on a light page. VARIANT is trimmed and lower-cased, and time-capsule
    // comes out as an empty string.
    struct Case {
        const char* props;
        bool dark;
        const char* style;
        const char* variant;
    } cases[] = {
        {R"({"tileStyle":"Positron"})", false, "carto-light", ""},
        {R"({"tileStyle":"OSM"})", false, "osm", ""},
        {R"({"tileStyle":"openstreetmap"})", false, "osm", ""},
        {R"({"tileStyle":"alidade-dark"})", false, "dark", ""},
        {R"({"tileStyle":"carto-voyager"})", true, "voyager", ""},
        {R"({"tileStyle":"satellite"})", false, "satellite", ""},
        {R"({"tileStyle":"toner"})", false, "voyager", ""},
        {R"({"tileStyle":"toner"})", true, "dark", ""},
        {R"({"variant":"flighty-passport"})", false, "dark", "flighty-passport"},
        {R"({"variant":" Places-Hero "})", false, "voyager", "places-hero"},
        {R"({"variant":"inspector-mini-map"})", false, "voyager", "inspector-mini-map"},
        {R"({"variant":"time-capsule"})", false, "voyager", ""},
    };
    for (const auto& c : cases) {
        w.store->page_chrome().set_dark(c.dark);
        const std::string got = inputs(c.props);
        EXPECT_NE(got.find("const STYLE = \"" + std::string(c.style) + "\";\nconst VARIANT = \"" +
                           c.variant + "\";\n"),
                  std::string::npos)
            << c.props << "\n"
            << got;
    }
}

TEST_F(MapIsland, BannersCountThePins) {
    // The number in the banner is the count of pins. A studio variant without pins of its own gets
    // the four sample places, hence 4 for places-hero without markers, while a single lat and lng
    // counts as 1. Where "<canvas" follows the stage directly, as for geo-footprint, there is no
    // banner.
    struct Case {
        const char* props;
        const char* banner;
    } cases[] = {
        {R"({"variant":"flighty-passport"})",
         "<div class=\"mp-banner\"><div><span class=\"mp-eyebrow\">OSTRIVEL · TRAVEL "
         "PASSPORT</span>"
         "<strong>4 Destinations · Great-Circle Log</strong></div><div class=\"mp-stats\">"
         "<span><b>4</b> COUNTRIES</span><span><b>18,420</b> KM</span></div></div><canvas"},
        {R"({"variant":" Places-Hero ","markers":[{"lat":1,"lng":2},{"lat":3,"lng":4}]})",
         "<div class=\"mp-banner\"><div><span class=\"mp-eyebrow\">SPATIAL ATLAS · PLACES</span>"
         "<strong>2 Geotagged Clusters</strong></div><div class=\"mp-stats\">"
         "<span>DRAG TO PAN · WHEEL TO ZOOM</span></div></div><canvas"},
        {R"({"variant":"camera-forensics","lat":1,"lng":2})",
         "<span class=\"mp-eyebrow\">OPTICS &amp; EXIF TELEMETRY</span><strong>Camera Capture "
         "Footprint (1)</strong></div><div class=\"mp-stats\"><span>GPS EXIF VERIFIED</span>"},
        {R"({"variant":"places-hero"})", "<strong>4 Geotagged Clusters</strong>"},
        {R"({"variant":"geo-footprint"})", "<div id=\"stage\"><canvas"},
        {"{}", "<div id=\"stage\"><canvas"},
    };
    for (const auto& c : cases)
        EXPECT_NE(doc(c.props).find(c.banner), std::string::npos) << c.props;
}

TEST_F(MapIsland, BannerAndButtonNamesFollowThePageLanguage) {
    // The texts are looked up while the document is built, so the language must be set first.
    w.store->page_session().set_locale("zh");
    const std::string d =
        doc(R"({"variant":"places-hero","markers":[{"lat":1,"lng":2},{"lat":3,"lng":4}]})");
    EXPECT_NE(d.find("<span class=\"mp-eyebrow\">空间地图集 · 地点</span><strong>2 个地理标记聚类"
                     "</strong></div><div class=\"mp-stats\"><span>拖动平移 · 滚轮缩放</span>"),
              std::string::npos);
    EXPECT_NE(d.find("<button type=\"button\" id=\"z-in\" title=\"放大\">+</button>"
                     "<button type=\"button\" id=\"z-out\" title=\"缩小\">−</button>"
                     "<button type=\"button\" id=\"z-fit\" title=\"重置视图\">⌖</button>"),
              std::string::npos);
    // The search is case-sensitive: it finds an English button title left behind but not the
    // script's own lower-case zoom variable.
    EXPECT_EQ(d.find("Zoom"), std::string::npos);
}

TEST(MapIslandHook, TheStoreListsMapsTheStudiosLeaveToTheWebMap) {
    // The map views with the studios' variants, as the program registers them.
    app_modules::register_all_renderers();
    // Each map stands for one outcome: a plain one, two whose variant keeps them off the list at
    // first, and the footprint, which is listed.
    StoreWorld w{R"({"manifest":{"defaultPage":"home","pages":{"home":{"tree":"home.json"}}},
      "pages":{"home":{"id":"home","type":"view","children":[
        {"id":"plain","type":"map","props":{"height":"400px"}},
        {"id":"capsule","type":"map","props":{"variant":"time-capsule"}},
        {"id":"hero","type":"map","props":{"variant":"places-hero"}},
        {"id":"foot","type":"map","props":{"variant":"geo-footprint"}}]}}})"};
    VopTheme theme;
    auto listed = [&] {
        std::string out;
        for (const auto& island : w.store->collect_active_webview_islands(theme)) {
            // The node's id is the part of the key between the first and the second "::", so the
            // result reads as id and whole-pixel height, such as "plain 400;".
            const auto from = island.key.find("::") + 2;
            out += island.key.substr(from, island.key.find("::", from) - from) + " " +
                   std::to_string(static_cast<int>(island.height)) + ";";
            EXPECT_TRUE(island.content.text.starts_with("<!DOCTYPE html>"));
        }
        return out;
    };
    EXPECT_EQ(listed(), "plain 400;foot 210;");
    // In street mode the hero map joins the list at its variant's height of 310, while the
    // footprint leaves it once an override turns it into a time-capsule.
    store_tests::replace_props(*w.store, "hero",
                               render_tests::json(R"({"__places_mode":"street"})").as_object());
    store_tests::replace_props(*w.store, "foot",
                               render_tests::json(R"({"variant":"time-capsule"})").as_object());
    EXPECT_EQ(listed(), "plain 400;hero 310;");
    // Globe mode takes the hero off again. The footprint's override from the step before still
    // holds, and a variant that is a number does not bring the capsule in, so only the plain map
    // is left.
    store_tests::replace_props(*w.store, "hero",
                               render_tests::json(R"({"__places_mode":"globe"})").as_object());
    store_tests::replace_props(*w.store, "capsule",
                               render_tests::json(R"({"variant":5})").as_object());
    EXPECT_EQ(listed(), "plain 400;");
}

}  // namespace
}  // namespace spatial_tests

// The geo-footprint studio: the focus read from the node, the horizons and scopes that select
// photos, the route and groups, the enriched copy and the drawn studio with its clicks.

#include <gtest/gtest.h>

#include "map_studio_fixture.hpp"
#include "render/ostrivel_studios/geo_footprint.hpp"
#include "render/spatial_astral/map_island.hpp"

namespace studio_tests {
namespace {

using ostrivel_studios::GeoFocus;

// `more` is pasted in verbatim after the coordinates, so it must be empty or start with a comma,
// and `name` must need no JSON escaping.
std::string geo_photo(std::string name, double lat, double lng, std::string more = "") {
    return R"({"fileName":")" + name + R"(","gpsLat":)" + std::to_string(lat) + R"(,"gpsLng":)" +
           std::to_string(lng) + more + "}";
}

// The geo, focus and selected helpers call the studio's functions directly on a node and the
// store. strip_text and groups_text read the tree of the last lay call, so they need one before
// them.
class GeoFootprint : public MapStudio {
protected:
    // The id is fixed at "g" because the tests pass that id to override_prop for the scope and the
    // horizon.
    const VopJsonNode& geo(std::string_view props) {
        return keep(R"({"id":"g","type":"map","props":{"variant":"geo-footprint")" +
                    std::string(props) + "}}");
    }
    GeoFocus focus(std::string_view props, const core::JsonObject& ctx = {}) {
        return ostrivel_studios::read_geo_focus(geo(props), *w.store, {}, ctx);
    }
    std::vector<std::string> selected(const GeoFocus& f, std::string_view scope,
                                      std::string_view horizon = "all") {
        const auto corpus = ostrivel_studios::load_photo_corpus(*w.store);
        std::vector<std::string> out;
        // The temporary selection lives through the loop because the range is a direct member of
        // it; before C++23, reaching the member through a function returning a reference would
        // lose that. The names are copied while the corpus is still alive.
        for (const auto* p : ostrivel_studios::select_geo_photos(corpus, f, scope, horizon).photos)
            out.push_back(p->file_name);
        return out;
    }
    // Both text helpers follow fixed child positions: the strip is the second child of the frame,
    // which is the studio's second child, and the groups are its fourth.
    std::string strip_text() {
        const auto& frame = surface->root().children[0].children[1];
        return all_text(frame.children[1]);
    }
    std::string groups_text() { return all_text(surface->root().children[0].children[3]); }
};

// Props that are JSON numbers count as absent, so `"lat":47.6` reads as 0 while `"lng":"8.5"`
// reads as 8.5. A markerLabel or venue outranks the city as label, and "Location" stands in when
// no usable text is left.
TEST_F(GeoFootprint, TheFocusReadsTextPropsOnly) {
    struct Case {
        std::string props;
        double lat, lng;
        std::string label, day;
    };
    // Number text is trimmed and must parse to its end, so "5x" is rejected and lon "-7" is used.
    // "inf" in lng gives 0 without falling through to lon 12.5. A day needs only the ISO shape:
    // the time after "2024-05-12" is cut off, "12/05/2024" gives no day, and "2024-13-45" is kept.
    for (const auto& c : std::vector<Case>{
             {R"(,"lat":47.6,"lng":"8.5")", 0, 8.5, "Location", ""},
             {R"(,"lat":" 47.6 ","lng":"abc","lon":"12.5")", 47.6, 12.5, "Location", ""},
             {R"(,"lat":"inf","lng":"inf","lon":"12.5")", 0, 0, "Location", ""},
             {R"(,"lat":"nan","lng":" ","lon":"+3")", 0, 3, "Location", ""},
             {R"(,"lat":"1e1","lng":"5x","lon":"-7")", 10, -7, "Location", ""},
             {R"(,"city":"Kyoto","markerLabel":"Gion","place":" ")", 0, 0, "Gion", ""},
             {R"(,"city":"Kyoto","venue":"Kiyomizu","date":"2024-05-12T09:30:00Z")", 0, 0,
              "Kiyomizu", "2024-05-12"},
             {R"(,"city":"Kyoto","date":"12/05/2024")", 0, 0, "Kyoto", ""},
             {R"(,"date":"2024-13-45")", 0, 0, "Location", "2024-13-45"},
             {R"(,"venue":7,"place":"${$args.spot}","lat":"${$args.lat}")", 35, 0, "Pier", ""},
         }) {
        SCOPED_TRACE(c.props);
        const GeoFocus f = focus(c.props, json(R"({"spot":"Pier","lat":"35"})").as_object());
        EXPECT_DOUBLE_EQ(f.lat, c.lat);
        EXPECT_DOUBLE_EQ(f.lng, c.lng);
        EXPECT_EQ(f.label, c.label);
        EXPECT_EQ(f.day, c.day);
    }
    // Without coordinates the focus lies at 0, 0, so "Asia" has to come from the country name.
    const GeoFocus japan = focus(R"(,"country":"Japan","city":"Tokyo")");
    EXPECT_EQ(japan.continent, "Asia");
    EXPECT_EQ(japan.label, "Tokyo");
}

// A photo with an empty day passes "stay" but fails "month", "year" and "10y". An empty or
// impossible focus day lets the photo through. In the leap-day rows, 25 February to 1 March 2024
// is five days and fails; a 28-day February would make it four and pass.
TEST_F(GeoFootprint, HorizonsCompareDaysAroundTheFocus) {
    struct Case {
        std::string horizon, focus, photo;
        bool passes;
    };
    // "stay" admits four days on either side, ends included: from 12 May, 8 and 16 May pass while
    // 7 and 17 May fail. "month" and "year" compare the calendar, so May 2023 fails for May 2024.
    // "10y" stops at the focus day but lets even 1900 pass, and the unknown "decade" behaves like
    // "all".
    for (const auto& c : std::vector<Case>{
             {"stay", "2024-05-12", "2024-05-08", true},
             {"stay", "2024-05-12", "2024-05-07", false},
             {"stay", "2024-05-12", "2024-05-16", true},
             {"stay", "2024-05-12", "2024-05-17", false},
             {"stay", "2024-03-01", "2024-02-27", true},  // across a leap day
             {"stay", "2024-03-01", "2024-02-25", false},
             {"stay", "2025-01-02", "2024-12-30", true},
             {"stay", "2024-05-12", "", true},
             {"stay", "2024-05-12", "2024-13-01", true},
             {"stay", "2024-02-30", "1999-01-01", true},
             {"walk", "2024-05-12", " 2024-05-12 ", true},
             {"walk", "2024-05-12", "2024-05-13", false},
             {"walk", "2024-05-12", "spring", true},
             {"month", "2024-05-12", "2024-05-31", true},
             {"month", "2024-05-12", "2023-05-12", false},
             {"month", "2024-05-12", "", false},
             {"year", "2024-05-12", "2024-12-31", true},
             {"year", "2024-05-12", "2025-01-01", false},
             {"year", "2024-05-12", "", false},
             {"10y", "2024-05-12", "2014-05-12", true},
             {"10y", "2024-05-12", "1900-05-12", true},
             {"10y", "2024-05-12", "2024-05-13", false},
             {"10y", "2024-05-12", "", false},
             {"all", "2024-05-12", "", true},
             {"decade", "2024-05-12", "1900-01-01", true},
             {"month", "", "", true},
             {"10y", "", "2020-01-01", true},
         }) {
        SCOPED_TRACE(c.horizon + " " + c.focus + " " + c.photo);
        EXPECT_EQ(ostrivel_studios::geo_horizon_passes(c.horizon, c.focus, c.photo), c.passes);
    }
}

TEST_F(GeoFootprint, ScopesSelectByCountryCityContinentAndDistance) {
    // A degree of latitude is about 111 km, so 35.725 lies 5 km from the focus at 35.68. At this
    // latitude a degree of longitude is about 90 km, which puts 157.76 roughly 1,600 km from
    // 139.76.
    photos({geo_photo("japan-far", 10.0, 139.76, R"(,"country":"Japan")"),
            geo_photo("korea-near", 35.70, 139.79, R"(,"country":"South Korea")"),
            geo_photo("nameless-1600km", 35.68, 157.76),
            geo_photo("nameless-1900km", 35.68, 160.76), geo_photo("no-city-40km", 36.04, 139.76),
            geo_photo("yokohama-20km", 35.50, 139.76, R"(,"city":"Yokohama")"),
            geo_photo("tokyo-50km", 35.23, 139.76, R"(,"city":"Tokyo")"),
            geo_photo("tokyo-5km", 35.725, 139.76, R"(,"city":"Tokyo","country":"France")"),
            R"({"fileName":"no-position","country":"Japan"})"});
    const GeoFocus f = focus(R"(,"lat":"35.68","lng":"139.76","country":"Japan","city":"Tokyo")");
    using Names = std::vector<std::string>;
    // A named country outweighs distance: Japan stays in at about 2,850 km and France drops out at
    // 5 km. Photos without a country go by distance, which keeps 1,600 km and drops 1,900 km.
    EXPECT_EQ(selected(f, "country"), (Names{"japan-far", "nameless-1600km", "no-city-40km",
                                             "yokohama-20km", "tokyo-50km"}));
    // Another city's name excludes a photo at 20 km, while one with no city is kept at 40 km. The
    // matching name does not save a photo at 50 km.
    EXPECT_EQ(selected(f, "city"), (Names{"korea-near", "no-city-40km", "tokyo-5km"}));
    EXPECT_EQ(selected(f, "venue"), (Names{"korea-near", "tokyo-5km"}));
    // The photo 5 km away is missing because its country, France, lies on another continent.
    EXPECT_EQ(selected(f, "continent"),
              (Names{"japan-far", "korea-near", "nameless-1600km", "nameless-1900km",
                     "no-city-40km", "yokohama-20km", "tokyo-50km"}));
    // Eight of the nine photos: the one without a position is left out even by the widest scope
    // and by an unknown one.
    for (std::string_view all : {"all", "region"}) EXPECT_EQ(selected(f, all).size(), 8u) << all;
    // Without a focus country, "country" is a plain 1,800 km radius.
    const GeoFocus no_country = focus(R"(,"lat":"35.68","lng":"139.76")");
    // Only japan-far and nameless-1900km fall outside the radius; the photos naming South Korea
    // and France now count.
    EXPECT_EQ(selected(no_country, "country").size(), 6u);
}

TEST_F(GeoFootprint, TheRouteFollowsCaptureTimesAndReadsInMetresOrKilometres) {
    photos({geo_photo("a", 0, 1, R"(,"capturedAt":"2024-01-03T08:00:00")"), geo_photo("b", 0, 2),
            geo_photo("c", 0, 4, R"(,"capturedAt":"2024-01-02T08:00:00")")});
    const GeoFocus f = focus("");
    const auto corpus = ostrivel_studios::load_photo_corpus(*w.store);
    const auto sel = ostrivel_studios::select_geo_photos(corpus, f, "all", "walk");
    // The photo without a capture time sorts first, then 2 January, then 3 January. The focus has
    // no day, so "walk" drops none of them. The route runs along the equator from 2° to 4° and
    // back to 1°, five degrees of about 111.2 km each.
    EXPECT_EQ(selected(f, "all", "walk"), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(ostrivel_studios::geo_route_text(sel.route_metres), "556.0 km");  // 2° + 3°

    struct Case {
        double metres;
        std::string text;
    };
    // The unit is chosen before rounding, so 999.6 prints as "1000 m" and not "1.0 km". A half
    // rounds up: 0.5 gives "1 m".
    for (const auto& c : std::vector<Case>{{0, "0 m"},
                                           {0.5, "1 m"},
                                           {999.4, "999 m"},
                                           {999.6, "1000 m"},
                                           {1000, "1.0 km"},
                                           {1049.9, "1.0 km"},
                                           {12'345, "12.3 km"}})
        EXPECT_EQ(ostrivel_studios::geo_route_text(c.metres), c.text) << c.metres;
}

// No photos are loaded, so the focus itself stands in as the single point. The lone group has just
// its heading, hence one child and no row of name and count.
TEST_F(GeoFootprint, AnEmptySelectionStillShowsOnePointAndOneGroup) {
    lay(*studio(geo(R"(,"lat":"48.85","lng":"2.35","venue":"Louvre")")));
    EXPECT_EQ(strip_text(), "Venue z=15 · Louvre|1 pts · 0 m");
    EXPECT_EQ(groups_text(), "Louvre · 1× · 1 photos");
    EXPECT_EQ(surface->root().children[0].children[3].children.size(), 1u);
}

TEST_F(GeoFootprint, TheStripOpensWithTheSmallGlobeOfTheRoute) {
    photos({geo_photo("a.jpg", 48.85, 2.35), geo_photo("b.jpg", 48.86, 2.36)});
    lay(*studio(geo(R"(,"lat":"48.85","lng":"2.35","city":"Paris")")));
    const auto& strip = surface->root().children[0].children[1].children[1];
    const ui::Element* first = &strip.children[0];
    while (!first->image().image && !first->children.empty()) first = &first->children[0];
    ASSERT_TRUE(first->image().image);
    EXPECT_EQ(first->layout.bounds.width, 44);
    EXPECT_EQ(first->layout.bounds.height, 44);
}

TEST_F(GeoFootprint, GroupsListTheFourLargestInNameOrder) {
    std::vector<std::string> list;
    // The counts add up to 10 photos in six cities. Delhi, Evora and Fes tie at one photo for the
    // fourth place, and the name decides for Delhi. Photos of one city share a file name here and
    // still count separately.
    for (const auto& [city, n] : std::vector<std::pair<std::string, int>>{
             {"Fes", 1}, {"Cairo", 2}, {"Ankara", 3}, {"Delhi", 1}, {"Baku", 2}, {"Evora", 1}})
        for (int i = 0; i < n; ++i)
            list.push_back(geo_photo(city, 10, 10, R"(,"city":")" + city + "\""));
    photos(list);
    override_prop("g", "__geo_scope", R"("all")");
    lay(*studio(geo(R"(,"lat":"10","lng":"10")")));
    EXPECT_EQ(groups_text(), "World · 6× · 10 photos|Ankara|3|Baku|2|Cairo|2|Delhi|1");
    EXPECT_EQ(strip_text(), "World · Location|10 pts · 0 m");
}

TEST_F(GeoFootprint, BreadcrumbsAndHorizonChipsShowTheStateAndWriteIt) {
    // With no country or city those two crumbs are left out, and "Europe" has to come from the
    // coordinates. No override is set yet, so the active crumb and chip show the defaults, "venue"
    // and "walk".
    const VopJsonNode& bare = geo(R"(,"lat":"48.85","lng":"2.35","venue":"Louvre")");
    lay(*studio(bare));
    const auto& crumbs = surface->root().children[0].children[0];
    EXPECT_EQ(all_text(crumbs), "All|▸|Europe|▸|Louvre");
    EXPECT_EQ(all_ids(crumbs), (std::vector<std::string>{"geo-crumb-g-all", "geo-crumb-g-continent",
                                                         "geo-crumb-g-venue"}));
    EXPECT_EQ(ui::find(surface->root(), "geo-crumb-g-venue")->style->background, rgb(theme.accent));
    EXPECT_EQ(ui::find(surface->root(), "geo-crumb-g-all")->style->background,
              rgb(theme.surface_muted));
    const auto walk = ui::find(surface->root(), "geo-hor-g-walk");
    EXPECT_EQ(walk->style->background, rgb(theme.text));
    EXPECT_EQ(walk->style->text.color, rgb(theme.bg));
    EXPECT_FLOAT_EQ(walk->bounds.width, ui::find(surface->root(), "geo-hor-g-10y")->bounds.width);

    ASSERT_TRUE(click("geo-crumb-g-continent"));
    ASSERT_TRUE(click("geo-hor-g-10y"));
    EXPECT_EQ(w.host->calls,
              (std::vector<Call>{{"vop_set_node_prop", {"g", "__geo_scope", "\"continent\""}},
                                 {"vop_set_node_prop", {"g", "__geo_horizon", "\"10y\""}}}));

    const VopJsonNode& full = geo(R"(,"lat":"35.68","lng":"139.76","country":"Japan",)"
                                  R"("city":"Tokyo","place":"Shibuya")");
    override_prop("g", "__geo_scope", R"("city")");
    override_prop("g", "__geo_horizon", R"("year")");
    lay(*studio(full));
    EXPECT_EQ(all_text(surface->root().children[0].children[0]),
              "All|▸|Asia|▸|Japan|▸|Tokyo|▸|Shibuya");
    EXPECT_EQ(ui::find(surface->root(), "geo-crumb-g-city")->style->background, rgb(theme.accent));
    EXPECT_EQ(ui::find(surface->root(), "geo-hor-g-year")->style->background, rgb(theme.text));
    EXPECT_EQ(strip_text(), "City z=11 · Tokyo|1 pts · 0 m");

    // A scope outside the table is the world, with no crumb active; a number is no scope.
    override_prop("g", "__geo_scope", R"("region")");
    lay(*studio(full));
    EXPECT_EQ(strip_text(), "World · Shibuya|1 pts · 0 m");
    for (const auto& id : all_ids(surface->root().children[0].children[0]))
        EXPECT_EQ(ui::find(surface->root(), id)->style->background, rgb(theme.surface_muted)) << id;
    // The numeric scope falls back to the default "venue", whereas the unknown text above became
    // the world.
    override_prop("g", "__geo_scope", "5");
    lay(*studio(full));
    EXPECT_EQ(strip_text(), "Venue z=15 · Shibuya|1 pts · 0 m");
}

TEST_F(GeoFootprint, TheCopyTakesTheScopesZoomAndASatelliteDefault) {
    struct Case {
        std::string props;
        std::optional<std::string> scope;
        std::string want;
    };
    // The scope's zoom replaces the node's own value, so 7 becomes 11.0 for a city, and an
    // existing key keeps its place. The satellite style is added only when the key is missing: a
    // null tileStyle stays null. New keys are appended, zoom first.
    for (const auto& c : std::vector<Case>{
             {R"({"variant":"geo-footprint"})",
              {},
              R"({"variant":"geo-footprint","zoom":15.0,"tileStyle":"satellite"})"},
             {R"({"zoom":7,"tileStyle":"street"})", R"("city")",
              R"({"zoom":11.0,"tileStyle":"street"})"},
             {R"({"tileStyle":null,"zoom":"x"})", R"("country")",
              R"({"tileStyle":null,"zoom":5.0})"},
             {"{}", R"("continent")", R"({"zoom":3.0,"tileStyle":"satellite"})"},
             {"{}", R"("all")", R"({"zoom":2.0,"tileStyle":"satellite"})"},
             {"{}", R"("region")", R"({"zoom":2.0,"tileStyle":"satellite"})"},
             {"{}", "5", R"({"zoom":15.0,"tileStyle":"satellite"})"},
         }) {
        SCOPED_TRACE(c.props);
        store_tests::forget_every_prop_override(*w.store);
        if (c.scope) override_prop("g", "__geo_scope", *c.scope);
        const VopJsonNode& n = keep(R"({"id":"g","type":"map","props":)" + c.props + "}");
        const VopJsonNode copy = ostrivel_studios::enrich_geo_footprint_node(n, *w.store);
        EXPECT_EQ(core::JsonValue(*copy.props).to_string(), c.want);
        // The source node must keep its props, since the zoom belongs to the copy alone. Both
        // sides go through the same JSON printer, so formatting cannot cause a difference.
        EXPECT_EQ(core::JsonValue(*n.props).to_string(), json(c.props).to_string());
    }
    store_tests::forget_every_prop_override(*w.store);
    const VopJsonNode copy =
        ostrivel_studios::enrich_geo_footprint_node(keep(R"({"id":"g","type":"map"})"), *w.store);
    EXPECT_EQ(core::JsonValue(*copy.props).to_string(), R"({"zoom":15.0,"tileStyle":"satellite"})");

    // The web map island of the studio shows the copy.
    const VopJsonNode& n = geo("");
    // The node has no zoom of its own, so the 5.000 found in the island's text can only come from
    // this scope.
    override_prop("g", "__geo_scope", R"("country")");
    const auto island = spatial_astral::slippy_map_island(*w.store, n, {}, {}, theme);
    ASSERT_TRUE(island);
    EXPECT_EQ(island->first, 210);
    EXPECT_NE(island->second.find("let zoom = 5.000;"), std::string::npos);
}

}  // namespace
}  // namespace studio_tests

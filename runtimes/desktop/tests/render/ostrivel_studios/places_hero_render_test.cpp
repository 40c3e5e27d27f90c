// The places hero: its tally and ranking, the enriched copy the views and the web map island
// draw, the panel, the mode bar and the clicks.

#include <gtest/gtest.h>

#include "map_studio_fixture.hpp"
#include "render/ostrivel_studios/places_hero.hpp"
#include "render/spatial_astral/map_island.hpp"

namespace studio_tests {
namespace {

// Builds one geotagged photo as JSON text. The strings are pasted in unescaped, so a city or
// country must not hold a quote or backslash. std::to_string writes six decimals, so 48.85 goes in
// as 48.850000 and is parsed back to the same double.
std::string at(std::string city, std::string country, double lat, double lng) {
    return R"({"city":")" + city + R"(","country":")" + country + R"(","gpsLat":)" +
           std::to_string(lat) + R"(,"gpsLng":)" + std::to_string(lng) + "}";
}

class PlacesHero : public MapStudio {
protected:
    // The extra props are pasted right after the variant, so a non-empty argument has to start
    // with a comma, as in ,"height":400. The fixed id "h" is what appears in the element ids the
    // tests look up, such as places-ctry-h-0.
    const VopJsonNode& hero(std::string_view extra_props = "") {
        return keep(R"({"id":"h","type":"map","props":{"variant":"places-hero")" +
                    std::string(extra_props) + "}}");
    }
    // Reloads the corpus from the store on each call, so it reflects the latest photos(...) call.
    ostrivel_studios::PlacesTally tally() {
        return ostrivel_studios::tally_places(ostrivel_studios::load_photo_corpus(*w.store));
    }
    // Joins the marker labels with commas in their drawn order. A node without a markers prop
    // gives "none", which keeps it apart from an empty marker list, which gives an empty string.
    std::string marker_labels(const VopJsonNode& enriched) {
        std::string out;
        const auto* markers = enriched.props->find("markers");
        if (!markers) return "none";
        for (const auto& m : markers->as_array())
            out += (out.empty() ? "" : ",") + m.find("label")->as_string();
        return out;
    }
};

// Nine photos go in and eight count, because Lyon has no coordinates. The photo with coordinates
// but no names falls under "Location" and "Unknown". Country names are matched by exact bytes, so
// "japan" and "Japan" stay two entries.
TEST_F(PlacesHero, TheTallyCountsGeotaggedPhotosByBestLabelAndCountry) {
    photos({at("Paris", "France", 48.85, 2.35), at("Paris", "United States", 33.66, -95.55),
            R"({"gpsLat":10,"gpsLng":10})", R"({"city":"Lyon","country":"France"})",
            at("Kobe", "japan", 34.69, 135.19), at("Osaka", "Japan", 34.69, 135.5),
            at("berlin", "Germany", 52.5, 13.4), at("Athens", "Greece", 37.9, 23.7),
            at("Zurich", "Switzerland", 47.37, 8.54)});
    const auto t = tally();
    EXPECT_EQ(t.geotagged, 8u);
    std::vector<std::string> places;
    for (const auto& p : t.places)
        places.push_back(p.label + "/" + p.country + "/" + std::to_string(p.count));
    // Paris keeps the first photo's country; ties rank in byte order (capitals first).
    EXPECT_EQ(places, (std::vector<std::string>{"Paris/France/2", "Athens/Greece/1", "Kobe/japan/1",
                                                "Location/Unknown/1", "Osaka/Japan/1",
                                                "Zurich/Switzerland/1", "berlin/Germany/1"}));
    // The position is that of the first Paris photo, not an average: the mean latitude of the two
    // would be 41.255.
    EXPECT_DOUBLE_EQ(t.places[0].lat, 48.85);
    EXPECT_DOUBLE_EQ(t.places[0].lng, 2.35);
    std::vector<std::string> countries;
    for (const auto& c : t.countries)
        countries.push_back(c.country + "/" + std::to_string(c.count));
    // Countries are counted per photo and not per place: the second Paris photo adds one to United
    // States although its place is listed under France. All counts are 1, so byte order decides,
    // which puts "United States" before "Unknown" and lower-case "japan" last.
    EXPECT_EQ(countries, (std::vector<std::string>{"France/1", "Germany/1", "Greece/1", "Japan/1",
                                                   "Switzerland/1", "United States/1", "Unknown/1",
                                                   "japan/1"}));
}

// Latitude 0 counts as north and longitude 0 as east, so Quito alone is north and Accra alone is
// east, each 1 of 3 or 33%. With equal counts the rows sort by name: Accra, Lima, Quito, which
// makes Lima place row 1, while Ecuador is country row 0.
TEST_F(PlacesHero, ThePanelShowsHemisphereSharesCountryBarsAndPlaces) {
    // One photo on the equator (north) and one on the meridian (east) of three.
    photos({at("Quito", "Ecuador", 0, -78.5), at("Accra", "Ghana", -10, 0),
            at("Lima", "Peru", -12, -77)});
    auto& root = lay(*studio(hero()));
    EXPECT_EQ(root.children[1].style.width, ui::Length::px(330));
    const auto panel = root.children[1].children[0];
    EXPECT_EQ(panel.children[0].children[1].text(), "3 GPS · 33% N · 33% E");
    EXPECT_EQ(all_text(*ui::find(surface->root(), "places-ctry-h-0")->element), "Ecuador|1 (33%)");
    EXPECT_TRUE(ui::find(surface->root(), "places-ctry-h-2"));
    EXPECT_FALSE(ui::find(surface->root(), "places-ctry-h-3"));
    EXPECT_EQ(all_text(*ui::find(surface->root(), "places-hot-h-1")->element),
              "Lima · 1|Explore →");

    // With an empty corpus the shares must still come out as numbers although there is no total to
    // divide by: the text reads 100% north and 0% east, and no country row is drawn. The child
    // path below is the same one as above, starting from the surface root.
    photos({});
    lay(*studio(hero()));
    EXPECT_EQ(surface->root().children[0].children[1].children[0].children[0].children[1].text(),
              "0 GPS · 100% N · 0% E");
    EXPECT_FALSE(ui::find(surface->root(), "places-ctry-h-0"));
}

// Italy has 100 photos and France 1. France's bar would be 1% of the track when scaled to Italy,
// so the floor lifts it to 5%. The printed percentage is a share of all 101 photos instead, 0.99%,
// and shows as 0%, so it is cut off and not rounded.
TEST_F(PlacesHero, BarsScaleToTheTopCountryWithAFivePercentFloor) {
    std::vector<std::string> list(100, at("Rome", "Italy", 41.9, 12.5));
    list.push_back(at("Nice", "France", 43.7, 7.26));
    photos(list);
    lay(*studio(hero()));
    // Returns the widths of the track and of the fill inside it. The track is the row's second
    // child and the fill is the track's first child, so a change to the row's layout has to be
    // followed here. The widths are the laid-out ones, which exist only after lay().
    const auto track = [&](std::string_view id) {
        const ui::Element& bar = ui::find(surface->root(), id)->element->children[1];
        return std::pair{bar.layout.size.width, bar.children[0].layout.size.width};
    };
    const auto [top_track, top_fill] = track("places-ctry-h-0");
    EXPECT_FLOAT_EQ(top_fill, top_track);
    const auto [track_width, fill] = track("places-ctry-h-1");
    EXPECT_NEAR(fill, track_width * 0.05f, 0.01f);
    EXPECT_EQ(all_text(*ui::find(surface->root(), "places-ctry-h-1")->element), "France|1 (0%)");
}

TEST_F(PlacesHero, ThirtyPlacesGiveEighteenMarkersFivePlaceRowsAndFourCountries) {
    std::vector<std::string> list;
    // The numbers run from 100 to 129 so that all names have three digits and byte order equals
    // numeric order. The thirty towns are spread over six countries, more than the panel lists.
    for (int i = 0; i < 30; ++i)
        list.push_back(at("Town " + std::to_string(100 + i), "Land " + std::to_string(i % 6),
                          -40 + i, -100 + 5 * i));
    // The second photo lies at 1,1 to show that a repeat raises the count without moving the
    // place: the marker stays at -11,45, the position given by i = 29.
    list.push_back(at("Town 129", "Land 5", 1, 1));  // the top place, counted twice
    photos(list);
    const VopJsonNode& n = hero();
    const VopJsonNode enriched = ostrivel_studios::enrich_places_hero_node(n, *w.store);
    const auto& markers = enriched.props->find("markers")->as_array();
    ASSERT_EQ(markers.size(), 18u);
    EXPECT_EQ(
        markers[0].to_string(),
        R"j({"lat":-11.0,"lng":45.0,"label":"Town 129 (2)","popup":"Land 5","color":"#38bdf8"})j");
    // Town 129 leads with two photos and the rest tie at one, so markers 1 to 17 are Town 100 to
    // Town 116.
    EXPECT_EQ(markers[17].find("label")->as_string(), "Town 116 (1)");
    // The default centre is the top place; the page tree is untouched.
    EXPECT_EQ(enriched.props->find("lat")->to_string(), "-11.0");
    EXPECT_EQ(enriched.props->find("lng")->to_string(), "45.0");
    EXPECT_FALSE(n.props->contains("markers"));

    lay(*studio(n));
    EXPECT_TRUE(ui::find(surface->root(), "places-hot-h-4"));
    EXPECT_FALSE(ui::find(surface->root(), "places-hot-h-5"));
    EXPECT_TRUE(ui::find(surface->root(), "places-ctry-h-3"));
    EXPECT_FALSE(ui::find(surface->root(), "places-ctry-h-4"));
}

// Each of markers, lat and lng is filled in only when the page has not set it, whatever the type
// of the page's value. Given props keep their place and the missing ones are appended in the order
// markers, lat, lng.
TEST_F(PlacesHero, TheCopyKeepsPropsThePageGave) {
    photos({at("Paris", "France", 48.85, 2.35), at("Paris", "United States", 33.66, -95.55)});
    // Here lat and lng hold JSON text, so a string value keeps its quotes. An empty markers field
    // means the page's own value, "mine", must survive.
    struct Case {
        std::string node;
        std::string keys;
        std::string markers;
        std::string lat, lng;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"id":"h","type":"map"})", "markers,lat,lng", "Paris (2)", "48.85", "2.35"},
             {R"({"id":"h","type":"map","props":{"markers":"mine","lat":1}})", "markers,lat,lng",
              "", "1", "2.35"},
             {R"({"id":"h","type":"map","props":{"lng":"7","variant":"places-hero"}})",
              "lng,variant,markers,lat", "Paris (2)", "48.85", "\"7\""},
         }) {
        SCOPED_TRACE(c.node);
        const VopJsonNode& n = keep(c.node);
        const VopJsonNode copy = ostrivel_studios::enrich_places_hero_node(n, *w.store);
        std::string keys;
        for (const auto& [k, v] : *copy.props) keys += (keys.empty() ? "" : ",") + k;
        EXPECT_EQ(keys, c.keys);
        if (c.markers.empty())
            EXPECT_EQ(copy.props->find("markers")->to_string(), "\"mine\"");
        else
            EXPECT_EQ(marker_labels(copy), c.markers);
        EXPECT_EQ(copy.props->find("lat")->to_string(), c.lat);
        EXPECT_EQ(copy.props->find("lng")->to_string(), c.lng);
    }
    // Nothing cached: no markers and no centre, but props all the same.
    photos({});
    const VopJsonNode copy =
        ostrivel_studios::enrich_places_hero_node(keep(R"({"id":"h","type":"map"})"), *w.store);
    ASSERT_TRUE(copy.props);
    EXPECT_TRUE(copy.props->empty());
}

// No mode is set at first, and that draws the globe. The globe viewport is 284 high although the
// node asks for 400, and the globe's title stays away even with hideHeader false on the node, so
// these props are not simply passed on to the globe.
TEST_F(PlacesHero, TheGlobeModeDrawsAHeaderlessGlobeAndMapModesTheIslandOfTheTreeNode) {
    photos({at("Paris", "France", 48.85, 2.35)});
    const VopJsonNode& n = hero(R"(,"height":400,"hideHeader":false)");
    lay(*studio(n));
    const auto vp = ui::find(surface->root(), "globe-vp-h");
    ASSERT_TRUE(vp);
    EXPECT_EQ(vp->bounds.height, 284);
    EXPECT_FALSE(render_tests::find_text(surface->root(), "3D Globe"));
    EXPECT_EQ(ui::find(surface->root(), "places-mode-h-globe")->style->background, rgb(0x2563eb));
    EXPECT_EQ(ui::find(surface->root(), "places-mode-h-street")->style->background, ui::Color{});

    // The map modes draw the island prepared under the tree node's key, render after render.
    const std::string key =
        runtime::node_webview_island_key(w.store->page_session().current_page(), n);
    w.store->gesture_views().show_webview_island(key, nullptr);
    for (std::string mode : {"satellite", "street"}) {
        // The override is JSON text, hence the inner quotes. Without them the value would not be a
        // string, as the bare 2 near the end of this test shows.
        override_prop("h", "__places_mode", "\"" + mode + "\"");
        for (int render = 0; render < 2; ++render) {
            lay(*studio(n));
            const auto frame = ui::find(surface->root(), "map-h");
            ASSERT_TRUE(frame) << mode;
            ASSERT_TRUE(frame->element->children.at(0).native());
            EXPECT_EQ(frame->element->children[0].native()->key, key);
            EXPECT_EQ(frame->bounds.height, 400);  // the node's own height reaches the map
        }
        EXPECT_EQ(ui::find(surface->root(), "places-mode-h-" + mode)->style->background,
                  rgb(0x2563eb));
    }
    // Another text draws the map with no active button; a number counts as no mode.
    override_prop("h", "__places_mode", R"("terrain")");
    lay(*studio(n));
    EXPECT_TRUE(ui::find(surface->root(), "map-h"));
    for (std::string mode : {"globe", "satellite", "street"})
        EXPECT_EQ(ui::find(surface->root(), "places-mode-h-" + mode)->style->background,
                  ui::Color{});
    override_prop("h", "__places_mode", "2");
    lay(*studio(n));
    EXPECT_TRUE(ui::find(surface->root(), "globe-vp-h"));
}

// A mode button writes tileStyle before __places_mode. Street and globe both set the tile style to
// "default", so a satellite choice does not linger. A place row writes lat and then lng, while the
// Explore button and a country row write no props and only dispatch.
TEST_F(PlacesHero, ClicksWriteModeAndCentreInOrderAndExploreOnlyDrills) {
    photos({at("Paris", "France", 48.85, 2.35), at("Paris", "United States", 33.66, -95.55)});
    const VopJsonNode& n = hero();
    struct Case {
        std::string id;
        std::vector<Call> calls;
    };
    for (const auto& c : std::vector<Case>{
             {"places-mode-h-satellite",
              {{"vop_set_node_prop", {"h", "tileStyle", "\"satellite\""}},
               {"vop_set_node_prop", {"h", "__places_mode", "\"satellite\""}}}},
             {"places-mode-h-street",
              {{"vop_set_node_prop", {"h", "tileStyle", "\"default\""}},
               {"vop_set_node_prop", {"h", "__places_mode", "\"street\""}}}},
             {"places-mode-h-globe",
              {{"vop_set_node_prop", {"h", "tileStyle", "\"default\""}},
               {"vop_set_node_prop", {"h", "__places_mode", "\"globe\""}}}},
             {"places-hot-h-0",
              {{"vop_set_node_prop", {"h", "lat", "48.85"}},
               {"vop_set_node_prop", {"h", "lng", "2.35"}}}},
             {"places-exp-h-0", {{"vop_dispatch_events", {"h", "1", "{}"}}}},
             {"places-ctry-h-1", {{"vop_dispatch_events", {"h", "1", "{}"}}}},
         }) {
        SCOPED_TRACE(c.id);
        lay(*studio(n));
        ASSERT_TRUE(click(c.id));
        // The whole call list is compared, so an extra write or a swapped order fails as well.
        EXPECT_EQ(w.host->calls, c.calls);
    }
    // Both clicks follow a single lay(), and both step lists are expected in click order. The
    // place drill carries its position with five decimals, while the country drill leaves it
    // empty. The place counts 2 photos under France, yet the United States row counts 1, since
    // places merge by label and countries do not.
    lay(*studio(n));
    click("places-exp-h-0");
    click("places-ctry-h-1");
    EXPECT_EQ(
        w.host->dispatched_steps,
        (std::vector<std::string>{
            R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
            R"("drillOrigin":"places","drillLabel":"Map & Places","drillTitle":"Paris",)"
            R"("drillSubtitle":"France · 2 photos","drillKind":"place","drillValue":"Paris",)"
            R"("drillLat":"48.85000","drillLng":"2.35000"}}}])",
            R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
            R"("drillOrigin":"places","drillLabel":"Map & Places","drillTitle":"United States",)"
            R"("drillSubtitle":"1 geotagged photos","drillKind":"country",)"
            R"("drillValue":"United States","drillLat":"","drillLng":""}}}])"}));
}

TEST_F(PlacesHero, TheWebMapIslandCarriesTheMarkersOnlyInTheMapModes) {
    photos({at("Paris", "France", 48.85, 2.35), at("Paris", "United States", 33.66, -95.55)});
    const VopJsonNode& n = hero();
    // No mode is set yet, so the hero is in globe mode and has no web island.
    EXPECT_FALSE(spatial_astral::slippy_map_island(*w.store, n, {}, {}, theme));
    override_prop("h", "__places_mode", R"("satellite")");
    const auto island = spatial_astral::slippy_map_island(*w.store, n, {}, {}, theme);
    ASSERT_TRUE(island);
    EXPECT_EQ(island->first, 310);
    EXPECT_NE(island->second.find(R"j("label":"Paris (2)")j"), std::string::npos);
    // The node has no centre of its own, so these numbers, printed with six decimals, can only
    // come from the enriched copy, whose centre is the top place.
    EXPECT_NE(island->second.find("let centerLat = 48.850000;\nlet centerLng = 2.350000;"),
              std::string::npos);
    override_prop("h", "__places_mode", R"("globe")");
    EXPECT_FALSE(spatial_astral::slippy_map_island(*w.store, n, {}, {}, theme));

    // A plain map's island is built from the node itself.
    const VopJsonNode& plain = keep(R"({"id":"p","type":"map","props":{"zoom":6}})");
    // Photos are still cached here, so a plain map picking up Paris would mean that enrichment had
    // leaked beyond the hero variant.
    const auto own = spatial_astral::slippy_map_island(*w.store, plain, {}, {}, theme);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->second.find("Paris"), std::string::npos);
    EXPECT_EQ(own->second,
              spatial_astral::build_slippy_map_island_document(plain, *w.store, {}, {}, theme));
}

}  // namespace
}  // namespace studio_tests

// The passport page over the fixture space and over an empty library: card texts, tiles and
// their drills, extremes, airport chips, the zone, the chart panels and the gear list.

#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "studio_fixture.hpp"
#include "ui/surface/testing.hpp"
#include "render/ostrivel_studios/passport.hpp"
#include "render/ostrivel_studios/passport_card.hpp"
#include "render/ostrivel_studios/passport_charts.hpp"
#include "render/renderer/node_dispatch.hpp"

namespace studio_tests {
namespace {

using render_tests::find_element;
using render_tests::find_text;

// Walks depth first: an element's own text comes before its children's and is closed by "|", and
// an element without text adds nothing. One comparison therefore pins both the wording and the
// order of a whole card.
std::string texts(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() + "|" : std::string();
    for (const auto& c : e.children) out += texts(c);
    return out;
}

// Gives null when no element carries the id, which the tests use to prove absence. A hit points
// into the drawn tree, so it lasts no longer than the surface that holds it.
const ui::Element* by_id(const ui::Element& root, std::string_view id) {
    return find_element(root, [&](const ui::Element& e) { return e.id == id; });
}

// The order in a test is cache the data, draw, then click. The clicks go to the surface of the
// latest draw, and the host's record of dispatched steps is what they are judged by.
class Passport : public Studio {
protected:
    VopTheme theme = renderer::page_theme(*w.store);
    // A list leaves earlier nodes at their address when a second draw adds one. A vector could
    // move them while something drawn still refers to them.
    std::list<VopJsonNode> nodes;
    // Owns the laid-out tree. The reference from draw() and the pointers from by_id() depend on
    // it, and the next draw replaces it.
    std::unique_ptr<ui::Surface> surface;

    // Lays the passport out in a 1200 px column and returns the column's first child, the passport
    // itself. The node's id becomes part of the element ids, so "pp" gives "fp-kpi-pp-0". The
    // returned reference is good until the next call.
    const ui::Element& draw(std::string_view id = "pp") {
        nodes.push_back(node(R"({"id":")" + std::string(id) +
                             R"(","type":"map","props":{"variant":"flighty-passport"}})"));
        surface = render_tests::lay_out(
            ui::div().flex_col().w(1200).child(ostrivel_studios::render_flighty_passport_studio(
                nodes.back(), *w.store, theme, w.cx())),
            {1200, 1400});
        // Drops whatever the host recorded while drawing, so the steps counted later come from
        // clicks.
        w.host->calls.clear();
        w.host->dispatched_steps.clear();
        return surface->root().children.front();
    }
    // Caches the fixture's overview entries for the trip space. Like trip(), it has to run before
    // draw() for the page to show its numbers.
    void overview() {
        std::vector<HoxEntry> entries;
        const auto doc = read_fixture("photo_space/views/trip/overview.json");
        // The lookup is dereferenced unchecked: the fixture must hold an "entries" list whose
        // items are objects.
        for (const auto& item : doc.find("entries")->as_array())
            entries.push_back({"overview", "/o", item.as_object(), std::nullopt});
        cache("/spaces/trip/views/overview", std::move(entries));
    }
    // The drill state of the one step a click dispatched.
    core::JsonObject clicked(std::string_view id) {
        // Without this, steps left by an earlier click would break the count of one below.
        w.host->dispatched_steps.clear();
        EXPECT_TRUE(ui::dispatch_click(*surface, id)) << id;
        if (w.host->dispatched_steps.size() != 1) return {};
        const auto steps = json(w.host->dispatched_steps[0]);
        return steps.as_array()[0].find("set")->find("state")->as_object();
    }
    std::string drill(std::string_view id, std::string_view key) {
        const auto state = clicked(id);
        const auto* v = state.find(key);
        return v && v->is_string() ? v->as_string() : "<none>";
    }
};

TEST_F(Passport, AnEmptyLibraryDrawsTheDefaultsAndOnlyTheCountriesTileDrills) {
    const ui::Element& page = draw();
    EXPECT_TRUE(find_text(page, "11,948 km Max Range · Sydney, Australia"));
    EXPECT_TRUE(find_text(page, "HOME BASE: San Francisco, CA (SFO) · 0 INDEXED FRAMES · ACTIVE"));
    std::string tiles;
    for (int i = 0; i < 6; ++i) {
        const auto* tile = by_id(page, "fp-kpi-pp-" + std::to_string(i));
        ASSERT_TRUE(tile) << i;
        tiles += texts(*tile);
    }
    // The hub tile reads 1 beside the placeholder codes although the statistics of an empty
    // library count 0 airports. The span reads 1 as well, since year_span is 1 when no year is
    // known.
    EXPECT_EQ(tiles,
              "COUNTRIES|0|Global|CITIES & PLACES|0|Visited Clusters|AIRPORT HUBS|1|SFO · LHR · "
              "NRT|GEO FOOTPRINTS|0|0% GPS Tagged|CAMERAS & UNITS|0|EXIF Bodies|CHRONICLE SPAN|1 "
              "Yrs|Timeline|");
    // With no photos the countries tile still has a target, because top_country falls back to this
    // name.
    EXPECT_EQ(drill("fp-kpi-pp-0", "drillValue"), "United States");
    EXPECT_EQ(drill("fp-kpi-pp-0", "drillOrigin"), "passport");
    // The other five tiles must still accept the click, as the assertion on dispatch_click shows,
    // but they dispatch no step.
    for (int i = 1; i < 6; ++i) {
        w.host->dispatched_steps.clear();
        ASSERT_TRUE(ui::dispatch_click(*surface, "fp-kpi-pp-" + std::to_string(i)));
        EXPECT_TRUE(w.host->dispatched_steps.empty()) << i;
    }
    EXPECT_EQ(render_tests::count_ids_with_prefix(page, "fp-ext-"), 0);
    EXPECT_EQ(render_tests::count_ids_with_prefix(page, "fp-iata-"), 0);
    EXPECT_EQ(render_tests::count_ids_with_prefix(page, "fp-cam-"), 0);
    // The second line holds 31 characters of data here and is filled with "<" to 44. With no years
    // in the library the year part is the single fallback year.
    EXPECT_TRUE(find_text(page,
                          "P<OSTRIVEL<<PHOTOGRAPHIC<LIFE<PASSPORT<<<<<<\n"
                          "VAULTRIN<0PH<0CTRY<11948KM<2026<<<<<<<<<<<<<"));
    // When all hours and months count zero the last of them wins the tie, hence 23:00 and Dec. The
    // weekend ratio falls back to 1.0 instead of dividing zero by zero.
    for (std::string_view line : {"Peak 23:00 · 0% Daylight", "Weekend 1.0× vs Weekday",
                                  "Peak Month: Dec (0)", "0 Bodies · 0 Countries"})
        EXPECT_TRUE(find_text(page, line)) << line;
}

TEST_F(Passport, TheFixtureSpaceFillsTheCardAndItsDrills) {
    trip();
    overview();
    const ui::Element& page = draw();
    // Sydney lies about 11,950 km from the home base, so 16,180 km is not its measured distance.
    // Distance and place are settled separately, and an overview's value wins for the part it
    // supplies.
    EXPECT_TRUE(find_text(page, "16,180 km Max Range · Sydney, Australia"));
    EXPECT_TRUE(
        find_text(page, "HOME BASE: San Francisco, CA (SFO) · 30 INDEXED FRAMES · 2018–2024"));
    // The tile counts 19 airports but names the first four of the ranking; its drill opens the
    // first, HND, with the latitude written to five decimals.
    EXPECT_EQ(texts(*by_id(page, "fp-kpi-pp-2")), "AIRPORT HUBS|19|HND · BER · CDG · JFK|");
    EXPECT_EQ(drill("fp-kpi-pp-2", "drillTitle"), "HND Hub");
    EXPECT_EQ(drill("fp-kpi-pp-2", "drillLat"), "35.65950");
    // The span tile drills into the last year of 2018–2024.
    EXPECT_EQ(drill("fp-kpi-pp-5", "drillValue"), "2024");

    // The extremes read with the hemisphere's letter, the drill keeps the signed position.
    std::string headings;
    // The rows come in the fixed order north, south, east, west, which the indexes in the clicks
    // below rely on.
    for (int i = 0; i < 4; ++i) headings += texts(*by_id(page, "fp-ext-pp-" + std::to_string(i)));
    EXPECT_EQ(headings,
              "Northernmost · 52.52°N|Berlin|Southernmost · 33.89°S|Sydney|Easternmost · "
              "151.28°E|Sydney|Westernmost · 123.14°W|Vancouver|");
    // The same latitude appears in two precisions: -33.8915 reads as 33.89°S in the subtitle and
    // stays -33.89150 in drillLat.
    const auto south = clicked("fp-ext-pp-1");
    EXPECT_EQ(south.find("drillTitle")->as_string(), "Southernmost · Sydney");
    EXPECT_EQ(south.find("drillSubtitle")->as_string(), "33.89°S · Australia");
    EXPECT_EQ(south.find("drillLat")->as_string(), "-33.89150");
    EXPECT_EQ(drill("fp-ext-pp-3", "drillSubtitle"), "123.14°W · Canada");

    // The corridor stops at six chips, although the hub tile counts 19 airports.
    EXPECT_EQ(render_tests::count_ids_with_prefix(page, "fp-iata-pp-"), 6);
    EXPECT_EQ(texts(*by_id(page, "fp-iata-pp-0")), "✈ HND|Tokyo · 4 shots · 8,272 km|");
    const auto hub = clicked("fp-iata-pp-0");
    EXPECT_EQ(hub.find("drillSubtitle")->as_string(), "4 airport corridor photos");
    EXPECT_EQ(hub.find("drillKind")->as_string(), "airport");

    // Here the data takes 38 characters, so six fillers bring the line to 44.
    EXPECT_TRUE(find_text(page,
                          "P<OSTRIVEL<<PHOTOGRAPHIC<LIFE<PASSPORT<<<<<<\n"
                          "VAULTRIN<30PH<15CTRY<16180KM<2018<2024<<<<<<"));
    // The globe beside the identity column, then the three charts at their full height, also
    // in the solar panel, which holds its chips below the chart.
    std::vector<float> picture_heights;
    // A std::function, because the lambda calls itself by name through the reference capture. It
    // visits parents before children, so the heights come in page order: the globe's 118, then 136
    // for the three charts.
    const std::function<void(const ui::Element&)> walk = [&](const ui::Element& e) {
        if (e.image().image) picture_heights.push_back(e.layout.bounds.height);
        for (const auto& c : e.children) walk(c);
    };
    walk(page);
    EXPECT_EQ(picture_heights, (std::vector<float>{118, 136, 136, 136}));
}

// The three photos have no country and no position. Two fall at 9 o'clock and one at 23, which
// gives the morning chip 2 and makes "iPhone" the leading camera with 2 against 1.
TEST_F(Passport, ChipsAndGearRowsDrillWithTheirOwnValues) {
    cache("/spaces/default/views/photos",
          {photo(R"({"cameraModel":"Apple Apple iPhone","capturedAt":"2024-01-01T09:00:00"})", "a"),
           photo(R"({"cameraModel":"Apple Apple iPhone","capturedAt":"2024-01-01T09:10:00"})", "b"),
           photo(R"({"cameraModel":"Zeiss","capturedAt":"2024-01-01T23:00:00"})", "c")});
    const ui::Element& page = draw("first");
    EXPECT_EQ(texts(*by_id(page, "fp-solar-first-0")), "Morning 06–11h|2|");
    const auto morning = clicked("fp-solar-first-0");
    EXPECT_EQ(morning.find("drillSubtitle")->as_string(), "2 photos in solar window");
    EXPECT_EQ(morning.find("drillKind")->as_string(), "circadian");
    EXPECT_EQ(morning.find("drillValue")->as_string(), "morning");
    EXPECT_EQ(drill("fp-solar-first-3", "drillTitle"), "Night 22–05h");

    // The row shows the model without its repeated "Apple " prefix, while the drill below keeps
    // the full model as the photos store it.
    EXPECT_EQ(texts(*by_id(page, "fp-cam-first-0")), "iPhone|2|");
    const auto gear = clicked("fp-cam-first-0");
    EXPECT_EQ(gear.find("drillTitle")->as_string(), "Apple Apple iPhone");
    EXPECT_EQ(gear.find("drillValue")->as_string(), "Apple Apple iPhone");
    EXPECT_EQ(gear.find("drillSubtitle")->as_string(), "2 photos");
    // Reaches the fill by position: the row's second child is the track and the track's first
    // child the fill. A change to the row's structure has to be followed here and in the test of
    // the floor below.
    const auto fill_width = [&](std::string_view row) {
        return by_id(page, row)->children[1].children[0].style.width;
    };
    // Widths are relative to the leading camera, not to the library: 2 of 2 gives 100 and 1 of 2
    // gives 50.
    EXPECT_EQ(fill_width("fp-cam-first-0"), ui::Length::pct(100));
    EXPECT_EQ(fill_width("fp-cam-first-1"), ui::Length::pct(50));
    EXPECT_TRUE(find_text(page, "2 Bodies · 0 Countries"));

    // A second passport on the page has ids of its own.
    const ui::Element& other = draw("second");
    // The second draw replaced the surface, so page from the first draw must not be read from here
    // on.
    EXPECT_TRUE(by_id(other, "fp-cam-second-0"));
    EXPECT_FALSE(by_id(other, "fp-cam-first-0"));
    // Four chips although the photos fill two day parts: a part without photos keeps its chip.
    EXPECT_EQ(render_tests::count_ids_with_prefix(other, "fp-solar-second-"), 4);
}

// One photo against the leader's hundred would be a bar of 1 percent; the floor lifts it to 4 so
// that it stays visible.
TEST_F(Passport, ABarOfOneAgainstAHundredKeepsItsFloor) {
    std::vector<HoxEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back(photo(R"({"cameraModel":"Leader"})", "l" + std::to_string(i)));
    entries.push_back(photo(R"({"cameraModel":"Rare"})", "r"));
    cache("/spaces/default/views/photos", std::move(entries));
    const ui::Element& page = draw();
    EXPECT_EQ(by_id(page, "fp-cam-pp-1")->children[1].children[0].style.width, ui::Length::pct(4));
}

TEST(PassportTexts, CoordinatesReadWithTheirHemisphere) {
    struct Case {
        double value;
        std::string lat, lng;
    };
    for (const auto& c : std::vector<Case>{{-33.8688, "33.87°S", "33.87°W"},
                                           {64.15, "64.15°N", "64.15°E"},
                                           {0, "0.00°N", "0.00°E"},
                                           {-0.0, "0.00°N", "0.00°E"},
                                           {2.35, "2.35°N", "2.35°E"},
                                           {-8.61, "8.61°S", "8.61°W"}}) {
        EXPECT_EQ(ostrivel_studios::latitude_text(c.value), c.lat) << c.value;
        EXPECT_EQ(ostrivel_studios::longitude_text(c.value), c.lng) << c.value;
    }
}

TEST(PassportTexts, TheZoneLineIsAlwaysFortyFourCharacters) {
    struct Case {
        std::uint64_t frames, countries, km;
        std::string years, line2;
    };
    // The first case fills the line exactly: 9 characters for the name, 10 for the frames, 8 for
    // the countries, 8 for the distance and 9 for the years make 44. One more digit in the frames
    // pushes the last digit of the year off the end. The third case has 40 characters and gets
    // four fillers.
    for (const auto& c : std::vector<Case>{
             {1234567, 195, 19999, "1990<2026", "VAULTRIN<1234567PH<195CTRY<19999KM<1990<2026"},
             {31234567, 195, 19999, "1990<2026", "VAULTRIN<31234567PH<195CTRY<19999KM<1990<202"},
             {12480, 41, 9350, "2014<2026", "VAULTRIN<12480PH<41CTRY<9350KM<2014<2026<<<<"}}) {
        ostrivel_studios::PassportStats s;
        s.total_photos = c.frames;
        s.country_count = c.countries;
        s.furthest_km = c.km;
        s.mrz_years = c.years;
        EXPECT_EQ(ostrivel_studios::machine_readable_zone(s),
                  "P<OSTRIVEL<<PHOTOGRAPHIC<LIFE<PASSPORT<<<<<<\n" + c.line2);
    }
}

TEST(PassportCharts, BarsFollowTheirHoursDaysAndMonths) {
    ostrivel_studios::PassportStats s;
    s.hour_counts[9] = 4;
    s.hour_counts[7] = 2;
    s.hour_counts[18] = 2;
    // Weekday 0 is Sunday in the counts, but the chart starts on Monday. Index 6 therefore lands
    // in bar 5, and index 0 in bar 6.
    s.weekday_counts[6] = 3;
    // Two months tie on purpose. The amber bar follows peak_month, so March stays plain despite
    // its equal count.
    s.month_counts[2] = s.month_counts[9] = 5;
    s.peak_month = 9;
    const auto solar = ostrivel_studios::solar_bars(s);
    ASSERT_EQ(solar.size(), 24u);
    std::string golden, labels;
    for (const auto& bar : solar) {
        if (bar.colour == "#d97706") golden += bar.label + " ";
        if (bar.show_label) labels += bar.label + " ";
    }
    // Gold belongs to fixed hours, not to busy ones: 06, 17 and 19 are gold with no photos, while
    // hour 9, the highest bar, is blue. Labels appear at every fourth hour.
    EXPECT_EQ(golden, "06 07 17 18 19 ");
    EXPECT_EQ(labels, "00 04 08 12 16 20 ");
    EXPECT_EQ(solar[9].value, 4u);
    EXPECT_EQ(solar[9].colour, "#0284c7");

    const auto week = ostrivel_studios::weekday_bars(s);
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(week.front().label, "Mon");
    EXPECT_EQ(week[5].label, "Sat");
    EXPECT_EQ(week[5].value, 3u);
    EXPECT_EQ(week[5].colour, "#0d9488");
    EXPECT_EQ(week[6].label, "Sun");
    EXPECT_EQ(week[6].colour, "#0d9488");
    EXPECT_EQ(week[0].colour, "#2563eb");

    const auto months = ostrivel_studios::month_bars(s);
    std::string amber;
    for (const auto& bar : months)
        if (bar.colour == "#d97706") amber += bar.label;
    EXPECT_EQ(amber, "Oct");
    EXPECT_TRUE(months[0].show_label);
    EXPECT_FALSE(months[1].show_label);

    // A Chinese page labels the same columns in Chinese.
    const auto week_zh = ostrivel_studios::weekday_bars(s, "zh");
    // Only the labels change with the language; the Monday start and the values stay. The month
    // chart below is asked with a region tag, "zh-CN", and must treat it as Chinese too.
    EXPECT_EQ(week_zh.front().label, "周一");
    EXPECT_EQ(week_zh[6].label, "周日");
    EXPECT_EQ(week_zh[5].value, 3u);
    const auto months_zh = ostrivel_studios::month_bars(s, "zh-CN");
    EXPECT_EQ(months_zh[0].label, "1月");
    EXPECT_EQ(months_zh[9].label, "10月");
    EXPECT_EQ(months_zh[9].colour, "#d97706");
}

}  // namespace
}  // namespace studio_tests

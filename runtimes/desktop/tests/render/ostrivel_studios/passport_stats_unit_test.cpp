// The passport's numbers from hand-made photo records and overview numbers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/ostrivel_studios/home_base.hpp"
#include "render/ostrivel_studios/passport_card.hpp"
#include "render/ostrivel_studios/passport_stats.hpp"

namespace {

using ostrivel_studios::compute_passport_stats;
using ostrivel_studios::home_distance_km;
using ostrivel_studios::PassportStats;
namespace home = ostrivel_studios::home_base;

// A geotagged photo. An empty city or country stands for an unknown one, and the label then falls
// back to what is left.
KelPhotoItem at(double lat, double lng, std::string city = "", std::string country = "") {
    KelPhotoItem item;
    item.lat = lat;
    item.lng = lng;
    item.city = std::move(city);
    item.country = std::move(country);
    return item;
}

// Carries neither a position nor a time, so it feeds the camera ranking without touching places or
// rhythms.
KelPhotoItem camera(std::string model) {
    KelPhotoItem item;
    item.camera_model = std::move(model);
    return item;
}

// Built on at() because an airport enters the ranking only with a position; a code alone is not
// enough.
KelPhotoItem airport(std::string code, double lat, double lng, std::string city,
                     std::string country = "") {
    KelPhotoItem item = at(lat, lng, std::move(city), std::move(country));
    item.airport_iata = std::move(code);
    return item;
}

// An empty optional leaves that part of the capture time unknown. Weekday 0 is Sunday and 6
// Saturday. Months are given from 1, while the statistics index them from 0, so month 10 becomes
// peak_month 9.
KelPhotoItem timed(std::optional<std::uint32_t> hour, std::optional<std::uint32_t> weekday,
                   std::optional<std::uint32_t> month = std::nullopt,
                   std::optional<std::int32_t> year = std::nullopt) {
    KelPhotoItem item;
    item.hour = hour;
    item.weekday = weekday;
    item.month = month;
    item.year = year;
    return item;
}

// The default overview supplies no numbers, so the results come from the photos or the fallbacks.
PassportStats stats(const std::vector<KelPhotoItem>& corpus, const OverviewStats& overview = {}) {
    return compute_passport_stats(corpus, overview);
}

TEST(PassportStats, AnEmptyLibraryGivesTheFallbacks) {
    const PassportStats s = stats({});
    EXPECT_EQ(s.total_photos, 0u);
    EXPECT_EQ(s.country_count + s.city_count + s.airport_count + s.camera_model_count, 0u);
    // A minimum above the maximum marks that no year was seen. The span is still 1, not a
    // difference of these two values.
    EXPECT_EQ(s.year_min, 9999);
    EXPECT_EQ(s.year_max, 0);
    EXPECT_EQ(s.year_span, 1u);
    EXPECT_EQ(s.year_range_text, "ACTIVE");
    EXPECT_EQ(s.span_subtitle, "Timeline");
    EXPECT_EQ(s.mrz_years, "2026");
    EXPECT_FALSE(s.northernmost || s.southernmost || s.easternmost || s.westernmost);
    EXPECT_TRUE(s.geo_points.empty());
    EXPECT_EQ(s.gps_tagged_pct, 0u);
    EXPECT_EQ(s.daylight_pct, 0u);
    // With equal counts the later slot wins, so an empty histogram peaks at its last index: hour
    // 23 and month 11, December.
    EXPECT_EQ(s.peak_hour, 23u);
    EXPECT_EQ(s.peak_month, 11u);
    EXPECT_EQ(s.weekend_ratio, 1.0);
    EXPECT_EQ(s.top_country, "United States");
    EXPECT_EQ(s.primary_camera, "");
    EXPECT_EQ(s.top_countries_text, "");
    EXPECT_EQ(s.top_airports_text, home::kPlaceholderAirports);
    EXPECT_TRUE(s.globe_points.empty());
    EXPECT_EQ(s.furthest_km, home::kDefaultFurthestKm);
    EXPECT_EQ(s.furthest_place, home::kDefaultFurthestPlace);
    // The default journey is the default place's own home distance.
    EXPECT_EQ(home_distance_km(-33.8688, 151.2093), home::kDefaultFurthestKm);
}

// Each count is the larger of the photos' own number and the overview's. An overview of 1 cannot
// hide two photos that are present, while one of 5 raises the total beyond what the corpus holds.
TEST(PassportStats, OverviewCountsWinOnlyWhenLarger) {
    // Two photos, two countries, two cities, two airports of their own.
    const std::vector<KelPhotoItem> corpus{airport("CDG", 48.86, 2.35, "Paris", "France"),
                                           airport("NRT", 35.68, 139.69, "Tokyo", "Japan")};
    struct Case {
        std::uint64_t overview;
        std::uint64_t expected;
    };
    for (const auto& c : std::vector<Case>{{1, 2}, {2, 2}, {5, 5}}) {
        SCOPED_TRACE(c.overview);
        // Filled by position: the four counts first, then the journey's distance and place left
        // empty. Reordering the fields of OverviewStats would change what this sets.
        const PassportStats s = stats(
            corpus, {c.overview, c.overview, c.overview, c.overview, std::nullopt, std::nullopt});
        EXPECT_EQ(s.total_photos, c.expected);
        EXPECT_EQ(s.country_count, c.expected);
        EXPECT_EQ(s.city_count, c.expected);
        EXPECT_EQ(s.airport_count, c.expected);
    }
}

// Unlike the counts, the journey does not take the larger value: a distance or a place given by
// the overview replaces the computed one, each independently of the other.
TEST(PassportStats, TheOverviewJourneyWinsPartByPart) {
    const std::vector<KelPhotoItem> corpus{at(48.8566, 2.3522, "Paris", "France"),
                                           at(-33.8688, 151.2093, "Sydney", "")};
    struct Case {
        std::optional<std::uint64_t> km;
        std::optional<std::string> place;
        std::uint64_t expected_km;
        std::string expected_place;
    };
    // An overview of 100 km beats the measured 11948, and 0 is a given value, not a missing one. A
    // distance without a place keeps "Sydney", and the spaces in " Far " are left untrimmed.
    // Sydney has no country here, so no comma follows it.
    for (const auto& c :
         std::vector<Case>{{std::nullopt, std::nullopt, 11948, "Sydney"},
                           {100, std::nullopt, 100, "Sydney"},
                           {std::nullopt, "Ushuaia, Argentina", 11948, "Ushuaia, Argentina"},
                           {0, " Far ", 0, " Far "}}) {
        OverviewStats overview;
        overview.furthest_from_home_km = c.km;
        overview.furthest_place_name = c.place;
        const PassportStats s = stats(corpus, overview);
        EXPECT_EQ(s.furthest_km, c.expected_km);
        EXPECT_EQ(s.furthest_place, c.expected_place);
    }
    // The label and the country; among equal rounded distances the last photo wins.
    const PassportStats tie = stats({at(48.8566, 2.3522, "Paris", "France"),
                                     at(48.8566, 2.3522, "", "France"), at(38, -122, "Near")});
    // The second photo has no city, so its label falls back to the country, and the country is
    // then appended once more.
    EXPECT_EQ(tie.furthest_place, "France, France");
    EXPECT_EQ(tie.furthest_km, 8953u);
}

TEST(PassportStats, HomeDistancesRoundToWholeKilometres) {
    struct Case {
        double lat, lng;
        std::uint64_t km;
    };
    // A degree of latitude is about 111.2 km, so 0.72 degrees is 80.06 km and rounds to 80, while
    // 0.73 is 81.17 and rounds to 81. The last case is the point opposite the home base, half the
    // Earth's circumference away and the largest distance there is.
    for (const auto& c : std::vector<Case>{{home::kLat, home::kLng, 0},
                                           {home::kLat + 0.72, home::kLng, 80},
                                           {home::kLat + 0.73, home::kLng, 81},
                                           {48.8566, 2.3522, 8953},
                                           {-home::kLat, home::kLng + 180, 20015}}) {
        EXPECT_EQ(home_distance_km(c.lat, c.lng), c.km) << c.lat << "," << c.lng;
    }
}

TEST(PassportStats, RankingsCountDownThenFollowByteOrder) {
    std::vector<KelPhotoItem> corpus;
    // Canon appears first in the corpus but ties with Apple at three photos, so the order has to
    // come from the names and not from arrival. Spellings that differ in case count as different
    // models.
    for (const char* model :
         {"Canon R5", "Apple iPhone 15", "apple iphone", "Canon R5", "Apple iPhone 15", "Canon R5",
          "Apple iPhone 15", "apple iphone", "Zeiss"})
        corpus.push_back(camera(model));
    const PassportStats s = stats(corpus);
    const ostrivel_studios::Ranking expected{
        {"Apple iPhone 15", 3}, {"Canon R5", 3}, {"apple iphone", 2}, {"Zeiss", 1}};
    EXPECT_EQ(s.camera_ranking, expected);
    EXPECT_EQ(s.primary_camera, "Apple iPhone 15");
    EXPECT_EQ(s.camera_model_count, 4u);
    ASSERT_EQ(s.camera_rows.size(), 4u);
    EXPECT_EQ(s.camera_rows[0].model, "Apple iPhone 15");
    EXPECT_EQ(s.camera_rows[0].display, "iPhone 15");
    // The prefix is matched with its capital letter, so this name is shown unchanged.
    EXPECT_EQ(s.camera_rows[2].display, "apple iphone");
    EXPECT_FLOAT_EQ(s.camera_rows[0].bar_fraction, 1.0f);
    // A bar's fraction is the model's count over the leader's: 1 of 3.
    EXPECT_FLOAT_EQ(s.camera_rows[3].bar_fraction, 1.0f / 3.0f);
}

TEST(PassportStats, CameraRowsStripOnlyLeadingPrefixesAndKeepAFloor) {
    struct Case {
        std::string model, display;
    };
    // The prefix is "Apple " with its space, removed as often as it leads the name. Inside a name
    // or without the space it stays, and a model that is nothing but the prefix ends up empty.
    for (const auto& c : std::vector<Case>{{"Apple Apple iPhone", "iPhone"},
                                           {"My Apple iPhone", "My Apple iPhone"},
                                           {"AppleiPhone", "AppleiPhone"},
                                           {"Apple ", ""}})
        EXPECT_EQ(ostrivel_studios::camera_display_name(c.model), c.display) << c.model;

    // Six models, of which five get a row. The single-photo models tie and follow byte order, so F
    // drops out of the rows but still counts in camera_model_count. Their fraction of 0.01 is
    // raised to 0.04.
    std::vector<KelPhotoItem> corpus(100, camera("Leader"));
    for (const char* model : {"B", "C", "D", "E", "F"}) corpus.push_back(camera(model));
    const PassportStats s = stats(corpus);
    ASSERT_EQ(s.camera_rows.size(), 5u);
    EXPECT_FLOAT_EQ(s.camera_rows[1].bar_fraction, 0.04f);
    EXPECT_EQ(s.camera_rows[4].model, "E");
    EXPECT_EQ(s.camera_model_count, 6u);
}

// First and Second share the northern latitude, and Sydney and Later the southern one; the earlier
// photo keeps the title. This is the reverse of the furthest place, where the last of a tie wins.
TEST(PassportStats, ExtremesKeepTheEarliestOfATieAndOnlyGeotaggedPhotosCountPlaces) {
    KelPhotoItem no_position;
    no_position.city = "Lisbon";
    no_position.country = "Portugal";
    no_position.airport_iata = "LIS";
    const PassportStats s =
        stats({at(10, 5, "First"), at(10, -5, "Second"), at(-33.87, 151.21, "Sydney", "Australia"),
               at(-33.87, -70, "Later"), no_position});
    EXPECT_EQ(s.northernmost->label, "First");
    EXPECT_EQ(s.southernmost->label, "Sydney");
    EXPECT_EQ(s.easternmost->label, "Sydney");
    EXPECT_EQ(s.westernmost->label, "Later");
    EXPECT_EQ(s.geotagged_count, 4u);
    // Four of the five photos have a position, which gives 80 percent.
    EXPECT_EQ(s.gps_tagged_pct, 80u);
    EXPECT_EQ(s.city_count, 5u);  // Lisbon counts without a position
    // Australia alone: Portugal belongs to the photo without a position, and its airport LIS stays
    // out of the ranking for the same reason.
    EXPECT_EQ(s.country_count, 1u);
    EXPECT_TRUE(s.airport_ranking.empty());
    EXPECT_EQ(s.globe_points.size(), 4u);
}

TEST(PassportStats, AirportsKeepTheirFirstPhotoAndFeedTheCorridorAndGlobe) {
    std::vector<KelPhotoItem> corpus{airport("CDG", 48.86, 2.35, "Paris", "France"),
                                     airport("CDG", 49.0, 2.55, "Roissy", "France"),
                                     airport("KIX", 34.43, 135.23, "", "Japan")};
    PassportStats s = stats(corpus);
    ASSERT_EQ(s.airport_ranking.size(), 2u);
    // The second CDG photo raises the count to 2 but does not move the airport or rename it to
    // Roissy. KIX has no city, so its label below is the country.
    EXPECT_EQ(s.airport_ranking[0].code, "CDG");
    EXPECT_EQ(s.airport_ranking[0].label, "Paris");
    EXPECT_EQ(s.airport_ranking[0].lat, 48.86);
    EXPECT_EQ(s.airport_ranking[0].count, 2u);
    EXPECT_EQ(s.airport_ranking[1].label, "Japan");
    EXPECT_EQ(s.top_airports_text, "CDG · KIX");

    corpus.clear();
    // Makes the codes AAX to CJX, one photo each. With equal counts the ranking follows byte
    // order, which here is the order of i, so index 29 is the point 29, 58.
    for (int i = 0; i < 30; ++i)
        corpus.push_back(
            airport(std::string{char('A' + i / 10), char('A' + i % 10), 'X'}, i, i * 2, "City"));
    s = stats(corpus);
    // The limits differ by use: six airports in the corridor and four in the text, while the globe
    // takes all thirty and the count is not cut.
    EXPECT_EQ(s.corridor_airports.size(), 6u);
    EXPECT_EQ(s.top_airports_text, "AAX · ABX · ACX · ADX");
    ASSERT_EQ(s.globe_points.size(), 30u);
    EXPECT_EQ(s.globe_points[29], (ostrivel_studios::LatLng{29, 58}));
    EXPECT_EQ(s.airport_count, 30u);
}

// The offsets of 0.72, 0.73 and 11.1 degrees north come to 80, 81 and 1,234 km. Exactly 80 is
// still treated as near and shows no distance. With one photo each, the codes' alphabetical order
// fixes which index is which.
TEST(PassportStats, CorridorShowsADistanceOnlyBeyondEightyKilometres) {
    const PassportStats s = stats({airport("AAA", home::kLat + 0.72, home::kLng, "Near"),
                                   airport("BBB", home::kLat + 0.73, home::kLng, "Far"),
                                   airport("CCC", home::kLat + 11.1, home::kLng, "Further")});
    ASSERT_EQ(s.corridor_airports.size(), 3u);
    EXPECT_EQ(ostrivel_studios::corridor_detail(s.corridor_airports[0].first,
                                                s.corridor_airports[0].second, "en"),
              "Near · 1 shots");
    EXPECT_EQ(ostrivel_studios::corridor_detail(s.corridor_airports[1].first,
                                                s.corridor_airports[1].second, "en"),
              "Far · 1 shots · 81 km");
    EXPECT_EQ(ostrivel_studios::corridor_detail(s.corridor_airports[2].first,
                                                s.corridor_airports[2].second, "en"),
              "Further · 1 shots · 1,234 km");
    EXPECT_EQ(ostrivel_studios::corridor_detail(s.corridor_airports[2].first,
                                                s.corridor_airports[2].second, "zh"),
              "Further · 1 张 · 1,234 公里");
}

TEST(PassportStats, RhythmsPeaksAndShares) {
    struct Case {
        std::string name;
        std::vector<KelPhotoItem> corpus;
        std::uint64_t peak_hour, peak_month, daylight_pct;
        double weekend_ratio;
    };
    // In the second case two daylight photos of three give 66, cut and not rounded, with the
    // untimed photo in the total; without weekday photos the ratio falls back to 1.0. In the last
    // case the ratio compares daily averages: 3 photos over 2 weekend days is 1.5, 2 over 5
    // weekdays is 0.4, and 1.5 / 0.4 is 3.75.
    for (const auto& c : std::vector<Case>{
             {"later hour wins a tie", {timed(9, 1), timed(21, 2)}, 21, 11, 50, 0.0},
             {"only weekends", {timed(7, 6), timed(8, 0), timed(std::nullopt, 6)}, 8, 11, 66, 1.0},
             {"March and October tie",
              {timed(std::nullopt, 1, 3), timed(std::nullopt, 1, 10)},
              23,
              9,
              0,
              0.0},
             {"weekend against weekdays",
              {timed(13, 6), timed(13, 6), timed(13, 0), timed(23, 1), timed(2, 3)},
              13,
              11,
              60,
              3.75}}) {
        SCOPED_TRACE(c.name);
        const PassportStats s = stats(c.corpus);
        EXPECT_EQ(s.peak_hour, c.peak_hour);
        EXPECT_EQ(s.peak_month, c.peak_month);
        EXPECT_EQ(s.daylight_pct, c.daylight_pct);
        EXPECT_DOUBLE_EQ(s.weekend_ratio, c.weekend_ratio);
        // Every known hour has to land in exactly one day part; a gap or an overlap between the
        // ranges would make the two sums differ.
        std::uint64_t hours = 0, parts = 0;
        for (auto n : s.hour_counts) hours += n;
        for (auto n : s.day_part_counts) parts += n;
        EXPECT_EQ(hours, parts);
    }
}

TEST(PassportStats, DayPartsFollowTheirHourRanges) {
    std::vector<KelPhotoItem> corpus;
    // The hours sit on both sides of the boundaries: 6 and 11, 12 and 17, 18 and 21 fill the first
    // three parts. The last part wraps past midnight and takes 22, 23, 0 and 5.
    for (std::uint32_t h : {5, 6, 11, 12, 17, 18, 21, 22, 23, 0}) corpus.push_back(timed(h, {}));
    const PassportStats s = stats(corpus);
    EXPECT_EQ(s.day_part_counts, (std::array<std::uint64_t, 4>{2, 2, 2, 4}));
}

TEST(PassportStats, YearTexts) {
    const PassportStats s =
        stats({timed({}, {}, {}, 2019), timed({}, {}, {}, 2014), timed({}, {}, {}, 2026)});
    // The span counts both end years, so 2014 to 2026 is 13 and not 12. The photos are out of
    // order, so the range must come from the smallest and largest year, not from the first and
    // last photo.
    EXPECT_EQ(s.year_span, 13u);
    EXPECT_EQ(s.year_range_text, "2014–2026");
    EXPECT_EQ(s.span_subtitle, "2014 → 2026");
    EXPECT_EQ(s.mrz_years, "2014<2026");
}

}  // namespace

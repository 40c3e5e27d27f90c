// Photo records from cached entries, the space's corpus and overview numbers, continents and
// thousands.

#include <gtest/gtest.h>

#include "studio_fixture.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"

namespace studio_tests {
namespace {

using ostrivel_studios::format_thousands;
using ostrivel_studios::infer_continent;
using ostrivel_studios::load_overview_stats;
using ostrivel_studios::load_photo_corpus;

// Reads one photo from JSON text. If the record is refused, the failure is reported with its
// content and an empty item is returned, so the calling test goes on without reading an empty
// optional.
KelPhotoItem item(std::string_view content) {
    auto p = KelPhotoItem::from_entry(photo(content));
    EXPECT_TRUE(p.has_value()) << content;
    return p.value_or(KelPhotoItem{});
}

// The date is the first ten characters of dateStr if they read as a date, then those of
// capturedAt, else the trimmed dateStr. An integer year beats the date's year, while 2019.0 and
// "2019" are passed over. An integer out of range leaves no year at all instead of falling back:
// 4294969315 is 2^32 + 2019 and would turn into 2019 if cut to 32 bits. The month is read from the
// date on its own, so it can exist without a year.
TEST_F(Studio, DatesYearsAndMonthsFallBackInOrder) {
    struct Case {
        std::string content;
        std::string date;
        std::optional<std::int32_t> year;
        std::optional<std::uint32_t> month;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"dateStr":"2023-05-01 evening walk"})", "2023-05-01", 2023, 5},
             {R"({"dateStr":"spring","capturedAt":"2023-04-02T10:00:00"})", "2023-04-02", 2023, 4},
             {R"({"dateStr":" spring trip ","capturedAt":"late"})", "spring trip", {}, {}},
             {R"({"year":2019,"dateStr":"2021-09-12"})", "2021-09-12", 2019, 9},
             {R"({"year":2019.0,"dateStr":"2021-09-12"})", "2021-09-12", 2021, 9},
             {R"({"year":"2019","dateStr":"2021-09-12"})", "2021-09-12", 2021, 9},
             {R"({"year":1969,"dateStr":"2021-09-12"})", "2021-09-12", {}, 9},
             {R"({"year":4294969315,"dateStr":"2021-09-12"})", "2021-09-12", {}, 9},
             {R"({"dateStr":"1969-13-01"})", "1969-13-01", {}, {}},
             {R"({"dateStr":"2101/+7/01"})", "2101/+7/01", {}, 7},
         }) {
        SCOPED_TRACE(c.content);
        const auto p = item(c.content);
        EXPECT_EQ(p.date, c.date);
        EXPECT_EQ(p.year, c.year);
        EXPECT_EQ(p.month, c.month);
    }
}

// A time ending in Z is moved by the longitude, 15 degrees to the hour: 139.7 is about 9 hours, so
// 23:30 becomes 8 the next morning, and -74 is about -5, so 3:30 becomes 22 the evening before. A
// time without Z is taken as written. The hour needs two digits and must be below 24.
TEST_F(Studio, HoursAreLocalAndUniversalTimesMoveByLongitudeElseByTheZone) {
    struct Case {
        std::string content;
        std::optional<std::uint32_t> hour;
    };
    // The zone in force here is eight hours behind with no summer time: 23:30Z in May gives 15,
    // where summer time would give 16.
    const std::vector<Case> pacific{
        {R"({"capturedAt":"2023-05-01T23:30:00Z","gpsLat":35.6,"gpsLng":139.7})", 8},
        {R"({"capturedAt":"2023-05-01T23:30:00Z"})", 15},
        {R"({"capturedAt":"2023-05-01T03:30:00Z","lat":40.7,"lng":-74.0})", 22},
        {R"({"capturedAt":"2023-05-01 07:05:00"})", 7},
        {R"({"capturedAt":"2023-05-01T7:05"})", {}},
        {R"({"capturedAt":"2023-05-01T24:00"})", {}},
        {R"({"capturedAt":"2023-05-01T-1:00"})", {}},
        {R"({"capturedAt":"2023-05-01T2"})", {}},
        {R"({"capturedAt":"T05Z"})", 5},  // no date to place the instant: universal time
    };
    for (const auto& c : pacific) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(item(c.content).hour, c.hour);
    }
    // The pinned zone applies to the items read after it. The dates matter: Berlin is two hours
    // ahead in May, giving 1:30, and one hour ahead in January, giving 0:30.
    ostrivel_studios::pin_capture_time_zone("Europe/Berlin");
    EXPECT_EQ(item(R"({"capturedAt":"2023-05-01T23:30:00Z"})").hour, 1u);  // summer time, next day
    EXPECT_EQ(item(R"({"capturedAt":"2023-01-01T23:30:00Z"})").hour, 0u);
    ostrivel_studios::pin_capture_time_zone("Asia/Kolkata");
    EXPECT_EQ(item(R"({"capturedAt":"2023-05-01T23:30:00Z"})").hour, 5u);  // +5:30 counts minutes
    EXPECT_EQ(item(R"({"capturedAt":"2023-05-01T23:29:00Z"})").hour, 4u);
}

// Days count from Sunday = 0, in the Gregorian calendar carried back before its introduction, so
// 1066-10-14 is a Sunday. The day is not checked against the length of its month: 2023-02-31
// counts on to 3 March, a Friday. Month 13, day 0 and a missing day give no weekday.
TEST_F(Studio, WeekdaysComeFromTheDateTextOnly) {
    struct Case {
        std::string date;
        std::optional<std::uint32_t> weekday;
    };
    for (const auto& c : std::vector<Case>{{"2023-05-01", 1},
                                           {"2024-02-29", 4},
                                           {"1900-01-01", 1},
                                           {"2000-01-01", 6},
                                           {"1066-10-14", 0},
                                           {"-100-01-01", 2},  // a remainder below 0 wraps
                                           {"2023-02-31", 5},
                                           {"2023-13-01", {}},
                                           {"2023-05-00", {}},
                                           {"2023-05", {}}}) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(item(R"({"dateStr":")" + c.date + "\"}").weekday, c.weekday);
    }
}

// Latitude and longitude fall back separately, so an unreadable gpsLat can be replaced by lat
// while gpsLng is kept. Numbers may be text with spaces or a plus sign; booleans, null and an
// overflowing 1e999 are unreadable. The limits 90 and 180 are included. If one half is missing or
// out of range both are dropped, and exactly (0, 0) means no position, though a single 0 is valid.
TEST_F(Studio, CoordinatesNeedBothReadableAndInRange) {
    struct Case {
        std::string content;
        std::optional<double> lat, lng;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"gpsLat":"abc","lat":35.6,"gpsLng":139.7})", 35.6, 139.7},
             {R"({"gpsLat":" 35.5 ","gpsLng":"+139.25"})", 35.5, 139.25},
             {R"({"gpsLat":0,"gpsLng":0})", {}, {}},
             {R"({"gpsLat":0,"gpsLng":12})", 0.0, 12.0},
             {R"({"gpsLat":91,"gpsLng":10})", {}, {}},
             {R"({"gpsLat":-90,"gpsLng":-180})", -90.0, -180.0},
             {R"({"gpsLat":10,"gpsLng":180.5})", {}, {}},
             {R"({"gpsLat":10})", {}, {}},
             {R"({"gpsLat":"1e999","gpsLng":2})", {}, {}},
             {R"({"gpsLat":true,"lat":"12","gpsLng":null,"lng":13})", 12.0, 13.0},
         }) {
        SCOPED_TRACE(c.content);
        const auto p = item(c.content);
        EXPECT_EQ(p.lat, c.lat);
        EXPECT_EQ(p.lng, c.lng);
    }
}

// The media kind is compared as a whole and without regard to case, whereas the file name prefixes
// are case sensitive: ICON_ is refused and icon_ passes. Sizes may be text. A side ratio of 4 is
// refused and 2.6 passes, and small pictures such as 400 x 299 are refused. A zero or missing side
// means the size is unknown and does not count against the photo.
TEST_F(Studio, WhatCountsAsAPhoto) {
    for (const auto& [content, is_photo] : std::vector<std::pair<std::string, bool>>{
             {R"({"mediaKind":"ScreenShot"})", false},
             {R"({"mediaKind":"screenshot-ish"})", true},
             {R"({"fileName":"SCROLL_a.png"})", false},
             {R"({"fileName":"BADGE_a.png"})", false},
             {R"({"fileName":"ICON_a.png"})", false},
             {R"({"fileName":"icon_a.png"})", true},
             {R"({"width":3000,"height":4000})", true},
             {R"({"width":320,"height":320})", false},
             {R"({"width":4000,"height":1000})", false},
             {R"({"width":"2600","height":"1000"})", true},
             {R"({"width":400,"height":299})", false},
             {R"({"width":0,"height":10})", true},
             {R"({"height":10})", true},
         }) {
        EXPECT_EQ(item(content).is_photo, is_photo) << content;
    }
}

// Blank texts count as missing: the name comes from the meta title, the path from the entry, and
// the notes from the summary, trimmed. Thumbnails differ, since their text is kept exactly as
// found, spaces included.
TEST_F(Studio, TextsFallBackToTheEntryAndThumbnailsToMeta) {
    auto with_meta = photo(R"({"fileName":"  ","relPath":"","notes":" ","summary":" Sum "})");
    with_meta.meta = json(R"({"thumbUrl":" /t/a.png ","title":"From meta"})").as_object();
    auto p = KelPhotoItem::from_entry(with_meta);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->file_name, "From meta");
    EXPECT_EQ(p->rel_path, "/p/x");
    EXPECT_EQ(p->thumb_url, " /t/a.png ");
    // With no raw address of its own the photo reuses the thumbnail's, untrimmed. A rawUrl that is
    // present is trimmed, as the "/r" case below shows.
    EXPECT_EQ(p->raw_url, " /t/a.png ");
    EXPECT_EQ(p->notes, "Sum");

    // A thumbnail that is not text counts as absent, which leaves both addresses empty.
    const auto bare = item(R"({"thumbUrl":7})");
    EXPECT_EQ(bare.thumb_url, "");
    EXPECT_EQ(bare.raw_url, "");
    EXPECT_EQ(item(R"({"thumbUrl":"  ","rawUrl":" /r "})").thumb_url, "  ");
    EXPECT_EQ(item(R"({"thumbUrl":" /t ","rawUrl":" /r "})").raw_url, "/r");

    // Meta can fill gaps but cannot replace the content: an entry without content gives no photo
    // record.
    EXPECT_FALSE(KelPhotoItem::from_entry(
        HoxEntry{"m", "/m", std::nullopt, json(R"({"city":"Oslo"})").as_object()}));
}

// The most specific place wins whatever the order of the keys: venue before country, and city
// before placeLabel. The text is trimmed, and a photo with no place still gets a word to show.
TEST_F(Studio, BestLabelTakesTheFirstPlaceText) {
    EXPECT_EQ(item(R"({"country":"Japan","venue":"Dome"})").best_label(), "Dome");
    EXPECT_EQ(item(R"({"country":" Japan "})").best_label(), "Japan");
    EXPECT_EQ(item(R"({"placeLabel":"Shibuya","city":"Tokyo"})").best_label(), "Tokyo");
    EXPECT_EQ(item("{}").best_label(), "Location");
}

// The corpus keeps records that are not photos, 30 in all with 26 photos, so code that counts or
// shows photos has to check is_photo itself. The size is asserted first because the checks below
// index into the list.
TEST_F(Studio, TheFixtureSpaceReadsAsPhotos) {
    trip();
    const auto corpus = load_photo_corpus(*w.store);
    ASSERT_EQ(corpus.size(), 30u);
    EXPECT_EQ(corpus[0].year, 2023);
    EXPECT_EQ(corpus[0].hour, 8u);        // 23:30Z in Tokyo
    EXPECT_EQ(corpus[3].hour, 12u);       // 20:10Z, no position, pinned at UTC-8
    EXPECT_FALSE(corpus[4].is_photo);     // screenshot
    EXPECT_FALSE(corpus[8].is_photo);     // ICON_, 320 x 320
    EXPECT_EQ(corpus[25].thumb_url, "");  // no thumbnail anywhere
    EXPECT_EQ(corpus[25].date, "spring trip");
    const auto count = std::ranges::count_if(corpus, [](const auto& p) { return p.is_photo; });
    EXPECT_EQ(count, 26);
}

// The limit counts entries before unreadable ones are dropped. With entry 700 emptied the result
// is 1499 records and still ends at C1499; C1500 does not move up. The records after the gap shift
// by one, so place 700 holds C701.
TEST_F(Studio, TheCorpusReadsTheFirst1500EntriesOfTheSpace) {
    std::vector<HoxEntry> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back(photo(R"({"city":"C)" + std::to_string(i) + "\"}", std::to_string(i)));
    cache("/spaces/default/views/photos", many);
    EXPECT_EQ(load_photo_corpus(*w.store).size(), 1500u);
    many[700].content.reset();
    cache("/spaces/default/views/photos", many);
    const auto corpus = load_photo_corpus(*w.store);
    ASSERT_EQ(corpus.size(), 1499u);
    EXPECT_EQ(corpus[700].city, "C701");
    EXPECT_EQ(corpus.back().city, "C1499");

    // Ids that are not valid space names lead back to the default space, recognisable by its 1499
    // records. The block below does the same with an id that is a number.
    for (std::string_view id : {"a..b", "  ", "x/y"}) {
        space(id);
        EXPECT_EQ(load_photo_corpus(*w.store).size(), 1499u) << id;
    }
    {
        auto params = w.store->page_session().url_params();
        params.insert_or_assign("spaceId", 7);
        w.store->page_session().open_with_url_params(std::move(params));
    }
    EXPECT_EQ(load_photo_corpus(*w.store).size(), 1499u);
    space(" team-1 ");
    // A valid space with nothing cached is empty. It does not borrow the photos of the default
    // space, so the fallback depends on the id and not on the data.
    EXPECT_TRUE(load_photo_corpus(*w.store).empty());
    cache("/spaces/team-1/views/photos", {photo("{}")});
    EXPECT_EQ(load_photo_corpus(*w.store).size(), 1u);
}

// Totals are accepted as non-negative integers, not as text, fractions or 12.0. The label replaces
// the place name when that key is absent: an empty or non-text furthestPlaceName is present, so it
// blocks the label and leaves no name. A blank label counts as none.
TEST_F(Studio, OverviewNumbersCountOnlyInTheirOwnType) {
    // Neither an uncached view nor a cached but empty one yields a total, so a caller can tell
    // "not known" from 0.
    EXPECT_FALSE(load_overview_stats(*w.store).total_photos);
    cache("/spaces/default/views/overview", {});
    EXPECT_FALSE(load_overview_stats(*w.store).total_photos);

    struct Case {
        std::string content;
        std::optional<std::uint64_t> total;
        std::optional<std::string> name;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"totalPhotos":1200,"furthestPlaceName":"  Far  "})", 1200, "  Far  "},
             {R"({"totalPhotos":-5,"furthestFromHomeLabel":"Label"})", {}, "Label"},
             {R"({"totalPhotos":1200.5,"furthestPlaceName":"","furthestFromHomeLabel":"L"})",
              {},
              {}},
             {R"({"totalPhotos":12.0,"furthestPlaceName":7,"furthestFromHomeLabel":"L"})", {}, {}},
             {R"({"totalPhotos":"12","furthestFromHomeLabel":" \t"})", {}, {}},
         }) {
        SCOPED_TRACE(c.content);
        // The second entry is a decoy. If later entries were consulted, the cases without a usable
        // total would report 1.
        cache("/spaces/default/views/overview", {photo(c.content), photo(R"({"totalPhotos":1})")});
        const auto stats = load_overview_stats(*w.store);
        EXPECT_EQ(stats.total_photos, c.total);
        EXPECT_EQ(stats.furthest_place_name, c.name);
    }

    space("trip");
    std::vector<HoxEntry> overview;
    const core::JsonValue fixture = read_fixture("photo_space/views/trip/overview.json");
    // Each fixture entry is used whole as the content of a cached entry, with no meta, because the
    // statistics are read from the content.
    for (const auto& e : fixture.find("entries")->as_array())
        overview.push_back({"overview", "/o", e.as_object(), std::nullopt});
    cache("/spaces/trip/views/overview", overview);
    const auto stats = load_overview_stats(*w.store);
    EXPECT_EQ(stats.total_photos, 30u);
    EXPECT_EQ(stats.countries_count, 13u);
    EXPECT_EQ(stats.cities_count, 24u);
    EXPECT_EQ(stats.airports_count, 19u);
    EXPECT_EQ(stats.furthest_from_home_km, 16180u);
    EXPECT_EQ(stats.furthest_place_name, "Sydney, Australia");
}

// A recognised country decides before the position, after trimming and without regard to case:
// Australia stays Oceania even at (60, 10). Peru and Kenya are not recognised by name, so their
// positions decide and give North America and Asia here. The rows at (0, 0) show that the name
// alone is enough.
TEST(PhotoCorpus, ContinentsByCountryThenByPosition) {
    struct Case {
        std::string country;
        double lat, lng;
        std::string continent;
    };
    for (const auto& c : std::vector<Case>{{"South Korea", 0, 0, "Asia"},
                                           {" USA ", 0, 0, "North America"},
                                           {"us", 0, 0, "North America"},
                                           {"Australia", 60, 10, "Oceania"},
                                           {"United Kingdom", 0, 0, "Europe"},
                                           {"", -33.9, 151.2, "Oceania"},
                                           {"", -1.3, 36.8, "Africa"},
                                           {"", -12.1, -77.0, "South America"},
                                           {"Peru", 40.7, -74.0, "North America"},
                                           {"", 52.5, 13.4, "Europe"},
                                           {"", 55.7, 37.6, "Europe"},
                                           {"", 39.9, 116.4, "Asia"},
                                           {"Kenya", 60, 100, "Asia"}}) {
        EXPECT_EQ(infer_continent(c.country, c.lat, c.lng), c.continent) << c.country;
    }
}

// The first group takes what is left after cutting threes from the right: one digit for 1,234,567
// and two for the largest 64-bit value. Three digits get no separator, so 999 must not start with
// a comma.
TEST(PhotoCorpus, ThousandsAreGroupedFromTheRight) {
    for (const auto& [n, text] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "0"},
             {999, "999"},
             {1000, "1,000"},
             {1234567, "1,234,567"},
             {18446744073709551615ULL, "18,446,744,073,709,551,615"}})
        EXPECT_EQ(format_thousands(n), text);
}

}  // namespace
}  // namespace studio_tests

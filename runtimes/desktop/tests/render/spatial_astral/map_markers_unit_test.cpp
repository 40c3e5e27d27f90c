// The pins of a map node: the markers array, the single point, the cached photos of the studio
// variants and the sample places.

#include <gtest/gtest.h>

#include "render/renderer/render_fixture.hpp"
#include "runtime/store.hpp"
#include "render/spatial_astral/map_markers.hpp"

namespace spatial_tests {
namespace {

using render_tests::StoreWorld;
using spatial_astral::MapMarkerSpec;

// Reads pins out of map nodes and checks which source supplies them and how each label, popup and
// colour is chosen. The sources are tried in turn: the markers array, a single point in the props,
// then, for the studio variants, photos cached in the store, and finally four sample places. A
// test that needs photos must put a listing in the cache before it asks for pins. The cache lasts
// for the whole test, so it is emptied before another set of photos is tried.
class MapMarkers : public ::testing::Test {
protected:
    StoreWorld w{render_tests::kOneViewApp};
    core::JsonObject scope, ctx;
    VopTheme theme;

    // The accent is the colour of a pin that names no usable colour or intent, so #0a1b2c in the
    // tables means the fallback was taken.
    void SetUp() override { theme.accent = 0x0a1b2c; }

    std::vector<MapMarkerSpec> pins(std::string_view props) {
        auto n =
            render_tests::node(R"({"id":"m","type":"map","props":)" + std::string(props) + "}");
        return spatial_astral::extract_map_markers(n, *w.store, scope, ctx, theme);
    }
    // A cached list of photos, each given by its meta object (or null for an entry without one).
    void cache(const std::string& key, std::initializer_list<const char*> metas) {
        // Entries are named p0, p1 and so on by their position. The text "null" leaves the
        // optional meta unset, which is different from an empty meta object.
        std::vector<HoxEntry> entries;
        for (const char* meta : metas) {
            HoxEntry e{"p" + std::to_string(entries.size()), "/p", std::nullopt, std::nullopt};
            if (std::string_view(meta) != "null") e.meta = render_tests::json(meta).as_object();
            entries.push_back(std::move(e));
        }
        w.store->file_cache().receive_listing(key, std::move(entries));
    }
};

// Joins copies of one element into a JSON array; a count of 0 gives "[]".
std::string markers_of(int count, const char* element) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(element);
    return out + "]";
}

TEST_F(MapMarkers, MarkersArrayReadsFirstPresentKeysAndCapsAtForty) {
    EXPECT_EQ(pins(R"({"markers":)" + markers_of(45, R"({"lat":1,"lng":2})") + "}").size(), 40u);
    // Forty unusable elements hide a valid 41st; with no point and no variant nothing is left.
    std::string forty_bad = markers_of(40, R"({"lng":2})");
    // Dropping the closing bracket lets the lines below either append a 41st element or close the
    // array as it is.
    forty_bad.pop_back();
    EXPECT_TRUE(pins(R"({"markers":)" + forty_bad + R"(,{"lat":1,"lng":2}]})").empty());
    // ...but the single point still counts after them.
    EXPECT_EQ(pins(R"({"lat":3,"lng":4,"markers":)" + forty_bad + "]}").size(), 1u);

    // The label "In ${$state.city}" is resolved against this scope and comes out as "In Oslo".
    scope.insert_or_assign("city", core::JsonValue("Oslo"));
    // No label in a row means the marker must be dropped. The first key that is present decides,
    // even if its value is unusable: label 5 gives "Pin" and not the title, popup 7 gives an empty
    // popup and not the subtitle, and an lng given as text drops the marker although lon is valid.
    // A valid colour beats the intent, but "#abcd" with four digits is not valid, so danger gives
    // #dc2626. Intents are case-sensitive, so "Warning" falls back to the accent.
    struct Case {
        const char* marker;
        std::optional<std::string> label, popup, colour;
    } cases[] = {
        {R"({"lat":1,"lng":2})", "Pin", "", "#0a1b2c"},
        {R"({"label":5,"title":"T","lat":1,"lng":2})", "Pin", "", "#0a1b2c"},
        {R"({"title":"In ${$state.city}","subtitle":"s","lat":1,"lon":2})", "In Oslo", "s",
         "#0a1b2c"},
        {R"({"label":"","popup":7,"subtitle":"s","lat":1,"lng":2})", "", "", "#0a1b2c"},
        {R"({"lat":1,"lng":"12.5","lon":12.5})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"lat":"1","lng":2})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"intent":"warning","lat":1,"lng":2})", "Pin", "", "#d97706"},
        {R"({"intent":"Warning","lat":1,"lng":2})", "Pin", "", "#0a1b2c"},
        {R"({"intent":"success","lat":1,"lng":2})", "Pin", "", "#16a34a"},
        {R"({"intent":"accent","lat":1,"lng":2})", "Pin", "", "#7c3aed"},
        {R"({"intent":"danger","color":"#aBc","lat":1,"lng":2})", "Pin", "", "#aBc"},
        {R"({"intent":"danger","color":"#abcd","lat":1,"lng":2})", "Pin", "", "#dc2626"},
        {R"({"color":"red","lat":1,"lng":2})", "Pin", "", "#0a1b2c"},
        {R"({"color":"#12345z","lat":1,"lng":2})", "Pin", "", "#0a1b2c"},
        {R"({"color":"#11223344","lat":1,"lng":2})", "Pin", "", "#11223344"},
    };
    for (const auto& c : cases) {
        auto got = pins(std::string(R"({"markers":[)") + c.marker + "]}");
        if (!c.label) {
            EXPECT_TRUE(got.empty()) << c.marker;
            continue;
        }
        // Stops the test here on a wrong count, since the lines below index the first pin.
        ASSERT_EQ(got.size(), 1u) << c.marker;
        EXPECT_EQ(got[0].label, *c.label) << c.marker;
        EXPECT_EQ(got[0].popup, *c.popup) << c.marker;
        EXPECT_EQ(got[0].color, *c.colour) << c.marker;
    }
}

TEST_F(MapMarkers, SinglePointFromScalarProps) {
    // Unlike in the markers array, a coordinate given as text is accepted here, and lng goes
    // before lon. Without any name the label is the point itself with four decimals, as in
    // "10.0000, 20.0000". With place, city and country all given, the place is the label and the
    // country the popup; a venue goes before the country.
    struct Case {
        const char* props;
        std::string label, popup;
        double lat, lng;
    } cases[] = {
        {R"({"lat":10,"lon":20})", "10.0000, 20.0000", "", 10, 20},
        {R"({"lat":"35.0116","lng":135.7681,"lon":1})", "35.0116, 135.7681", "", 35.0116, 135.7681},
        {R"({"lat":1,"lng":2,"place":"P","city":"C","country":"N"})", "P", "N", 1, 2},
        {R"({"lat":1,"lng":2,"markerLabel":"M","venue":"V","country":"N"})", "M", "V", 1, 2},
        {R"({"lat":1,"lng":2,"city":"C"})", "C", "", 1, 2},
    };
    for (const auto& c : cases) {
        auto got = pins(c.props);
        ASSERT_EQ(got.size(), 1u) << c.props;
        EXPECT_EQ(got[0].label, c.label) << c.props;
        EXPECT_EQ(got[0].popup, c.popup) << c.props;
        EXPECT_EQ(got[0].color, "#0a1b2c") << c.props;
        EXPECT_DOUBLE_EQ(got[0].lat, c.lat) << c.props;
        EXPECT_DOUBLE_EQ(got[0].lng, c.lng) << c.props;
    }
    // Half a point is no pin, and with no variant there are no samples to take its place.
    EXPECT_TRUE(pins(R"({"lat":1})").empty());
}

TEST_F(MapMarkers, PhotoFallbackOnlyForStudioVariantsThenSamples) {
    // The photo is cached before the plain and footprint maps are read, so their empty results
    // show that they ignore it.
    cache("/photos", {R"({"gpsLat":35.5,"gpsLng":139.7,"placeLabel":"Tokyo","cameraModel":"Q3"})"});
    EXPECT_TRUE(pins(R"({"variant":"geo-footprint"})").empty());
    EXPECT_TRUE(pins("{}").empty());
    // The label comes from the place name and the popup from the camera model. Photo pins have a
    // fixed colour of their own, not the theme's accent.
    auto got = pins(R"({"variant":"camera-forensics"})");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].label, "Tokyo");
    EXPECT_EQ(got[0].popup, "Q3");
    EXPECT_EQ(got[0].color, "#2ec8ae");

    // With the Tokyo photo still cached, the next map would show that pin and never reach the
    // samples.
    w.store->forget_fetched_data();
    // Cached photos without coordinates, or without any meta, count as no photos, so the samples
    // appear.
    cache("/plain", {R"({"name":"no place"})", "null"});
    got = pins(R"({"variant":"flighty-passport"})");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].label, "Kyoto, Japan");
    EXPECT_EQ(got[0].popup, "Kinkaku-ji · Leica Q3");
    EXPECT_EQ(got[2].label, "Zürich, Switzerland");
    EXPECT_DOUBLE_EQ(got[3].lng, 100.2676);
}

TEST_F(MapMarkers, PhotoCoordinatesAreStrictAndNearbyPhotosShareAPin) {
    // Text is accepted as a coordinate only if all of it is a number, so " 35.5" with a leading
    // space and "nan" are refused. A key that is present but null hides the next one: gpsLat null
    // is not replaced by lat, and placeLabel null gives "Location" rather than the city. An empty
    // placeLabel is kept as an empty label.
    struct Case {
        const char* meta;
        std::optional<std::string> label;
    } cases[] = {
        {R"({"gpsLat":"35.5","gpsLng":139.7})", "Location"},
        {R"({"gpsLat":" 35.5","gpsLng":139.7})", std::nullopt},
        {R"({"gpsLat":"nan","gpsLng":139.7})", std::nullopt},
        {R"({"gpsLat":null,"lat":35.5,"gpsLng":139.7})", std::nullopt},
        {R"({"lat":35.5,"lng":139.7,"placeLabel":null,"city":"Tokyo"})", "Location"},
        {R"({"lat":35.5,"lng":139.7,"city":"Tokyo","name":"x"})", "Tokyo"},
        {R"({"lat":35.5,"lng":139.7,"placeLabel":""})", ""},
    };
    for (const auto& c : cases) {
        // Drops the row before, whose photo would otherwise still be cached.
        w.store->forget_fetched_data();
        cache("/k", {c.meta});
        auto got = pins(R"({"variant":"places-hero"})");
        if (!c.label) {
            EXPECT_EQ(got.size(), 4u) << c.meta;  // nothing usable: the samples
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.meta;
        EXPECT_EQ(got[0].label, *c.label) << c.meta;
    }

    // Lists are visited in key order, so the first of two nearby photos comes from "/a".
    w.store->forget_fetched_data();
    // "/b" is stored first on purpose, so arrival order cannot explain the result. Its first photo
    // is 0.01 degrees from the one in "/a" on both axes and joins that pin, which keeps the label
    // "from a"; the photo at latitude 40 gets its own.
    cache("/b",
          {R"({"lat":10.01,"lng":20.01,"city":"from b"})", R"({"lat":40,"lng":20,"city":"far"})"});
    cache("/a", {R"({"lat":10,"lng":20,"city":"from a"})"});
    auto got = pins(R"({"variant":"camera-forensics"})");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].label, "from a");
    EXPECT_EQ(got[1].label, "far");
    // Near in latitude only is a place of its own.
    w.store->forget_fetched_data();
    // The longitudes differ by only 0.001 but the latitudes by 0.025, and the photos stay apart:
    // to share a pin they must be close on both axes.
    cache("/a", {R"({"lat":10,"lng":20})", R"({"lat":10.025,"lng":20.001})"});
    EXPECT_EQ(pins(R"({"variant":"camera-forensics"})").size(), 2u);
    // Only the first 32 entries of a list are read, entries without meta among them.
    w.store->forget_fetched_data();
    // Thirty-two entries without meta use up the limit, so the valid photo in place 33 is not
    // read.
    std::vector<HoxEntry> many(32, HoxEntry{"x", "/x", std::nullopt, std::nullopt});
    many.push_back(
        {"y", "/y", std::nullopt, render_tests::json(R"({"lat":1,"lng":1})").as_object()});
    w.store->file_cache().receive_listing("/a", many);
    // Four pins are the samples; had the last photo been read, there would be one.
    EXPECT_EQ(pins(R"({"variant":"camera-forensics"})").size(), 4u);
}

}  // namespace
}  // namespace spatial_tests

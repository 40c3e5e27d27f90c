// Drill steps as the shell receives them, and the library filter every view of the library uses.

#include <gtest/gtest.h>

#include "studio_fixture.hpp"
#include "render/ostrivel_studios/drill.hpp"

namespace studio_tests {
namespace {

using ostrivel_studios::filter_and_sort_ostrivel_entries;
using ostrivel_studios::make_drill_steps;

// Default list for kept(). The filter acts on it, while a list with the "grid" layout passes
// through untouched.
constexpr const char* kLibrary =
    R"({"id":"library","type":"hox-list","props":{"src":"/spaces/trip/views/photos","scrubber":true}})";

TEST(DrillSteps, OneStepWithEveryKeyInOrderToTheShellGiven) {
    // Comparing the serialised text pins the key order as well as the values. Coordinates become
    // strings with five decimals, so 12.5 turns into "12.50000". The empty searchQuery matters
    // because the library filter reads that key too, and an older search would narrow the drill.
    EXPECT_EQ(render_tests::steps_json(make_drill_steps("trip-shell", "passport", "Passport", "Japan",
                                                        "12 photos", "country", "Japan", 12.5,
                                                        -3.25)),
              R"([{"target":"trip-shell","set":{"state":{"view":"library","searchQuery":"",)"
              R"("drillOrigin":"passport","drillLabel":"Passport","drillTitle":"Japan",)"
              R"("drillSubtitle":"12 photos","drillKind":"country","drillValue":"Japan",)"
              R"("drillLat":"12.50000","drillLng":"-3.25000"}}}])");
    // Absent coordinates become empty strings, not zeros, which would be a real place. Blanks in
    // the origin and value are passed on as given; trimming is left to the filter, which does it
    // for some kinds and not for others.
    EXPECT_EQ(render_tests::steps_json(make_drill_steps("ostrivel-shell", " o ", "", "", "", "city",
                                                        " Kyoto ", std::nullopt, std::nullopt)),
              R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
              R"("drillOrigin":" o ","drillLabel":"","drillTitle":"","drillSubtitle":"",)"
              R"("drillKind":"city","drillValue":" Kyoto ","drillLat":"","drillLng":""}}}])");
}

// Fixture that runs the library filter over entries set by the test. kept() turns the state text
// into an object, filters, and joins the surviving ids with commas, so one string comparison
// checks both membership and order.
class LibraryFilter : public Studio {
protected:
    // The filter takes and returns pointers to entries, so this vector must not change while
    // kept() is reading the result.
    std::vector<HoxEntry> entries;

    // The ids the filter keeps, in order, for the state given as JSON text.
    std::string kept(std::string_view state, const char* list = kLibrary) {
        const VopJsonNode node = render_tests::node(list);
        std::string out;
        for (const HoxEntry* e :
             filter_and_sort_ostrivel_entries(pointers(entries), runtime::PropReader(node),
                                              json(state).as_object())) {
            if (!out.empty()) out += ',';
            out += e->id;
        }
        return out;
    }
};

TEST_F(LibraryFilter, MediaLocationAndSearch) {
    // "folder" has an empty third member, unlike the photos, and stays in under each media,
    // location and search filter below, even where its data doesn't match. An empty mediaKind
    // counts as a photo, and "video/mp4" counts as a video.
    entries = {photo(R"({"mediaKind":"video/mp4"})", "video"),
               photo(R"({"mediaKind":"Screenshot"})", "shot"),
               photo(R"({"mediaKind":""})", "plain"),
               {"folder", "/p/folder", std::nullopt, json(R"({"city":"Tokyo"})").as_object()},
               photo(R"({"city":"Tokyo","gpsLat":35.6,"gpsLng":139.7})", "tokyo"),
               photo(R"({"fileName":"tokyo-tower.jpg"})", "file"),
               photo(R"({"city":"Kyoto","cameraModel":"X100V","dateStr":"2023-05-03"})", "kyoto")};
    struct Case {
        std::string state, ids;
    };
    // Filter and sort words are case-sensitive: "Photo", "Oldest" and the number 7 leave the list
    // as it is. Search text is trimmed and ignores case, so " TOKYO " finds both the city and the
    // file name "tokyo-tower.jpg". "oldest" simply reverses the given order: just "kyoto" has a
    // date here, yet the result is the exact mirror of the unsorted photos.
    for (const auto& c : std::vector<Case>{
             {"{}", "video,shot,plain,folder,tokyo,file,kyoto"},
             {R"({"mediaFilter":"Photo"})", "video,shot,plain,folder,tokyo,file,kyoto"},
             {R"({"mediaFilter":"photo"})", "plain,folder,tokyo,file,kyoto"},
             {R"({"mediaFilter":"video"})", "video,folder"},
             {R"({"mediaFilter":"screenshot"})", "shot,folder"},
             {R"({"mediaFilter":7})", "video,shot,plain,folder,tokyo,file,kyoto"},
             {R"({"gpsFilter":"gps"})", "folder,tokyo"},
             {R"({"searchQuery":" TOKYO "})", "folder,tokyo,file"},
             {R"({"searchQuery":"2023-05"})", "folder,kyoto"},
             {R"({"searchQuery":"  "})", "video,shot,plain,folder,tokyo,file,kyoto"},
             {R"({"sortOrder":"oldest","mediaFilter":"photo"})", "kyoto,file,tokyo,folder,plain"},
             {R"({"sortOrder":"Oldest"})", "video,shot,plain,folder,tokyo,file,kyoto"},
             {R"({"sortOrder":"newest"})", "video,shot,plain,folder,tokyo,file,kyoto"},
         }) {
        EXPECT_EQ(kept(c.state), c.ids) << c.state;
    }
    // Only a shell's target list is filtered.
    EXPECT_EQ(kept(R"({"searchQuery":"tokyo","sortOrder":"oldest"})",
                   R"({"type":"hox-list","props":{"layout":"grid"}})"),
              "video,shot,plain,folder,tokyo,file,kyoto");
    // The "justified" layout is filtered like the default list, so having a layout is not by
    // itself what exempts the grid above.
    EXPECT_EQ(
        kept(R"({"searchQuery":"tokyo"})", R"({"type":"hox-list","props":{"layout":"justified"}})"),
        "folder,tokyo,file");
}

// The folder has no data at all and still appears in each expected result. A case that lists
// "folder" alone therefore means that no photo matched.
TEST_F(LibraryFilter, DrillKinds) {
    // The Paris photos carry the name in different places: as the city, inside a place label, and
    // as part of "Paris 7e". The dates are picked so that 2019-04-21 and 2019-12-01 are both
    // Sundays and 2024-02-29 is a Thursday. The volume appears once as a volumeId and once just as
    // part of a relPath.
    entries = {
        photo(R"({"city":"Paris","country":"France","airportIata":"CDG","dateStr":"2019-04-21",)"
              R"("capturedAt":"2019-04-21T07:10:00","volumeId":"ext","cameraModel":"Leica Q2"})",
              "paris"),
        photo(R"({"placeLabel":"Near PARIS","country":"france","venue":"Versailles",)"
              R"("dateStr":"2021-09-14","capturedAt":"2021-09-14T17:00:00",)"
              R"("relPath":"/volumes/nas/a.jpg"})",
              "label"),
        photo(R"({"city":"Paris 7e","placeLabel":"Champ de Mars, Paris","dateStr":"2019-12-01",)"
              R"("capturedAt":"2019-12-01T22:00:00","cameraModel":"iPhone 12"})",
              "district"),
        photo(
            R"({"city":"Lima","airportIata":"LIM","dateStr":"2024-02-29","capturedAt":"2024-02-29T12:00"})",
            "lima"),
        photo(R"({"city":"Östersund","country":"Sverige"})", "umlaut"),
        {"folder", "/p/folder", std::nullopt, std::nullopt},
    };
    // The ids are in entry order, since no case sets a sort order.
    struct Case {
        std::string kind, value, ids;
    };
    // City matches whole city names or parts of place labels, ignoring case beyond ASCII too, as
    // "ÖSTERSUND" shows. Country must match whole, so "fran" finds no photo. Year, month and hour
    // compare exact text without padding: April is "4", not "04", and 07:10 is "hour:7", not
    // "hour:07". Weekdays count from Sunday as 0. An unknown circadian value such as "dusk"
    // matches no photo, but an unknown kind such as "mood", an empty kind or an empty value turns
    // the filter off.
    for (const auto& c : std::vector<Case>{
             {"city", "paris", "paris,label,district,folder"},
             {"city", " PARIS 7E ", "district,folder"},
             {"city", "ÖSTERSUND", "umlaut,folder"},
             {"country", "FRANCE", "paris,label,folder"},
             {"country", "fran", "folder"},
             {"airport", "cdg", "paris,folder"},
             {"airport", "lima", "lima,folder"},
             {"place", "versa", "label,folder"},
             {"place", "cdg", "paris,folder"},
             {"camera", "q2", "paris,folder"},
             {"volume", "primary", "paris,label,district,lima,umlaut,folder"},
             {"volume", "Primary", "folder"},
             {"volume", "ext", "paris,folder"},
             {"volume", "/nas/", "label,folder"},
             {"year", "2019", "paris,district,folder"},
             {"year", " 2019", "folder"},
             {"date", "2024-02-29", "lima,folder"},
             {"monthOfYear", "4", "paris,folder"},
             {"monthOfYear", "04", "folder"},
             {"weekday", "0", "paris,district,folder"},  // two Sundays
             {"weekday", "4", "lima,folder"},
             {"circadian", "hour:7", "paris,folder"},
             {"circadian", "hour:07", "folder"},
             {"circadian", "hour:17", "label,folder"},
             {"circadian", "morning", "paris,folder"},
             {"circadian", "afternoon", "label,lima,folder"},
             {"circadian", "night", "district,folder"},
             {"circadian", "dusk", "folder"},
             {"all", "paris", "paris,label,district,lima,umlaut,folder"},
             {"", "paris", "paris,label,district,lima,umlaut,folder"},
             {"city", "", "paris,label,district,lima,umlaut,folder"},
             {"mood", "happy", "paris,label,district,lima,umlaut,folder"},
         }) {
        // Building the state through JsonValue leaves the escaping to the serialiser, so values
        // can hold any text, and numbers such as "2019" stay strings.
        const std::string state =
            core::JsonValue(core::JsonObject{{"drillKind", c.kind}, {"drillValue", c.value}})
                .to_string();
        EXPECT_EQ(kept(state), c.ids) << state;
    }
}

}  // namespace
}  // namespace studio_tests

// The time capsule: which day, month, place and date win, the words and thumbnails of each card,
// and the panel drawn through the map dispatcher with its clicks.

#include <gtest/gtest.h>

#include "map_studio_fixture.hpp"
#include "render/ostrivel_studios/time_capsule.hpp"

namespace studio_tests {
namespace {

// A photo as JSON text: its date, place and camera, and optionally more members.
std::string shot(std::string_view date, std::string_view city = "", std::string_view camera = "",
                 std::string_view extra = "") {
    std::string out = R"({"dateStr":")" + std::string(date) + R"(","city":")" + std::string(city) +
                      R"(","cameraModel":")" + std::string(camera) + "\"";
    if (!extra.empty()) out += "," + std::string(extra);
    return out + "}";
}

std::string thumb(std::string_view url, bool real_photo = true) {
    return R"("thumbUrl":")" + std::string(url) + "\"" +
           (real_photo ? "" : R"(,"mediaKind":"screenshot")");
}

class TimeCapsule : public MapStudio {
protected:
    std::vector<ostrivel_studios::TimeCapsuleCard> cards() {
        return ostrivel_studios::build_time_capsule_cards(
            ostrivel_studios::load_photo_corpus(*w.store));
    }
    // The card of a kind: "CALENDAR", "SEASONAL", "THEN" or "MULTI-GEAR", by its tag.
    ostrivel_studios::TimeCapsuleCard card(std::string_view tag_start) {
        for (auto& c : cards())
            if (c.tag.starts_with(tag_start)) return c;
        ADD_FAILURE() << "no card " << tag_start;
        return {};
    }
    const ui::Element& panel() {
        return lay(*studio(keep(R"({"id":"t","type":"map","props":{"variant":"time-capsule"}})")));
    }
};

TEST_F(TimeCapsule, AnEmptyCorpusDrawsNothing) {
    photos({});
    EXPECT_TRUE(render_tests::is_empty_element(panel()));
}

TEST_F(TimeCapsule, CardsKeepTheirOrderAndTheirIndexFollowsWhatIsPresent) {
    struct Case {
        std::vector<std::string> corpus;
        std::vector<std::string> tags;  // the tag of each drawn card, by index
    };
    const std::vector<Case> cases = {
        {{shot("2019-07-04", "Oslo", "Cam A")},
         {"CALENDAR ANNIVERSARY · 07-04", "SEASONAL CAPSULE · JULY",
          "THEN & NOW · REVISIT CHRONICLE", "MULTI-GEAR DAY · 2019-07-04"}},
        {{shot("2019-07-04"), shot("2020-01-02")},
         {"CALENDAR ANNIVERSARY · 07-04", "SEASONAL CAPSULE · JULY",
          "MULTI-GEAR DAY · 2020-01-02"}},
        {{shot("undated", "Oslo"), shot("2024-7-4", "Bergen")}, {"THEN & NOW · REVISIT CHRONICLE"}},
        {{shot("undated")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corpus.front());
        photos(c.corpus);
        const ui::Element& root = panel();
        // The header of the panel shell stays even when no card qualifies.
        EXPECT_NE(render_tests::find_text(root, "Time-Capsule & Nostalgia Chronicle"), nullptr);
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            const auto found = ui::find(surface->root(), "tc-card-t-" + std::to_string(i));
            ASSERT_TRUE(found) << i;
            EXPECT_NE(render_tests::find_text(*found->element, c.tags[i]), nullptr) << c.tags[i];
        }
        EXPECT_FALSE(ui::find(surface->root(), "tc-card-t-" + std::to_string(c.tags.size())));
    }
}

TEST_F(TimeCapsule, TiesGoToTheGreatestKey) {
    photos({shot("2020-03-14", "Paris"), shot("2021-11-02", "paris"), shot("2022-05-01", "Lyon")});
    EXPECT_EQ(card("CALENDAR").tag, "CALENDAR ANNIVERSARY · 11-02");
    EXPECT_EQ(card("SEASONAL").tag, "SEASONAL CAPSULE · NOVEMBER");
    // "Paris" and "paris" are two places of one photo each; the lower-case one sorts last.
    const auto place = card("THEN");
    EXPECT_EQ(place.title, "paris (2021)");
    EXPECT_EQ(place.detail, "1 photos revisited");
    EXPECT_EQ(place.drill_value, "paris");
}

TEST_F(TimeCapsule, TheMultiGearDayCountsDistinctModelsBeforePhotos) {
    struct Case {
        std::vector<std::string> corpus;
        std::string title;
        std::string tag;
        std::string detail;
    };
    const std::vector<Case> cases = {
        // Two models beat three photos of one model.
        {{shot("2020-01-01", "", "Cam A"), shot("2020-01-01", "", "Cam B"),
          shot("2021-02-02", "", "Cam A"), shot("2021-02-02", "", "Cam A"),
          shot("2021-02-02", "", "Cam A")},
         "2 Cameras Active",
         "MULTI-GEAR DAY · 2020-01-01",
         "2 frames on 2020-01-01"},
        // Models differing in case are two; the same model count goes to more photos.
        {{shot("2020-01-01", "", "cam a"), shot("2020-01-01", "", "Cam A"),
          shot("2021-02-02", "", "Cam B"), shot("2021-02-02", "", "Cam C"),
          shot("2021-02-02", "", "Cam C")},
         "2 Cameras Active",
         "MULTI-GEAR DAY · 2021-02-02",
         "3 frames on 2021-02-02"},
        // A full tie goes to the later date.
        {{shot("2021-02-02", "", "Cam A"), shot("2020-01-01", "", "Cam B")},
         "1 Cameras Active",
         "MULTI-GEAR DAY · 2021-02-02",
         "1 frames on 2021-02-02"},
        // No camera anywhere still names one.
        {{shot("2020-01-01"), shot("2020-01-01")},
         "1 Cameras Active",
         "MULTI-GEAR DAY · 2020-01-01",
         "2 frames on 2020-01-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        photos(c.corpus);
        const auto gear = card("MULTI-GEAR");
        EXPECT_EQ(gear.title, c.title);
        EXPECT_EQ(gear.tag, c.tag);
        EXPECT_EQ(gear.detail, c.detail);
        EXPECT_EQ(gear.drill_kind, "date");
        EXPECT_EQ(gear.drill_value, c.tag.substr(c.tag.size() - 10));
    }
}

TEST_F(TimeCapsule, TheAnniversaryNamesTheFirstPhotosCityElsePeakDayAndDrillsItsFullDate) {
    photos({shot("2019-07-04"), shot("2022-07-04", "Rome"), shot("2023-01-09", "Rome")});
    auto day = card("CALENDAR");
    EXPECT_EQ(day.title, "Peak Day · 07-04");
    EXPECT_EQ(day.detail, "2 photos on 07-04");
    EXPECT_EQ(day.drill_kind, "date");
    EXPECT_EQ(day.drill_value, "2019-07-04");

    photos({shot("2022-07-04", "Rome"), shot("2019-07-04")});
    day = card("CALENDAR");
    EXPECT_EQ(day.title, "Rome Milestone");
    EXPECT_EQ(day.drill_value, "2022-07-04");
}

TEST_F(TimeCapsule, MonthKeysOutsideTheCalendarAreClampedToItsEnds) {
    struct Case {
        std::string date;
        std::string tag, title, value;
    };
    for (const auto& c : std::vector<Case>{
             {"2024-13-05", "SEASONAL CAPSULE · DECEMBER", "December Archive", "12"},
             {"2024-99-05", "SEASONAL CAPSULE · DECEMBER", "December Archive", "12"},
             {"2024-00-05", "SEASONAL CAPSULE · JANUARY", "January Archive", "1"},
             {"2024-07-05", "SEASONAL CAPSULE · JULY", "July Archive", "7"},
         }) {
        SCOPED_TRACE(c.date);
        photos({shot(c.date), shot(c.date)});
        const auto month = card("SEASONAL");
        EXPECT_EQ(month.tag, c.tag);
        EXPECT_EQ(month.title, c.title);
        EXPECT_EQ(month.detail, "2 seasonal frames");
        EXPECT_EQ(month.drill_kind, "monthOfYear");
        EXPECT_EQ(month.drill_value, c.value);
    }
}

TEST_F(TimeCapsule, ThePlaceSpanRunsFromItsFirstToItsLastYear) {
    struct Case {
        std::vector<std::string> corpus;
        std::string title;
    };
    for (const auto& c : std::vector<Case>{
             {{shot("2019-01-01", "Oslo"), shot("2023-01-01", "Oslo"), shot("2019-05-01", "Oslo")},
              "Oslo (2019 → 2023)"},
             {{shot("2021-01-01", "Oslo"), shot("2021-06-01", "Oslo")}, "Oslo (2021)"},
             {{shot("someday", "Oslo")}, "Oslo (Chronicle)"},
             // The country stands in for a missing city.
             {{R"({"country":"Norway","year":2020})"}, "Norway (2020)"},
         }) {
        SCOPED_TRACE(c.title);
        photos(c.corpus);
        EXPECT_EQ(card("THEN").title, c.title);
    }
}

TEST_F(TimeCapsule, ThumbnailsPreferRealPhotographs) {
    struct Case {
        std::vector<std::string> corpus;
        std::vector<std::string> then_and_now, anniversary;
    };
    const auto at = [](std::string_view url, bool real) {
        return shot("2020-04-04", "Oslo", "", thumb(url, real));
    };
    const std::vector<Case> cases = {
        // Three real photographs of five: the third real one, then the first.
        {{at("s1", false), at("r1", true), at("s2", false), at("r2", true), at("r3", true)},
         {"r3", "r1"},
         {"r1", "r2"}},
        // One real photograph: the last of the sorted list, then the first.
        {{at("s1", false), at("r1", true), at("s2", false)}, {"s2", "r1"}, {"r1", "s1"}},
        // Photos without a thumbnail take no place; one left shows alone.
        {{shot("2020-04-04", "Oslo"), at("only", false)}, {"only"}, {"only"}},
        {{shot("2020-04-04", "Oslo")}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corpus.size());
        photos(c.corpus);
        EXPECT_EQ(card("THEN").thumb_urls, c.then_and_now);
        EXPECT_EQ(card("CALENDAR").thumb_urls, c.anniversary);
    }
}

TEST_F(TimeCapsule, ACardClickDrillsIntoTheLibraryAndThumbnailsShareTheStrip) {
    photos({shot("2019-07-04", "Oslo", "Cam A", thumb("a")),
            shot("2020-07-04", "Oslo", "Cam B", thumb("b")),
            shot("2021-01-01", "Oslo", "Cam A", thumb("c"))});
    const ui::Element& root = panel();
    EXPECT_EQ(root.style.radius.top_left, theme.radius_md);
    ASSERT_TRUE(click("tc-card-t-0"));
    ASSERT_EQ(w.host->dispatched_steps.size(), 1u);
    EXPECT_EQ(
        w.host->dispatched_steps[0],
        R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
        R"("drillOrigin":"memories","drillLabel":"Memories & Trips","drillTitle":"Oslo Milestone",)"
        R"("drillSubtitle":"2 photos on 07-04","drillKind":"date","drillValue":"2019-07-04",)"
        R"("drillLat":"","drillLng":""}}}])");
    ASSERT_TRUE(click("tc-card-t-2"));
    EXPECT_NE(w.host->dispatched_steps[1].find(R"("drillKind":"place","drillValue":"Oslo")"),
              std::string::npos);

    // Two thumbnails split the strip; the multi-gear day of one photo fills it with one.
    const auto strip = [&](std::string_view id) {
        return ui::find(surface->root(), id)->element->children[0];
    };
    const ui::Element two = strip("tc-card-t-0");
    ASSERT_EQ(two.children.size(), 2u);
    EXPECT_FLOAT_EQ(two.children[0].layout.size.width, two.children[1].layout.size.width);
    EXPECT_FLOAT_EQ(two.layout.size.height, 104);
    const ui::Element one = strip("tc-card-t-3");
    ASSERT_EQ(one.children.size(), 1u);
    EXPECT_NEAR(one.children[0].layout.size.width, one.layout.size.width, 0.5f);
    // The four cards share the row equally.
    EXPECT_FLOAT_EQ(ui::find(surface->root(), "tc-card-t-0")->element->layout.size.width,
                    ui::find(surface->root(), "tc-card-t-3")->element->layout.size.width);
}

}  // namespace
}  // namespace studio_tests

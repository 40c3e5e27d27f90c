// The library's media, position and search filters, drawn: which photos each shows, in which month
// sections with which counts and places, across libraries that say the same things in different
// ways; and what they show follows every change of the listing, in place or not.

#include <gtest/gtest.h>

#include <regex>

#include "studio_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/library_sections.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"

namespace studio_tests {
namespace {

constexpr const char* kFilterApp = R"({
  "manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "ostrivel-shell", "type": "view", "state": {"view": "library"},
    "children": [
      {"id": "library", "type": "hox-list",
       "props": {"src": "/lib", "scrubber": true, "layout": "grid", "groupField": "capturedAt"},
       "events": {"select": {"target": "ostrivel-shell", "set": {"state": {"picked": true}}}},
       "children": [{"id": "tile", "type": "view",
                     "props": {"role": "item", "variant": "app-photo-tile"}}]}]}}
})";

// The photos and the month sections drawn, in order: "id" for a photo, "[title: count line]" for
// a section's header.
void drawn_library(const ui::Element& e, std::string& out) {
    static const std::regex title(
        "(January|February|March|April|May|June|July|August|"
        "September|October|November|December) [0-9]{4}|Archive");
    static const std::regex count("[0-9]+ photos?( · .*)?");
    constexpr std::string_view tile = "hox-tpl-sel-library-";
    if (e.id.starts_with(tile)) {
        out += e.id.substr(e.id.rfind("-tile-") + 6) + " ";
        return;
    }
    if (e.has_text() && std::regex_match(e.text(), title)) out += "[" + e.text() + ": ";
    if (e.has_text() && std::regex_match(e.text(), count)) out += e.text() + "] ";
    for (const auto& c : e.children) drawn_library(c, out);
}

class LibraryFilterDrawn : public ::testing::Test {
protected:
    render_tests::StoreWorld w{kFilterApp};

    void SetUp() override { app_modules::register_all_renderers(); }

    std::string drawn(std::string_view state) {
        VopRuntimeStore& store = *w.store;
        store_tests::replace_state(store, "ostrivel-shell", json(state).as_object());
        const VopJsonNode& shell = *store.find_node_by_id("ostrivel-shell");
        const auto element = renderer::render_hox_list(*store.find_node_by_id("library"), store,
                                                       renderer::page_theme(store),
                                                       store.effective_state(shell), w.cx());
        std::string out;
        drawn_library(element, out);
        return out;
    }
};

// Newest first across a leap day and a year's end: videos and screenshots by their kind in any
// case, positions as numbers or texts (0,0 and off-globe ones count as none), a hidden file and
// an entry with no record at all.
std::vector<HoxEntry> mixed_library() {
    return {
        photo(R"({"capturedAt":"2024-03-01T09:00:00Z","mediaKind":"photo",)"
              R"("gpsLat":38.7,"gpsLng":-9.1,"placeLabel":"Alfama"})",
              "a"),
        photo(R"({"capturedAt":"2024-02-29T23:59:00Z","mediaKind":"Video/MP4",)"
              R"("lat":"41.1","lng":"-8.6","city":"Porto"})",
              "b"),
        photo(R"({"capturedAt":"2024-02-01T00:00:00Z","mediaKind":"SCREENSHOT",)"
              R"("gpsLat":0,"gpsLng":0})",
              "c"),
        photo(R"({"capturedAt":"2024-01-31T12:00:00Z","fileName":".hidden.jpg",)"
              R"("gpsLat":1,"gpsLng":2})",
              "d"),
        photo(R"({"capturedAt":"2024-01-01T00:00:00Z","mediaKind":"photo",)"
              R"("gpsLat":95,"gpsLng":2,"placeLabel":"  Baixa  "})",
              "e"),
        {"f", "/p/f", std::nullopt, std::nullopt},
        photo(R"({"capturedAt":"2023-12-31T23:00:00Z","mediaKind":"video",)"
              R"("gpsLat":10,"gpsLng":20,"city":"Faro"})",
              "g"),
        photo(R"({"capturedAt":"2023-12-30T10:00:00Z","mediaKind":"",)"
              R"("gpsLat":-33.9,"gpsLng":151.2,"placeLabel":"Sydney"})",
              "h"),
    };
}

TEST_F(LibraryFilterDrawn, EachFilterShowsItsPhotosInTheirMonths) {
    w.store->file_cache().receive_listing("/lib", mixed_library());
    struct Case {
        const char* state;
        const char* drawn;
    };
    // The entry with no record stays under every filter, in a section of its own.
    for (const Case& c : std::vector<Case>{
             {"{}",
              "[March 2024: 1 photo · Alfama] a [February 2024: 2 photos · Porto] b c "
              "[January 2024: 1 photo · Baixa] e [Archive: 1 photo] f "
              "[December 2023: 2 photos · Faro · Sydney] g h "},
             {R"({"mediaFilter":"all"})",
              "[March 2024: 1 photo · Alfama] a [February 2024: 2 photos · Porto] b c "
              "[January 2024: 1 photo · Baixa] e [Archive: 1 photo] f "
              "[December 2023: 2 photos · Faro · Sydney] g h "},
             {R"({"mediaFilter":"photo"})",
              "[March 2024: 1 photo · Alfama] a [January 2024: 1 photo · Baixa] e "
              "[Archive: 1 photo] f [December 2023: 1 photo · Sydney] h "},
             {R"({"mediaFilter":"video"})",
              "[February 2024: 1 photo · Porto] b [Archive: 1 photo] f "
              "[December 2023: 1 photo · Faro] g "},
             {R"({"mediaFilter":"screenshot"})",
              "[February 2024: 1 photo] c [Archive: 1 photo] f "},
             {R"({"gpsFilter":"gps"})",
              "[March 2024: 1 photo · Alfama] a [February 2024: 1 photo · Porto] b "
              "[Archive: 1 photo] f [December 2023: 2 photos · Faro · Sydney] g h "},
             {R"({"mediaFilter":"photo","gpsFilter":"gps"})",
              "[March 2024: 1 photo · Alfama] a [Archive: 1 photo] f "
              "[December 2023: 1 photo · Sydney] h "},
             {R"({"mediaFilter":"video","gpsFilter":"gps","sortOrder":"oldest"})",
              "[December 2023: 1 photo · Faro] g [Archive: 1 photo] f "
              "[February 2024: 1 photo · Porto] b "},
             {R"({"searchQuery":" ALFAMA "})",
              "[March 2024: 1 photo · Alfama] a [Archive: 1 photo] f "},
             {R"({"searchQuery":"2023-12"})",
              "[Archive: 1 photo] f [December 2023: 2 photos · Faro · Sydney] g h "},
             {R"({"mediaFilter":"photo","searchQuery":"sydney"})",
              "[Archive: 1 photo] f [December 2023: 1 photo · Sydney] h "},
         }) {
        EXPECT_EQ(drawn(c.state), c.drawn) << c.state;
    }
}

// The explorer filters a target list only through the filter an app registered for lists, which
// finds each entry's brief as the app's reader gave it, read once per listing; with none
// registered, the list shows its entries whatever the shell's state asks. Each registration keeps
// the library's section headings.
TEST_F(LibraryFilterDrawn, ListsFilterOnlyThroughTheFilterRegisteredForThem) {
    w.store->file_cache().receive_listing("/lib", mixed_library());
    int reads = 0;
    renderer::register_node_variant(
        "hox-list", "",
        {.entry_brief = [&reads](const HoxEntry& e) -> std::optional<renderer::EntryBrief> {
             ++reads;
             if (!e.content) return std::nullopt;
             return renderer::EntryBrief{.search_text = e.id};
         },
         .list_filter =
             [](std::span<const HoxEntry* const> entries, const runtime::PropReader&,
                const core::JsonObject&, const renderer::EntryBriefOf& brief_of) {
                 std::vector<const HoxEntry*> kept;
                 for (const HoxEntry* e : entries)
                     if (const auto* b = brief_of(*e); !b || b->search_text != "b")
                         kept.push_back(e);
                 return kept;
             },
         .section_heading = ostrivel_studios::library_section_heading});
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(drawn(R"({"mediaFilter":"video"})"),
                  "[March 2024: 1 photo · Alfama] a [February 2024: 1 photo] c "
                  "[January 2024: 1 photo · Baixa] e [Archive: 1 photo] f "
                  "[December 2023: 2 photos · Faro · Sydney] g h ");
    EXPECT_EQ(reads, 8);

    renderer::register_node_variant("hox-list", "",
                                    {.section_heading = ostrivel_studios::library_section_heading});
    EXPECT_EQ(drawn(R"({"mediaFilter":"video","searchQuery":"alfama","sortOrder":"oldest"})"),
              "[March 2024: 1 photo · Alfama] a [February 2024: 2 photos · Porto] b c "
              "[January 2024: 1 photo · Baixa] e [Archive: 1 photo] f "
              "[December 2023: 2 photos · Faro · Sydney] g h ");
}

// The same photos with their months in another field than the one grouped on for some, and no
// kind at all for others: the group falls back to what the entry resolves, else "Archive".
TEST_F(LibraryFilterDrawn, FiltersOverALibraryWithoutKindsOrDates) {
    w.store->file_cache().receive_listing(
        "/lib", std::vector<HoxEntry>{
                    photo(R"({"capturedAt":"2025-06-02","gpsLat":1,"gpsLng":1})", "m"),
                    photo(R"({"capturedAt":"2025-06-01"})", "n"),
                    photo(R"({"capturedAt":"","mediaKind":"clip-video"})", "o"),
                    photo(R"({"capturedAt":"   ","gpsLat":"2","gpsLng":"3"})", "p"),
                });
    struct Case {
        const char* state;
        const char* drawn;
    };
    for (const Case& c : std::vector<Case>{
             {"{}", "[June 2025: 2 photos] m n [Archive: 2 photos] o p "},
             {R"({"mediaFilter":"photo"})", "[June 2025: 2 photos] m n [Archive: 1 photo] p "},
             {R"({"mediaFilter":"video"})", "[Archive: 1 photo] o "},
             {R"({"gpsFilter":"gps"})", "[June 2025: 1 photo] m [Archive: 1 photo] p "},
         }) {
        EXPECT_EQ(drawn(c.state), c.drawn) << c.state;
    }
}

// What a filter reads of each photo is kept between frames: any change to the listings is seen
// on the next frame, even one that leaves the listing where and as long as it was.
TEST_F(LibraryFilterDrawn, FiltersFollowEveryChangeOfTheListing) {
    VopRuntimeStore& store = *w.store;
    store.file_cache().receive_listing("/lib", mixed_library());
    const std::string videos = R"({"mediaFilter":"video"})";
    ASSERT_EQ(drawn(videos),
              "[February 2024: 1 photo · Porto] b [Archive: 1 photo] f "
              "[December 2023: 1 photo · Faro] g ");
    // Drawn again unchanged, the facts read for the first frame serve the second.
    const auto kept = store.view_tables().listing_facts().with([](const auto& t) { return t; });
    ASSERT_EQ(drawn(videos),
              "[February 2024: 1 photo · Porto] b [Archive: 1 photo] f "
              "[December 2023: 1 photo · Faro] g ");
    EXPECT_EQ(store.view_tables().listing_facts().with([](const auto& t) { return t; }), kept);

    // A photo turned into a video, and one moved to another month.
    std::vector<HoxEntry> changed = store.file_cache().list_cache().at("/lib");
    changed[0].content->insert_or_assign("mediaKind", "video");
    changed[6].content->insert_or_assign("capturedAt", "2024-01-15T00:00:00Z");
    store.file_cache().receive_listing("/lib", changed);
    EXPECT_EQ(drawn(videos),
              "[March 2024: 1 photo · Alfama] a [February 2024: 1 photo · Porto] b "
              "[Archive: 1 photo] f [January 2024: 1 photo · Faro] g ");
    // A photo shown hidden by its new name; the position filter reads the new position.
    changed[1].content->insert_or_assign("fileName", ".b.mp4");
    changed[7].content->insert_or_assign("gpsLat", 0);
    changed[7].content->insert_or_assign("gpsLng", 0);
    store.file_cache().receive_listing("/lib", changed);
    EXPECT_EQ(drawn(R"({"gpsFilter":"gps"})"),
              "[March 2024: 1 photo · Alfama] a [Archive: 1 photo] f "
              "[January 2024: 1 photo · Faro] g ");

    // Another listing of the same length put in its place, at the same key.
    std::vector<HoxEntry> renamed = mixed_library();
    for (HoxEntry& e : renamed) e.id = "r" + e.id;
    store.file_cache().receive_listing("/lib", std::move(renamed));
    EXPECT_EQ(drawn(videos),
              "[February 2024: 1 photo · Porto] rb [Archive: 1 photo] rf "
              "[December 2023: 1 photo · Faro] rg ");

    // A listing erased, then another under its key.
    store.file_cache().forget_list("/lib");
    EXPECT_EQ(drawn(videos), "");
    store.file_cache().receive_listing(
        "/lib", {photo(R"({"capturedAt":"2022-05-05","mediaKind":"video"})", "v")});
    EXPECT_EQ(drawn(videos), "[May 2022: 1 photo] v ");
    // Only the facts of the listings as they stand are kept.
    EXPECT_EQ(store.view_tables().listing_facts().with([](const auto& t) { return t.size(); }), 1u);
}

}  // namespace
}  // namespace studio_tests

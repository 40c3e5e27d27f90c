// The virtual binders studio over small photo fixtures with the recording host: which binders
// are built and drawn, the create button's number, and what "📖 Read Story" and "Browse Photos →"
// dispatch.

#include <gtest/gtest.h>

#include "map_studio_fixture.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/virtual_binders.hpp"

namespace studio_tests {
namespace {

using ostrivel_studios::build_virtual_binders;
using ostrivel_studios::VirtualBinder;
using render_tests::find_text;

// A photo of the city (none when empty), its thumbnail "/t/{i}" and country "C{i}".
std::string city_photo(std::string_view city, int i) {
    // The city is pasted into the JSON without escaping, so callers pass plain letters. A photo
    // without a city lacks the member altogether instead of carrying an empty string.
    std::string out =
        R"({"thumbUrl":"/t/)" + std::to_string(i) + R"(","country":"C)" + std::to_string(i) + "\"";
    if (!city.empty()) out += R"(,"city":")" + std::string(city) + "\"";
    return out + "}";
}

// The cities in corpus order, one photo per letter: "KKOR" is two photos of K, one of O, one of R.
std::vector<std::string> photos_of(std::string_view cities_by_letter) {
    // The number given to each photo is the size of the list before it is added, so "KKO" yields
    // "/t/0", "/t/1" and "/t/2" in corpus order. The one-letter view points at the loop variable,
    // which is fine because city_photo copies it into its result before returning.
    std::vector<std::string> out;
    for (char c : cities_by_letter)
        out.push_back(
            city_photo(c == '-' ? std::string_view() : std::string_view(&c, 1), int(out.size())));
    return out;
}

// repeat("ABCD", 3) gives twelve letters in which the four cities alternate, so each city ends up
// with three photos and their counts tie.
std::string repeat(std::string_view letters, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += letters;
    return out;
}

// Tests reach the binders in two ways: built() calls the builder directly with a custom count,
// while draw() renders the node, which takes that count from the stored "__custom_binders"
// override. Both read the photos placed in the fixture's store.
class Binders : public MapStudio {
protected:
    // Held by reference, so the object that keep returns must outlive the draws. Its id "b"
    // becomes the suffix of the element ids that the tests click, such as "binder-read-b-0".
    const VopJsonNode& studio_node =
        keep(R"({"id":"b","type":"photo-story","props":{"execSource":{"path":"/x/run"}}})");

    // Replaces the photos in the store, reloads the corpus member from them and builds from that,
    // so no prop override plays a part here.
    std::vector<VirtualBinder> built(std::string_view cities, std::uint64_t custom = 0) {
        photos(photos_of(cities));
        corpus = ostrivel_studios::load_photo_corpus(*w.store);
        return build_virtual_binders(corpus, custom);
    }
    // Goes through the dispatcher, so the routing of the "photo-story" type is covered as well.
    // Photos and overrides must be set before this call, since clicks act on the frame it lays
    // out.
    const ui::Element& draw() {
        return lay(
            renderer::render_vop_node_with_ctx(studio_node, *w.store, theme, {}, {}, w.cx()));
    }
    // The titles and count lines of the drawn cards, "title (count)" joined by "; ".
    std::string drawn_cards() {
        // Draws a fresh frame first, so a caller may click straight after without calling draw()
        // itself.
        const ui::Element& root = draw();
        std::string out;
        // Reads indices 0 to 3 and stops at the first missing read button, so the string describes
        // at most four cards.
        for (int i = 0; i < 4; ++i) {
            const auto read = ui::find(surface->root(), "binder-read-b-" + std::to_string(i));
            if (!read) break;
            // The card's body: head row (title, count), tagline, action row.
            const ui::Element* body = render_tests::find_element(root, [&](const ui::Element& e) {
                // The body has no id of its own and is recognised by its shape and by the read
                // button in its last row. The size checks come first because the later terms index
                // into those children.
                return e.children.size() == 3 && e.children[2].children.size() == 2 &&
                       e.children[2].children[0].id == "binder-read-b-" + std::to_string(i);
            });
            // EXPECT_NE records the failure but carries on, so the break is what keeps a null body
            // from being dereferenced.
            EXPECT_NE(body, nullptr);
            if (!body) break;
            out += (out.empty() ? "" : "; ") + body->children[0].children[0].text() + " (" +
                   body->children[0].children[1].text() + ")";
        }
        return out;
    }
    // Kept as a member so that a test can build again from the same photos with another count or
    // language.
    std::vector<KelPhotoItem> corpus;
};

// City binders are ordered by photo count, then by name, and limited to three: R7 O7 L3 K9 gives
// K, O, R and drops L, with O before R although R comes first in the corpus. The binder of the
// whole corpus appears when there are photos but neither cities nor custom binders. A custom
// binder counts at most 8 photos, so the 13 of "LLLKKKKKKKKK-" read "8 curated".
TEST_F(Binders, TheBinderListFollowsCustomCountCitiesAndTheWholeCorpus) {
    struct Case {
        std::string cities;  // one letter per photo, "-" for a photo without a city
        std::uint64_t custom;
        std::vector<std::string> titles;
        std::vector<std::string> counts;
    };
    const std::string curated = "Curated Binder #";
    for (const auto& c : std::vector<Case>{
             {"", 0, {}, {}},
             {"", 2, {curated + "1", curated + "2"}, {"0 curated", "0 curated"}},
             {"-----", 0, {"Sovereign Space Monograph"}, {"5 frames"}},
             {"-----", 1, {curated + "1"}, {"5 curated"}},
             {"RRRRRRROOOOOOOLLLKKKKKKKKK",
              0,
              {"K Field Monograph", "O Field Monograph", "R Field Monograph"},
              {"9 frames", "7 frames", "7 frames"}},
             {"LLLKKKKKKKKK-",
              3,
              {curated + "1", curated + "2", curated + "3", "K Field Monograph",
               "L Field Monograph"},
              {"8 curated", "8 curated", "8 curated", "9 frames", "3 frames"}},
             {"---", 1, {curated + "1"}, {"3 curated"}},
             {"Rr", 0, {"R Field Monograph", "r Field Monograph"}, {"1 frames", "1 frames"}},
         }) {
        SCOPED_TRACE(c.cities + " / " + std::to_string(c.custom));
        std::vector<std::string> titles, counts;
        // Both lists are compared in full, so a missing, extra or misplaced binder fails the row.
        for (const auto& b : built(c.cities, c.custom)) {
            titles.push_back(b.title);
            counts.push_back(b.count_line);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(counts, c.counts);
    }
    // With no photos there is nothing beyond the custom binders, so 20 requested ones leave
    // exactly 16. Two cities then make it 16 + 2 = 18.
    EXPECT_EQ(built("", 20).size(), 16u) << "at most 16 custom binders";
    EXPECT_EQ(built("AB", 20).size(), 18u) << "cities are still built after 16 custom binders";
}

TEST_F(Binders, TaglinesCoversAndCitiesComeFromTheRightPhotos) {
    // Four photos are from Oslo and one from Bergen, so with one custom binder the order is
    // custom, Oslo, Bergen.
    photos({R"({"thumbUrl":"/a","city":"Oslo"})",  // the group's first photo has no country
            R"({"thumbUrl":"/b","city":"Oslo","country":"Norway"})",
            R"({"thumbUrl":"","city":"Bergen","country":"Norway"})",
            R"({"thumbUrl":"/d","city":"Oslo","country":"Norway"})",
            R"({"thumbUrl":"/e","city":"Oslo","country":"Norway"})"});
    corpus = ostrivel_studios::load_photo_corpus(*w.store);
    const auto binders = build_virtual_binders(corpus, 1);
    ASSERT_EQ(binders.size(), 3u);
    EXPECT_EQ(binders[0].tagline,
              "Zero-touch Companion Supplement Envelope (0 B in .photos library)");
    // A custom binder takes the first three photos of the whole corpus. Bergen's empty URL uses up
    // the third place and "/d" does not move up into it.
    EXPECT_EQ(binders[0].cover_urls, (std::vector<std::string>{"/a", "/b", ""}));
    EXPECT_EQ(binders[0].city, "");
    EXPECT_EQ(binders[1].tagline, " · Auto-Curated Exposure Photo Story")
        << "the first photo's empty country, never a later one's";
    // A city binder picks covers from its own group: Bergen's photo is passed over, and "/e" is
    // the fourth of Oslo and falls outside the three.
    EXPECT_EQ(binders[1].cover_urls, (std::vector<std::string>{"/a", "/b", "/d"}));
    EXPECT_EQ(binders[1].city, "Oslo");
    EXPECT_EQ(binders[2].title, "Bergen Field Monograph");
    EXPECT_EQ(binders[2].tagline, "Norway · Auto-Curated Exposure Photo Story");
    // In Chinese the fixed words of the count, the titles and the tagline change; the city and
    // the country stay.
    const auto zh = build_virtual_binders(corpus, 1, "zh");
    ASSERT_EQ(zh.size(), 3u);
    EXPECT_EQ(zh[0].count_line, "5 张精选");
    EXPECT_EQ(zh[0].title, "精选相册 #1");
    EXPECT_EQ(zh[2].title, "Bergen 实地专辑");
    EXPECT_EQ(zh[2].count_line, "1 张");
    EXPECT_EQ(zh[2].tagline, "Norway · 自动编排的摄影故事");
    EXPECT_EQ(binders[2].cover_urls, std::vector<std::string>{""}) << "empty URLs are kept";
    // Without custom binders the largest city moves to index 0, here Oslo with its four photos.
    EXPECT_EQ(build_virtual_binders(corpus, 0)[0].count_line, "4 frames");

    // The two photos kept are both from Oslo, so this is a city binder whose covers stay at two
    // instead of being padded to three.
    const auto whole =
        build_virtual_binders(std::vector<KelPhotoItem>(corpus.begin(), corpus.begin() + 2), 0);
    EXPECT_EQ(whole[0].cover_urls.size(), 2u);
}

TEST_F(Binders, TheCustomCountIsANonNegativeJsonIntegerAndCreateAddsOne) {
    photos(photos_of(repeat("ABCD", 3)));
    // stored is raw JSON text, which is why "2.0" and a quoted 3 are distinct from a plain
    // integer. Those, a negative number and true all count as 0, so the button writes 1. Otherwise
    // it writes the count plus one, up to 16: 2 becomes 3, 15 becomes 16, and 20 is brought back
    // to 16.
    struct Case {
        std::optional<std::string> stored;
        std::string cards;
        std::string written;
    };
    const std::string cities =
        "A Field Monograph (3 frames); B Field Monograph (3 frames); "
        "C Field Monograph (3 frames)";
    for (const auto& c : std::vector<Case>{
             {{}, cities, "1"},
             {"0", cities, "1"},
             {"2.0", cities, "1"},
             {"-1", cities, "1"},
             {R"("3")", cities, "1"},
             {"true", cities, "1"},
             {"2",
              "Curated Binder #1 (8 curated); Curated Binder #2 (8 curated); "
              "A Field Monograph (3 frames); B Field Monograph (3 frames)",
              "3"},
             {"15",
              "Curated Binder #1 (8 curated); Curated Binder #2 (8 curated); "
              "Curated Binder #3 (8 curated); Curated Binder #4 (8 curated)",
              "16"},
             {"20",
              "Curated Binder #1 (8 curated); Curated Binder #2 (8 curated); "
              "Curated Binder #3 (8 curated); Curated Binder #4 (8 curated)",
              "16"},
         }) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // An override left by the previous row would otherwise still apply in the row that stores
        // none.
        store_tests::forget_every_prop_override(*w.store);
        if (c.stored) override_prop("b", "__custom_binders", *c.stored);
        // This also lays out the frame for the click below, so it has to come first.
        EXPECT_EQ(drawn_cards(), c.cards);
        ASSERT_TRUE(click("create-binder-b"));
        EXPECT_EQ(w.host->calls,
                  (std::vector<Call>{{"vop_set_node_prop", {"b", "__custom_binders", c.written}}}));
    }
}

// The button writes a total, not an increment, and takes it from the drawn frame. With 1 stored,
// both clicks write 2, so applying both writes still leaves two custom binders and not three.
TEST_F(Binders, TwoCreateClicksBeforeTheNextFrameAddOneBinder) {
    photos(photos_of("AB"));
    override_prop("b", "__custom_binders", "1");
    draw();
    ASSERT_TRUE(click("create-binder-b"));
    ASSERT_TRUE(click("create-binder-b"));
    ASSERT_EQ(w.host->calls.size(), 2u);
    // The store takes each write as the page window does; the next frame draws one more binder.
    for (const auto& call : w.host->calls) {
        EXPECT_EQ(call.args, (std::vector<std::string>{"b", "__custom_binders", "2"}));
        override_prop(call.args[0], call.args[1], call.args[2]);
    }
    EXPECT_EQ(drawn_cards(),
              "Curated Binder #1 (2 curated); Curated Binder #2 (2 curated); "
              "A Field Monograph (1 frames); B Field Monograph (1 frames)");
}

TEST_F(Binders, ReadStoryOpensTheStoryAndBrowseDrillsTheLibrary) {
    photos({R"({"thumbUrl":"/a","city":"Oslo","country":"Norway"})",
            R"({"thumbUrl":"/b","city":"Oslo","country":"Norway"})"});
    override_prop("b", "__custom_binders", "1");
    draw();
    // The start shared by both story payloads; each row appends title, subtitle and city, and
    // closes the braces.
    const std::string story = R"([{"target":"ostrivel-shell","set":{"state":{)"
                              R"("__editorial_story_open":true,)";
    struct Case {
        std::string id, steps;
    };
    // The first row needs the raw-string delimiter j because its text contains a closing
    // parenthesis followed by a quote, which would end a plain raw literal. A custom binder has no
    // city, so its story city is empty and browsing uses the kind "all" with an empty value, while
    // Oslo's binder drills by "city".
    for (const auto& c : std::vector<Case>{
             {"binder-read-b-0",
              story + R"("__editorial_story_title":"Curated Binder #1",)"
                      R"("__editorial_story_subtitle":"Zero-touch Companion Supplement Envelope )"
                      R"j((0 B in .photos library)","__editorial_story_city":""}}}])j"},
             {"binder-read-b-1",
              story + R"("__editorial_story_title":"Oslo Field Monograph",)"
                      R"("__editorial_story_subtitle":"Norway · Auto-Curated Exposure Photo )"
                      R"(Story","__editorial_story_city":"Oslo"}}}])"},
             {"binder-browse-b-0",
              R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
              R"("drillOrigin":"albums","drillLabel":"Albums & Libraries",)"
              R"("drillTitle":"Curated Binder #1","drillSubtitle":"2 curated","drillKind":"all",)"
              R"("drillValue":"","drillLat":"","drillLng":""}}}])"},
             {"binder-browse-b-1",
              R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
              R"("drillOrigin":"albums","drillLabel":"Albums & Libraries",)"
              R"("drillTitle":"Oslo Field Monograph","drillSubtitle":"2 frames",)"
              R"("drillKind":"city","drillValue":"Oslo","drillLat":"","drillLng":""}}}])"},
         }) {
        SCOPED_TRACE(c.id);
        // One frame serves all four clicks, so the records are emptied to leave just the current
        // click in them.
        w.host->calls.clear();
        w.host->dispatched_steps.clear();
        ASSERT_TRUE(click(c.id));
        EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"b", "1", "{}"}}}));
        EXPECT_EQ(w.host->dispatched_steps, std::vector<std::string>{c.steps});
    }
}

TEST_F(Binders, AnEmptyCorpusDrawsTheHeaderAndPlaceholderCovers) {
    const ui::Element& panel = draw();
    EXPECT_TRUE(find_text(panel, "Virtual Binders & Exposure Editorial Stories"));
    EXPECT_TRUE(find_text(panel, "+ Create Binder"));
    // The create button's id starts with "create-", so it is not counted and zero means that no
    // card button was drawn.
    EXPECT_EQ(render_tests::count_ids_with_prefix(panel, "binder-"), 0);
    ASSERT_EQ(panel.children.size(), 2u);
    EXPECT_TRUE(panel.children[1].children.empty()) << "an empty card row";

    override_prop("b", "__custom_binders", "2");
    EXPECT_EQ(drawn_cards(), "Curated Binder #1 (0 curated); Curated Binder #2 (0 curated)");
    int placeholders = 0;
    // The predicate returns false for every element, which turns the search into a walk over the
    // whole tree that adds one per placeholder glyph.
    render_tests::find_element(surface->root(), [&](const ui::Element& e) {
        placeholders += e.has_text() && e.text() == "▣";
        return false;
    });
    // Two cards with three cover places each make six, even though the corpus has no photo to fill
    // them.
    EXPECT_EQ(placeholders, 6) << "three cover places per card";

    // The window has gone: a click does nothing.
    w.host.reset();
    // The surface laid out above is still there, so its handler has to get by without the host it
    // was drawn with.
    EXPECT_TRUE(click("binder-read-b-0"));
}

}  // namespace
}  // namespace studio_tests

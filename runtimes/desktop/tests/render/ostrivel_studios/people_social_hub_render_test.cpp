// The people and sharing hub: years and their buttons, the requests its two actions send, the
// status lines read from its own state, and the drill of "Browse →".

#include <gtest/gtest.h>

#include "map_studio_fixture.hpp"
#include "render/ostrivel_studios/photo_story.hpp"

namespace studio_tests {
namespace {

// A photo's content as JSON text. The arguments are pasted in without escaping, so they must not
// contain quotes or backslashes. Left out, the path and thumbnail become empty strings rather than
// absent keys.
std::string in_year(int year, std::string_view rel_path = "", std::string_view thumb = "") {
    return R"({"year":)" + std::to_string(year) + R"(,"relPath":")" + std::string(rel_path) +
           R"(","thumbUrl":")" + std::string(thumb) + R"("})";
}

// Tests build a node with hub(), draw and lay it out with panel(), click by element id and then
// read what the host recorded. The helpers below find the year row and the status lines by their
// place in the tree, so a change in the panel's layout has to be followed here.
class Hub : public MapStudio {
protected:
    // The state is pasted in as raw JSON. When it is empty the key is left out entirely, so the
    // node starts with no state rather than with an empty object.
    const VopJsonNode& hub(std::string_view id = "hub", std::string_view state = "") {
        return keep(R"({"id":")" + std::string(id) +
                    R"(","type":"photo-story","props":{"variant":"people-social-hub"})" +
                    (state.empty() ? "" : R"(,"state":)" + std::string(state)) + "}");
    }
    ui::Element draw(const VopJsonNode& n) {
        return ostrivel_studios::render_photo_story_view(n, *w.store, theme, w.cx(), nullptr);
    }
    // Drops the result steps and extras recorded by earlier clicks, so a test that draws again
    // counts from zero after each call.
    const ui::Element& panel(const VopJsonNode& n) {
        const ui::Element& root = lay(draw(n));
        w.host->exec_result_steps.clear();
        w.host->exec_extras.clear();
        return root;
    }
    // The chronicle body: the root's second child, or inside the cover box.
    static const ui::Element& body(const ui::Element& root) {
        const ui::Element& second = root.children.at(1);
        return second.children.size() == 2 && !second.children[1].has_text() ? second.children[1]
                                                                             : second;
    }
    // Joins id and label of every button in the row, so one comparison covers the order, the ids
    // and the texts. The row is the chronicle's child 1, after the heading.
    std::vector<std::string> year_row(const ui::Element& root) {
        std::vector<std::string> out;
        for (const auto& button : body(root).children.at(1).children)
            out.push_back(button.id + " " + button.text());
        return out;
    }
    // The texts of the status lines under the year row.
    static std::vector<std::string> status_lines(const ui::Element& root) {
        std::vector<std::string> out;
        const auto& parts = body(root).children;
        for (std::size_t i = 2; i < parts.size(); ++i) out.push_back(parts[i].text());
        return out;
    }
};

// Without photos the root still has two children, and the second is the chronicle itself instead
// of a cover box. The year row stays in place with no buttons, which keeps the positions of the
// children after it.
TEST_F(Hub, AnEmptyCorpusShowsTheHeaderHeadingAndAnEmptyYearRowWithoutCovers) {
    photos({});
    const ui::Element& root = panel(hub());
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(render_tests::all_text(root.children[0]),
              "People, Contacts & 1-Click Zero-Upload Capability Sharing|Slice by Person + Year · "
              "Zero Duplicate Uploads · Safe-Share GPS Stripping · Accountless Reunion "
              "Drop-Box|+ Secret Drop-Box URL");
    const ui::Element& chronicle = root.children[1];
    ASSERT_EQ(chronicle.children.size(), 2u);
    EXPECT_EQ(chronicle.children[0].text(), "Family & Shared Chronicle · Capability Slice Studio");
    EXPECT_TRUE(chronicle.children[1].children.empty());
    // The drop-box action still works.
    ASSERT_TRUE(click("social-dropbox-hub"));
    // One click sends one request, even though there is no photo in the space.
    EXPECT_EQ(w.host->calls.size(), 1u);
}

// Nine years go in, 2010 to 2018, and 2013 to 2018 come out. Twelve entries are six years with two
// buttons each: the share button at 2 * i and the browse button right after it. The number in an
// id is the place in the row, not the year, so the same id can mean another year once the corpus
// changes.
TEST_F(Hub, TheSixNewestYearsGetButtonsNewestFirst) {
    std::vector<std::string> corpus;
    for (int y = 2010; y <= 2018; ++y) corpus.push_back(in_year(y, "/p" + std::to_string(y)));
    photos(corpus);
    const auto row = year_row(panel(hub()));
    ASSERT_EQ(row.size(), 12u);
    for (int i = 0; i < 6; ++i) {
        const std::string year = std::to_string(2018 - i);
        EXPECT_EQ(row[2 * i],
                  "social-yr-hub-" + std::to_string(i) + " 🔗 1-Click Share " + year + " (1)");
        EXPECT_EQ(row[2 * i + 1], "social-browse-hub-" + std::to_string(i) + " Browse →");
    }
}

// The counts run against the order on purpose: 2019 has the most photos and still comes last, so
// sorting by count or by order of arrival would fail.
TEST_F(Hub, YearsAreOrderedNewestFirstWithTheirCountsAndUndatedPhotosStillCover) {
    std::vector<std::string> corpus;
    // This photo has a thumbnail but no year or date, so it adds to no button's count.
    corpus.push_back(R"({"thumbUrl":"undated.jpg"})");
    for (int i = 0; i < 3; ++i) corpus.push_back(in_year(2021, "/a" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) corpus.push_back(in_year(2019, "/b" + std::to_string(i)));
    for (int i = 0; i < 2; ++i) corpus.push_back(in_year(2024, "/c" + std::to_string(i)));
    photos(corpus);
    const ui::Element& root = panel(hub());
    EXPECT_EQ(year_row(root),
              (std::vector<std::string>{
                  "social-yr-hub-0 🔗 1-Click Share 2024 (2)", "social-browse-hub-0 Browse →",
                  "social-yr-hub-1 🔗 1-Click Share 2021 (3)", "social-browse-hub-1 Browse →",
                  "social-yr-hub-2 🔗 1-Click Share 2019 (5)", "social-browse-hub-2 Browse →"}));
    // The cover box holds the mosaic 128 high over the chronicle.
    ASSERT_EQ(root.children.size(), 2u);
    const ui::Element& covers = root.children[1].children[0];
    EXPECT_FLOAT_EQ(covers.layout.size.height, 128);

    // Place 2 in the row is 2019, the oldest year shown, with five photos.
    ASSERT_TRUE(click("social-browse-hub-2"));
    // The drill travels as state for the shell: the year is both the title and the value, sent as
    // text. The search text and the coordinates are set to empty strings rather than left out, so
    // values from an earlier search or place drill are overwritten.
    EXPECT_EQ(
        w.host->dispatched_steps,
        std::vector<std::string>{
            R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
            R"("drillOrigin":"people","drillLabel":"People & Contacts","drillTitle":"2019 Chronicle",)"
            R"("drillSubtitle":"5 photos","drillKind":"year","drillValue":"2019","drillLat":"",)"
            R"("drillLng":""}}}])"});
    // Browsing goes out as dispatched events of this node, not as an action request like the two
    // share buttons.
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"hub", "1", "{}"}}}));
}

// The arguments are compared as text, so the order of the keys matters as well as their values.
// The years are sent as strings although the photos hold numbers.
TEST_F(Hub, TheShareAndDropBoxRequestsCarryTheirKeysInOrder) {
    space("trip");
    cache("/spaces/trip/views/photos",
          // An entry whose photo has no path at all: counted, but nothing to share.
          {photo(in_year(2019, "/v/a.jpg"), "a"),
           HoxEntry{"b", "", json(in_year(2019)).as_object(), std::nullopt},
           photo(in_year(2019, "/v/c.jpg"), "c"), photo(in_year(2019, "/v/d.jpg"), "d")});
    const ui::Element& root = panel(hub());
    // The label counts four photos, while the request below lists three paths, because the photo
    // without a path is left out there.
    EXPECT_EQ(year_row(root).front(), "social-yr-hub-0 🔗 1-Click Share 2019 (4)");

    ASSERT_TRUE(click("social-yr-hub-0"));
    ASSERT_TRUE(click("social-dropbox-hub"));
    EXPECT_EQ(
        w.host->calls,
        (std::vector<Call>{
            {"vop_exec_action",
             {"/spaces/trip/.actions/manage-social-share",
              R"({"scope":"trip","op":"create-share-slice","title":"Chronicle · 2019",)"
              R"("years":["2019"],"itemPaths":["/v/a.jpg","/v/c.jpg","/v/d.jpg"],)"
              R"("safeShareRedacted":true})"}},
            {"vop_exec_action",
             {"/spaces/trip/.actions/manage-social-share",
              R"({"scope":"trip","op":"create-drop-box","title":"Classmates Reunion Drop-Box"})"}}}));
    // The steps are stored with the request and carry "$result." references, which are filled in
    // from the reply when they are dispatched. Their target is the id of this hub. The share steps
    // set path and count together, and the drop-box steps touch a different key, so neither reply
    // overwrites the other's line.
    EXPECT_EQ(
        w.host->exec_result_steps,
        (std::vector<std::string>{
            R"([{"target":"hub","set":{"state":{"lastSharePath":"$result.sharePath",)"
            R"("lastShareCount":"$result.slice.photoCount"}}}])",
            R"([{"target":"hub","set":{"state":{"lastDropBoxPath":"$result.dropBoxPath"}}}])"}));
    // No reloads, no immediate steps and no toast or exec-state context.
    EXPECT_EQ(w.host->exec_extras, (std::vector<std::string>{"0 [] {}", "0 [] {}"}));
}

// The space id is trimmed and may contain letters, digits, dots, underscores and hyphens, as in
// "a.b_c-9". An id with a slash, an empty one, a number or a missing parameter falls back to
// "default". The id becomes part of the request path, so reading and sending must agree on the
// same result.
TEST_F(Hub, TheActionAddressesTheSpaceWhoseCorpusIsShown) {
    struct Case {
        std::optional<std::string> space_param;  // JSON text
        std::string space;
    };
    for (const auto& c : std::vector<Case>{{R"("  trip ")", "trip"},
                                           {R"("a.b_c-9")", "a.b_c-9"},
                                           {R"("../etc")", "default"},
                                           {R"("a/b")", "default"},
                                           {R"("")", "default"},
                                           {"7", "default"},
                                           {{}, "default"}}) {
        SCOPED_TRACE(c.space_param.value_or("absent"));
        core::JsonObject params;
        if (c.space_param) params.insert_or_assign("spaceId", json(*c.space_param));
        w.store->page_session().open_with_url_params(std::move(params));
        // The photo is cached under the expected space and nowhere else. If the hub read another
        // space, there would be no year and the click on button 0 would fail.
        cache("/spaces/" + c.space + "/views/photos", {photo(in_year(2020, "/x.jpg"))});
        panel(hub());
        ASSERT_TRUE(click("social-yr-hub-0"));
        ASSERT_TRUE(click("social-dropbox-hub"));
        ASSERT_EQ(w.host->calls.size(), 2u);
        // The id has to agree in both places of each request: the action's path and the scope in
        // its arguments.
        for (const auto& call : w.host->calls) {
            EXPECT_EQ(call.args[0], "/spaces/" + c.space + "/.actions/manage-social-share");
            EXPECT_TRUE(call.args[1].starts_with(R"({"scope":")" + c.space + "\"")) << call.args[1];
        }
        // Several cases share the space "default", so the cached photos are forgotten before the
        // next one. Otherwise a case could pass on the corpus of the case before it.
        w.store->forget_fetched_data();
    }
}

// A count is a non-negative integer, or text made of digits with an optional plus sign. The
// largest accepted is 18446744073709551615; one more overflows 64 bits and leaves the path alone.
// 12.0 is refused although it is whole, and so are spaces, signs without digits, booleans and
// lists. A blank or non-text path hides the line whatever the count, while a shown path keeps its
// surrounding spaces. The share line precedes the drop-box line regardless of the order in the
// state.
TEST_F(Hub, TheLastShareLineShowsACountOnlyWhenItIsOne) {
    struct Case {
        std::string state;
        std::vector<std::string> lines;
    };
    const std::string p = R"("lastSharePath":"/s/x")";
    for (const auto& c : std::vector<Case>{
             {"{" + p + R"(,"lastShareCount":12})", {"/s/x (12 photos)"}},
             {"{" + p + R"(,"lastShareCount":"12"})", {"/s/x (12 photos)"}},
             {"{" + p + R"(,"lastShareCount":"+12"})", {"/s/x (12 photos)"}},
             {"{" + p + R"(,"lastShareCount":0})", {"/s/x (0 photos)"}},
             {"{" + p + R"(,"lastShareCount":"18446744073709551615"})",
              {"/s/x (18446744073709551615 photos)"}},
             {"{" + p + R"(,"lastShareCount":"18446744073709551616"})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":"1 2"})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":" 12"})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":"-12"})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":"+"})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":""})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":-12})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":12.5})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":12.0})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":true})", {"/s/x"}},
             {"{" + p + R"(,"lastShareCount":[12]})", {"/s/x"}},
             {R"({"lastSharePath":"  /s/y ","lastShareCount":3})", {"  /s/y  (3 photos)"}},
             {R"({"lastSharePath":"   ","lastShareCount":3})", {}},
             {R"({"lastSharePath":7,"lastShareCount":3})", {}},
             {R"({"lastShareCount":3})", {}},
             {R"({"lastDropBoxPath":"/d/k","lastSharePath":"/s/x"})", {"/s/x", "/d/k"}},
             {R"({"lastDropBoxPath":" "})", {}},
         }) {
        SCOPED_TRACE(c.state);
        photos({});
        EXPECT_EQ(status_lines(panel(hub("hub", c.state))), c.lines);
    }
    // The drop-box line is drawn in its own green, the share line in the accent colour.
    const ui::Element& root =
        panel(hub("hub", R"({"lastDropBoxPath":"/d/k","lastSharePath":"/s/x"})"));
    // Children 2 and 3 are the first and second status lines, after the heading and the year row.
    EXPECT_EQ(body(root).children[2].style.text.color, rgb(theme.accent));
    EXPECT_EQ(body(root).children[3].style.text.color, ui::Color::rgb(0x10b981));
}

// Two hubs on the same store show that a reply reaches the one that asked. Clicking records the
// result steps, run() plays the reply into them, and drawing the node again shows the state they
// wrote.
TEST_F(Hub, RepliesLandInTheStateOfTheHubThatAsked) {
    photos({in_year(2022, "/a.jpg")});
    const VopJsonNode& first = hub("h1");
    const VopJsonNode& second = hub("h2");
    panel(first);
    ASSERT_TRUE(click("social-yr-h1-0"));
    ASSERT_TRUE(click("social-dropbox-h1"));
    ASSERT_EQ(w.host->exec_result_steps.size(), 2u);
    // Stands in for the arrival of a reply: it parses the recorded steps and dispatches them with
    // the reply under "__result", from which the "$result." references are read. A failed ASSERT
    // in here leaves the lambda, not the whole test.
    const auto run = [&](const std::string& steps, std::string_view reply) {
        auto parsed = VopEventStep::deserialize_list(json(steps));
        ASSERT_TRUE(parsed.has_value());
        w.store->dispatch_events(*parsed, core::JsonObject{{"__result", json(reply)}});
    };
    // The count arrives as the text "7" and is shown like a number. Each reply is paired with the
    // steps of its own click, share first and drop-box second.
    run(w.host->exec_result_steps[0], R"({"sharePath":"/s/one","slice":{"photoCount":"7"}})");
    run(w.host->exec_result_steps[1], R"({"dropBoxPath":"/d/secret"})");
    EXPECT_EQ(status_lines(panel(first)),
              (std::vector<std::string>{"/s/one (7 photos)", "/d/secret"}));
    // The second hub draws the same photos, yet its state is untouched because the steps name h1
    // as their target.
    EXPECT_TRUE(status_lines(panel(second)).empty());

    // A reply without a share path hides the share line; the drop-box line stays.
    panel(first);
    ASSERT_TRUE(click("social-yr-h1-0"));
    ASSERT_EQ(w.host->exec_result_steps.size(), 1u);
    // The count of 3 does arrive, but without a path there is no line to attach it to. The earlier
    // "/s/one" must not survive either, or the old link would appear to belong to the new share.
    run(w.host->exec_result_steps[0], R"({"slice":{"photoCount":3}})");
    EXPECT_EQ(status_lines(panel(first)), std::vector<std::string>{"/d/secret"});
}

}  // namespace
}  // namespace studio_tests

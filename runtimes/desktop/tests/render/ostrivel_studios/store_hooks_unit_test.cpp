// What the runtime store asks of the studios: exec cache keys, the images to prefetch, the map
// island test and the editorial story check.

#include <gtest/gtest.h>

#include "studio_fixture.hpp"
#include "render/ostrivel_studios/map_studio.hpp"
#include "render/ostrivel_studios/store_hooks.hpp"
#include "runtime/store_outside.hpp"

namespace studio_tests {
namespace {

using ostrivel_studios::collect_studio_media_urls;
using ostrivel_studios::is_editorial_story_modal_active;
using ostrivel_studios::map_uses_slippy_webview_island;
using ostrivel_studios::synthetic_exec_cache_key_for_space;

// Pastes exec in as raw JSON, so a case can pass an object, a bare string or a value of the wrong
// type as execSource.
std::string exec_node(std::string_view type, std::string_view exec) {
    return R"({"id":"n","type":")" + std::string(type) + R"(","props":{"execSource":)" +
           std::string(exec) + "}}";
}

// A query-view path with a non-empty view gives the cache key of that view in the space. Other
// accepted paths give "/__exec" followed by the path, whatever view they name. The path and the
// space are trimmed but the view name is not, so " people " keeps its blanks. A space that is
// empty or contains a slash or ".." falls back to "default".
TEST(StudioHooks, ExecCacheKeys) {
    // An object fragment without braces, so that each case can add its own args before closing it.
    const std::string query = R"("path":"/spaces/.actions/query-view")";
    // An empty key means that no key may be produced: the path is blank, not a string, not
    // absolute or contains "..", execSource is missing or not an object, or the node is of type
    // text.
    struct Case {
        std::string node, space;
        std::optional<std::string> key;
    };
    for (const auto& c : std::vector<Case>{
             {exec_node("map", "{" + query + R"(,"args":{"view":"photos"}})"), " team-1 ",
              "/spaces/team-1/views/photos"},
             {exec_node("map", "{" + query + R"(,"args":{"view":"photos"}})"), "a/b",
              "/spaces/default/views/photos"},
             {exec_node("map", "{" + query + R"(,"args":{"view":"photos"}})"), "a..b",
              "/spaces/default/views/photos"},
             {exec_node("photo-story", "{" + query + R"(,"args":{"view":"overview"}})"), "trip",
              "/spaces/trip/views/overview"},
             {exec_node("map", "{" + query + R"(,"args":{"view":"people"}})"), "team-1",
              "/spaces/team-1/views/people"},
             {exec_node("map", "{" + query + R"(,"args":{"view":" people "}})"), "team-1",
              "/spaces/team-1/views/ people "},
             {exec_node("map", "{" + query + "}"), "team-1", "/__exec/spaces/.actions/query-view"},
             {exec_node("map", "{" + query + R"(,"args":{"view":""}})"), "team-1",
              "/__exec/spaces/.actions/query-view"},
             {exec_node("map",
                        R"({"path":" /spaces/.actions/query-view ","args":{"view":"photos"}})"),
              "", "/spaces/default/views/photos"},
             {exec_node("map", R"({"path":"/x/run","args":{"view":"photos"}})"), "t",
              "/__exec/x/run"},
             {exec_node("map", R"({"path":"/spaces/../etc"})"), "t", {}},
             {exec_node("map", R"({"path":"spaces/x"})"), "t", {}},
             {exec_node("map", R"({"path":"  "})"), "t", {}},
             {exec_node("map", R"({"path":7})"), "t", {}},
             {exec_node("map", R"("/spaces/x")"), "t", {}},
             {exec_node("text", R"({"path":"/x/run"})"), "t", {}},
             {R"({"id":"n","type":"map"})", "t", {}},
         }) {
        SCOPED_TRACE(c.node + " @ " + c.space);
        EXPECT_EQ(synthetic_exec_cache_key_for_space(runtime::PropReader(node(c.node)), c.space),
                  c.key);
    }
}

// The runtime functions must return what the studio functions return. The unqualified
// collect_studio_media_urls is the studio's own, through the using declaration above, so the two
// sides of the comparison are different functions. The hooks are installed first because the
// runtime calls depend on them.
TEST_F(Studio, StoreWalksReachTheHooksOnceInstalled) {
    ostrivel_studios::install_store_hooks();
    trip();
    const VopJsonNode story = node(R"({"id":"s","type":"photo-story"})");
    EXPECT_EQ(runtime::collect_studio_media_urls(*w.store, story, {}),
              collect_studio_media_urls(story, {}, *w.store));
    EXPECT_EQ(runtime::synthetic_exec_cache_key_for_space(
                  *w.store, node(exec_node("map", R"({"path":"/x"})")), "trip"),
              "/__exec/x");
}

class StudioMedia : public Studio {
protected:
    // `n` photos with thumbnails "/t/{i}", camera and city chosen per index.
    void photos(int n, const std::function<std::string(int)>& fields) {
        // The fields callback returns either nothing or text that starts with a comma, since it is
        // pasted behind thumbUrl. The URL is stored with a blank on each side, so a result such as
        // "/t/0" also proves that it was trimmed.
        std::vector<HoxEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back(
                photo(R"({"thumbUrl":" /t/)" + std::to_string(i) + R"( ")" + fields(i) + "}",
                      std::to_string(i)));
        // Writes the photos view of the default space. A second call in the same test replaces the
        // earlier photos, so indexes start again at 0.
        cache("/spaces/default/views/photos", std::move(entries));
    }
    std::vector<std::string> urls(std::string_view node_json, std::string_view state = "{}") {
        return collect_studio_media_urls(node(node_json), json(state).as_object(), *w.store);
    }
};

// Five photos of one camera give the first three, 0 to 2, plus the last photo of the corpus, 4. In
// the second corpus only photos 1 and 3 name a camera. Photo 3 is also the last one and appears
// twice, so the list is not cleared of duplicates.
TEST_F(StudioMedia, CameraForensicsTakesThreePerCameraAndTheLastPhoto) {
    photos(5, [](int) { return R"(,"cameraModel":"X100V")"; });
    EXPECT_EQ(urls(R"({"type":"map","props":{"variant":"camera-forensics"}})"),
              (std::vector<std::string>{"/t/0", "/t/1", "/t/2", "/t/4"}));
    photos(4, [](int i) { return i % 2 ? R"(,"cameraModel":"A")" : R"(,"cameraModel":"")"; });
    EXPECT_EQ(urls(R"({"type":"map","props":{"variant":"camera-forensics"}})"),
              (std::vector<std::string>{"/t/1", "/t/3", "/t/3"}));
    // The studio drawn follows a variant set at run time, and so do the photos it needs.
    EXPECT_TRUE(urls(R"({"id":"m","type":"map","props":{"variant":"geo-footprint"}})").empty());
    // The override replaces the variant that the node's JSON still states, so the same node that
    // needed no photos a moment ago now needs those of camera-forensics.
    store_tests::replace_props(*w.store, "m",
                               json(R"({"variant":"camera-forensics"})").as_object());
    EXPECT_EQ(urls(R"({"id":"m","type":"map","props":{"variant":"geo-footprint"}})"),
              (std::vector<std::string>{"/t/1", "/t/3", "/t/3"}));
}

TEST_F(StudioMedia, TimeCapsuleStopsAt96Photos) {
    photos(200, [](int) { return ""; });
    const auto got = urls(R"({"type":"map","props":{"variant":"time-capsule"}})");
    ASSERT_EQ(got.size(), 96u);
    EXPECT_EQ(got.back(), "/t/95");
}

// Eight cities take turns over 32 photos, four each. The first six cities, C0 to C5, give three
// each, 18 in all. The result goes round by round: 0 to 5, then 8 to 13, then 16 to 21.
TEST_F(StudioMedia, PhotoStoryTakesSixCitiesThreeEach) {
    photos(32, [](int i) { return R"(,"city":"C)" + std::to_string(i % 8) + "\""; });
    const auto got = urls(R"({"type":"photo-story"})");
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[0], "/t/0");
    EXPECT_EQ(got[5], "/t/5");
    EXPECT_EQ(got[6], "/t/8");  // the second photo of the first city
    EXPECT_EQ(got.back(), "/t/21");
    // Dropping the first three characters, "/t/", leaves the photo index, and index modulo 8 is
    // the city. Photos 6, 14 and so on belong to C6, the seventh city, and must be left out.
    for (const auto& url : got) EXPECT_NE(std::stoi(url.substr(3)) % 8, 6) << url;
}

// The page size is held between 1 and 48: 0 becomes 1 and 500 becomes 48. A missing size or one
// given as a string counts as 36. Each entry contributes three cover URLs, so a size of 10 gives
// 30.
TEST_F(StudioMedia, CoverListsLookAtTheirFirstPageOfEntries) {
    trip();
    struct Case {
        std::string page_size;
        std::size_t entries;
    };
    for (const auto& c : std::vector<Case>{{R"(,"pageSize":0)", 1},
                                           {R"(,"pageSize":500)", 48},
                                           {"", 36},
                                           {R"(,"pageSize":"5")", 36},
                                           {R"(,"pageSize":10)", 10}}) {
        const VopJsonNode list = node(
            R"({"id":"vols","type":"hox-list","props":{"src":"/volumes","coverCorpus":{"matchField":"volume"})" +
            c.page_size + "}}");
        // Sixty entries exceed the upper limit of 48, so it is the page size and not the length of
        // the list that ends each case.
        std::vector<HoxEntry> volumes(60, photo(R"({"id":"primary"})"));
        // The entries go under the key the store itself derives for this list. The optional is
        // dereferenced unchecked, so the node needs a src that yields a key.
        cache(*w.store->list_cache_key(list), volumes);
        EXPECT_EQ(collect_studio_media_urls(list, {}, *w.store).size(), 3 * c.entries)
            << c.page_size;
    }
    // Without coverCorpus a list asks for no studio photos.
    EXPECT_TRUE(urls(R"({"type":"hox-list","props":{"src":"/volumes"}})").empty());
}

// Odd indexes are Kyoto and even ones Osaka, so the first twelve Kyoto photos run from 1 to 23 in
// steps of two. A city without photos gives nothing, while leaving the city out still gives
// twelve. The open flag must be a real boolean; the string "true" does not count.
TEST_F(StudioMedia, TheOpenStoryPrefetchesItsCitysPhotos) {
    photos(40,
           [](int i) { return R"(,"city":")" + std::string(i % 2 ? "Kyoto" : "Osaka") + "\""; });
    const std::string shell = R"({"type":"app-shell"})";
    EXPECT_TRUE(
        urls(shell, R"({"__editorial_story_open":true,"__editorial_story_city":"Nara"})").empty());
    const auto kyoto =
        urls(shell, R"({"__editorial_story_open":true,"__editorial_story_city":"Kyoto"})");
    ASSERT_EQ(kyoto.size(), 12u);
    EXPECT_EQ(kyoto.front(), "/t/1");
    EXPECT_EQ(kyoto.back(), "/t/23");
    EXPECT_EQ(urls(shell, R"({"__editorial_story_open":true})").size(), 12u);
    EXPECT_TRUE(urls(shell, R"({"__editorial_story_open":"true"})").empty());
}

// The flag alone is not enough: the corpus must hold a matching photo, so the same state is closed
// before trip() and open after it. The city is compared with its case, and a city that is not a
// string, such as 3, is treated as if none were given.
TEST_F(Studio, EditorialStoryOpensOnlyOverPhotosOfItsCity) {
    const auto open = [&](std::string_view state) {
        return is_editorial_story_modal_active(*w.store, json(state).as_object());
    };
    EXPECT_FALSE(open(R"({"__editorial_story_open":true})"));  // empty corpus
    trip();
    EXPECT_TRUE(open(R"({"__editorial_story_open":true})"));
    EXPECT_TRUE(open(R"({"__editorial_story_open":true,"__editorial_story_city":"Kyoto"})"));
    EXPECT_FALSE(open(R"({"__editorial_story_open":true,"__editorial_story_city":"kyoto"})"));
    EXPECT_FALSE(open(R"({"__editorial_story_open":true,"__editorial_story_city":"Atlantis"})"));
    EXPECT_TRUE(open(R"({"__editorial_story_open":true,"__editorial_story_city":3})"));
    EXPECT_FALSE(open(R"({"__editorial_story_open":"true"})"));
    EXPECT_FALSE(open(R"({"__editorial_story_open":false})"));
}

// A string variant set at run time wins over the page's, but one of the wrong type, such as 7,
// leaves the page's in force. For places-hero the mode counts only as an override: "street" in the
// page's props still means no island. Variant names are compared with their case, so
// "Time-Capsule" is an ordinary map.
TEST_F(Studio, MapsUseTheWebIslandUnlessTheirVariantIsNative) {
    struct Case {
        std::string props;
        std::optional<std::string> overrides;
        bool island;
    };
    for (const auto& c : std::vector<Case>{
             {"{}", {}, true},
             {R"({"variant":"geo-footprint"})", {}, true},
             {R"({"variant":"geo-footprint"})", R"({"variant":"time-capsule"})", false},
             {R"({"variant":"camera-forensics"})", R"({"variant":7})", false},
             {R"({"variant":"places-hero","__places_mode":"street"})", {}, false},
             {R"({"variant":"places-hero"})", R"({"__places_mode":"globe"})", false},
             {R"({"variant":"places-hero"})", R"({"__places_mode":"satellite"})", true},
             {R"({"variant":"places-hero"})", R"({"__places_mode":"street"})", true},
             {R"({"variant":"flighty-passport"})", {}, false},
             {R"({"variant":"privacy-guardrails"})", {}, false},
             {R"({"variant":"local-ai-impression"})", {}, false},
             {R"({"variant":"Time-Capsule"})", {}, true},
         }) {
        SCOPED_TRACE(c.props + (c.overrides ? " / " + *c.overrides : ""));
        // All cases share the node id "m", so overrides left from the case before would decide
        // this one. They have to be cleared before the new ones are set.
        store_tests::forget_every_prop_override(*w.store);
        if (c.overrides) store_tests::replace_props(*w.store, "m", json(*c.overrides).as_object());
        EXPECT_EQ(map_uses_slippy_webview_island(
                      node(R"({"id":"m","type":"map","props":)" + c.props + "}"), *w.store),
                  c.island);
    }
}

}  // namespace
}  // namespace studio_tests

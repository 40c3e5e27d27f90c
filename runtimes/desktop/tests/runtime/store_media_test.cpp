/*
 * Checks which picture addresses a store reports as still to be fetched. The helpers build a store
 * from the "media" bundle, fill two folder listings and open the page with one URL parameter, so
 * that pictures can come from entries, state and props alike. Most tests then call the collector
 * on the whole page, while the last two hand a single node to the tree walk with their own output
 * list and seen-set. The order of the result is part of what is checked, as is the absence of
 * repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "store_fixture.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"

using namespace store_tests;

namespace {

// Each item must parse as an entry, because the optional is dereferenced without a check. The
// order of the JSON array is kept, and the first test relies on it for its numbered thumbnails.
std::vector<HoxEntry> fixture_entries() {
    std::ifstream in(test_support::fixture("store/media_entries.json"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<HoxEntry> out;
    const core::JsonValue list = json(text.str());
    for (const auto& item : list.as_array()) out.push_back(*HoxEntry::from_json(item));
    return out;
}

// The world is static, so it outlives each returned store and is shared by them all. Both listings
// are put in the cache before collecting, which lets the walk find entries without any fetch.
VopRuntimeStore media_store(bool site = false) {
    static FakeWorld world;
    VopAppBundle bundle = bundle_fixture("media");
    bundle.is_site = site;
    VopRuntimeStore store(std::move(bundle), std::nullopt, world.env());
    store.file_cache().receive_listing("/photos", fixture_entries());
    store.file_cache().receive_listing(
        "/docs", {HoxEntry{"a", "/docs/a.png", {}, object(R"({"name":"a.png"})")}});
    store.page_session().open_with_url_params(object(R"({"sub":"s"})"));
    return store;
}

// Drops the numbered thumbnails but keeps the order and any repeats of the other addresses, so a
// comparison with the result still notices a picture reported twice.
std::vector<std::string> without_list(const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) {
        if (!url.starts_with("https://cdn.kelphotos.com/t/")) out.push_back(url);
    }
    return out;
}

}  // namespace

TEST(StoreMedia, CollectsEachPageImageOnce) {
    auto store = media_store();
    auto urls = store.collect_uncached_media_urls();
    std::vector<std::string> thumbs = {"/thumbs/sel.jpg"};  // the root's own state comes first
    for (int i = 0; i < 64; ++i)
        thumbs.push_back("https://cdn.kelphotos.com/t/" + std::to_string(i) + ".jpg");
    // An ASSERT, because the next line takes begin() + 65: one selected picture plus 64
    // thumbnails. A shorter result must end the test before that range is built.
    ASSERT_GE(urls.size(), 65u);
    EXPECT_EQ(std::vector<std::string>(urls.begin(), urls.begin() + 65), thumbs);

    // The item template is also walked as a node of its own, outside any entry.
    std::vector<std::string> rest = {"/thumbs/sel.jpg",
                                     "/docs/a.png",
                                     "/docs/",
                                     "/md/en.png",
                                     "/md/${$state.missing}raw.png",
                                     "/md/sr.png",
                                     "/bg/still.jpg",
                                     "/overlay.png",
                                     "/covers/main.png"};
    for (int i = 0; i < 16; ++i) rest.push_back("/covers/" + std::to_string(i) + ".png");
    rest.push_back("/logo-s.png");
    // Comparing whole vectors fixes order and uniqueness together: "/thumbs/sel.jpg" is needed in
    // several places of the page and still appears once, at the front.
    EXPECT_EQ(without_list(urls), rest);
}

TEST(StoreMedia, SkipsDecodedAndRequestedImages) {
    auto store = media_store();
    // The table entry holds a null image of size 0. Its presence alone is enough to keep the
    // address out of the result.
    store.view_tables().images().with(
        [](auto& table) { table.insert_or_assign("/covers/main.png", nullptr, 0); });
    // Only the request is recorded here and no bytes arrive, yet the address must not be offered a
    // second time while it is pending.
    store.file_cache().request_fetch("https://cdn.kelphotos.com/t/3.jpg", store.env().now());
    auto urls = store.collect_uncached_media_urls();
    EXPECT_EQ(std::ranges::count(urls, "/covers/main.png"), 0);
    EXPECT_EQ(std::ranges::count(urls, "https://cdn.kelphotos.com/t/3.jpg"), 0);
    // A neighbour that was neither decoded nor requested must still be reported, so an empty
    // result cannot pass this test.
    EXPECT_EQ(std::ranges::count(urls, "/covers/1.png"), 1);
}

TEST(StoreMedia, SiteMediaOnlyFromSiteBundlesAndFullClassNodes) {
    auto plain_store = media_store();
    auto site_store = media_store(true);
    for (auto* store : {&plain_store, &site_store})
        store->page_session().set_locale("zh");  // a blank Chinese text falls back to `content`
    // The hook is global and seen by both stores. The plain store must leave the address out
    // although the hook accepts it, which shows that the bundle's is_site flag is needed as well.
    runtime::outside_links().site_media_url = [](std::string_view url) {
        return url.starts_with("vop-site-media:/");
    };
    auto plain = plain_store.collect_uncached_media_urls();
    auto site = site_store.collect_uncached_media_urls();
    // Reset before the checks so that the hook does not leak into later tests.
    runtime::outside_links().site_media_url = nullptr;
    EXPECT_EQ(std::ranges::count(plain, "vop-site-media:/img/a.png"), 0);
    EXPECT_EQ(std::ranges::count(site, "vop-site-media:/img/a.png"), 1);
    EXPECT_EQ(std::ranges::count(site, "vop-site-media:/md.png"), 1);
    EXPECT_EQ(std::ranges::count(site, "/md/en.png"), 1);
}

// The order matters: the page demands a login, but it counts as blocked only once a session that
// says "not authenticated" has been applied. Until then its picture is collected.
TEST(StoreMedia, BlockedPageWithoutPeerCollectsNothing) {
    auto store = VopRuntimeStore(bundle_from_text(R"({"manifest":{"defaultPage":"main",
        "pages":{"main":{"tree":"m","access":{"requireLogin":true}}}},
        "pages":{"main":{"id":"r","type":"media","src":"/a.png"}}})"));
    EXPECT_EQ(store.collect_uncached_media_urls(), std::vector<std::string>{"/a.png"});
    store.page_session().apply_session_ctx(object(R"({"authenticated":false})"));
    EXPECT_TRUE(store.collect_uncached_media_urls().empty());
}

TEST(StoreMedia, APlayersChaptersCountOnlyWithoutATracksKey) {
    auto store = media_store();
    // Each call starts with an empty list and an empty seen-set, so "/c/1.png" can be expected
    // again in a later call without being dropped as a repeat.
    auto covers = [&](std::string_view props) {
        auto node = VopJsonNode::deserialize(
            std::string(R"({"id":"p","type":"media-player","props":)") + std::string(props) + "}");
        std::vector<std::string> out;
        VopRuntimeStore::StrSet seen;
        store.walk_media_urls(*node, {}, {}, out, seen);
        return out;
    };
    // Both "cover" and "poster" name a picture, and blanks around the address are trimmed: "
    // /c/2.png " becomes "/c/2.png".
    EXPECT_EQ(covers(R"({"chapters":[{"cover":"/c/1.png"},{"poster":" /c/2.png "}]})"),
              (std::vector<std::string>{"/c/1.png", "/c/2.png"}));
    // The mere presence of "tracks" switches the chapters off, even when its value is a string
    // that names no picture.
    EXPECT_TRUE(covers(R"({"tracks":"none","chapters":[{"cover":"/c/1.png"}]})").empty());
    EXPECT_EQ(covers(R"({"tracks":[{"cover":"/t.png"}],"chapters":[{"cover":"/c/1.png"}]})"),
              (std::vector<std::string>{"/t.png"}));
}

// The pictures of a node with no props of its own are those its props set at run time name.
TEST(StoreMedia, ANodeWithoutPropsOffersThePicturesSetForItAtRunTime) {
    auto store = media_store();
    struct Case {
        const char* type;
        const char* key;
        const char* value;
        std::vector<std::string> urls;
    } cases[] = {
        {"view", "background", R"({"src":"/bg/set.jpg"})", {"/bg/set.jpg"}},
        {"media-player", "tracks", R"([{"cover":"/t/set.png"}])", {"/t/set.png"}},
        {"app-header", "brand", R"({"logo":"/logo-set.png"})", {"/logo-set.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto node = VopJsonNode::deserialize(std::string(R"({"id":"bare","type":")") + c.type +
                                             R"("})");
        store.node_states().override_prop("bare", c.key, json(c.value));
        std::vector<std::string> out;
        VopRuntimeStore::StrSet seen;
        store.walk_media_urls(*node, {}, {}, out, seen);
        EXPECT_EQ(out, c.urls);
        // All cases use the id "bare", so an override left behind would also apply to the next
        // node.
        forget_every_prop_override(store);
    }
    // Text set to be shown as written keeps its template unexpanded in the picture's address.
    auto markdown = VopJsonNode::deserialize(R"({"id":"md","type":"markdown"})");
    // The raw string needs the delimiter j, because the text itself contains )" and would
    // otherwise end there.
    store.node_states().override_prop("md", "content", json(R"j("![a](/md/${$state.x}b.png)")j"));
    store.node_states().override_prop("md", "verbatim", json("true"));
    std::vector<std::string> out;
    VopRuntimeStore::StrSet seen;
    store.walk_media_urls(*markdown, {}, {}, out, seen);
    EXPECT_EQ(out, std::vector<std::string>{"/md/${$state.x}b.png"});
}

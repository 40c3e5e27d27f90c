// Which cached photos cover a collection entry of a library list.

#include <gtest/gtest.h>

#include "studio_fixture.hpp"
#include "render/ostrivel_studios/covers.hpp"

namespace studio_tests {
namespace {

// Fixture for asking which cached photos stand for a collection entry. photos() fills the default
// space's photo listing, then covers() builds a list node around one match field and queries the
// store in w. Photos have to be cached before the question is put, and their order there decides
// the order of the expected addresses.
class Covers : public Studio {
protected:
    // The field name is spliced unescaped into the JSON text, so it must hold no quotes or
    // backslashes.
    std::vector<std::string> covers(std::string_view match_field, std::string_view entry) {
        const VopJsonNode list =
            node(R"({"type":"hox-list","props":{"coverCorpus":{"matchField":")" +
                 std::string(match_field) + R"("}}})");
        return ostrivel_studios::collection_entry_cover_urls(list, photo(entry), *w.store);
    }
    void photos(std::vector<std::string> contents) {
        std::vector<HoxEntry> entries;
        for (std::size_t i = 0; i < contents.size(); ++i)
            entries.push_back(photo(contents[i], std::to_string(i)));
        cache("/spaces/default/views/photos", std::move(entries));
    }
};

using Urls = std::vector<std::string>;

TEST_F(Covers, MatchFieldsReadTheEntryAndComparePhotos) {
    // "/alps" has the country "Japanese Alps" so that a country match by substring would show up
    // as a wrong extra cover. The blanks around "/jp2" and " JAPAN " check trimming of both the
    // address and the compared value.
    photos(
        {R"({"thumbUrl":"/jp","country":"japan","city":"Osaka","placeLabel":"Day trip to Kyoto"})",
         R"({"thumbUrl":" /jp2 ","country":" JAPAN ","cameraModel":"Fujifilm X100V"})",
         R"({"thumbUrl":"/alps","country":"Japanese Alps","city":"Kyoto"})",
         R"({"thumbUrl":"/none"})",
         R"({"thumbUrl":"/shibuya","placeLabel":"Shibuya Crossing","venue":"Hachiko"})",
         R"({"thumbUrl":"/vol","volumeId":"ext-ssd","relPath":"/volumes/nas/x.jpg"})"});
    struct Case {
        std::string field, entry;
        Urls urls;
    };
    // An entry's name is preferred to the field itself: "Japan" wins over the country "France",
    // and a name of 7 gives nothing instead of falling back to the country. City also looks inside
    // place labels, so "Kyoto" finds "/jp" through "Day trip to Kyoto". Place compares the entry's
    // city with the photo's city alone, which leaves just "/alps".
    for (const auto& c : std::vector<Case>{
             {"country", R"({"name":"Japan","country":"France"})", {"/jp", "/jp2"}},
             {"country", R"({"country":" japan "})", {"/jp", "/jp2"}},
             {"country", R"({"name":7,"country":"Japan"})", {}},
             {"city", R"({"city":"Kyoto"})", {"/jp", "/alps"}},
             {"city", R"({"name":"osaka"})", {"/jp"}},
             {"place", R"({"name":"shibu"})", {"/shibuya"}},
             {"place", R"({"name":"hachiko"})", {"/shibuya"}},
             {"place", R"({"name":"Nowhere","city":"kyoto"})", {"/alps"}},
             {"camera", R"({"model":"x100"})", {"/jp2"}},
             {"camera", R"({"cameraModel":"Fujifilm X100V"})", {"/jp2"}},
             {"volume", R"({"id":"ext-ssd"})", {"/vol"}},
             {"volume", R"({"mountId":"/volumes/nas"})", {"/vol"}},
             {"volume", R"({"id":"EXT-SSD"})", {"/jp", "/jp2", "/alps"}},  // the first three
             {"volume", R"({"id":"primary"})", {"/jp", "/jp2", "/alps"}},
             {"Country", R"({"name":"Japan"})", {}},
             {"country", R"({"name":""})", {}},
         }) {
        EXPECT_EQ(covers(c.field, c.entry), c.urls) << c.field << " " << c.entry;
    }
    // A coverCorpus that is a plain string instead of an object gives no covers.
    EXPECT_TRUE(ostrivel_studios::collection_entry_cover_urls(
                    node(R"({"type":"hox-list","props":{"coverCorpus":"country"}})"),
                    photo(R"({"name":"Japan"})"), *w.store)
                    .empty());
    // Same matching name, but the entry's third member is empty, unlike the entries made by
    // photo() that match above.
    EXPECT_TRUE(ostrivel_studios::collection_entry_cover_urls(
                    node(R"({"type":"hox-list","props":{"coverCorpus":{"matchField":"country"}}})"),
                    HoxEntry{"e", "/e", std::nullopt, json(R"({"name":"Japan"})").as_object()},
                    *w.store)
                    .empty());
    // The photos were cached under the default space, so the query that found two covers before
    // now finds none.
    space("elsewhere");
    EXPECT_TRUE(covers("country", R"({"name":"Japan"})").empty());
}

TEST_F(Covers, PoorPhotosServeOnlyAfterGoodOnes) {
    // Four photos are poor in different ways: tiny, an icon by file name, a screenshot, and a 4:1
    // panorama. The last two have a blank or absent thumbnail and can't serve at all.
    photos({R"({"thumbUrl":"/small","city":"Rome","width":300,"height":300})",
            R"({"thumbUrl":"/icon","city":"Rome","fileName":"ICON_x.png"})",
            R"({"thumbUrl":"/shot","city":"Rome","mediaKind":"SCREENSHOT"})",
            R"({"thumbUrl":"/poor4","city":"Rome","width":4000,"height":1000})",
            R"({"thumbUrl":"/good","city":"Rome","width":4000,"height":3000})",
            R"({"thumbUrl":"  ","city":"Rome"})", R"({"city":"Rome"})"});
    // "/good" moves ahead although it was cached fifth. Poor photos then fill the remaining two of
    // three places in cached order, so "/shot" and "/poor4" drop out.
    EXPECT_EQ(covers("city", R"({"city":"Rome"})"), (Urls{"/good", "/small", "/icon"}));

    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(R"({"thumbUrl":"/r)" + std::to_string(i) + R"(","city":"Rome"})");
    photos(five);
    EXPECT_EQ(covers("city", R"({"city":"Rome"})"), (Urls{"/r0", "/r1", "/r2"}));
}

TEST_F(Covers, VolumesFallBackToTheFirstThreeCachedPhotos) {
    // The second photo has no thumbnail, yet it still uses up one of the three fallback places.
    // The result is therefore two addresses, and "/d" is not pulled in to replace it.
    photos({R"({"thumbUrl":"/a"})", R"({"city":"no thumbnail"})", R"({"thumbUrl":"/c"})",
            R"({"thumbUrl":"/d"})"});
    EXPECT_EQ(covers("volume", R"({"id":"nothing"})"), (Urls{"/a", "/c"}));
    // The fallback belongs to volumes; a country that matches nothing stays without covers.
    EXPECT_TRUE(covers("country", R"({"name":"nothing"})").empty());
}

}  // namespace
}  // namespace studio_tests

/*
 * Pins the JSON forms of entries and stats, the answers derived from their content and meta, and
 * the client-side search over a list. Most tests parse a short literal and compare one derived
 * value, so a table row is a complete case. Entries are read from an object or from an array in
 * the order id, path, content, meta, and both forms lead to the same type. Stats arrive in an
 * envelope of ok and data and are read more loosely, since a missing id or path becomes an empty
 * string. The search test depends on its results pointing into the list it was given.
 */
#include "runtime/hox_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::entry_from;
using runtime_tests::expect_rows;
using runtime_tests::json;

using core::JsonObject;
using core::JsonValue;

// Keeps the object's iteration order, so comparing the result with a vector checks the order of
// the keys as well as their presence.
std::vector<std::string> keys_of(const JsonObject& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object) keys.push_back(key);
    return keys;
}

TEST(HoxEntryJson, ReadsObjectAndArrayForms) {
    // The unknown key "extra" is ignored, and path may stand before id.
    const HoxEntry plain = entry_from(R"({"path":"/a/b","extra":1,"id":"b"})");
    EXPECT_EQ(plain.id, "b");
    EXPECT_EQ(plain.path, "/a/b");
    EXPECT_FALSE(plain.content);
    EXPECT_FALSE(plain.meta);

    // An explicit null reads the same as a missing key.
    const HoxEntry nulls = entry_from(R"({"id":"b","path":"/b","content":null,"meta":null})");
    EXPECT_FALSE(nulls.content);
    EXPECT_FALSE(nulls.meta);

    // Two elements are the shortest array accepted; content and meta are then absent.
    const HoxEntry pair = entry_from(R"(["b","/b"])");
    EXPECT_EQ(pair.id, "b");
    EXPECT_EQ(pair.path, "/b");

    // The null holds the place of content, so that the object after it lands in meta.
    const HoxEntry full = entry_from(R"(["b","/b",null,{"kind":"file","size":3}])");
    EXPECT_FALSE(full.content);
    ASSERT_TRUE(full.meta);
    EXPECT_EQ(keys_of(*full.meta), (std::vector<std::string>{"kind", "size"}));
}

TEST(HoxEntryJson, RefusesMalformedEntries) {
    // The rows cover a missing id or path, a field of the wrong type, and arrays outside two to
    // four elements: ["b"] has one, the longest row five. Content and meta may be null but path
    // may not. A meta or content that is no object fails the entry instead of being dropped.
    for (const char* text : {
             R"({"id":"b"})",
             R"({"path":"/b"})",
             R"({"id":1,"path":"/b"})",
             R"({"id":"b","path":null})",
             R"({"id":"b","path":"/b","meta":"x"})",
             R"({"id":"b","path":"/b","content":[1]})",
             R"(["b"])",
             R"(["b","/b",null,null,null])",
             R"([])",
             R"("b")",
             R"(null)",
         }) {
        SCOPED_TRACE(text);
        const auto entry = HoxEntry::from_json(json(text));
        // Has to end the test on failure, because the next line reads the error, which exists only
        // when there is no value.
        ASSERT_FALSE(entry.has_value());
        EXPECT_FALSE(entry.error().empty());
    }
}

TEST(HoxEntryJson, ListFailsWholeOnOneBadEntry) {
    // One list may mix the array form and the object form.
    const auto good = runtime::hox_entries_from_json(json(R"([["a","/a"],{"id":"b","path":"/b"}])"));
    ASSERT_TRUE(good.has_value());
    ASSERT_EQ(good->size(), 2u);
    EXPECT_EQ((*good)[1].path, "/b");
    EXPECT_TRUE(runtime::hox_entries_from_json(json("[]")).has_value());
    // The second entry has no path, and the good first entry is not returned on its own.
    EXPECT_FALSE(runtime::hox_entries_from_json(json(R"([["a","/a"],{"id":"b"}])")).has_value());
    EXPECT_FALSE(runtime::hox_entries_from_json(json(R"({"entries":[]})")).has_value());
}

// A listing the caller gives up (its objects moved into the entries) reads as the same entries,
// or fails with the same message, as one the caller keeps, which stays as it was.
TEST(HoxEntryJson, AListGivenUpReadsTheSameAsAListKept) {
    // The texts are an empty list, a list mixing both forms with nested values, a list whose
    // second entry is bad, and a value that is no list. The third matters because a good entry
    // with content stands before the one that fails.
    for (const char* text : {
             R"([])",
             R"([{"id":"a","path":"/a","content":{"title":"A","n":[1,{"x":2}]},"meta":{"size":3}},)"
             R"(["b","/b",{"t":"B"},null],{"id":"c","path":"/c","meta":null,"extra":{"k":1}}])",
             R"([{"id":"a","path":"/a","content":{"t":1}},{"id":"b","path":"/b","meta":"x"}])",
             R"({"entries":[]})",
         }) {
        SCOPED_TRACE(text);
        const JsonValue kept = json(text);
        const auto from_kept = runtime::hox_entries_from_json(kept);
        const auto given_up = runtime::hox_entries_from_json(json(text));
        // Compared with a fresh parse after the read above, so an object moved out of the kept
        // value would show up here.
        EXPECT_EQ(kept.to_string(), json(text).to_string());
        ASSERT_EQ(from_kept.has_value(), given_up.has_value());
        if (!from_kept) {
            // After a failure there are no entries to compare, so the messages are checked and the
            // loop moves on before either list is dereferenced.
            EXPECT_EQ(from_kept.error(), given_up.error());
            continue;
        }
        ASSERT_EQ(from_kept->size(), given_up->size());
        // Comparing the written text also notices a changed key order inside content or meta.
        for (std::size_t i = 0; i < from_kept->size(); ++i)
            EXPECT_EQ(JsonValue((*from_kept)[i].serialize()).to_string(),
                      JsonValue((*given_up)[i].serialize()).to_string());
    }
}

TEST(HoxEntryJson, SerialisesFourKeysInOrderAndRoundTrips) {
    // Absent content and meta are written as null, not left out, so even a bare entry has all four
    // keys.
    const HoxEntry bare{"b", "/b", std::nullopt, std::nullopt};
    EXPECT_EQ(JsonValue(bare.serialize()).to_string(),
              R"({"id":"b","path":"/b","content":null,"meta":null})");

    // The input has its keys in reverse. The output puts the four outer keys in their fixed order
    // but leaves the inner ones alone: "z" stays before "a".
    const HoxEntry full = entry_from(R"({"meta":{"z":1,"a":2},"content":{"t":"x"},"path":"/p","id":"i"})");
    const JsonObject written = full.serialize();
    EXPECT_EQ(JsonValue(written).to_string(),
              R"({"id":"i","path":"/p","content":{"t":"x"},"meta":{"z":1,"a":2}})");
    EXPECT_EQ(HoxEntry::from_json(JsonValue(written)), full);
}

TEST(HoxEntryPredicates, IsDirectory) {
    // The mere presence of childrenCount in meta marks a directory, even when it is null or 0; in
    // content it does not count, as the last row shows. Otherwise kind has to be a string that
    // matches exactly, so "Folder" with a capital and the number 7 both give false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(["a","/a"])", false},
        {R"(["a","/a",null,{"childrenCount":null}])", true},
        {R"(["a","/a",null,{"childrenCount":0}])", true},
        {R"(["a","/a",null,{"kind":"directory"}])", true},
        {R"(["a","/a",null,{"kind":"space-root"}])", true},
        {R"(["a","/a",null,{"kind":"filesystem-mount"}])", true},
        {R"(["a","/a",null,{"kind":"Folder"}])", false},
        {R"(["a","/a",null,{"kind":"file"}])", false},
        {R"(["a","/a",null,{"kind":7}])", false},
        {R"(["a","/a",{"childrenCount":1},{}])", false},
    };
    expect_rows(cases, [](std::string_view text) { return entry_from(text).is_directory(); });
}

TEST(HoxEntryPredicates, DisplayTitleTakesFirstNonBlankString) {
    // All of content is tried before meta: in the second row title is the number 5 and is skipped,
    // then content's fileName wins over meta's title. Blank includes U+3000 and tab. The chosen
    // string is returned untrimmed, as " Cat " shows, and the id is the last resort.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(["id","/p",{"title":"  "},{"name":" Cat "}])", " Cat "},
        {R"(["id","/p",{"title":5,"fileName":"f.txt"},{"title":"m"}])", "f.txt"},
        {R"(["id","/p",{"name":"c"},{"title":"m"}])", "c"},
        {R"(["id","/p",{"title":"\u3000"},{"fileName":"\t"}])", "id"},
        {R"(["id","/p"])", "id"},
    };
    expect_rows(cases, [](std::string_view text) { return entry_from(text).display_title(); });
}

TEST(HoxEntryPredicates, IsImage) {
    // Either the type or the name can make an image, so x.webp stays one despite text/plain. The
    // type prefix is case-sensitive while the extension is not, and only the last extension
    // counts. contentType is read only when mimeType is missing: a null mimeType still hides it.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(["a","/a",null,{"mimeType":"image/png"}])", true},
        {R"(["a","/a",null,{"mimeType":"Image/png"}])", false},
        {R"(["PHOTO.JPG","/a",null,{"mimeType":5}])", true},
        {R"(["x.heic","/a"])", true},
        {R"(["x.gif.txt","/a"])", false},
        {R"(["x","/a",null,{"contentType":"image/jpeg"}])", true},
        {R"(["x","/a",null,{"mimeType":"text/plain","contentType":"image/jpeg"}])", false},
        {R"(["x","/a",null,{"mimeType":null,"contentType":"image/jpeg"}])", false},
        {R"(["x.webp","/a",null,{"mimeType":"text/plain"}])", true},
    };
    expect_rows(cases, [](std::string_view text) { return entry_from(text).is_image(); });
}

TEST(HoxStatJson, ReadsResultsAndEnvelopes) {
    // An empty object is a valid stat, whereas an entry without id and path is refused.
    const auto empty = HoxStatRpcResponse::from_json(json(R"({"ok":true,"data":{}})"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->ok);
    ASSERT_TRUE(empty->data);
    EXPECT_EQ(empty->data->id, "");
    EXPECT_EQ(empty->data->path, "");
    EXPECT_FALSE(empty->data->meta);

    // The envelope and the stat inside it may both be arrays, and data is kept even when ok is
    // false.
    const auto array = HoxStatRpcResponse::from_json(json(R"([false,["i","/p",{"size":1}]])"));
    ASSERT_TRUE(array.has_value());
    EXPECT_FALSE(array->ok);
    ASSERT_TRUE(array->data);
    EXPECT_EQ(array->data->path, "/p");
    ASSERT_TRUE(array->data->meta);

    // Missing data and null data both parse and mean no stat. In the array form the null must be
    // written out, since [true] is refused below.
    for (const char* no_data : {R"({"ok":true})", R"({"ok":true,"data":null})", R"([true,null])"}) {
        SCOPED_TRACE(no_data);
        const auto response = HoxStatRpcResponse::from_json(json(no_data));
        ASSERT_TRUE(response.has_value());
        EXPECT_FALSE(response->data);
    }

    // ok is required and must be a boolean, and the array envelope takes exactly two elements.
    // Data that is present but malformed fails the whole response: an id of 3 is refused although
    // a missing id is fine, and a stat array of four elements is too long.
    for (const char* bad : {R"({"data":{}})", R"({"ok":"true"})", R"([true])",
                            R"([true,null,null])", R"({"ok":true,"data":5})",
                            R"({"ok":true,"data":{"id":3}})", R"({"ok":true,"data":[1,2,3,4]})",
                            R"(true)"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(HoxStatRpcResponse::from_json(json(bad)).has_value());
    }
}

TEST(HoxStatPredicates, IsDirectoryOpt) {
    // A boolean isDirectory wins, so false beats kind "dir"; any other type is passed over, so
    // "yes" leaves the answer to "mount". A kind is trimmed, lowercased and matched whole or after
    // ":" or "/", which is why "subdirectory" is no directory. type is read only when kind is
    // missing, not when it is null. With a blank kind or none, a mimeType or a whole non-negative
    // size means a file; 1.5, -3 and 12.0 settle nothing.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {R"({})", std::nullopt},
        {R"({"meta":{}})", std::nullopt},
        {R"({"meta":{"isDirectory":false,"kind":"dir"}})", false},
        {R"({"meta":{"isDirectory":true}})", true},
        {R"({"meta":{"isDirectory":"yes","kind":"mount"}})", true},
        {R"({"meta":{"kind":" Collection "}})", true},
        {R"({"meta":{"kind":"hox:directory"}})", true},
        {R"({"meta":{"kind":"inode/directory"}})", true},
        {R"({"meta":{"kind":"subdirectory"}})", false},
        {R"({"meta":{"kind":"file","size":12}})", false},
        {R"({"meta":{"kind":"file"}})", false},
        {R"({"meta":{"type":"folder"}})", true},
        {R"({"meta":{"kind":null,"type":"folder"}})", std::nullopt},
        {R"({"meta":{"kind":"  ","size":12}})", false},
        {R"({"meta":{"kind":"  ","mimeType":""}})", false},
        {R"({"meta":{"size":0}})", false},
        {R"({"meta":{"size":1.5}})", std::nullopt},
        {R"({"meta":{"size":-3}})", std::nullopt},
        {R"({"meta":{"size":12.0}})", std::nullopt},
    };
    for (const auto& [text, directory] : cases) {
        SCOPED_TRACE(text);
        const auto stat = HoxStatInfo::from_json(json(text));
        ASSERT_TRUE(stat.has_value());
        // Compares optionals, so an unknown answer (nullopt) and a definite false stay distinct.
        EXPECT_EQ(stat->is_directory_opt(), directory);
    }
}

TEST(ClientSearch, MatchesTitleIdOrLastPathSegment) {
    // The entries differ in which field can match. Trailing slashes are skipped when the last
    // segment is taken, so "/docs/Reports/" offers "Reports", and "docs" finds nothing because it
    // is only a parent folder.
    const std::vector<HoxEntry> entries = {
        entry_from(R"(["e1","/docs/Reports/",{"title":"Quarterly ÜBERSICHT"}])"),
        entry_from(R"(["Photo-42.JPG","/pics/photo-42.jpg"])"),
        entry_from(R"(["x","/archive/Σοφία/"])"),
        entry_from(R"(["y","/plain"])"),
    };
    // The query is trimmed, and a blank one keeps every entry in its order. Case is folded beyond
    // ASCII: "ΣΟΦΊΑ" and "σοφία" both find "Σοφία".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"   ", {"e1", "Photo-42.JPG", "x", "y"}},
        {"", {"e1", "Photo-42.JPG", "x", "y"}},
        {" übersicht ", {"e1"}},
        {"reports", {"e1"}},
        {"docs", {}},
        {"photo-42", {"Photo-42.JPG"}},
        {"ΣΟΦΊΑ", {"x"}},
        {"σοφία", {"x"}},
        {"PLAIN", {"y"}},
        {"missing", {}},
    };
    for (const auto& [query, ids] : cases) {
        SCOPED_TRACE(query);
        std::vector<std::string> found;
        // The results are pointers into entries, so that vector must outlive them and stay
        // unchanged while they are used.
        for (const HoxEntry* entry : runtime::filter_entries_by_client_search(entries, query)) {
            found.push_back(entry->id);
        }
        EXPECT_EQ(found, ids);
    }
    // The filter hands back the caller's entries, not copies.
    EXPECT_EQ(runtime::filter_entries_by_client_search(entries, "plain").front(), &entries[3]);
}

}  // namespace

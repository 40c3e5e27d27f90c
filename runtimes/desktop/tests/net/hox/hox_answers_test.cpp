// How the file-service client reads answers, cuts exec data into entries and lays out uploads.

#include "net/hox/hox_answers.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using runtime::UploadOutcome;

using test_support::json;

// Keeps the order of the entries, so the comparisons below check the sequence as well as the ids.
std::vector<std::string> ids(const std::vector<HoxEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

TEST(HoxAnswers, ErrorTextPrefersMessageThenStringThenFallback) {
    // An object error gives its message, and one that has only a code gives the fallback. A string
    // error is taken as it is, even when empty, so "" does not turn into the fallback.
    struct Case {
        const char* answer;
        const char* expected;
    } cases[] = {
        {R"({"ok":false,"error":{"message":"disk full","code":"X"}})", "disk full"},
        {R"({"ok":false,"error":{"code":"X"}})", "HOX exec failed"},
        {R"({"ok":false,"error":"boom"})", "boom"},
        {R"({"ok":false,"error":""})", ""},
        {R"({"ok":1})", "HOX exec failed"},
    };
    for (const auto& c : cases) {
        auto answer = json(c.answer);
        EXPECT_FALSE(runtime::rpc_succeeded(answer)) << c.answer;
        EXPECT_EQ(runtime::rpc_error_text(answer, "HOX exec failed"), c.expected) << c.answer;
    }
    EXPECT_TRUE(runtime::rpc_succeeded(json(R"({"success":true})")));
    // Only a boolean true counts as success: the string "true" here and the number 1 in the table
    // are both failures.
    EXPECT_FALSE(runtime::rpc_succeeded(json(R"({"ok":"true"})")));
}

TEST(HoxAnswers, ProbeAnswersAbsentExistsAndErrors) {
    // A probe has three results: present, absent or an error. Absence is recognised from a code
    // inside error or beside it, from an error string whatever its letter case, and from ENOENT in
    // the middle of a message. Data that is null under ok:true also means absent.
    struct Case {
        const char* answer;
        std::optional<bool> exists;  // none: an error is expected
        const char* error;
    } cases[] = {
        {R"({"ok":true,"data":{"id":"a"}})", true, ""},
        {R"({"ok":true,"data":null})", false, ""},
        {R"({"ok":false,"error":{"code":"HOX_NOT_FOUND","message":"x"}})", false, ""},
        {R"({"ok":false,"code":"ENOENT"})", false, ""},
        {R"({"ok":false,"error":"File Not Found"})", false, ""},
        {R"({"ok":false,"message":"stat: ENOENT here"})", false, ""},
        {R"({"ok":false,"error":{"code":"HOX_FORBIDDEN","message":"outside root"}})", std::nullopt,
         "stat forbidden for /docs/a.txt"},
        {R"({"ok":false,"code":"FORBIDDEN"})", std::nullopt, "stat forbidden for /docs/a.txt"},
        {R"({"ok":false})", std::nullopt, "HOX stat failed for /docs/a.txt"},
        {R"({"ok":false,"error":{"message":"disk on fire"}})", std::nullopt, "disk on fire"},
    };
    // A forbidden code replaces the daemon's own message with one that names the path, so "outside
    // root" is not what the caller sees; other failures keep their message if they have one.
    for (const auto& c : cases) {
        auto got = runtime::read_probe_answer(json(c.answer), "/docs/a.txt");
        // Tests whether the optional holds a value, not the value itself, so the rows that expect
        // false are checked in this branch too.
        if (c.exists) {
            ASSERT_TRUE(got) << c.answer << " -> " << got.error();
            EXPECT_EQ(*got, *c.exists) << c.answer;
        } else {
            ASSERT_FALSE(got) << c.answer;
            EXPECT_EQ(got.error(), c.error) << c.answer;
        }
    }
}

// The split is at the last dot, unless that dot is the first character: archive.tar.gz gives
// archive.tar and .gz, while .env stays whole with an empty extension. The collision-safe writes
// put their number between the two parts.
TEST(HoxAnswers, NameSplitKeepsLeadingDotNamesWhole) {
    using P = std::pair<std::string_view, std::string_view>;
    EXPECT_EQ(runtime::split_name_extension("photo.jpg"), (P{"photo", ".jpg"}));
    EXPECT_EQ(runtime::split_name_extension("archive.tar.gz"), (P{"archive.tar", ".gz"}));
    EXPECT_EQ(runtime::split_name_extension(".env"), (P{".env", ""}));
    EXPECT_EQ(runtime::split_name_extension("README"), (P{"README", ""}));
}

TEST(HoxExecDecode, ArrayItemsSkipNonObjectsButKeepTheirPositions) {
    HoxExecSource source;
    // Objects without an id are named after their index in the original array. The string at index
    // 1 is dropped but still counts, so the ids are 0 and 2 and stay the same whether or not the
    // skipped items are there.
    auto [entries, header] = runtime::decode_exec_source_entries_with_header(
        "/list//", source, json(R"([{"name":"a"},"skip",{"name":"c"}])"));
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"0", "2"}));
    // The slashes at the end of "/list//" are trimmed before the id is joined on.
    EXPECT_EQ(entries[1].path, "/list/2");
    EXPECT_EQ(entries[1].content->find("name")->as_string(), "c");
    EXPECT_FALSE(header);

    // The root is the special case of that trimming: the result has to be "/x", not "//x".
    auto root = runtime::decode_exec_source_entries_with_header("/", source, json(R"([{"id":"x"}])"));
    EXPECT_EQ(root.first.at(0).path, "/x");
}

TEST(HoxExecDecode, ItemsWithCursorGiveAPagingHeader) {
    HoxExecSource source;
    // Whatever stands beside the item array becomes the header. Taking out items moves the last
    // member, total, into its place, which is why total comes before cursor in the expected text.
    auto [entries, header] = runtime::decode_exec_source_entries_with_header(
        "/l", source, json(R"({"items":[{"id":"a"},{"id":7}],"cursor":"  c2 ","total":9})"));
    // A number serves as an id among list items, so 7 becomes "7".
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"a", "7"}));
    ASSERT_TRUE(header);
    // The cursor keeps its blanks as sent, and a trimmed copy is added as nextCursor.
    EXPECT_EQ(core::JsonValue(*header).to_string(), R"({"total":9,"cursor":"  c2 ","nextCursor":"c2"})");

    // A nextCursor sent by the daemon is kept and not overwritten from cursor. An empty entries
    // array still counts as a list, so there is a header although no entry came.
    auto kept = runtime::decode_exec_source_entries_with_header(
        "/l", source, json(R"({"entries":[],"cursor":"c","nextCursor":"n"})"));
    EXPECT_EQ(core::JsonValue(*kept.second).to_string(), R"({"nextCursor":"n","cursor":"c"})");
}

TEST(HoxExecDecode, ObjectWithoutItemsIsOneEntry) {
    // An object with no item array becomes a single entry. In the first row entries is a string,
    // so it is removed from the content, and n moves into its place ahead of id.
    HoxExecSource source;
    struct Case {
        const char* data;
        const char* id;
        // A string id is used first and spaceId is accepted too. A numeric id is not taken here,
        // unlike among list items, so the third row falls back to "overview".
        const char* content;
    } cases[] = {
        {R"({"entries":"x","id":"me","n":1})", "me", R"({"n":1,"id":"me"})"},
        {R"({"spaceId":"s1","n":1})", "s1", R"({"spaceId":"s1","n":1})"},
        {R"({"id":5,"n":1})", "overview", R"({"id":5,"n":1})"},
        {R"({"n":1})", "overview", R"({"n":1})"},
    };
    for (const auto& c : cases) {
        auto [entries, header] = runtime::decode_exec_source_entries_with_header("/l", source, json(c.data));
        ASSERT_EQ(entries.size(), 1u) << c.data;
        EXPECT_EQ(entries[0].id, c.id) << c.data;
        EXPECT_EQ(core::JsonValue(*entries[0].content).to_string(), c.content) << c.data;
        EXPECT_FALSE(header);
    }
}

TEST(HoxExecDecode, EntriesFieldAndResultField) {
    HoxExecSource listed;
    // Once a field is named, only that field is looked at. If it is missing the list is empty, and
    // the remaining members still come back as the header.
    listed.entries_field = "rows";
    auto missing = runtime::decode_exec_source_entries_with_header("/l", listed, json(R"({"total":0})"));
    EXPECT_TRUE(missing.first.empty());
    EXPECT_EQ(core::JsonValue(*missing.second).to_string(), R"({"total":0})");
    // A bare array has no rows member, so its items are not used even though they would be entries
    // for a source that names no field.
    auto array = runtime::decode_exec_source_entries_with_header("/l", listed, json(R"([{"id":"a"}])"));
    EXPECT_TRUE(array.first.empty());
    EXPECT_FALSE(array.second);

    HoxExecSource single;
    // The dot stands for the whole answer instead of one of its members, so the object itself is
    // the entry and k supplies its id.
    single.result_field = ".";
    single.key_field = "k";
    auto number = runtime::decode_exec_source_entries_with_header("/l", single, json(R"({"k":7})"));
    EXPECT_EQ(ids(number.first), (std::vector<std::string>{"7"}));
    // A boolean cannot serve as an id, so the entry gets the fixed name "item".
    auto boolean = runtime::decode_exec_source_entries_with_header("/l", single, json(R"({"k":true})"));
    EXPECT_EQ(ids(boolean.first), (std::vector<std::string>{"item"}));
    single.result_field = "one";
    // The named member is an array and not an object, so there is no entry at all.
    auto nested = runtime::decode_exec_source_entries_with_header("/l", single, json(R"({"one":[1]})"));
    EXPECT_TRUE(nested.first.empty());
}

TEST(HoxExecDecode, EntryMetaLabelAndUrlHost) {
    HoxExecSource source;
    source.label_field = "title";
    source.url_field = "url";
    // A label that holds more than blanks is kept with its blanks. A blank or missing one gives
    // way to the fallback label, and without a fallback to the entry's id.
    struct Case {
        const char* item;
        std::optional<std::string> fallback;
        const char* meta;  // empty: no meta
    } cases[] = {
        {R"({"title":" Hi ","url":" https://user@shop.example:8443/x?y "})", std::nullopt,
         R"({"label":" Hi ","urlHost":"user@shop.example:8443"})"},
        {R"({"title":"  ","url":"HTTPS://a.example/"})", "Untitled", R"({"label":"Untitled"})"},
        {R"({"url":"http://a.example#f"})", std::nullopt, R"({"label":"id-1","urlHost":"a.example"})"},
    };
    for (const auto& c : cases) {
        // Set for each row, as the source is shared and a fallback left over from the second row
        // would change the label in the third.
        source.fallback_label = c.fallback;
        auto meta = runtime::build_exec_entry_meta(json(c.item).as_object(), "id-1", source);
        ASSERT_TRUE(meta) << c.item;
        EXPECT_EQ(core::JsonValue(*meta).to_string(), c.meta) << c.item;
    }
    // A source that names neither a label nor a url field gives no meta, instead of an empty
    // object.
    EXPECT_FALSE(runtime::build_exec_entry_meta(core::JsonObject{}, "x", HoxExecSource{}));
}

TEST(HoxUpload, MultipartBodyIsLaidOutExactly) {
    // The first name holds a folder and a quote, the second file is empty; together they cover the
    // path, quoting and empty-body cases of the layout.
    std::vector<runtime::UploadFile> files{{"dir/a\"b.txt", "AB"}, {"c", ""}};
    std::string body = runtime::build_multipart_upload_body("BND", "sid", std::string("tok"), "/up", files);
    // The filename is only the last path component with its quote turned into an underscore, so it
    // cannot end the header value early. The real relative path goes unchanged in the relPath part
    // that follows each file. The empty file keeps both of its parts.
    EXPECT_EQ(body,
              "--BND\r\nContent-Disposition: form-data; name=\"sessionId\"\r\n\r\nsid\r\n"
              "--BND\r\nContent-Disposition: form-data; name=\"sessionToken\"\r\n\r\ntok\r\n"
              "--BND\r\nContent-Disposition: form-data; name=\"targetDir\"\r\n\r\n/up\r\n"
              "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a_b.txt\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nAB\r\n"
              "--BND\r\nContent-Disposition: form-data; name=\"relPath\"\r\n\r\ndir/a\"b.txt\r\n"
              "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n"
              "--BND\r\nContent-Disposition: form-data; name=\"relPath\"\r\n\r\nc\r\n"
              "--BND--\r\n");
    // A token that is present but empty leaves out the whole part instead of sending it blank.
    std::string no_token = runtime::build_multipart_upload_body("B", "s", std::string(), "/", {});
    EXPECT_EQ(no_token.find("sessionToken"), std::string::npos);
}

TEST(HoxUpload, BoundaryCarriesTwentyFourRandomHexDigits) {
    auto a = runtime::make_upload_boundary();
    auto b = runtime::make_upload_boundary();
    // Both results can be empty, so this fatal check comes before they are dereferenced.
    ASSERT_TRUE(a && b);
    // The fixed prefix is 20 characters long, so the search for a character that is not a hex
    // digit starts at index 20.
    ASSERT_EQ(a->size(), 20u + 24u);
    EXPECT_TRUE(a->starts_with("----KelDesktopUpload"));
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef", 20), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(HoxUpload, AnswersAreJudged) {
    using K = UploadOutcome::Kind;
    // The counts may stand at the top level or inside result. Any failed count above zero makes
    // the whole upload failed, and the message is the first error found in results: in the third
    // row the ok item is passed over and "name taken" is reported.
    struct Case {
        std::uint16_t status;
        const char* body;
        K kind;
        std::size_t written;
        const char* message;
    } cases[] = {
        {405, "", K::Unavailable, 0, ""},
        {200, R"({"ok":true,"result":{"written":2,"failed":0}})", K::Uploaded, 2, ""},
        {200, R"({"ok":true})", K::Uploaded, 3, ""},
        {200, R"({"result":{"failed":2,"results":[{"ok":true},{"error":"name taken"}]}})", K::Failed, 0,
         "name taken"},
        {200, R"({"failed":1,"results":[{"error":{"message":"too big"}}]})", K::Failed, 0, "too big"},
        {200, R"({"failed":1})", K::Failed, 0, "upload rejected"},
        {500, R"({"error":{"message":"broke"}})", K::Failed, 0, "broke"},
        {200, R"({"ok":false,"message":"nope"})", K::Failed, 0, "nope"},
        {403, "", K::Failed, 0, "Upload failed"},
        // A success the daemon never reported is no success.
        {200, "<html>ok</html>", K::Failed, 0, "Upload failed"},
    };
    for (const auto& c : cases) {
        // The last argument is the number of files sent. An ok answer that gives no count is taken
        // to mean all of them, hence 3 in the second row.
        auto out = runtime::read_upload_answer(c.status, c.body, 3);
        EXPECT_EQ(out.kind, c.kind) << c.body;
        // Which field is compared depends on the kind: the count for an upload that went through,
        // the message for a failed one, the status for an unavailable endpoint.
        if (c.kind == K::Uploaded) {
            EXPECT_EQ(out.written, c.written) << c.body;
        }
        if (c.kind == K::Failed) {
            EXPECT_EQ(out.message, c.message) << c.body;
        }
        if (c.kind == K::Unavailable) {
            EXPECT_EQ(out.status, c.status);
        }
    }
}

TEST(AcquireFrom, AnswersParseOrAreRefusedWhole) {
    // There are three results: refused as a whole, accepted without a link, and accepted with one.
    // A blank or non-string href only means no link, but a link that is there and not acceptable,
    // such as one with a user name, a leading double slash or a space inside, refuses the entire
    // entry. An href of the wrong type does not fall back to openHref, as the third row shows.
    struct Case {
        const char* data;
        bool some;
        const char* href;  // nullptr: no link
    } cases[] = {
        {R"({"entry":{"seen":"Seen at x"}})", true, nullptr},
        {R"({"openName":"a {app}"})", false, nullptr},
        {R"({"seen":"s","href":5,"openHref":"/ok"})", true, nullptr},
        {R"({"seen":"s","openHref":"  /shop  "})", true, "/shop"},
        {R"({"seen":"s","href":"http://me@evil.example/"})", false, nullptr},
        {R"({"seen":"s","href":"   "})", true, nullptr},
        {R"({"seen":"s","href":"//evil.example"})", false, nullptr},
        {R"({"seen":"s","href":"https://shop.example/x y"})", false, nullptr},
        {R"({"seen":"","openTail":null})", false, nullptr},
        {R"({"seen":"a\tb"})", false, nullptr},
        {R"({"seen":3})", false, nullptr},
        {R"(["seen"])", false, nullptr},
    };
    for (const auto& c : cases) {
        auto entry = runtime::parse_acquire_from_entry(json(c.data));
        ASSERT_EQ(entry.has_value(), c.some) << c.data;
        // A refused answer holds no entry, so there is no link to compare.
        if (!entry) continue;
        EXPECT_EQ(entry->href.has_value(), c.href != nullptr) << c.data;
        if (c.href) {
            EXPECT_EQ(*entry->href, c.href);
        }
    }
}

}  // namespace

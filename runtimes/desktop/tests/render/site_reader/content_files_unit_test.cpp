/*
 * Builds small content folders in temporary directories, feeds them and hand-written texts to the
 * site reader's route, file and front matter functions, and compares the results with fixed
 * expectations. Route strings are first judged on their own. Routes are then resolved against real
 * folders and symbolic links, and the folder that comes back is what the file reader is given.
 * Parsed metadata is turned into JSON text with sorted keys, so one string comparison covers keys,
 * values and value types.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/test_paths.hpp"
#include "render/site_reader/content_files.hpp"

namespace {

namespace fs = std::filesystem;
using site_reader::parse_markdown_frontmatter_and_body;

// Parent folders are made first because an ofstream does not create them, and a failed open would
// go unnoticed here. Binary mode writes the bytes as given, without newline translation.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Sorting the keys before insertion keeps the text independent of the iteration order of
// `doc.meta`: q, s, open come out as open, q, s.
std::string meta_json(const site_reader::ParsedMarkdownDoc& doc) {
    core::JsonObject object;
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.meta) keys.push_back(key);
    std::ranges::sort(keys);
    for (const auto& key : keys) object.insert_or_assign(key, doc.meta.at(key));
    return core::JsonValue(std::move(object)).to_string();
}

TEST(SiteContent, RouteCheck) {
    // The row with a NUL byte passes its length, because a view made from the literal alone would
    // end at "a". An encoded slash is accepted, while "%2e" in either letter case is refused as a
    // segment just like a plain dot.
    const std::pair<std::string_view, bool> table[] = {
        {"docs/intro", true},
        {"a/b/c-d", true},
        {"docs/%2fx", true},
        {"", false},
        {"/docs", false},
        {"docs/", false},
        {"docs//intro", false},
        {"./docs", false},
        {"docs/../x", false},
        {"docs\\x", false},
        {"docs/%2e", false},
        {"docs/%2E%2E", false},
        {std::string_view("a\0b", 3), false},
        {"..", false},
        {"docs/.", false},
    };
    for (const auto& [route, ok] : table)
        EXPECT_EQ(site_reader::is_safe_route_rel(route), ok) << route;
}

TEST(SiteContent, FoldersAndFilesStayInsideTheSite) {
    test_support::TempDir dir;
    const fs::path site = dir.path() / "site";
    const fs::path content = site / "content";
    write(content / "docs/intro/content.md", "# Intro");
    write(content / "docs/zh-only/content.zh.md", "中文");
    // Neither of these two folders may count as a page: one holds no file, and the other has a
    // directory where `content.md` should be a file.
    fs::create_directories(content / "docs/empty");
    fs::create_directories(content / "docs/folder-file/content.md");
    write(dir.path() / "outside/content.md", "secret");
    write(dir.path() / "loose.md", "secret");
    // One link leads out of the content folder and the other stays within it, so the differing
    // results below depend on the target and not on being a link.
    fs::create_symlink(dir.path() / "outside", content / "docs/linked-out");
    fs::create_symlink(content / "docs/intro", content / "docs/linked-in");
    write(content / "docs/file-link/content.zh.md", "ok");
    fs::create_symlink(dir.path() / "loose.md", content / "docs/file-link/content.md");

    auto folder = [&](std::string_view route) {
        return site_reader::resolve_confined_content_markdown_dir(site, route);
    };
    ASSERT_TRUE(folder("docs/intro"));
    EXPECT_EQ(*folder("docs/intro"), fs::canonical(content / "docs/intro"));
    EXPECT_TRUE(folder("docs/zh-only"));
    EXPECT_FALSE(folder("docs/empty"));
    EXPECT_FALSE(folder("docs/folder-file"));
    EXPECT_FALSE(folder("docs/linked-out"));
    EXPECT_TRUE(folder("docs/linked-in"));
    EXPECT_FALSE(folder("docs/missing"));
    // This path leads back to a folder that exists, so the refusal comes from the ".." segment and
    // not from a missing target.
    EXPECT_FALSE(folder("docs/../docs/intro"));
    // The link leaving the folder is refused, so only the Chinese file counts.
    ASSERT_TRUE(folder("docs/file-link"));
    EXPECT_FALSE(site_reader::read_confined_md_file(*folder("docs/file-link"), "content.md"));
    EXPECT_EQ(site_reader::read_confined_md_file(*folder("docs/file-link"), "content.zh.md"), "ok");

    // A `content` folder that is a link out of the site gives nothing at all.
    test_support::TempDir other;
    fs::create_directories(other.path() / "site");
    fs::create_symlink(content, other.path() / "site/content");
    EXPECT_FALSE(
        site_reader::resolve_confined_content_markdown_dir(other.path() / "site", "docs/intro"));
}

TEST(SiteContent, FileSizeAndEncodingBounds) {
    test_support::TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    write(folder / "empty.md", "");
    // The size limit is inclusive: exactly the maximum is read, one byte more is refused.
    write(folder / "max.md", std::string(site_reader::kMaxContentFileBytes, 'a'));
    write(folder / "over.md", std::string(site_reader::kMaxContentFileBytes + 1, 'a'));
    // In UTF-8 the byte E9 opens a three-byte sequence, so a file that ends right after it is not
    // valid text.
    write(folder / "latin1.md", "caf\xe9");
    fs::create_directories(folder / "dir.md");
    // An empty file gives no value rather than an empty string.
    EXPECT_FALSE(site_reader::read_confined_md_file(folder, "empty.md"));
    EXPECT_EQ(site_reader::read_confined_md_file(folder, "max.md")->size(),
              site_reader::kMaxContentFileBytes);
    EXPECT_FALSE(site_reader::read_confined_md_file(folder, "over.md"));
    EXPECT_FALSE(site_reader::read_confined_md_file(folder, "latin1.md"));
    EXPECT_FALSE(site_reader::read_confined_md_file(folder, "dir.md"));
    EXPECT_FALSE(site_reader::read_confined_md_file(folder, "../x.md"));
}

TEST(SiteContent, FrontMatter) {
    // `text` goes in, `meta` is the expected JSON with sorted keys, and `body` is what remains
    // after trimming.
    struct Row {
        std::string_view text;
        std::string_view meta;
        std::string_view body;
    };
    // An empty block, a closing line without a newline or one with trailing spaces leaves the
    // whole text as body. In the mixed newline row the block runs on to the later "---", so the
    // line `body` is dropped for lacking a colon and "more" remains. Unquoted scalars stay strings
    // ("3"), while list items that parse as JSON keep their type (2). An indented `title` is read
    // as a top-level key, and a repeated key takes its last value.
    const Row table[] = {
        {"---\ntitle: Intro\n---\n\n# Hi\n", R"({"title":"Intro"})", "# Hi"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF---\r\ntitle: BOM\r\n---\r\nBody\r\n", R"({"title":"BOM"})",
         "Body"},
        {"---\n---\nbody", "{}", "---\n---\nbody"},
        {"---\ntitle: x\n---", "{}", "---\ntitle: x\n---"},
        {"---\ntitle: x\n---  \nbody", "{}", "---\ntitle: x\n---  \nbody"},
        {"---\r\ntitle: crlf\r\n---\r\nbody\n---\nmore", R"({"title":"crlf"})", "more"},
        {"---\nq: \"a \\\"quoted\\\" word\"\ns: 'it''s'\nopen: \"half\n---\n",
         R"({"open":"\"half","q":"a \"quoted\" word","s":"it''s"})", ""},
        {"---\nlist: [a, \"b\", 'c',]\njson: [\"x\", 2]\nobj: {\"k\": 1}\nbad: {k: 1}\n---\n",
         R"({"bad":"{k: 1}","json":["x",2],"list":["a","b","c"],"obj":{"k":1}})", ""},
        {"---\nflag: true\nn: 3\nseo:\n  title: X\ntime: 10:30\n# note: no\nnocolon\n: "
         "v\nk:\n---\n",
         R"({"flag":"true","n":"3","time":"10:30","title":"X"})", ""},
        {"---\na: 1\na: 2\n---\n", R"({"a":"2"})", ""},
        {"  plain text  ", "{}", "plain text"},
        {"---", "{}", "---"},
    };
    for (const auto& row : table) {
        auto doc = parse_markdown_frontmatter_and_body(row.text);
        EXPECT_EQ(meta_json(doc), row.meta) << row.text;
        EXPECT_EQ(doc.body, row.body) << row.text;
    }
}

TEST(SiteContent, MetaStr) {
    auto doc = parse_markdown_frontmatter_and_body(
        "---\nname: \"   \"\ntitle:  Intro \nlist: [a]\nkind: [x, y]\n---\n");
    // The quoted blanks in `name` count as absent, so the lookup moves on to `title` and gives it
    // trimmed.
    EXPECT_EQ(site_reader::meta_str(doc.meta, {"name", "title"}), "Intro");
    // Lists are not turned into text, so neither key yields a value.
    EXPECT_EQ(site_reader::meta_str(doc.meta, {"kind", "list"}), std::nullopt);
    EXPECT_EQ(site_reader::meta_str(doc.meta, {"missing"}), std::nullopt);
}

}  // namespace

/*
 * Pins the text rules for paths, roots, ids and names, and the functions that combine them. The
 * early tests fix the building blocks: which paths are accepted, how a parent is cut and how a
 * root is normalised. The confinement tests then show two answers to a path outside the root: one
 * function falls back to the root, while the one that builds a target refuses. Everything works on
 * strings alone, so no file system or shared state is involved.
 */
#include "runtime/hox_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::expect_rows;

// One input and its verdict, shared by the yes-or-no tables below. The input is a std::string so
// that a row can hold a NUL byte, which a plain literal would cut short.
struct PathCase {
    std::string input;
    bool accepted;
};

TEST(HoxPath, RefusesTraversalBackslashesAndControlCharacters) {
    // ".." is refused only as a whole segment, so "/notes/a..b.md" and "/..." pass. Percent
    // escapes are not decoded here: "/%2e%2e/x" is an ordinary name. Control characters include
    // U+0085 and 0x7F, while a no-break space is allowed, and the bytes C0 AF are refused because
    // they are not valid UTF-8.
    expect_rows(
        std::vector<PathCase>{
            {"/", true},           {"/a/b/c.txt", true},     {"/a/./b", true},
            {"/a//b", true},       {"/notes/a..b.md", true}, {"/...", true},
            {"/a/b c", true},      {"/a/b\u00A0c", true},    {"/%2e%2e/x", true},
            {"", false},           {"a/b", false},           {" /a", false},
            {"/a/../b", false},    {"/..", false},           {"/../", false},
            {"/a/..", false},      {"/a/b\\c", false},       {"/a\tb", false},
            {"/a\u0085b", false},  {"/a\x7f", false},        {std::string("/a\0b", 4), false},
            {"/a\xC0\xAF", false},
        },
        runtime::is_safe_hox_path);
}

TEST(HoxPath, ParentCutsOnlyTheLastSegment) {
    // Trailing slashes go first, then the text is cut at the last slash. Doubled slashes are not
    // collapsed, so "/a//b" gives "/a/". Where nothing is left, or there was no slash at all, the
    // answer is "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"},  {"/", "/"},       {"", "/"},
        {"a/b", "a"},   {"abc", "/"},    {"//a", "/"}, {"/a//b", "/a/"}, {"///", "/"},
    };
    expect_rows(cases, runtime::parent_hox_path);
}

TEST(HoxRootFloor, NormalisesOrRefuses) {
    // Outer blanks, the no-break space included, and trailing slashes are removed, but "///" keeps
    // one slash. This is stricter than the path check: "/a..b" is refused as a root although ".."
    // is only part of a name there.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/docs/", "/docs"},
        {"  /docs \u00A0", "/docs"},
        {"///", "/"},
        {"/", "/"},
        {"/a/b//", "/a/b"},
        {"docs", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"/a..b", std::nullopt},
        {"/docs\\x", std::nullopt},
        {"/docs\x01", std::nullopt},
    };
    expect_rows(cases, runtime::normalize_hox_root_floor);
}

TEST(HoxConfine, KeepsPathsInsideTheFloorAndFallsBackToIt) {
    struct ConfineCase {
        std::string path;
        std::optional<std::string> root;
        std::string expected;
    };
    // The comparison respects segments, so "/docsx" is not inside "/docs". A path that passes
    // comes back exactly as given, with its blanks and trailing slash; one that fails is replaced
    // by the root. With no root, even text that is no path is returned untouched.
    const std::vector<ConfineCase> cases = {
        {"/docs", "/docs", "/docs"},
        {"/docs/", "/docs", "/docs/"},
        {"/docs/a/b", "/docs", "/docs/a/b"},
        {" /docs/a ", "/docs/", " /docs/a "},
        {"/docsx", "/docs", "/docs"},
        {"/other", "/docs", "/docs"},
        {"", "/docs", "/docs"},
        {"/", "/docs", "/docs"},
        {"/x", "/", "/x"},
        {" /x", "/", " /x"},
        {"x", "/", "/"},
        {"", "/", "/"},
        {"anything at all", std::nullopt, "anything at all"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " under " + c.root.value_or("(none)"));
        // The view borrows from the row's own string, which lives as long as the table.
        const std::optional<std::string_view> root =
            c.root ? std::optional<std::string_view>(*c.root) : std::nullopt;
        EXPECT_EQ(runtime::confine_to_hox_root(c.path, root), c.expected);
    }
}

TEST(HoxConfine, BlankRootIsNoRootWhileARefusedRootConfinesToNothing) {
    // Each root against the same requests; "" in the results means confined to nothing.
    struct RootRow {
        std::optional<std::string> root;
        std::string docs_sub;  // "/docs/sub"
        std::string etc;       // "/etc"
        std::string top;       // "/"
    };
    // A blank root sets no limit, just like an absent one. A root that is present but refused
    // gives "" for every request; treating it as absent would open all paths instead. Under
    // "/docs" only the first request is inside, so the other two become "/docs".
    const std::vector<RootRow> rows = {
        {std::nullopt, "/docs/sub", "/etc", "/"},
        {"", "/docs/sub", "/etc", "/"},
        {"   ", "/docs/sub", "/etc", "/"},
        {"\u00A0\t", "/docs/sub", "/etc", "/"},
        {"/", "/docs/sub", "/etc", "/"},
        {"/docs", "/docs/sub", "/docs", "/docs"},
        {"../x", "", "", ""},
        {"/docs/../etc", "", "", ""},
        {"docs", "", "", ""},
        {"/docs\\x", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("root " + row.root.value_or("(absent)"));
        const std::optional<std::string_view> root =
            row.root ? std::optional<std::string_view>(*row.root) : std::nullopt;
        EXPECT_EQ(runtime::confine_to_hox_root("/docs/sub", root), row.docs_sub);
        EXPECT_EQ(runtime::confine_to_hox_root("/etc", root), row.etc);
        EXPECT_EQ(runtime::confine_to_hox_root("/", root), row.top);
    }
}

TEST(SpaceId, AllowsOnlyShortPlainIds) {
    // The length limit is shown from both sides, 64 and 65. Two dots in a row are refused
    // anywhere, even in "a..b", and letters outside ASCII are refused too, unlike in the explorer
    // names below.
    expect_rows(
        std::vector<PathCase>{
            {"a", true},
            {"my-space_1.x", true},
            {std::string(64, 'a'), true},
            {"", false},
            {".", false},
            {"..", false},
            {"a..b", false},
            {std::string(65, 'a'), false},
            {"a/b", false},
            {"a b", false},
            {"caf\u00e9", false},
        },
        runtime::is_valid_space_id);
}

TEST(ExplorerName, AllowsOneUntrimmedNameOfAtMost255Bytes) {
    // The limit is shown from both sides, 255 and 256. Blanks at the ends are kept and allowed,
    // "..." is an ordinary name, and the control characters include U+009F.
    expect_rows(
        std::vector<PathCase>{
            {std::string(255, 'n'), true},
            {" name with blanks ", true},
            {"...", true},
            {"r\u00e9sum\u00e9.pdf", true},
            {"", false},
            {".", false},
            {"..", false},
            {"a/b", false},
            {"a\\b", false},
            {"a\nb", false},
            {"a\u009fb", false},
            {std::string(256, 'n'), false},
        },
        runtime::is_valid_explorer_name);
}

TEST(ExplorerRelPath, EverySegmentMustBeAName) {
    // A leading, trailing or doubled slash leaves an empty segment, which is no name. In the last
    // row the second segment is one byte over the limit for a name.
    expect_rows(
        std::vector<PathCase>{
            {"a", true},
            {"a/b/c.txt", true},
            {"a/.../b", true},
            {"/a", false},
            {"a/", false},
            {"a//b", false},
            {"a/../b", false},
            {"a/./b", false},
            {"a\\b", false},
            {"", false},
            {"a/" + std::string(256, 'n'), false},
        },
        runtime::is_valid_explorer_rel_path);
}

TEST(ExplorerTarget, JoinsOnlyWhenTheDirectoryStaysInsideTheRoot) {
    // An absent target means the join is refused.
    struct TargetCase {
        std::string directory;
        std::string relative;
        std::optional<std::string> root;
        std::optional<std::string> target;
    };
    // A directory outside the root is refused, not moved to the root: "/other" under "/docs" gives
    // nothing. Trailing slashes are dropped before joining, so "/docs//" and "a" give "/docs/a". A
    // blank root counts as none, but a malformed one such as "../docs" refuses even a good
    // directory.
    const std::vector<TargetCase> cases = {
        {"/", "a/b.txt", std::nullopt, "/a/b.txt"},
        {"/docs", "x", "/docs", "/docs/x"},
        {"/docs/sub", "x/y", "/docs/", "/docs/sub/x/y"},
        {"/", "x", "/", "/x"},
        {"/docs/", "x", std::nullopt, "/docs/x"},
        {"/docs//", "a", "/docs", "/docs/a"},
        {"//", "a", std::nullopt, "/a"},
        {"/docs/", "a/.keep", "/docs", "/docs/a/.keep"},
        {"/other", "x", "/docs", std::nullopt},
        {"/", "x", "/docs", std::nullopt},
        {"/docs", "../x", std::nullopt, std::nullopt},
        {"/docs", "/x", std::nullopt, std::nullopt},
        {"/a/../docs", "x", "/", std::nullopt},
        {"docs", "x", std::nullopt, std::nullopt},
        {"/docs", "x", "../docs", std::nullopt},
        {"/docs", "x", "", "/docs/x"},
        {"/", "new folder/.keep", " ", "/new folder/.keep"},
        {"/docs/a", "x", "/docs/../etc", std::nullopt},
        {"/etc", "x", "../x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory + " + " + c.relative + " under " + c.root.value_or("(none)"));
        const std::optional<std::string_view> root =
            c.root ? std::optional<std::string_view>(*c.root) : std::nullopt;
        EXPECT_EQ(runtime::build_confined_explorer_target(c.directory, c.relative, root), c.target);
    }
}

TEST(HoxCacheKey, StripsTheEarlierSuffix) {
    // The cut is made at the first "#args=" or "#opts=", whichever comes earlier, so an "#opts="
    // inside the JSON of the arguments changes nothing. The equals sign belongs to the marker:
    // "/a#args{}" stays whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b", "/a/b"},
        {"/a#args={\"q\":1}", "/a"},
        {"/a#opts={}#args={}", "/a"},
        {"/a#args={\"x\":\"#opts=\"}", "/a"},
        {"/a#args=", "/a"},
        {"#args={}", ""},
        {"/a#args{}", "/a#args{}"},
        {"/a#opt={}", "/a#opt={}"},
    };
    expect_rows(cases, runtime::strip_hox_cache_suffix);
}

}  // namespace

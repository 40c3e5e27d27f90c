/*
 * Checks how programs and app folders are found on disk. The tests build small trees of real files
 * in a temporary folder, then look for a program through PATH and fallbacks, for a neighbouring
 * app by its slug, or for a manifest in a folder. The files hold a single byte, so the results
 * rest on names, places and file kinds, not on contents. The slug rules are tested on their own
 * and again through the folder lookup.
 */
#include "runtime/discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::OptPath;

// The parent folders come first because a file stream does not create them. A file that cannot be
// opened is not reported here; the test would just find it absent.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

void make_app_dir(const fs::path& dir, const char* manifest = "app.json") {
    touch(dir / manifest);
}

class Discovery : public ::testing::Test {
protected:
    fs::path at(const std::string& relative) const { return dir_.path() / relative; }
    test_support::TempDir dir_;
};

// The first row has empty entries at its start and middle and then a folder called bun; the search
// goes past them to file-bin/bun. Where PATH yields nothing, the first fallback that exists is
// taken, here the second in the list.
TEST_F(Discovery, PathSearchSkipsEmptyEntriesAndDirectoriesThenTriesFallbacks) {
    fs::create_directories(at("dir-bin/bun"));  // a directory named like the program
    touch(at("file-bin/bun"));                  // a regular file without execute permission
    touch(at("fallback/bun"));
    const std::vector<fs::path> fallbacks{at("missing/bun"), at("fallback/bun")};
    struct Row {
        std::optional<std::string> path;
        fs::path expected;
    } rows[] = {
        {":" + at("dir-bin").string() + "::" + at("file-bin").string(), at("file-bin/bun")},
        {std::string(), at("fallback/bun")},
        {std::nullopt, at("fallback/bun")},
        {at("dir-bin").string(), at("fallback/bun")},
    };
    for (const auto& row : rows) {
        test_support::ScopedEnv path("PATH", row.path);
        EXPECT_EQ(runtime::find_executable_in_path_or_fallbacks("bun", fallbacks), row.expected);
    }
    test_support::ScopedEnv path("PATH", std::string());
    EXPECT_EQ(runtime::find_executable_in_path_or_fallbacks("bun", {at("missing/bun")}),
              std::nullopt);
}

// The built-in manifest is added before the one beside the host, because the neighbour wins once
// both exist; in the other order the built-in folder would not be seen to serve as the fallback.
TEST_F(Discovery, SiblingTinketOrder) {
    const fs::path host = at("tinkets/host/.vop");
    const fs::path beside = at("tinkets/feed-reader/.vop");
    runtime::Locations where;
    where.tinkets = at("share/tinkets");
    const fs::path built_in = at("share/tinkets/feed-reader/.vop");

    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", where), std::nullopt);
    make_app_dir(built_in, "app.vop");
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", where), built_in);
    make_app_dir(beside);
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, "feed-reader", where), beside);
    // A trailing separator on the host directory names the same directory.
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host.string() + "/", "feed-reader", {}),
              beside);
}

TEST_F(Discovery, SiblingSlugMustBeSafe) {
    const fs::path host = at("tinkets/host/.vop");
    runtime::Locations where;
    where.tinkets = at("tinkets");
    for (const char* slug : {"Feed", "-feed", "feed-", "a/b", "..", "feed.reader", ""}) {
        // A manifest is put where the slug would lead, so that a refusal comes from the slug and
        // not from an empty folder.
        make_app_dir(at("tinkets") / slug / ".vop");
        EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, slug, where), std::nullopt) << slug;
    }
    const std::string long_slug(65, 'a');
    make_app_dir(at("tinkets") / long_slug / ".vop");
    EXPECT_EQ(runtime::resolve_sibling_tinket_vop_dir(host, long_slug, where), std::nullopt);
    const std::string max_slug(64, 'a');
    make_app_dir(at("tinkets") / max_slug / ".vop");
    EXPECT_TRUE(runtime::resolve_sibling_tinket_vop_dir(host, max_slug, where));
}
// Lower-case letters, digits, "-" and "_" pass, but a "-" at either end does not. The longest slug
// is 64 bytes: 64 letters pass, 65 fail.
TEST(EmbedSlug, Rules) {
    struct Row {
        std::string text;
        bool safe;
    } rows[] = {
        {"feed-reader", true}, {"a", true},       {"a_b-9", true},  {std::string(64, 'z'), true},
        {"", false},           {"-a", false},     {"a-", false},    {"A", false},
        {"a.b", false},        {"a/b", false},    {"..", false},    {std::string(65, 'z'), false},
        {"caf\xc3\xa9", false}, {"a b", false},
    };
    for (const auto& row : rows) EXPECT_EQ(runtime::is_safe_embed_slug(row.text), row.safe) << row.text;
}

// A folder named app.json is no manifest, yet it does not keep an app.vop file beside it from
// counting.
TEST_F(Discovery, ManifestMustBeARegularFile) {
    fs::create_directories(at("d/app.json"));
    EXPECT_FALSE(runtime::has_vop_manifest(at("d")));
    touch(at("d/app.vop"));
    EXPECT_TRUE(runtime::has_vop_manifest(at("d")));
}

}  // namespace

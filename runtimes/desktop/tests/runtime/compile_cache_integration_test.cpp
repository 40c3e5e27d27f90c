// The compile cache with the real compiler under node, run through a wrapper that counts its
// starts: an unchanged app starts no runtime, and any change to what the compile reads (a page, an
// include, a new page file, the compiler, the runtime, the locale) compiles it again. An entry
// that does not read back whole is compiled again and replaced.

#include "runtime/compile_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "support/test_paths.hpp"
#include "test_files.hpp"
#include "runtime/vop_compile.hpp"

namespace {

namespace fs = std::filesystem;
using runtime_tests::read_file;
using runtime_tests::write_file;

// One app, one compiler and one counted runtime in a temporary folder, with the cache switched on
// for the rig's life.
class CacheRig {
public:
    CacheRig() {
        fs::create_directories(package().parent_path());
        fs::copy(test_support::fixture("compile/tinkets/notes"), package(),
                 fs::copy_options::recursive);
        fs::create_directories(module().parent_path());
        fs::copy_file(KEL_VOP_DIST, module());
        write_runtime("");
        runtime::set_compile_cache_dir(cache());
    }
    ~CacheRig() { runtime::set_compile_cache_dir(std::nullopt); }

    fs::path package() const { return root_.path() / "tinkets/notes"; }
    fs::path app() const { return package() / ".vop"; }
    fs::path module() const { return root_.path() / "packages/vop/dist/index.mjs"; }
    fs::path cache() const { return root_.path() / "cache/compiles"; }
    fs::path runtime_path() const { return root_.path() / "bin/node"; }

    // A runtime that notes each start and hands over to node; `extra` makes it another file.
    void write_runtime(const std::string& extra) {
        write_file(runtime_path(), "#!/bin/sh\n" + extra + "echo run >> '" +
                                       (root_.path() / "runs").string() + "'\nexec '" +
                                       KEL_NODE_BINARY + "' \"$@\"\n");
        fs::permissions(runtime_path(), fs::perms::owner_all);
    }

    int runs() const {
        const std::string text = read_file(root_.path() / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    VopAppBundle compile() const {
        const runtime::VopCompileTools tools{
            {runtime::VopCompilerModules::Kind::Built, module(), {}},
            {runtime::VopJsRuntime::Kind::Node, runtime_path()}};
        auto bundle = runtime::compile_vop_app_dir_using(tools, app(), "notes", {});
        EXPECT_TRUE(bundle) << bundle.error();
        return bundle ? std::move(*bundle) : VopAppBundle{};
    }

    std::vector<fs::path> entries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(cache())) found.push_back(entry.path());
        return found;
    }

private:
    test_support::TempDir root_;
};

TEST(CompileCache, TheSameInputsGiveTheKeptBundleWithoutStartingTheRuntime) {
    CacheRig rig;
    const VopAppBundle first = rig.compile();
    ASSERT_EQ(rig.runs(), 1);
    ASSERT_EQ(rig.entries().size(), 1u);
    EXPECT_EQ(first.locales.at("en").at("home.save"), "Save");

    const VopAppBundle again = rig.compile();
    EXPECT_EQ(rig.runs(), 1) << "an unchanged app is not compiled again";
    EXPECT_EQ(again, first);
}

TEST(CompileCache, AChangeToAnythingTheCompileReadsCompilesAgain) {
    struct ChangeCase {
        const char* what;
        std::function<void(CacheRig&)> change;
        // What the new bundle must show, when the change shows in it.
        std::function<void(const VopAppBundle&)> shows;
    };
    const auto replace_in = [](const fs::path& file, std::string_view from, std::string_view to) {
        std::string text = read_file(file);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << file;
        text.replace(at, from.size(), to);
        write_file(file, text);
    };
    const std::vector<ChangeCase> cases = {
        {"a page's source",
         [&](CacheRig& r) { replace_in(r.app() / "pages/home.vop", "\"Save\"", "\"Keep\""); },
         [](const VopAppBundle& b) { EXPECT_EQ(b.locales.at("en").at("home.save"), "Keep"); }},
        {"an included file",
         [&](CacheRig& r) { replace_in(r.app() / "views/header.vop", "level=3", "level=2"); },
         [](const VopAppBundle& b) {
             EXPECT_NE(b.pages.at("home").to_json_string().find("\"level\":2"), std::string::npos);
         }},
        {"a new page file",
         [](CacheRig& r) { write_file(r.app() / "pages/later.vop", "text #later \"Later\"\n"); },
         [](const VopAppBundle& b) { EXPECT_TRUE(b.pages.contains("later")); }},
        {"a page file made a link to another",
         [](CacheRig& r) {
             fs::remove(r.app() / "pages/extra.vop");
             fs::create_symlink("home.vop", r.app() / "pages/extra.vop");
         },
         [](const VopAppBundle& b) {
             EXPECT_NE(b.pages.at("extra").to_json_string().find(R"("id":"home")"), std::string::npos);
         }},
        {"the compiler module",
         [](CacheRig& r) { write_file(r.module(), read_file(r.module()) + "\n// another build\n"); },
         nullptr},
        {"the runtime", [](CacheRig& r) { r.write_runtime(": another build\n"); }, nullptr},
        {"the locale", [](CacheRig&) { setenv("LC_ALL", "C.UTF-8", 1); }, nullptr},
    };
    const char* lc_all = std::getenv("LC_ALL");
    const std::optional<std::string> saved_lc_all =
        lc_all ? std::optional<std::string>(lc_all) : std::nullopt;
    unsetenv("LC_ALL");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CacheRig rig;
        rig.compile();
        ASSERT_EQ(rig.runs(), 1);
        c.change(rig);
        const VopAppBundle changed = rig.compile();
        EXPECT_EQ(rig.runs(), 2) << "changing " << c.what << " compiles again";
        if (c.shows) c.shows(changed);
        // The new inputs' record is kept beside the old one.
        EXPECT_EQ(rig.compile(), changed);
        EXPECT_EQ(rig.runs(), 2);
        unsetenv("LC_ALL");
    }
    if (saved_lc_all) setenv("LC_ALL", saved_lc_all->c_str(), 1);
}

TEST(CompileCache, AnEntryThatDoesNotReadBackWholeIsCompiledAgainAndReplaced) {
    struct DamageCase {
        const char* what;
        std::function<void(const fs::path&)> damage;
        bool replaced;
    };
    const std::vector<DamageCase> cases = {
        {"cut short", [](const fs::path& e) { fs::resize_file(e, fs::file_size(e) / 2); }, true},
        {"a byte of the record changed",
         [](const fs::path& e) {
             std::string text = read_file(e);
             text[text.size() - 3] ^= 0x01;
             write_file(e, text);
         },
         true},
        {"empty", [](const fs::path& e) { write_file(e, ""); }, true},
        {"not an entry at all", [](const fs::path& e) { write_file(e, "{\"pages\":{}}"); }, true},
        // Unreadable: the compile runs as if nothing were kept, and the entry stays in the way.
        {"a folder in its place",
         [](const fs::path& e) {
             fs::remove(e);
             fs::create_directory(e);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CacheRig rig;
        const VopAppBundle first = rig.compile();
        ASSERT_EQ(rig.entries().size(), 1u);
        c.damage(rig.entries().front());
        EXPECT_EQ(rig.compile(), first);
        EXPECT_EQ(rig.runs(), 2);
        EXPECT_EQ(rig.compile(), first);
        EXPECT_EQ(rig.runs(), c.replaced ? 2 : 3);
    }
}

}  // namespace

// The built-in apps' records compiled with the build: each is what a run-time compile prints under
// either runtime and either form of the compiler, the program's own locations take it without
// starting any runtime, and an app or a compiler that is not what the record was made from is
// compiled as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "runtime/compile_cache.hpp"
#include "runtime/locations.hpp"
#include "runtime/vop_compile.hpp"
#include "support/test_paths.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::VopCompilerModules;
using runtime::VopJsRuntime;
using runtime_tests::read_file;
using runtime_tests::write_file;

const char* const kShippedApps[] = {"my-kel-computer", "kel-photos", "vaultrin", "instances"};

fs::path repo() { return KEL_REPO_ROOT; }

// The checkout as the built program finds it, its runtime replaced by one that notes each start
// and hands over to the real one of its kind (or fails, with none).
class Rig {
public:
    explicit Rig(VopJsRuntime::Kind kind = VopJsRuntime::Kind::Bun)
        : where_(runtime::checkout_locations(repo(), runtime::program_anchors())) {
        const bool node = kind == VopJsRuntime::Kind::Node;
        const fs::path runtime = temp_.path() / (node ? "bin/node" : "bin/bun");
        write_file(runtime, "#!/bin/sh\necho run >> '" + runs_file().string() + "'\nexec '" +
                                (node ? KEL_NODE_BINARY : KEL_BUN_BINARY) + "' \"$@\"\n");
        fs::permissions(runtime, fs::perms::owner_all);
        where_.js_runtime = VopJsRuntime{kind, runtime};
        if (node) where_.compiler = VopCompilerModules{VopCompilerModules::Kind::Built, KEL_VOP_DIST, {}};
    }

    runtime::Locations& where() { return where_; }
    const fs::path& temp() const { return temp_.path(); }
    int runs() const {
        const std::string text = read_file(runs_file());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    std::expected<VopAppBundle, std::string> load(const fs::path& dir, std::string_view name) {
        return VopAppBundle::compile_vop_app_dir_with_env_depth(dir, name, where_, 0, {});
    }

private:
    fs::path runs_file() const { return temp_.path() / "runs"; }

    test_support::TempDir temp_;
    runtime::Locations where_;
};

fs::path built_in(std::string_view app) { return repo() / "tinkets" / app / ".vop"; }

TEST(ShippedCompiles, TheBuildTreeHoldsARecordOfEachBuiltInAppForEitherFormOfTheCompiler) {
    Rig rig;
    ASSERT_TRUE(rig.where().compiled) << "the program in the build tree finds no compiled records";
    const VopCompilerModules forms[] = {
        {VopCompilerModules::Kind::Built, KEL_VOP_DIST, {}},
        {VopCompilerModules::Kind::Source, repo() / "packages/vop/src/vop-dsl.ts",
         repo() / "packages/vop/src/vop-includes.ts"}};
    for (const char* app : kShippedApps) {
        for (const auto& form : forms) {
            const auto key = runtime::shipped_app_record_key(form, built_in(app), false);
            ASSERT_TRUE(key) << app;
            const auto record = runtime::read_cached_compile(
                runtime::shipped_records_for(*rig.where().compiled, form), *key);
            ASSERT_TRUE(record) << app << " has no record for this form of the compiler";
            // Exactly what the compiler prints now, under node and under bun.
            const runtime::VopCompileTools node{form, {VopJsRuntime::Kind::Node, KEL_NODE_BINARY}};
            const runtime::VopCompileTools bun{form, {VopJsRuntime::Kind::Bun, KEL_BUN_BINARY}};
            if (form.kind == VopCompilerModules::Kind::Built) {
                EXPECT_EQ(runtime::run_app_compile(node, built_in(app), false), *record) << app;
            }
            EXPECT_EQ(runtime::run_app_compile(bun, built_in(app), false), *record) << app;
        }
    }
}

TEST(ShippedCompiles, EveryBuiltInAppLoadsWithoutStartingARuntimeOrWithNoneAtAll) {
    for (const auto kind : {VopJsRuntime::Kind::Bun, VopJsRuntime::Kind::Node}) {
        Rig rig(kind);
        for (const char* app : kShippedApps) {
            auto bundle = rig.load(built_in(app), app);
            ASSERT_TRUE(bundle) << app << ": " << bundle.error();
            EXPECT_FALSE(bundle->pages.empty()) << app;
            // The steps after the record still run: the locale files are read.
            EXPECT_TRUE(bundle->locales.contains("zh")) << app;
        }
        EXPECT_EQ(rig.runs(), 0);
    }
    Rig none;
    none.where().js_runtime.reset();
    auto bundle = none.load(built_in("my-kel-computer"), "my-kel-computer");
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_TRUE(bundle->pages.contains("home"));
}

// What a copy of the default app in a folder of its own is changed by before it loads.
struct Change {
    const char* name;
    std::function<void(const fs::path& app)> apply;
    bool compiles;
};

TEST(ShippedCompiles, AnAppNotAsItWasBuiltIsCompiledAndAnUnchangedCopyIsNot) {
    const Change changes[] = {
        {"unchanged, elsewhere", [](const fs::path&) {}, false},
        {"a page edited",
         [](const fs::path& app) {
             const fs::path page = app / "pages/home.vop";
             std::string text = read_file(page);
             // Just inside the page's opening line.
             const auto line_end = text.find('\n');
             ASSERT_NE(line_end, std::string::npos);
             text.insert(line_end + 1, "  text #edited-after-build \"Edited after the build\"\n");
             write_file(page, text);
         },
         true},
        {"a page added",
         [](const fs::path& app) { write_file(app / "pages/extra.vop", "text #extra \"Extra\"\n"); },
         true},
    };
    for (const auto& change : changes) {
        Rig rig;
        const fs::path app = rig.temp() / "tinkets/my-kel-computer/.vop";
        fs::create_directories(app.parent_path());
        fs::copy(built_in("my-kel-computer"), app, fs::copy_options::recursive);
        change.apply(app);
        auto bundle = rig.load(app, "my-kel-computer");
        ASSERT_TRUE(bundle) << change.name << ": " << bundle.error();
        EXPECT_EQ(rig.runs(), change.compiles ? 1 : 0) << change.name;
        if (std::string_view(change.name) == "a page edited") {
            EXPECT_NE(bundle->pages.at("home").to_json_string().find("edited-after-build"),
                      std::string::npos);
        }
        if (std::string_view(change.name) == "a page added") {
            EXPECT_TRUE(bundle->pages.contains("extra"));
        }
    }
}

TEST(ShippedCompiles, AChangedCompilerCompilesTheBuiltInApp) {
    Rig rig(VopJsRuntime::Kind::Node);
    const fs::path module = rig.temp() / "vop/index.mjs";
    write_file(module, read_file(KEL_VOP_DIST) + "\n// changed\n");
    rig.where().compiler = VopCompilerModules{VopCompilerModules::Kind::Built, module, {}};
    auto bundle = rig.load(built_in("vaultrin"), "vaultrin");
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(rig.runs(), 1);
}

}  // namespace

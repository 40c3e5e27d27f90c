// kel-compile-apps compiles the built-in apps when the program is built, so that a first start
// needs no JavaScript runtime: each app's record, exactly as a run-time compile prints it, is kept
// under the key the program finds it by (runtime::shipped_app_record_key), once for the bundled
// compiler module and once for its TypeScript sources.
//
// usage: kel-compile-apps OUT_DIR NODE BUNDLED_MODULE SOURCE_MODULE INCLUDES_MODULE APP_DIR...
//
// An app whose compile fails, or whose record differs between the program's two locales, is left
// without a record and said on standard error: the program then compiles it as it always has.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/compile_cache.hpp"
#include "runtime/vop_compile.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::VopCompilerModules;

// The program speaks these; a record is shipped only when it is the same under each.
constexpr const char* kLocales[] = {"en_US.UTF-8", "zh_CN.UTF-8"};

void say(const std::string& line) {
    std::fprintf(stderr, "kel-compile-apps: %s\n", line.c_str());
}

// Records of apps since edited would never be found again; the folder holds this build's only.
void clear_records(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".json") fs::remove(it->path(), ec);
    }
}

std::optional<std::string> compile_in_every_locale(const runtime::VopCompileTools& tools,
                                                   const fs::path& app) {
    std::optional<std::string> agreed;
    for (const char* locale : kLocales) {
        ::setenv("LANG", locale, 1);
        ::setenv("LC_ALL", locale, 1);
        auto record = runtime::run_app_compile(tools, app, false);
        if (!record) {
            say(app.string() + ": " + record.error());
            return std::nullopt;
        }
        if (agreed && *agreed != *record) {
            say(app.string() + ": the record differs between locales; it is compiled at run time");
            return std::nullopt;
        }
        agreed = std::move(*record);
    }
    return agreed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: kel-compile-apps OUT_DIR NODE BUNDLED_MODULE SOURCE_MODULE "
                     "INCLUDES_MODULE APP_DIR...\n");
        return 2;
    }
    const fs::path out = argv[1];
    const runtime::VopCompileTools tools{
        {VopCompilerModules::Kind::Built, argv[3], {}},
        {runtime::VopJsRuntime::Kind::Node, argv[2]}};
    const VopCompilerModules sources{VopCompilerModules::Kind::Source, argv[4], argv[5]};
    const fs::path from_sources = runtime::shipped_records_for(out, sources);

    std::error_code ec;
    fs::create_directories(from_sources, ec);
    if (ec) {
        say("cannot make " + from_sources.string() + ": " + ec.message());
        return 1;
    }
    clear_records(out);
    clear_records(from_sources);
    std::string list;
    for (int i = 6; i < argc; ++i) {
        const fs::path app = argv[i];
        auto record = compile_in_every_locale(tools, app);
        if (!record) continue;
        for (const VopCompilerModules& modules : {tools.modules, sources}) {
            const auto key = runtime::shipped_app_record_key(modules, app, false);
            if (!key) {
                say(app.string() + ": its folder cannot be keyed (a link, or too large)");
                continue;
            }
            runtime::store_cached_compile(runtime::shipped_records_for(out, modules), *key,
                                          *record);
            list += app.parent_path().filename().string() + " " + *key + "\n";
        }
    }
    // What was made, for whoever looks; its change is what the build waits for.
    std::ofstream(out / "apps.list", std::ios::binary) << list;
    return 0;
}

/*
 * Turns an app directory or a single page file into a VopAppBundle by running the compiler's
 * driver scripts in a child JavaScript runtime and decoding what they print. The public loaders
 * resolve the tools and check paths, then hand over to the two compile functions. An app tries a
 * shipped record first, then the compile cache, then a real run; a page uses the cache or a run.
 * An app's decoded trees are joined with its manifest, locale files and wrapper, stripped of auth
 * capabilities when untrusted, and have their embeds expanded last. Failures travel back as text
 * in std::expected.
 */
#include "runtime/vop_compile.hpp"

#include "runtime/auth_caps_strip.hpp"
#include "runtime/bounded_run.hpp"
#include "runtime/compile_cache.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/driver_scripts.hpp"
#include "runtime/process_env.hpp"
#include "runtime/tinket_embed.hpp"
#include "runtime/unicode_text.hpp"

namespace fs = std::filesystem;
using runtime::OptPath;

namespace runtime {

namespace {

// Bounds the expansion of includes and the size of the compiled trees of one app.
constexpr std::string_view kAppCompileBudget = "16777216";

// The folders of the compiler module and of whatever it imports beside it.
std::vector<fs::path> compiler_trees(const VopCompilerModules& modules) {
    std::vector<fs::path> trees{modules.module_path.parent_path()};
    // Only a source compiler has a separate includes module to track; when both modules share a
    // folder it is listed once.
    if (modules.kind == VopCompilerModules::Kind::Source &&
        modules.includes_path.parent_path() != modules.module_path.parent_path()) {
        trees.push_back(modules.includes_path.parent_path());
    }
    return trees;
}

// Runs a driver script under the runtime with its own arguments and gives what it printed on
// standard output. A run that could not be made fails with `refused`, a child that failed with
// `failed`, each followed by the run's error or the child's standard error.
std::expected<std::string, std::string> run_compile(const VopJsRuntime& js,
                                                    std::string_view script, bool use_nice,
                                                    std::vector<std::string> args,
                                                    std::string_view refused,
                                                    std::string_view failed) {
    auto run = run_driver_script(js, script, use_nice, std::move(args), kCompileRunLimits);
    if (!run) return std::unexpected(std::string(refused) + run.error());
    if (!run->status.success()) {
        return std::unexpected(std::string(failed) + utf8_lossy(run->stderr_bytes));
    }
    return std::move(run->stdout_bytes);
}

// run_compile, and with a compile cache, a record kept for exactly these inputs is given without a run, and a
// successful run's record is kept. `reads` names what the script reads besides the compiler.
std::expected<std::string, std::string> run_driver(const VopCompilerModules& modules,
                                                   const VopJsRuntime& js,
                                                   std::string_view script, bool use_nice,
                                                   std::vector<std::string> args,
                                                   CompileInputs reads, std::string_view refused,
                                                   std::string_view failed) {
    const auto cache = compile_cache_dir();
    std::optional<std::string> key;
    if (cache) {
        reads.script = script;
        reads.args = &args;
        // The key inputs borrow `args` and `js` by pointer, so the key has to be computed before
        // `args` is moved into the run below.
        reads.js = &js;
        for (auto& tree : compiler_trees(modules)) reads.trees.push_back(std::move(tree));
        key = compile_cache_key(reads);
        // Without a key the compile still runs, but nothing is read from the cache or stored in
        // it.
        if (key) {
            if (auto kept = read_cached_compile(*cache, *key)) return std::move(*kept);
        }
    }
    auto printed = run_compile(js, script, use_nice, std::move(args), refused, failed);
    // Only a successful run is stored, so a failure is tried again at the next load.
    if (key && printed) store_cached_compile(*cache, *key, *printed);
    return printed;
}

// The package around an app directory, where includes resolve: what the app's compile reads. A
// directory that cannot be resolved is named as it is, and fails to key.
fs::path app_package(const fs::path& dir) {
    std::error_code ec;
    const fs::path real = fs::canonical(dir, ec);
    // The parent of the resolved directory is the package: for a directory that resolves to
    // /pkg/app, through a link or not, it is /pkg.
    return ec ? dir : real.parent_path();
}

CompileInputs app_compile_reads(const fs::path& dir) {
    CompileInputs reads;
    reads.trees.push_back(app_package(dir));
    return reads;
}

// The app driver script's arguments: the compiler's two modules and the app directory, then the
// settings, which with the files are all that changes the record.
struct AppCompileCall {
    std::vector<std::string> args;
    // Skips the two module paths and the app directory, leaving five settings: trust, budget,
    // route map, whether a manifest was declared, and its wrapper. The first three arguments must
    // stay those paths, or the portable key would take in a local path or lose a setting.
    std::vector<std::string> settings() const { return {args.begin() + 3, args.end()}; }
};

AppCompileCall app_compile_call(const VopCompilerModules& modules, const fs::path& dir,
                                bool trusted, const std::optional<VopManifest>& declared) {
    const bool built = modules.kind == VopCompilerModules::Kind::Built;
    // A built compiler fills both module slots with the same file. With no declared manifest the
    // script gets "{}", "0" and an empty wrapper, so the argument count stays the same.
    return {{modules.module_path.string(),
             (built ? modules.module_path : modules.includes_path).string(), dir.string(),
             trusted ? "1" : "0", std::string(kAppCompileBudget),
             declared ? vop_route_map_json(*declared) : "{}", declared ? "1" : "0",
             declared ? declared->wrapper.value_or("") : ""}};
}

std::optional<std::string> shipped_key(const VopCompilerModules& modules, const fs::path& dir,
                                       const AppCompileCall& call) {
    // Built from the settings and not the full argument list, so the places where the compiler and
    // the app are installed do not enter through the arguments.
    PortableCompileInputs inputs{kVopAppCompileScript, call.settings(), compiler_trees(modules)};
    inputs.trees.push_back(app_package(dir));
    return portable_compile_key(inputs);
}

std::string no_compiler_message(std::string_view for_what) {
    return "VOP compiler not found in the program's data or a checkout for " +
           std::string(for_what);
}

std::string no_runtime_message(std::string_view for_what) {
    return "No JS runtime (bun or node on PATH, or " + std::string(kJsRuntimeVar) +
           ") found to compile " + std::string(for_what);
}

// Locale-file texts win over the compiler's inline texts; inline locales without a file become
// tables of their own.
void merge_inline_locales(VopLocaleTables& tables, VopLocaleTables inline_locales) {
    for (auto& [locale, inline_table] : inline_locales) {
        VopLocaleTable& table = tables[locale];
        // try_emplace leaves an existing text alone: if the file has "title" and the inline table
        // has "title" and "hint", only "hint" is added.
        for (auto& [key, text] : inline_table) table.try_emplace(key, std::move(text));
    }
}

std::expected<VopAppBundle, std::string> compile_app_dir(const VopCompilerModules& modules,
                                                         const VopJsRuntime* js,
                                                         const fs::path& dir,
                                                         std::string_view name,
                                                         const VopLoadEnv& env) {
    auto app_json = read_app_json(dir);
    if (!app_json) return std::unexpected(std::move(app_json.error()));
    // Having no app.json is acceptable when app.vop exists, as the manifest can then come from the
    // compiler; an app.json that fails to read has already ended the load.
    if (!*app_json && !regular_file_exists(dir / "app.vop")) {
        return std::unexpected("Neither app.json nor app.vop found in " + dir.string());
    }
    VopLocaleTables locales = read_locale_files(dir);
    const bool trusted = is_trusted_app_load(name, env.where.repo_root, env.depth, dir);

    // `declared` refers into `app_json`, which is moved from when the manifest is chosen, so it
    // must not be read after that point.
    const std::optional<VopManifest>& declared = *app_json;
    AppCompileCall call = app_compile_call(modules, dir, trusted, declared);
    // A record shipped with the program for exactly these files needs no runtime at all.
    std::optional<std::string> shipped;
    if (env.where.compiled) {
        // The key needs `call.args` intact, so this lookup comes before the arguments are moved
        // into the driver run.
        if (auto key = shipped_key(modules, dir, call)) {
            shipped = read_cached_compile(shipped_records_for(*env.where.compiled, modules), *key);
        }
    }
    // Starts out as the missing-runtime error, which survives only when there is neither a shipped
    // record nor a runtime.
    std::expected<std::string, std::string> printed = std::unexpected(no_runtime_message(dir.string()));
    if (shipped) {
        printed = std::move(*shipped);
    } else if (js) {
        printed = run_driver(modules, *js, kVopAppCompileScript, true, std::move(call.args),
                             app_compile_reads(dir), "VOP app compile refused: ",
                             "VOP app compile failed: ");
    }
    if (!printed) return std::unexpected(std::move(printed.error()));
    auto out = decode_compiled_app_out(*printed);
    if (!out) return std::unexpected("Failed to decode compiled VOP app IR: " + out.error());

    // The manifest from app.json wins; the compiler's own is used only when app.json gave none.
    std::optional<VopManifest> manifest =
        *app_json ? std::move(*app_json) : std::move(out->manifest);
    if (!manifest) {
        return std::unexpected("VOP app compile produced no manifest for " + dir.string());
    }
    // Page errors are reported but do not stop the load by themselves; they return in the failure
    // text below if no page is left.
    for (const auto& error : out->errors) {
        report_diagnostic(dir.string() + " page compile error: " + error);
    }

    VopAppBundle bundle;
    bundle.app_dir = dir;
    bundle.app_name = std::string(name);
    bundle.manifest = std::move(*manifest);
    bundle.pages = std::move(out->pages);
    // Needs the manifest and pages in place, and runs before the emptiness check so that the check
    // sees the page set it leaves behind.
    apply_generated_pages_and_explorer_config(bundle);
    if (bundle.pages.empty()) {
        return std::unexpected("No valid VOP pages compiled from " + dir.string() +
                               " (errors: " + debug_text_list(out->errors) + ")");
    }
    merge_inline_locales(locales, std::move(out->inline_locales));
    bundle.locales = std::move(locales);
    // The fallback reads the bundle's manifest, so the manifest must be set before this.
    bundle.wrapper =
        out->wrapper ? std::move(out->wrapper) : load_confined_wrapper(dir, bundle.manifest);
    // The compiler was told to leave auth capabilities out of an untrusted app; the trees are
    // stripped here as well so that the guarantee does not rest on the compiler alone.
    if (!trusted) strip_auth_caps_in_bundle(bundle);
    // Comes last, when pages, locales and wrapper are set and an untrusted app's own capabilities
    // are already stripped; the load's depth and embed chain are passed on to the expansion.
    expand_tinket_embeds_in_bundle(bundle, env.where, env.depth, env.embed_chain);
    return bundle;
}

// What a single page's compile reads: the page file alone (it has no includes).
CompileInputs page_compile_reads(const fs::path& page_file) {
    CompileInputs reads;
    reads.files.push_back(page_file);
    return reads;
}

}  // namespace

std::expected<ChildOutput, std::string> run_driver_script(const VopJsRuntime& js,
                                                          std::string_view script, bool use_nice,
                                                          std::vector<std::string> args,
                                                          const RunLimits& limits) {
    // Arguments are appended in the order given, once the command for the inline script is made. A
    // child that exits with an error still gives a ChildOutput, so callers must check its status.
    ChildCommand command = VopJsRuntime::command_for_inline_script(js, script, use_nice);
    for (auto& arg : args) command.arg(std::move(arg));
    return run_bounded(std::move(command), limits);
}

std::expected<VopAppBundle, std::string> compile_vop_app_dir_using(const VopCompileTools& tools,
                                                                   const fs::path& dir,
                                                                   std::string_view name,
                                                                   const VopLoadEnv& env) {
    // The runtime is always given here, yet a shipped record is still preferred when
    // `env.where.compiled` has a match.
    return compile_app_dir(tools.modules, &tools.js, dir, name, env);
}

fs::path shipped_records_for(const fs::path& compiled, const VopCompilerModules& modules) {
    // Records made by a source compiler sit in their own subfolder, apart from those of a built
    // one.
    return modules.kind == VopCompilerModules::Kind::Source ? compiled / "source" : compiled;
}

std::optional<std::string> shipped_app_record_key(const VopCompilerModules& modules,
                                                  const fs::path& dir, bool trusted) {
    auto app_json = read_app_json(dir);
    if (!app_json) return std::nullopt;
    // Goes through the same two helpers as compile_app_dir, so for the same files and trust the
    // key matches the one a load looks up. Building it any other way would make shipped records
    // miss.
    return shipped_key(modules, dir, app_compile_call(modules, dir, trusted, *app_json));
}

std::expected<std::string, std::string> run_app_compile(const VopCompileTools& tools,
                                                        const fs::path& dir, bool trusted) {
    auto app_json = read_app_json(dir);
    if (!app_json) return std::unexpected(std::move(app_json.error()));
    // Bypasses the shipped records and the compile cache and returns the script's output
    // undecoded, so the result always comes from a fresh run.
    auto call = app_compile_call(tools.modules, dir, trusted, *app_json);
    return run_compile(tools.js, kVopAppCompileScript, false, std::move(call.args),
                       "VOP app compile refused: ", "VOP app compile failed: ");
}

std::expected<VopAppBundle, std::string> compile_vop_page_using(const VopCompileTools& tools,
                                                                const fs::path& repo_root,
                                                                const fs::path& page_file,
                                                                std::string_view name) {
    // A page is judged at depth 0, and the one trust verdict goes both to the compiler and to the
    // strip at the end.
    const bool trusted = is_trusted_app_load(name, repo_root, 0, page_file);
    auto printed =
        run_driver(tools.modules, tools.js, kVopPageCompileScript, false,
                   {tools.modules.module_path.string(), page_file.string(), trusted ? "1" : "0"},
                   page_compile_reads(page_file), "Failed to invoke VOP compiler: ",
                   "VOP DSL compile failed: ");
    if (!printed) return std::unexpected(std::move(printed.error()));
    auto page = decode_compiled_vop_page(*printed);
    if (!page) return std::unexpected("Failed to decode compiled VOP JSON IR: " + page.error());

    // The same id names the default page and keys the only page, so the two always agree.
    const std::string id = vop_page_id_for_file(page_file);
    VopAppBundle bundle;
    bundle.app_dir = page_file.parent_path();
    bundle.app_name = std::string(name);
    bundle.manifest.default_page = id;
    bundle.manifest.title = id;
    // A lone page comes without a manifest, so its look and locales are fixed here.
    bundle.manifest.locales = {"zh", "en"};
    bundle.manifest.tone = "clean";
    bundle.manifest.palette = "blue";
    bundle.manifest.font_pair = "precision-ui";
    bundle.manifest.mode = "light";
    bundle.pages.emplace(id, std::move(page->tree));
    bundle.locales = std::move(page->inline_locales);
    if (!trusted) strip_auth_caps_in_bundle(bundle);
    return bundle;
}

}  // namespace runtime

namespace {

// The compiler and its runtime, or what is missing.
std::expected<runtime::VopCompileTools, std::string> compile_tools(const runtime::Locations& where,
                                                                   std::string_view for_what) {
    // A page needs both tools, since its compile looks up no shipped record; the compiler is
    // reported first when both are missing.
    if (!where.compiler) return std::unexpected(runtime::no_compiler_message(for_what));
    if (!where.js_runtime) return std::unexpected(runtime::no_runtime_message(for_what));
    return runtime::VopCompileTools{*where.compiler, *where.js_runtime};
}

}  // namespace

std::expected<VopAppBundle, std::string> VopAppBundle::load_from_vop_app_dir(
    const fs::path& repo_root, const fs::path& dir, std::string_view name) {
    const runtime::Locations where =
        runtime::checkout_locations(repo_root, runtime::program_anchors());
    // A top-level load: depth 0 and no apps in the embed chain yet.
    return compile_vop_app_dir_with_env_depth(dir, name, where, 0, {});
}

std::expected<VopAppBundle, std::string> VopAppBundle::compile_vop_app_dir_with_env_depth(
    const fs::path& dir, std::string_view name, const runtime::Locations& where,
    std::uint32_t depth, const std::vector<std::string>& embed_chain) {
    if (!runtime::directory_exists(dir)) {
        return std::unexpected("VOP app directory not found at " + dir.string());
    }
    // Without a runtime the app may still have a record shipped with the program.
    if (!where.compiler) return std::unexpected(runtime::no_compiler_message(dir.string()));
    return runtime::compile_app_dir(*where.compiler,
                                    where.js_runtime ? &*where.js_runtime : nullptr, dir, name,
                                    {where, depth, embed_chain});
}

std::expected<VopAppBundle, std::string> VopAppBundle::load_from_vop_page(const fs::path& repo_root,
                                                                          const fs::path& page_file,
                                                                          std::string_view name) {
    const runtime::Locations where =
        runtime::checkout_locations(repo_root, runtime::program_anchors());
    return load_from_vop_page_with_env(page_file, name, where);
}

std::expected<VopAppBundle, std::string> VopAppBundle::load_from_vop_page_with_env(
    const fs::path& page_file, std::string_view name, const runtime::Locations& where) {
    if (!runtime::regular_file_exists(page_file)) {
        return std::unexpected("VOP page not found at " + page_file.string());
    }
    // The page compile takes the checkout root for its trust check, and the root is dereferenced
    // below without a further test, so this has to come first.
    if (!where.repo_root) {
        return std::unexpected("VOP page " + page_file.string() +
                               " needs a development checkout to compile in");
    }
    auto tools = compile_tools(where, page_file.string());
    if (!tools) return std::unexpected(std::move(tools.error()));
    return runtime::compile_vop_page_using(*tools, *where.repo_root, page_file, name);
}

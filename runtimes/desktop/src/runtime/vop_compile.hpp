#pragma once

// Page-language compiles: an app directory or one page file is compiled by a driver script run
// under a JavaScript runtime as a bounded child process, and what it prints becomes a bundle.
// The `_using` forms take the compiler modules and the runtime already found, which is what the
// public loaders of VopAppBundle do after discovery.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vop_manifest.hpp"
#include "core/vop_node.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/discovery.hpp"
#include "runtime/js_runtime.hpp"

namespace runtime {

// What compiles: the compiler modules and the JavaScript runtime that imports them.
struct VopCompileTools {
    VopCompilerModules modules;
    VopJsRuntime js;
};

// Everything a load passes on unchanged to the loads it starts (embedded apps).
struct VopLoadEnv {
    Locations where;
    std::uint32_t depth = 0;
    std::vector<std::string> embed_chain;
};

// The record the app-directory driver script prints.
struct CompiledAppOut {
    std::optional<VopManifest> manifest;
    std::optional<VopJsonNode> wrapper;
    core::VopNodeMap pages;  // required
    VopLocaleTables inline_locales;
    std::vector<std::string> errors;
};

// The part of the compiler's page result the program reads.
struct CompiledVopPage {
    VopJsonNode tree;  // required
    VopLocaleTables inline_locales;
};

// Whole texts (object or array form); errors end with " at line {} column {}".
std::expected<CompiledAppOut, std::string> decode_compiled_app_out(std::string_view text);
std::expected<CompiledVopPage, std::string> decode_compiled_vop_page(std::string_view text);

// One locale table: an object of texts.
VopLocaleTable read_locale_table(core::JsonReader& reader);

// The locale tables of `dir`/locales: every "{locale}.json" whose real path stays inside the
// folder and which holds an object of texts. Anything else is skipped without a word.
VopLocaleTables read_locale_files(const std::filesystem::path& dir);

// The route map the driver script gets when the app has an app.json: page id to its tree path
// when that path is safe to hand over, as compact JSON with the ids in byte order.
std::string vop_route_map_json(const VopManifest& manifest);

// Runs a driver script under the runtime with the script's own arguments and the limits: what
// the child printed and how it ended, or the run's error ("could not start: …" when it never ran,
// else the limit that stopped it).
std::expected<ChildOutput, std::string> run_driver_script(const VopJsRuntime& js,
                                                          std::string_view script, bool use_nice,
                                                          std::vector<std::string> args,
                                                          const RunLimits& limits);

// A list of texts as the error messages write it: ["a", "b \"quoted\""].
std::string debug_text_list(const std::vector<std::string>& texts);

// The page id a single page file gets: its stem, or "page" when the stem is not UTF-8 text.
std::string vop_page_id_for_file(const std::filesystem::path& page_file);

// The app compile once the tools are found: the app directory must exist.
std::expected<VopAppBundle, std::string> compile_vop_app_dir_using(const VopCompileTools& tools,
                                                                   const std::filesystem::path& dir,
                                                                   std::string_view name,
                                                                   const VopLoadEnv& env);

// The records the program ships for its built-in apps, made when it is built: those for the
// bundled compiler module in `compiled`, those for the TypeScript sources (a checkout's bun) in
// its "source" folder. This is the folder that fits `modules`.
std::filesystem::path shipped_records_for(const std::filesystem::path& compiled,
                                          const VopCompilerModules& modules);

// The key the shipped record of the app compile of `dir` with `modules` is found by: the contents
// of the compiler's and the app's folders and the compile's settings, never where they are.
std::optional<std::string> shipped_app_record_key(const VopCompilerModules& modules,
                                                  const std::filesystem::path& dir, bool trusted);

// What the app compiler prints for `dir`, from a run of it that no cache answers: the record the
// program ships for a built-in app.
std::expected<std::string, std::string> run_app_compile(const VopCompileTools& tools,
                                                        const std::filesystem::path& dir,
                                                        bool trusted);

// The single-page compile once the tools are found: the page file must exist.
std::expected<VopAppBundle, std::string> compile_vop_page_using(
    const VopCompileTools& tools, const std::filesystem::path& repo_root,
    const std::filesystem::path& page_file, std::string_view name);

}  // namespace runtime

/*
 * Turns a site directory into an app bundle by running a compile script under a JavaScript runtime
 * and decoding the JSON it prints. The loader checks the compiler modules and the site's folders
 * before it starts a child, then looks at how the run ended, decodes the output and builds the
 * bundle around a generated header. A failed run comes back as text whose opening words decide
 * which message the caller gets. Page errors stop the load only when no page compiled at all;
 * otherwise they are reported and the remaining pages are used.
 */
#include "runtime/vop_site_compile.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "runtime/confined_run.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/driver_scripts.hpp"
#include "runtime/process_env.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/vop_compile.hpp"

namespace runtime {

namespace fs = std::filesystem;
using core::JsonArray;
using core::JsonObject;
using core::JsonReader;
using core::JsonValue;

namespace {

// The loader tells the kinds of run failure apart by how the error text begins, and cuts this
// prefix off before adding its own words. It has to match what run_driver_script writes when the
// child never ran.
constexpr std::string_view kStartFailure = "could not start: ";
// The site's code was not run: it could not be shut in.
constexpr std::string_view kNotConfined = "not confined: ";

// A name's index here is its case number in read_site_field and its bit in the decoder's seen
// mask, so the list, that switch and kSiteOutPages have to change together.
constexpr std::array<std::string_view, 9> kSiteOutKeys = {
    "siteName", "pages",        "inlineLocales", "tone",  "palette",
    "navItems", "logoLightUri", "logoDarkUri",   "errors"};
constexpr int kSiteOutPages = 1;

// The iterator's distance from the start is the field number: "pages" gives 1, and an unlisted
// name gives -1, which the caller has to test before shifting by it.
int site_field(std::string_view key) {
    const auto it = std::ranges::find(kSiteOutKeys, key);
    return it == kSiteOutKeys.end() ? -1 : static_cast<int>(it - kSiteOutKeys.begin());
}

SiteNavItem read_nav_item(JsonReader& r) {
    SiteNavItem item;
    // Flags record that a key was present, which an empty text could not show: {"label": "",
    // "href": "/a"} is accepted, while {"href": "/a"} fails for its missing label.
    bool label = false, href = false;
    r.take_object(
        "struct SiteNavItem",
        [&](std::string_view key) {
            if (key == "label") {
                if (label) r.fail_duplicate_field(key);
                label = true;
                item.label = r.take_string("a string");
            } else if (key == "href") {
                if (href) r.fail_duplicate_field(key);
                href = true;
                item.href = r.take_string("a string");
            } else {
                r.skip_value();
            }
        },
        [&] {
            if (!label) r.fail_missing_field("label");
            if (!href) r.fail_missing_field("href");
        });
    return item;
}

// Reads one value into the member with that index. None of the cases looks for null first, unlike
// read_locale_tables, where null stands for no tables, so the script should leave out a field it
// has no value for.
void read_site_field(JsonReader& r, CompiledSiteOut& out, int field) {
    switch (field) {
        case 0:
            out.site_name = r.take_string("a string");
            return;
        case 1:
            out.pages = core::read_node_map(r);
            return;
        case 2:
            r.take_object("a map", [&](std::string_view locale) {
                std::string name(locale);
                out.inline_locales.insert_or_assign(std::move(name), read_locale_table(r));
            });
            return;
        case 3:
            out.tone = r.take_string("a string");
            return;
        case 4:
            out.palette = r.take_string("a string");
            return;
        case 5:
            r.take_array("a sequence",
                         [&](std::size_t) { out.nav_items.push_back(read_nav_item(r)); });
            return;
        case 6:
            out.logo_light_uri = r.take_string("a string");
            return;
        case 7:
            out.logo_dark_uri = r.take_string("a string");
            return;
        case 8:
            r.take_array("a sequence",
                         [&](std::size_t) { out.errors.push_back(r.take_string("a string")); });
            return;
    }
}

// The bundle title: the trimmed site name, else the directory's last component when it is text.
std::string site_title(std::string_view site_name, const fs::path& site_dir) {
    const std::string_view trimmed = trim_unicode_whitespace(site_name);
    if (!trimmed.empty()) return std::string(trimmed);
    // A path such as "/" has no last component, and a name need not be UTF-8; both end at the
    // fixed title below.
    const std::string last = site_dir.filename().string();
    if (!last.empty() && is_valid_utf8(last)) return last;
    return "Site";
}

// Prefers "index", else takes the smallest id in byte order, so the choice does not depend on how
// the map is walked: "zeta" and "about" give "about". The empty string means nothing chosen yet,
// and is also the result for an empty map, which the loader turns away before it gets here.
std::string default_site_page(const core::VopNodeMap& pages) {
    if (pages.contains("index")) return "index";
    std::string smallest;
    for (const auto& [id, tree] : pages) {
        if (smallest.empty() || id < smallest) smallest = id;
    }
    return smallest;
}

JsonObject site_brand(const std::string& title, const CompiledSiteOut& out) {
    JsonObject brand{{"title", title}, {"href", "/"}};
    // The light logo decides for both: without it a dark logo is ignored and the title stays the
    // only brand mark. With it, the title is marked to be hidden.
    if (!out.logo_light_uri.empty()) {
        brand.insert_or_assign("logo", out.logo_light_uri);
        brand.insert_or_assign("logoDark", out.logo_dark_uri);
        brand.insert_or_assign("hideTitleWhenLogo", true);
    }
    return brand;
}

// The header above the site's content: brand, navigation, locale switcher and theme toggle.
std::optional<VopJsonNode> site_wrapper(const std::string& title, const CompiledSiteOut& out) {
    JsonArray nav;
    for (const SiteNavItem& item : out.nav_items) {
        nav.push_back(JsonObject{{"label", item.label}, {"href", item.href}});
    }
    // The locales offered by the switcher are the same two that site_bundle_from puts in the
    // manifest, so a change to one list needs the same change in the other.
    const JsonValue header = JsonObject{
        {"id", "site-header"},
        {"type", "app-header"},
        {"props", JsonObject{{"brand", site_brand(title, out)},
                             {"nav", JsonObject{{"items", std::move(nav)}}},
                             {"actions", JsonArray{JsonObject{{"kind", "locale-switcher"},
                                                              {"locales", JsonArray{"en", "zh"}}},
                                                   JsonObject{{"kind", "theme-toggle"}}}}}}};
    const JsonValue slot = JsonObject{{"id", "site-content-slot"},
                                      {"type", "view"},
                                      {"$ref", "content"},
                                      {"props", JsonObject{{"bleed", "full"}}}};
    // The column direction and the order of the children put the header above the content slot.
    const JsonValue root = JsonObject{
        {"id", "site-wrapper-root"},
        {"type", "view"},
        {"props", JsonObject{{"bleed", "full"}, {"layout", JsonObject{{"direction", "column"}}}}},
        {"children", JsonArray{header, slot}}};
    // A tree that from_value refuses does not fail the load. The bundle goes without a wrapper,
    // and site_bundle_from then marks its pages as having none.
    auto node = VopJsonNode::from_value(root);
    if (!node) return std::nullopt;
    return std::move(*node);
}

// The driver run with the site's code shut in: it reads the site and the page-language compiler
// and nothing else of the user's, in an empty temporary HOME that goes with the run.
std::expected<ChildOutput, std::string> run_confined_site_compile(const VopJsRuntime& js,
                                                                  const RunLimits& limits,
                                                                  const fs::path& repo_root,
                                                                  const fs::path& site,
                                                                  std::vector<std::string> args) {
    // mkdtemp creates the folder and writes its final name over the six X characters in place, so
    // the path has to be a writable string of its own. After the call scratch holds the real name,
    // which the confinement and the removal below both use.
    std::string scratch = (fs::temp_directory_path() / "kel-site-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr)
        return std::unexpected(std::string(kStartFailure) + "no temporary folder");
    ChildCommand command = VopJsRuntime::command_for_inline_script(js, kVopSiteCompileScript, false);
    // The script's arguments are added before the command is wrapped, because confined_command
    // takes the command over.
    for (auto& arg : args) command.arg(std::move(arg));
    auto confined = confined_command(std::move(command),
                                     Confinement{{site, repo_root / "packages/vop"}, scratch});
    // If the confinement cannot be set up, the child is not started and there is no fallback to an
    // open run. The prefix lets the loader recognise this case.
    auto run = confined ? run_bounded(std::move(*confined), limits)
                        : std::unexpected(std::string(kNotConfined) + confined.error());
    // Removal comes after run_bounded has returned, and also after a failed confinement. The error
    // code form keeps a failed removal from throwing, and its result is ignored so that the
    // outcome of the run is what the caller sees.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return run;
}

}  // namespace

// Accepts the object form only, while the app and page records can also be arrays. Unknown keys
// are skipped, a repeated key is refused, and "pages" is the one key that must be there.
std::expected<CompiledSiteOut, std::string> decode_compiled_site_out(std::string_view text) {
    return core::read_json_text<CompiledSiteOut>(text, [](JsonReader& r) {
        CompiledSiteOut out;
        std::uint32_t seen = 0;
        r.take_object(
            "struct CompiledSiteOut",
            [&](std::string_view key) {
                const int field = site_field(key);
                if (field < 0) {
                    r.skip_value();
                    return;
                }
                if (seen & (1u << field)) r.fail_duplicate_field(key);
                seen |= 1u << field;
                read_site_field(r, out, field);
            },
            [&] {
                // "pages" has index 1, so the test is on the bit with value 2. Its presence is all
                // that counts here: an empty map passes and is left to the loader, which can name
                // the errors.
                if (!(seen & (1u << kSiteOutPages))) r.fail_missing_field("pages");
            });
        return out;
    });
}

// Takes the record by value and empties it, so the order matters: the title, the wrapper and the
// page entries are made from it before its pages and locales are moved out.
VopAppBundle site_bundle_from(CompiledSiteOut out, const fs::path& site_dir,
                              std::string_view name) {
    VopAppBundle bundle;
    bundle.app_dir = site_dir;
    bundle.app_name = std::string(name);
    bundle.is_site = true;
    const std::string title = site_title(out.site_name, site_dir);
    bundle.wrapper = site_wrapper(title, out);

    VopManifest& manifest = bundle.manifest;
    manifest.default_page = default_site_page(out.pages);
    manifest.title = title;
    manifest.locales = {"en", "zh"};
    // An empty tone or palette gets the default, and a value from the script is passed on as
    // given. Font pair and mode are fixed for a site.
    manifest.tone = out.tone.empty() ? std::string("editorial") : out.tone;
    manifest.palette = out.palette.empty() ? std::string("corvane-signature") : out.palette;
    manifest.font_pair = "corvane-editorial";
    manifest.mode = "light";
    for (const auto& [id, tree] : out.pages) {
        VopPageRef ref;
        // The path is built from the id, not taken from the script: "about" gives
        // "pages/about/layout.vop". The id serves as the page's title too.
        ref.tree = "pages/" + id + "/layout.vop";
        ref.title = id;
        // Follows whether site_wrapper produced a tree, so bundle.wrapper has to be set before
        // this loop.
        ref.wrapper = bundle.wrapper.has_value();
        manifest.pages.emplace(id, std::move(ref));
    }
    // Moved only after the loop above has read the ids, and before the strip below, which has to
    // find the pages in the bundle.
    bundle.pages = std::move(out.pages);
    bundle.locales = std::move(out.inline_locales);
    // Pages a site ships ready come as written: the site is as untrusted as any app.
    strip_auth_caps_in_bundle(bundle);
    return bundle;
}

std::expected<VopAppBundle, std::string> load_from_vop_site_dir_using(const VopJsRuntime& js,
                                                                      const RunLimits& limits,
                                                                      const fs::path& repo_root,
                                                                      std::string_view site_dir,
                                                                      std::string_view name,
                                                                      bool confined) {
    // The modules are checked before anything runs, so a wrong repo_root gives a message with the
    // path instead of a failed script.
    const fs::path compiler = repo_root / "packages/vop/src/vop-dsl.ts";
    if (!regular_file_exists(compiler)) {
        return std::unexpected("VOP compiler not found at " + compiler.string());
    }
    const fs::path icons = repo_root / "packages/vop/src/icons.ts";
    if (!regular_file_exists(icons)) {
        return std::unexpected("VOP icons module not found at " + icons.string());
    }
    std::error_code ec;
    // Resolves links and fails if the directory does not exist. The real path is then the one the
    // confinement lists, the script receives and the bundle keeps, while the error shows the path
    // as the caller gave it.
    const fs::path dir = fs::canonical(fs::path(site_dir), ec);
    if (ec) {
        return std::unexpected("Site directory not found (" + std::string(site_dir) +
                               "): " + ec.message());
    }
    if (!directory_exists(dir / "pages")) {
        return std::unexpected("Site directory missing pages/ subdir: " + dir.string());
    }

    // Both ways run the same script with the same three arguments, which it takes by position:
    // compiler, icons, site. An edit to one list has to be made in the other.
    auto run = confined ? run_confined_site_compile(js, limits, repo_root, dir,
                                                    {compiler.string(), icons.string(), dir.string()})
                        : run_driver_script(js, kVopSiteCompileScript, false,
                                            {compiler.string(), icons.string(), dir.string()},
                                            limits);
    // Each known prefix is cut off before the text is used: "could not start: no temporary folder"
    // becomes "Failed to invoke bun VOP site compiler: no temporary folder". A confinement error
    // is returned as it is, without further words.
    if (!run) {
        if (run.error().starts_with(kNotConfined))
            return std::unexpected(run.error().substr(kNotConfined.size()));
        // A start failure names the system's reason; a run a limit stopped failed as a compile.
        if (run.error().starts_with(kStartFailure)) {
            return std::unexpected("Failed to invoke bun VOP site compiler: " +
                                   run.error().substr(kStartFailure.size()));
        }
        return std::unexpected("VOP site compile failed: " + run.error());
    }
    // The child ran but ended in failure, so its output is not decoded. What it wrote to stderr
    // may be any bytes, hence the lossy conversion before it joins the message.
    if (!run->status.success()) {
        return std::unexpected("VOP site compile failed: " + utf8_lossy(run->stderr_bytes));
    }
    auto out = decode_compiled_site_out(run->stdout_bytes);
    if (!out) return std::unexpected("Failed to decode compiled VOP site IR: " + out.error());
    // Stops here so that site_bundle_from has at least one page to choose a default from. The
    // script's errors go into the message, since they are not reported separately on this path.
    if (out->pages.empty()) {
        return std::unexpected("No valid layout.vop pages compiled from " + dir.string() +
                               " (errors: " + debug_text_list(out->errors) + ")");
    }
    // Some pages compiled, so the errors of the others become diagnostics and the load goes on.
    // This has to come before out is moved into the bundle.
    for (const auto& error : out->errors) {
        report_diagnostic(dir.string() + " site page compile error: " + error);
    }
    return site_bundle_from(std::move(*out), dir, name);
}

std::expected<VopAppBundle, std::string> load_from_vop_site_dir(const fs::path& repo_root,
                                                                std::string_view site_dir,
                                                                std::string_view name) {
    // The site compiler runs under bun only, found on the search path.
    // A site's components are its author's code: they run shut in.
    return load_from_vop_site_dir_using({VopJsRuntime::Kind::Bun, "bun"}, kCompileRunLimits,
                                        repo_root, site_dir, name, true);
}

}  // namespace runtime

/*
 * Works out which launch settings this process runs with and which folders belong to that
 * instance. The sources are tried in a fixed order: command line, environment value, shipped file,
 * built-in values; the first one present decides, and a bad file there ends in an error instead of
 * a try at the next. A file passes path checks, strict JSON reading and a check of its instance
 * word before it is accepted. The folder functions then take the accepted settings, and the slug
 * of the name matters only for an isolated instance.
 */
#include "vop/launch_settings.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "net/auth/text.hpp"
#include "vop/record_reader.hpp"
#include "runtime/app_support_dir.hpp"
#include "runtime/file_text.hpp"
#include "runtime/locations.hpp"
#include "runtime/process_env.hpp"
#include "runtime/unicode_text.hpp"

namespace vop {

// False until start-up stores the resolved value, so an earlier reader sees a shared instance.
std::atomic<bool> ISOLATED_APP_DATA{false};

namespace {

// The order is fixed: a key's position is the field number in read_settings' switch and its bit in
// the required mask, so a key added in the middle shifts both.
constexpr std::array<std::string_view, 7> kLaunchKeys = {
    "name", "startupTinket", "startupPath", "instance", "exposePort", "webServer", "loginHost"};
constexpr std::string_view kIsolatedAppDirName = "kel-desktop-isolated";
// Also a reserved slug: an isolated instance whose name reduces to this must be sent elsewhere.
constexpr std::string_view kSharedAppDirName = "kel-desktop";
constexpr std::string_view kLegacySharedAppDirName = "KEL Desktop";

// Defaults go in first, because the reader calls back only for keys that are present; a file
// without "name" keeps the default name. The mask 0b0011000 sets bits 3 and 4, making "instance"
// and "exposePort" the two required keys.
DesktopLaunchSettings read_settings(core::JsonReader& r) {
    DesktopLaunchSettings s;
    s.name = default_desktop_app_name();
    s.web_server = true;
    // `instance` (3) is reported missing before `exposePort` (4).
    read_strict_record(r, "struct DesktopLaunchSettings", kLaunchKeys, 0b0011000, [&](int field) {
        switch (field) {
            case 0:
                s.name = r.take_string("a string");
                break;
            case 1:
                s.startup_tinket = read_optional_string(r);
                break;
            case 2:
                s.startup_path = read_optional_string(r);
                break;
            case 3:
                // Any string passes here; read_launch_settings_file checks the word, so parse
                // alone does not.
                s.instance = r.take_string("a string");
                break;
            case 4:
                s.expose_port = r.take_bool("a boolean");
                break;
            case 5:
                s.web_server = r.take_bool("a boolean");
                break;
            case 6:
                s.login_host = read_optional_string(r);
                break;
        }
    });
    return s;
}

std::string trimmed(std::string_view text) {
    return std::string(runtime::trim_unicode_whitespace(text));
}

// Step 2 of the choice: the first argument that yields a path.
std::optional<std::string> path_from_args(const std::vector<std::string>& args) {
    constexpr std::string_view kFlag = "--settings";
    constexpr std::string_view kFlagEq = "--settings=";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A last "--settings" with nothing after it is ignored, not refused.
        if (arg == kFlag && i + 1 < args.size()) {
            std::string next = trimmed(args[i + 1]);
            // A value that looks like another option is not taken as the path. The loop then
            // visits it as an argument itself, so "--settings --settings=/a.json" still gives
            // "/a.json".
            if (!next.empty() && !next.starts_with("--")) return next;
        } else if (arg.starts_with(kFlagEq)) {
            std::string value = trimmed(arg.substr(kFlagEq.size()));
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

}  // namespace

// Case and outer whitespace do not count, so " Isolated " is isolated. Any other text, the empty
// string included, reads as shared.
bool DesktopLaunchSettings::is_isolated() const {
    return runtime::ascii_lower(runtime::trim_unicode_whitespace(instance)) == "isolated";
}

DesktopLaunchSettings DesktopLaunchSettings::built_in() {
    DesktopLaunchSettings s;
    s.name = default_desktop_app_name();
    s.startup_tinket = "tinket-manager";
    s.startup_path = "/desktop-workspace";
    // These values skip the file checks, so this must stay one of the two accepted words.
    s.instance = "shared";
    s.expose_port = false;
    s.web_server = true;
    return s;
}

std::expected<DesktopLaunchSettings, std::string> DesktopLaunchSettings::parse(
    std::string_view text) {
    return core::read_json_text<DesktopLaunchSettings>(text, read_settings);
}

std::string default_desktop_app_name() {
    // Its slug is "kel-desktop", the shared folder name, so an isolated instance that keeps the
    // default name ends up in the fallback folder.
    return "KEL Desktop";
}

// Drops separators at the start, merges runs of them and removes one left at the end: " My App
// (2)" becomes "my-app-2". A name with no ASCII letter or digit gives an empty string, which
// callers must handle.
std::string slug_app_name(std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto c = runtime::decode_utf8_at(name, pos);
        // Bytes that do not decode become U+FFFD and so act as a separator like any other
        // character outside the kept set.
        const char32_t ch = c.value_or(0xFFFD);
        if (ch >= 'A' && ch <= 'Z') {
            out += static_cast<char>(ch - 'A' + 'a');
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
            out += static_cast<char>(ch);
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    if (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

std::expected<DesktopLaunchSettings, std::string> read_launch_settings_file(
    std::string_view path_text) {
    const std::string shown(path_text);
    const std::filesystem::path path(shown);
    if (!path.is_absolute()) return std::unexpected("settings path must be absolute: " + shown);
    // Whole path components are compared, so a file name such as "a..b" is still accepted.
    for (const auto& part : path) {
        if (part == "..") return std::unexpected("settings path must not contain '..': " + shown);
    }
    struct stat st {};
    // lstat does not follow a link in the last component, so a symbolic link to a settings file
    // fails the regular-file test below.
    if (::lstat(shown.c_str(), &st) != 0) {
        return std::unexpected("cannot stat settings file " + shown + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        return std::unexpected("settings path is not a regular file: " + shown);
    auto text = runtime::read_utf8_file(path);
    if (!text) return std::unexpected("cannot read settings file " + shown + ": " + text.error());
    auto settings = DesktopLaunchSettings::parse(*text);
    if (!settings)
        return std::unexpected("invalid settings file " + shown + ": " + settings.error());
    // Normalised for the comparison only; the settings keep the text as written, and the message
    // quotes it that way.
    const std::string kind =
        runtime::ascii_lower(runtime::trim_unicode_whitespace(settings->instance));
    if (kind != "shared" && kind != "isolated") {
        return std::unexpected("invalid settings file " + shown +
                               ": instance must be \"shared\" or \"isolated\", got " +
                               auth::quoted_literal(settings->instance));
    }
    return settings;
}

std::expected<DesktopLaunchSettings, std::string> resolve_desktop_launch_settings_from(
    const std::vector<std::string>& args, const std::optional<std::string>& env_value,
    const std::optional<std::filesystem::path>& shipped_settings) {
    // A path given on the command line is final: if its file is refused, the environment and the
    // shipped file are not consulted.
    if (auto chosen = path_from_args(args)) return read_launch_settings_file(*chosen);
    if (env_value) {
        std::string value = trimmed(*env_value);
        // A blank environment value counts as unset.
        if (!value.empty()) return read_launch_settings_file(value);
    }
    if (shipped_settings) return read_launch_settings_file(shipped_settings->string());
    return DesktopLaunchSettings::built_in();
}

std::expected<DesktopLaunchSettings, std::string> resolve_desktop_launch_settings(
    const std::vector<std::string>& args) {
    return resolve_desktop_launch_settings_from(args, runtime::env_text("KEL_DESKTOP_SETTINGS"),
                                                runtime::locations().settings_file);
}

std::expected<AppDirs, std::string> resolve_app_dirs(const DesktopLaunchSettings& settings) {
    if (!settings.is_isolated()) return app_dirs(kSharedAppDirName);
    const std::string slug = slug_app_name(settings.name);
    // An isolated instance never shares the shared one's folders, whatever its name.
    const bool usable = !slug.empty() && slug != kSharedAppDirName;
    // An isolated instance named "KEL Desktop" slugs to "kel-desktop", which is taken, and so gets
    // "kel-desktop-isolated"; a name with an empty slug gets the same folder.
    return app_dirs(usable ? slug : std::string(kIsolatedAppDirName));
}

// Mirrors resolve_app_dirs' choice of name except where the slug is the shared one: there it gives
// none instead of the fallback folder. No data directory also gives none.
std::optional<std::filesystem::path> legacy_app_data_dir(const DesktopLaunchSettings& settings) {
    auto data = base_dir(BaseDirKind::Data);
    if (!data) return std::nullopt;
    if (!settings.is_isolated()) return *data / std::string(kLegacySharedAppDirName);
    const std::string slug = slug_app_name(settings.name);
    // That folder is now the shared instance's: nothing in it is this instance's to move.
    if (slug == kSharedAppDirName) return std::nullopt;
    return *data / (slug.empty() ? std::string(kIsolatedAppDirName) : slug);
}

}  // namespace vop

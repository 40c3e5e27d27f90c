/*
 * Reloads factory supervisor launch agents whose plist files are in the user's LaunchAgents folder
 * but which launchd does not have loaded. The repair needs launchctl, HOME and the user's id, and
 * returns an empty list when one is lacking. It then takes the matching files in turn, asks
 * launchctl about each label and bootstraps those it does not know. The child processes run one
 * after another and the caller waits for them. The result lists only the labels bootstrapped in
 * this call.
 */
#include "vop/launch_agents.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "runtime/bounded_run.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/discovery.hpp"
#include "runtime/file_text.hpp"
#include "runtime/lossy_utf8.hpp"
#include "runtime/process_env.hpp"
#include "runtime/unicode_text.hpp"

namespace fs = std::filesystem;

namespace vop {

namespace {

// `launchctl` and `id` answer at once; a hung one must not hold the repair thread forever.
constexpr runtime::RunLimits kToolLimits{
    .max_stdout_bytes = 64 * 1024,
    .max_stderr_bytes = 64 * 1024,
    .max_rss_kib = 0,
    .timeout = std::chrono::seconds(30),
};

// None means that run_bounded gave an error. The exit status is left for the caller to check.
std::optional<runtime::ChildOutput> run_tool(const std::string& program,
                                             std::vector<std::string> args) {
    runtime::ChildCommand command{
        .program = program, .args = std::move(args), .env = {}, .working_dir = {}};
    auto out = runtime::run_bounded(std::move(command), kToolLimits);
    if (!out) return std::nullopt;
    return std::move(*out);
}

std::optional<std::string> current_user_id() {
    auto out = run_tool("id", {"-u"});
    if (!out || !runtime::is_valid_utf8(out->stdout_bytes)) return std::nullopt;
    // id ends its output with a newline, which would otherwise become part of the "gui/" domain
    // name.
    std::string uid(runtime::trim_unicode_whitespace(out->stdout_bytes));
    if (uid.empty()) return std::nullopt;
    return uid;
}

bool is_agent_file_name(std::string_view name) {
    return name.starts_with(kFactorySupervisorLabelPrefix) && name.ends_with(".plist");
}

}  // namespace

// Searches the plist as text instead of parsing it, and takes the first string element after the
// Label key. Where that finds no label, the file name serves.
std::string launch_agent_label(std::string_view text, std::string_view file_name) {
    constexpr std::string_view kLabelKey = "<key>Label</key>";
    if (const auto key = text.find(kLabelKey); key != std::string_view::npos) {
        std::string_view rest = text.substr(key + kLabelKey.size());
        // Cuts the search off at a second Label key, so a string after that one is not taken for
        // the first. Without a second key, the rest is kept whole.
        rest = rest.substr(0, rest.find(kLabelKey));
        if (const auto open = rest.find("<string>"); open != std::string_view::npos) {
            // 8 is the length of "<string>", so the label's text starts right after the tag.
            rest.remove_prefix(open + 8);
            if (const auto close = rest.find("</string>"); close != std::string_view::npos) {
                const auto label = runtime::trim_unicode_whitespace(rest.substr(0, close));
                if (!label.empty()) return std::string(label);
            }
        }
    }
    // The suffix is removed as often as it occurs: "a.b.plist" and "a.b.plist.plist" both give
    // "a.b".
    std::string_view stem = file_name;
    while (stem.ends_with(".plist")) stem.remove_suffix(6);
    return std::string(stem);
}

std::vector<std::string> restore_factory_supervisor_launch_agents() {
    std::vector<std::string> restored;
    const auto launchctl = runtime::find_executable_in_path_or_fallbacks("launchctl", {});
    if (!launchctl) {
        runtime::report_diagnostic("launch-agent repair unsupported");
        return restored;
    }
    const auto home = runtime::env_text("HOME");
    if (!home) return restored;
    const fs::path agents_dir = fs::path(*home) / "Library/LaunchAgents";
    std::error_code ec;
    fs::directory_iterator it(agents_dir, ec);
    // A folder that does not exist also ends here, as there is then nothing to repair.
    if (ec) return restored;
    const auto uid = current_user_id();
    if (!uid) return restored;
    // For user id 501 this is "gui/501", the domain of that user's graphical login session.
    const std::string domain = "gui/" + *uid;
    const std::string tool = launchctl->string();

    // increment with an error code does not throw as ++ can. After a read error the loop ends, and
    // the labels restored so far are still returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        const std::string name = runtime::lossy_utf8(path.filename().native());
        if (!is_agent_file_name(name)) continue;
        // An unreadable file counts as empty text, which makes launch_agent_label use the file
        // name.
        const std::string text = runtime::read_utf8_file(path).value_or("");
        const std::string label = launch_agent_label(text, name);

        auto printed = run_tool(tool, {"print", domain + "/" + label});
        // When launchctl could not be run, the agent's state is unknown, so it is left alone.
        if (!printed) continue;
        // Success means that launchd knows the label in this domain, and bootstrapping it again
        // would fail.
        if (printed->status.success()) continue;

        // bootstrap takes the plist's path where print takes the label.
        auto booted = run_tool(tool, {"bootstrap", domain, runtime::lossy_utf8(path.native())});
        if (booted && booted->status.success()) {
            std::cerr << "kel-desktop: re-bootstrapped factory supervisor LaunchAgent " << label
                      << "\n";
            restored.push_back(label);
        } else {
            // A failure is only logged, and the remaining files still get their turn.
            std::cerr << "kel-desktop: failed to bootstrap factory supervisor LaunchAgent " << label
                      << "\n";
        }
    }
    return restored;
}

}  // namespace vop

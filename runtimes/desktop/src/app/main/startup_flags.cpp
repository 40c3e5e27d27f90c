/*
 * Turns the argument list and a few environment values into the windows to open, in two steps. The
 * scan records which flags are present and their values; the choice then walks those records in a
 * fixed order, and the first entry that applies returns its own windows at once. Only when none
 * applies are the main window or desktop shell and the add-on windows gathered into one list.
 * Input that fails a check does not stop the start: a compare flag counts as absent, and an unsafe
 * URL from the environment gives way to a built one.
 */
#include "app/main/startup_flags.hpp"

#include <algorithm>
#include <cstdlib>

#include "runtime/url_allow.hpp"

namespace app {

namespace {

using Args = std::vector<std::string>;

// The search starts at index 1 so that the program path is not taken for a flag. The min keeps the
// start inside an empty list, where begin() + 1 would be undefined.
bool has_flag(const Args& args, std::string_view flag) {
    return std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), flag) !=
           args.end();
}

// The values after the flag's first occurrence; none when the flag is absent.
std::optional<Args> flag_values(const Args& args, std::string_view flag) {
    const auto at =
        std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), flag);
    // Absent gives nullopt, while a flag with nothing after it gives an empty list. The scan
    // relies on the difference: a bare "--vop-ir" still counts as present.
    if (at == args.end()) return std::nullopt;
    Args values;
    for (auto it = at + 1; it != args.end(); ++it) {
        // "-" and other one-character arguments are values, whatever they hold.
        if (it->size() >= 2 && it->starts_with("--")) break;
        values.push_back(*it);
    }
    return values;
}

// Wants a directory, a name and a URL in that order; values beyond the third are ignored. With
// fewer than three, or a URL that fails the loopback check, the flag counts as absent and the
// window choice goes on to its later entries.
std::optional<CompareFlag> compare_flag(const Args& args, std::string_view flag) {
    const auto values = flag_values(args, flag);
    if (!values || values->size() < 3 || !vop::is_safe_loopback_url((*values)[2])) {
        return std::nullopt;
    }
    return CompareFlag{(*values)[0], (*values)[1], (*values)[2]};
}

// A variable that is set but empty comes back as an empty string, not as nullopt.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// An unset value and one that fails the loopback check are treated alike: the fallback is taken
// without a message.
std::string safe_loopback_or(const std::optional<std::string>& wanted, std::string fallback) {
    return wanted && vop::is_safe_loopback_url(*wanted) ? *wanted : std::move(fallback);
}

NativeWindowRequest native(std::string key, std::string app_spec, std::string tinket,
                           WindowBounds bounds) {
    return NativeWindowRequest{std::move(key), std::move(app_spec), std::move(tinket), bounds};
}

// A native window on the left and its web side on the right, both of one size.
std::vector<OpenRequest> compare_pair(std::string native_key, std::string app_spec,
                                      std::string tinket, std::string web_key, std::string url,
                                      int width, int height) {
    // The callers pass a width of 1180, so the left window ends at 24 + 1180 = 1204, 20 short of
    // the right one at 1224. A width above 1200 would make the two overlap.
    return {native(std::move(native_key), std::move(app_spec), std::move(tinket),
                   bounds_at(24, 64, width, height)),
            WebWindowRequest{std::move(web_key), std::move(url), bounds_at(1224, 64, width, height),
                             ""}};
}

// The tinket of a "--vop-ir" app id: the text before its first ":", "vaultrin" when that is empty.
std::string vop_ir_tinket(std::string_view id) {
    // Without a colon, find gives npos and substr keeps the whole id. So "vaultrin:workbench"
    // gives "vaultrin", "instances" stays as it is, and ":x" has an empty head.
    const auto head = id.substr(0, id.find(':'));
    return head.empty() ? "vaultrin" : std::string(head);
}

}  // namespace

StartupFlags scan_startup_flags(const Args& args) {
    StartupFlags flags;
    flags.desktop_shell = has_flag(args, "--desktop-shell");
    flags.my_computer = has_flag(args, "--my-kel-computer") || has_flag(args, "--spatial-desktop");
    flags.photos = has_flag(args, "--kel-photos");
    flags.instances = has_flag(args, "--instances");
    flags.compare_instances = has_flag(args, "--compare-instances");
    flags.twin_workspace_service = has_flag(args, "--twin-ostrivel");
    // "--vaultrin notes" becomes "vaultrin:notes"; further values are ignored.
    if (const auto values = flag_values(args, "--vaultrin")) {
        flags.vaultrin_app = values->empty() ? "vaultrin" : "vaultrin:" + values->front();
    }
    if (const auto values = flag_values(args, "--vop-ir")) {
        // Presence and id are kept apart because they lead to different windows: an id opens that
        // app alone, while the bare flag adds the workbench window to the default ones.
        flags.vop_ir_present = true;
        if (!values->empty()) flags.vop_ir_app = values->front();
    }
    flags.compare_workbench = has_flag(args, "--compare-workbench");
    flags.showcase = has_flag(args, "--showcase-dsl");
    flags.compare_showcase = has_flag(args, "--compare-showcase-dsl");
    // Without a value the flag has no effect; with one, only the site name falls back to a
    // default.
    if (const auto values = flag_values(args, "--vop-site"); values && !values->empty()) {
        flags.site = SiteFlag{values->front(), values->size() > 1 ? (*values)[1] : "corvane-site"};
    }
    flags.compare_site = compare_flag(args, "--compare-vop-site");
    flags.compare_app = compare_flag(args, "--compare-vop-app");
    return flags;
}

StartupEnv StartupEnv::from_process() {
    return StartupEnv{.web_port = env_value("KEL_WEB_PORT"),
                      .compare_web_url = env_value("KEL_COMPARE_WEB_URL"),
                      .showcase_web_url = env_value("KEL_SHOWCASE_WEB_URL"),
                      .chat_port = env_value("KEL_CHAT_PORT")};
}

std::vector<OpenRequest> choose_startup_windows(const StartupFlags& flags,
                                                std::uint16_t daemon_port, const StartupEnv& env) {
    // This port serves the web sides of the compare windows. The twin pair below uses daemon_port,
    // so KEL_WEB_PORT does not move it.
    const std::uint16_t web_port = port_from_text(env.web_port, daemon_port);
    const std::string compare_web_url =
        safe_loopback_or(env.compare_web_url, loopback_url(web_port, "/ostrivel?view=photos"));

    // From here the order of the tests is the precedence, since each branch returns. With both
    // "--vop-site x" and "--kel-photos", only the site opens. Each compare form is tested before
    // its plain form, so it wins when both are given.
    if (const auto& c = flags.compare_site) {
        return compare_pair("compare:vop-site:" + c->name, "vop-site:" + c->dir, c->name,
                            "compare:web-site:" + c->name, c->url, 1180, 840);
    }
    if (const auto& s = flags.site) {
        return {native("vop-ir:vop-site:" + s->site, "vop-site:" + s->dir, s->site,
                       centred_bounds(1380, 880))};
    }
    if (const auto& c = flags.compare_app) {
        return compare_pair("compare:vop-app:" + c->name, "vop-app:" + c->dir, c->name,
                            "compare:web:" + c->name, c->url, 1180, 820);
    }
    if (flags.compare_showcase) {
        // Read only now: no other choice looks at it.
        return compare_pair("compare:native:showcase-dsl", "showcase-dsl", "showcase-dsl",
                            "compare:web:showcase-dsl",
                            safe_loopback_or(env.showcase_web_url,
                                             package_host_url("showcase-dsl", "/app", web_port)),
                            1180, 820);
    }
    if (flags.showcase) {
        return {native("vop-ir:showcase-dsl", "showcase-dsl", "showcase-dsl",
                       centred_bounds(1320, 860))};
    }
    if (flags.compare_instances) {
        return compare_pair("compare:native:instances", "instances", "instances",
                            "compare:web:instances", package_host_url("instances", "/", web_port),
                            1180, 820);
    }
    if (flags.my_computer) return {main_window_request()};
    if (flags.photos) {
        return {native("vop-ir:kel-photos", "kel-photos", "kel-photos", centred_bounds(1440, 900))};
    }
    if (flags.instances) {
        return {native("vop-ir:instances", "instances", "instances", centred_bounds(1380, 860))};
    }
    if (flags.compare_workbench) return compare_workbench_requests(compare_web_url);
    if (const auto& app = flags.vaultrin_app) {
        return {native("vop-ir:" + *app, *app, "vaultrin", centred_bounds(1440, 900))};
    }
    // "--vop-ir vaultrin:notes" ends in the same request as "--vaultrin notes": the same key, app,
    // tinket and bounds.
    if (const auto& id = flags.vop_ir_app) {
        return {native("vop-ir:" + *id, *id, vop_ir_tinket(*id), centred_bounds(1440, 900))};
    }

    // From here windows add up instead of excluding each other: "--desktop-shell --vop-ir" gives
    // the shell first, then the workbench.
    std::vector<OpenRequest> requests;
    if (flags.desktop_shell) {
        requests.emplace_back(DesktopShellRequest{});
    } else {
        requests.emplace_back(main_window_request());
    }
    // The flag can only be bare here, as one with an id has already returned above.
    if (flags.vop_ir_present) {
        requests.emplace_back(native("vop-ir:vaultrin-workbench", "vaultrin:workbench", "vaultrin",
                                     centred_bounds(1240, 820)));
    }
    if (flags.twin_workspace_service) {
        const vop::WorkspaceNavItem item{"vur-ostrivel", "Ostrivel",
                                         loopback_url(daemon_port, "/ostrivel"), "photos",
                                         "vaultrin"};
        for (auto& r : twin_window_requests(
                 item, daemon_port, port_from_text(env.chat_port, kDefaultChatPort), false)) {
            requests.push_back(std::move(r));
        }
    }
    return requests;
}

std::vector<OpenRequest> startup_open_requests(const Args& args, std::uint16_t daemon_port,
                                               const StartupEnv& env) {
    return choose_startup_windows(scan_startup_flags(args), daemon_port, env);
}

}  // namespace app

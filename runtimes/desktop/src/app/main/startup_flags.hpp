#pragma once

// The command line's window flags and the web-compare settings, turned into the ordered list of
// windows start-up opens. Pure: arguments and environment values in, open requests out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/main/open_requests.hpp"

namespace app {

struct SiteFlag {
    std::string dir;
    std::string site;
    bool operator==(const SiteFlag&) const = default;
};

// "--compare-vop-site" and "--compare-vop-app": a directory, a name and a loopback web URL.
struct CompareFlag {
    std::string dir;
    std::string name;
    std::string url;
    bool operator==(const CompareFlag&) const = default;
};

struct StartupFlags {
    bool desktop_shell = false;
    bool my_computer = false;
    bool photos = false;
    bool instances = false;
    bool compare_instances = false;
    bool twin_workspace_service = false;
    // "vaultrin" or "vaultrin:{name}".
    std::optional<std::string> vaultrin_app;
    bool vop_ir_present = false;
    std::optional<std::string> vop_ir_app;
    bool compare_workbench = false;
    bool showcase = false;
    bool compare_showcase = false;
    std::optional<SiteFlag> site;
    std::optional<CompareFlag> compare_site;
    std::optional<CompareFlag> compare_app;
    bool operator==(const StartupFlags&) const = default;
};

// Each flag is a whole argument, compared exactly; a flag's values are the arguments after its
// first occurrence that do not begin with "--".
StartupFlags scan_startup_flags(const std::vector<std::string>& args);

// The environment values the window choice reads, as found (unparsed).
struct StartupEnv {
    std::optional<std::string> web_port = std::nullopt;          // KEL_WEB_PORT
    std::optional<std::string> compare_web_url = std::nullopt;   // KEL_COMPARE_WEB_URL
    std::optional<std::string> showcase_web_url = std::nullopt;  // KEL_SHOWCASE_WEB_URL
    std::optional<std::string> chat_port = std::nullopt;         // KEL_CHAT_PORT

    static StartupEnv from_process();
};

// The windows of the first flag entry that applies, in the fixed precedence; without one the main
// window (or the desktop shell with "--desktop-shell"), then the workbench window for a bare
// "--vop-ir" and the workspace-service twin pair for "--twin-ostrivel".
std::vector<OpenRequest> choose_startup_windows(const StartupFlags& flags,
                                                std::uint16_t daemon_port, const StartupEnv& env);

// Both steps: the argument list (program path first) and the environment to open requests.
std::vector<OpenRequest> startup_open_requests(const std::vector<std::string>& args,
                                               std::uint16_t daemon_port, const StartupEnv& env);

}  // namespace app

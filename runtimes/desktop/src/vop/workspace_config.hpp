#pragma once

// The desktop shell's sidebar: groups of workspace apps, each item a loopback URL of the local
// daemon. The daemon hands it out; asking for it is also how we learn that the daemon serves.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vop {

struct WorkspaceNavItem {
    std::string id;
    std::string label;
    std::string url;
    std::optional<std::string> icon;
    std::optional<std::string> tinket;
    bool operator==(const WorkspaceNavItem&) const = default;
};

struct WorkspaceNavGroup {
    std::string id;
    std::string label;
    std::vector<WorkspaceNavItem> items;
    bool operator==(const WorkspaceNavGroup&) const = default;
};

struct WorkspaceConfig {
    std::uint32_t version = 0;
    std::optional<std::string> active_item_id;
    std::vector<WorkspaceNavGroup> groups;
    bool operator==(const WorkspaceConfig&) const = default;
};

struct WorkspaceConfigResponse {
    bool ok = false;
    std::optional<WorkspaceConfig> config;

    static std::expected<WorkspaceConfigResponse, std::string> parse(std::string_view text);
};

// A configuration with the flag telling whether it came from the daemon.
struct LiveWorkspaceConfig {
    WorkspaceConfig config;
    bool live = false;
    // Set when the program will not use the port: another account's program took it.
    std::optional<std::string> refusal;
};

inline constexpr std::size_t kWorkspaceConfigBodyLimit = 10u * 1024 * 1024;

// The built-in configuration, its URLs on this port.
WorkspaceConfig default_workspace_config(std::uint16_t port);

// Keeps only items whose URL passes the loopback check, then only groups with items left.
WorkspaceConfig filter_workspace_config(WorkspaceConfig config);

// The usable configuration in a daemon answer (status and body), or none.
std::optional<WorkspaceConfig> usable_workspace_config(std::uint16_t status, std::string_view body);

// Asks the daemon on 127.0.0.1:port; every failure gives the built-in configuration, not live.
// Bounded by the HTTP client's overall deadline.
LiveWorkspaceConfig fetch_live_workspace_config(std::uint16_t port);

}  // namespace vop

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vop {

// File names of the factory supervisor's launch agents begin with this label prefix.
inline constexpr std::string_view kFactorySupervisorLabelPrefix = "dev.kel.factory-supervisor";

// Loads again every factory-supervisor launch agent in ~/Library/LaunchAgents that `launchctl`
// (found on PATH) does not report as loaded; gives the labels it loaded. Without `launchctl`, as on
// Linux, it writes one diagnostic line and does nothing. Blocking; every child run is bounded.
std::vector<std::string> restore_factory_supervisor_launch_agents();

// The agent's label from its property list text, else the file name without its ".plist" endings.
std::string launch_agent_label(std::string_view plist_text, std::string_view file_name);

}  // namespace vop

#pragma once

// The application's own entries in the workspace sidebar: the workspace service, the instances
// page and the two spatial surfaces, added to the configuration in memory (never written back),
// with older items migrated. Applied to every configuration the daemon hands out.

#include <cstdint>

#include "vop/workspace_config.hpp"

namespace app {

void ensure_ostrivel_in_config(vop::WorkspaceConfig& config, std::uint16_t port);
void ensure_instances_in_config(vop::WorkspaceConfig& config, std::uint16_t port);
void ensure_spatial_surfaces_in_config(vop::WorkspaceConfig& config, std::uint16_t port);

// The three rules in their order.
void seed_sidebar_config(vop::WorkspaceConfig& config, std::uint16_t port);

}  // namespace app

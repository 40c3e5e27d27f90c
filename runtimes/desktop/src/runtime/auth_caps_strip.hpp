#pragma once

#include <filesystem>

namespace core {
class JsonObject;
}
struct VopJsonNode;

// Auth capabilities are the node props that drive sign-in and account flows. Only the identity app
// loaded from its trusted place keeps them; every other tree loses them before it reaches a window.
namespace runtime {

// True when the app directory resolves to "tinkets/identity/.vop" under the repository root or
// below it. Paths that do not resolve make the answer false.
bool is_trusted_identity_vop_path(const std::filesystem::path& repo_root,
                                  const std::filesystem::path& app_dir);

// Removes the capability keys from one props object, and `serviceCall` from a `poll` object.
void strip_auth_capability_props_map(core::JsonObject& props);

// Strips the node and its whole subtree.
void strip_auth_caps_in_node(VopJsonNode& node);

}  // namespace runtime

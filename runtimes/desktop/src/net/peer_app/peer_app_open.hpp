#pragma once

// Opening a mesh peer's app: install or reuse its bundle, compile it (or take it from a small
// process-wide cache), and decide whether the native renderer can draw it.

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/peer_app/peer_app_store.hpp"
#include "runtime/app_bundle.hpp"

namespace peer_app {

using BundleResult = std::expected<VopAppBundle, InstallError>;
using OpenedPeerApp = std::pair<BundleResult, std::optional<InstalledApp>>;

inline constexpr std::size_t kCompiledCacheCapacity = 8;

// Blocking; run on a background task. Writes one timing line to standard error.
OpenedPeerApp open_peer_app(const PeerTarget& target, const std::filesystem::path& root);
OpenedPeerApp open_peer_app_with(const PeerRpc& rpc, const PeerTarget& target,
                                 const std::filesystem::path& root);

// None: draw natively. Otherwise why the app opens in the web island instead.
std::optional<std::string> decide(const BundleResult& result);

// Node types of the bundle's pages and wrapper that the native renderer does not draw.
std::set<std::string> unsupported_node_types(const VopAppBundle& bundle);

// The cache's keys, oldest first (digest, NUL, tinket name).
std::vector<std::string> compiled_cache_keys();

}  // namespace peer_app

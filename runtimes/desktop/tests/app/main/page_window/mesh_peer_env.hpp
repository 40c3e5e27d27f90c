#pragma once

// Page windows that draw a mesh peer's apps: the fixture peer the development daemon relays, and
// a fresh home and peer-apps folder where the installed peer bundles go.

#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace page_window_tests {

inline constexpr const char* kPeerHost = "0m-box-0123456789abcdef.localhost";

// The daemon switches that relay the fixture peer's apps under kPeerHost.
inline std::vector<std::string> fixture_peer_args() {
    return {"--peer", std::string(kPeerHost) + "=" + test_support::fixture("mesh_peer").string()};
}

struct PeerAppsHome {
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::TempDir peer_apps;
    test_support::ScopedEnv peer_dir_env{"KEL_DESKTOP_PEER_APPS_DIR", peer_apps.path().string()};
};

}  // namespace page_window_tests

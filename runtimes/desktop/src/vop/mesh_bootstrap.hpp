#pragma once

#include <chrono>
#include <cstdint>

namespace vop {

inline constexpr std::chrono::milliseconds kMeshBootstrapTimeout{2500};

// Asks the shared daemon on 127.0.0.1:port to set up the primary mesh. Fire and forget: the answer,
// its status and any error are ignored; returns within the bootstrap timeout.
void trigger_loopback_primary_mesh_bootstrap(std::uint16_t port);

}  // namespace vop

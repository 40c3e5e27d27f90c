#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kel {

// The process of this account that holds a listening TCP socket on `port` (IPv4 or IPv6, any local
// address), found through the kernel's socket tables: the socket's inode, then the process whose
// descriptors include it. Sockets and processes of other accounts are never answered.
std::optional<pid_t> own_listener_pid(uint16_t port);

}  // namespace kel

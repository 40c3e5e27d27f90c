#pragma once

// The name of the program that listens on a loopback port, as the kernel gives it: the listening
// socket's inode in /proc/net/tcp and tcp6, then the process holding that socket and its command
// name. The kernel shows another account's descriptors only to root, so their program stays unnamed.

#include <cstdint>
#include <optional>
#include <string>

namespace auth {

std::optional<std::string> listener_program_name(std::uint16_t port);

}  // namespace auth

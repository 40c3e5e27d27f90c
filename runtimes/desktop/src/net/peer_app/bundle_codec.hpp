#pragma once

// The byte-level helpers of the peer app store: SHA-256 in lower-case hexadecimal, strict
// standard Base64 decoding, and random staging names.

#include <expected>
#include <string>
#include <string_view>

namespace peer_app {

std::string sha256_hex(std::string_view bytes);

// `bytes` secure random bytes as lower-case hexadecimal; empty when the system source fails.
std::string random_hex(std::size_t bytes);

bool is_lower_hex_digest(std::string_view text);

}  // namespace peer_app

/*
 * Hexadecimal helpers for digests and random names, sharing the lower-case alphabet that
 * is_lower_hex_digest accepts.
 */
#include "net/peer_app/bundle_codec.hpp"

#include <vector>

#include "runtime/sha256.hpp"
#include "runtime/store_env.hpp"

namespace peer_app {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    // High nibble first, so byte 0xAF becomes "af" and the text is twice as long as the input.
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    return runtime::hex_digest(runtime::sha256(bytes));
}

std::string random_hex(std::size_t bytes) {
    std::vector<std::uint8_t> buf(bytes);
    if (!runtime::os_random_bytes(buf)) return {};
    return to_hex(buf.data(), buf.size());
}

// Exactly 64 characters, the length of a SHA-256 in hexadecimal; upper-case digits are refused.
bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace peer_app

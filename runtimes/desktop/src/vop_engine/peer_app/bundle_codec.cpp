/*
 * Turns digests and random bytes into lower-case hex through OpenSSL, and checks that a text has
 * the form of such a digest. What sha256_hex returns has the form is_lower_hex_digest accepts.
 */
#include "vop_engine/peer_app/bundle_codec.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

namespace peer_app {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half comes first, so byte 0xAF becomes "af".
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return to_hex(digest.data(), size);
}

// The text is twice as long as the byte count. An empty result for a nonzero count means the
// generator failed, so callers must test for it.
std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) return {};
    return to_hex(buf.data(), buf.size());
}

bool is_lower_hex_digest(std::string_view text) {
    // SHA-256 has 32 bytes at two digits each.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace peer_app

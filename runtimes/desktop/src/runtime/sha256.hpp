#pragma once

// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), computed by libgcrypt: the program's one
// hash, for the compile cache's keys, the owner key's proofs, PKCE challenges and peer bundles'
// digests. A call throws std::runtime_error only when the library cannot make a digest at all.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct gcry_md_handle;

namespace runtime {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest fed piece by piece: the same as one call over the pieces joined.
class Sha256 {
public:
    Sha256();
    Sha256& update(std::string_view bytes);
    // The digest of everything fed; the object is spent afterwards.
    Sha256Digest finish();

private:
    struct FreeContext {
        void operator()(gcry_md_handle* context) const;
    };
    std::unique_ptr<gcry_md_handle, FreeContext> context_;
};

Sha256Digest sha256(std::string_view bytes);

Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal, two characters a byte.
std::string hex_digest(const Sha256Digest& digest);

// The bytes of a digest as text, for the Base64 coders.
inline std::string_view digest_bytes(const Sha256Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// Equality whose time depends only on the lengths, for comparing a received proof with the one
// expected: an early exit would tell an attacker how many leading bytes were right.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace runtime

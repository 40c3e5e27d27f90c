#include "runtime/sha256.hpp"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include <gcrypt.h>

namespace runtime {

namespace {

// libgcrypt asks to be initialised once before its first use. The desktop's session libraries
// (the journal's client) initialise it too; both settle on the same state.
void ensure_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            throw std::runtime_error("SHA-256 cannot be computed: libgcrypt is older than " GCRYPT_VERSION);
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// The library fails these only when it cannot allocate or has no SHA-256 at all; no digest can
// be made then, and a made-up one would be worse than none.
void check(gcry_error_t error, const char* step) {
    if (error != 0)
        throw std::runtime_error(std::string("SHA-256 could not be computed: ") + step + ": " +
                                 gcry_strerror(error));
}

}  // namespace

void Sha256::FreeContext::operator()(gcry_md_handle* context) const {
    gcry_md_close(context);
}

Sha256::Sha256() {
    ensure_library();
    gcry_md_hd_t opened = nullptr;
    check(gcry_md_open(&opened, GCRY_MD_SHA256, 0), "gcry_md_open");
    context_.reset(opened);
}

Sha256& Sha256::update(std::string_view bytes) {
    gcry_md_write(context_.get(), bytes.data(), bytes.size());
    return *this;
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest;
    const unsigned char* read = gcry_md_read(context_.get(), GCRY_MD_SHA256);
    if (read == nullptr) throw std::runtime_error("SHA-256 could not be computed: gcry_md_read failed");
    std::memcpy(digest.data(), read, digest.size());
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    ensure_library();
    Sha256Digest digest;
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    return digest;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    ensure_library();
    // The key is padded with zero bytes to the 64-byte block, so an empty key, which the library
    // refuses, is the block of zeros.
    static constexpr char kZeroBlock[64] = {};
    if (key.empty()) key = std::string_view(kZeroBlock, sizeof kZeroBlock);
    gcry_mac_hd_t mac = nullptr;
    check(gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA256, 0, nullptr), "gcry_mac_open");
    struct Close {
        gcry_mac_hd_t mac;
        ~Close() { gcry_mac_close(mac); }
    } close{mac};
    check(gcry_mac_setkey(mac, key.data(), key.size()), "gcry_mac_setkey");
    check(gcry_mac_write(mac, message.data(), message.size()), "gcry_mac_write");
    Sha256Digest digest;
    std::size_t size = digest.size();
    check(gcry_mac_read(mac, digest.data(), &size), "gcry_mac_read");
    return digest;
}

std::string hex_digest(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Every byte is visited and the differences only gathered, so the time does not tell where
    // the first wrong byte is; volatile keeps the compiler from ending the loop early.
    volatile unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ = differ | (a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace runtime

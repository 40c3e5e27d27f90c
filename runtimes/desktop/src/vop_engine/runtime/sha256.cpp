#include "vop_engine/runtime/sha256.hpp"

#include <limits>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>

#include "vop_engine/core/system_library.hpp"

namespace runtime {

namespace {

static_assert(OPENSSL_VERSION_MAJOR == 3, "the library's name below is OpenSSL 3's");
#ifdef __APPLE__
constexpr const char* kCryptoLibrary = "libcrypto.3.dylib";
#else
constexpr const char* kCryptoLibrary = "libcrypto.so.3";
#endif

struct Crypto {
    decltype(&EVP_MD_CTX_new) md_ctx_new;
    decltype(&EVP_MD_CTX_free) md_ctx_free;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) digest_init;
    decltype(&EVP_DigestUpdate) digest_update;
    decltype(&EVP_DigestFinal_ex) digest_final;
    decltype(&EVP_Digest) digest;
    decltype(&HMAC) hmac;
    decltype(&CRYPTO_memcmp) memcmp;
};

// libcrypto, loaded with the first digest: starts that hash nothing never map it.
const Crypto& crypto() {
    const Crypto* lib = core::load_system_library<Crypto>(
        kCryptoLibrary, "SHA-256 cannot be computed", [](Crypto& c, auto resolve) {
            resolve(c.md_ctx_new, "EVP_MD_CTX_new");
            resolve(c.md_ctx_free, "EVP_MD_CTX_free");
            resolve(c.sha256, "EVP_sha256");
            resolve(c.digest_init, "EVP_DigestInit_ex");
            resolve(c.digest_update, "EVP_DigestUpdate");
            resolve(c.digest_final, "EVP_DigestFinal_ex");
            resolve(c.digest, "EVP_Digest");
            resolve(c.hmac, "HMAC");
            resolve(c.memcmp, "CRYPTO_memcmp");
        });
    if (lib == nullptr)
        throw std::runtime_error(std::string("SHA-256 cannot be computed: ") + kCryptoLibrary +
                                 " could not be loaded");
    return *lib;
}

// The library fails these only when it cannot allocate or has no SHA-256 at all; no digest can
// be made then, and a made-up one would be worse than none.
void check(int ok, const char* step) {
    if (ok != 1) throw std::runtime_error(std::string("SHA-256 could not be computed: ") + step + " failed");
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const {
    crypto().md_ctx_free(context);
}

Sha256::Sha256() : context_(crypto().md_ctx_new()) {
    if (!context_) throw std::bad_alloc();
    check(crypto().digest_init(context_.get(), crypto().sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256& Sha256::update(std::string_view bytes) {
    check(crypto().digest_update(context_.get(), bytes.data(), bytes.size()), "EVP_DigestUpdate");
    return *this;
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest;
    unsigned int size = 0;
    check(crypto().digest_final(context_.get(), digest.data(), &size), "EVP_DigestFinal_ex");
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest;
    unsigned int size = 0;
    check(crypto().digest(bytes.data(), bytes.size(), digest.data(), &size, crypto().sha256(), nullptr),
          "EVP_Digest");
    return digest;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    // The library takes the key's length as an int. A key longer than a block is hashed first
    // anyway, so one too long for an int is handed over as its digest.
    Sha256Digest hashed_key;
    if (key.size() > std::size_t(std::numeric_limits<int>::max())) {
        hashed_key = sha256(key);
        key = digest_bytes(hashed_key);
    }
    Sha256Digest mac;
    unsigned int size = 0;
    // An empty key still needs a pointer the library will not read.
    static constexpr unsigned char kNoKey = 0;
    const unsigned char* made = crypto().hmac(crypto().sha256(), key.empty() ? &kNoKey : bytes_of(key), int(key.size()),
                                     bytes_of(message), message.size(), mac.data(), &size);
    check(made != nullptr, "HMAC");
    return mac;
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
    return a.size() == b.size() && crypto().memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace runtime

#include "vop_engine/runtime/sha256.hpp"

#include <bit>
#include <cstring>

namespace runtime {

namespace {

// FIPS 180-4 §4.2.2: the first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// §5.3.3: the first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                                        0xa54ff53a, 0x510e527f, 0x9b05688c,
                                                        0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t kBlockSize = 64;

std::uint32_t load_big_endian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

// §6.2.2: one 512-bit block into the state.
void Sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w;
    for (std::size_t t = 0; t < 16; ++t) w[t] = load_big_endian(block + 4 * t);
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, h] = state_;
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

Sha256& Sha256::update(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    length_ += left;
    if (held_ > 0) {
        const std::size_t take = std::min(left, kBlockSize - held_);
        std::memcpy(block_.data() + held_, p, take);
        held_ += take;
        p += take;
        left -= take;
        if (held_ < kBlockSize) return *this;
        compress(block_.data());
        held_ = 0;
    }
    for (; left >= kBlockSize; p += kBlockSize, left -= kBlockSize) compress(p);
    std::memcpy(block_.data(), p, left);
    held_ = left;
    return *this;
}

// §5.1.1: a one bit, zeros up to 56 bytes into a block, the message's length in bits.
Sha256Digest Sha256::finish() {
    const std::uint64_t bits = length_ * 8;
    block_[held_++] = 0x80;
    if (held_ > kBlockSize - 8) {
        std::memset(block_.data() + held_, 0, kBlockSize - held_);
        compress(block_.data());
        held_ = 0;
    }
    std::memset(block_.data() + held_, 0, kBlockSize - 8 - held_);
    for (std::size_t i = 0; i < 8; ++i) block_[kBlockSize - 1 - i] = std::uint8_t(bits >> (8 * i));
    compress(block_.data());
    Sha256Digest digest;
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = std::uint8_t(state_[i] >> (24 - 8 * j));
    }
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    return Sha256().update(bytes).finish();
}

// RFC 2104 §2: H(K ^ opad, H(K ^ ipad, text)), a key longer than a block hashed first.
Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    std::array<char, kBlockSize> padded{};
    if (key.size() > kBlockSize) {
        const Sha256Digest hashed = sha256(key);
        std::memcpy(padded.data(), hashed.data(), hashed.size());
    } else {
        std::memcpy(padded.data(), key.data(), key.size());
    }
    std::array<char, kBlockSize> inner_pad, outer_pad;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        inner_pad[i] = char(padded[i] ^ 0x36);
        outer_pad[i] = char(padded[i] ^ 0x5c);
    }
    const Sha256Digest inner =
        Sha256().update({inner_pad.data(), inner_pad.size()}).update(message).finish();
    return Sha256().update({outer_pad.data(), outer_pad.size()}).update(digest_bytes(inner)).finish();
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
    // Volatile keeps the compiler from ending the loop at the first difference.
    volatile std::uint8_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ = differ | std::uint8_t(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace runtime

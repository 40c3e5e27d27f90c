#pragma once

// FNV-1a: the one small, stable hash for cache keys, fingerprints and picture seeds. Not for
// anything an adversary picks inputs against.

#include <cstdint>
#include <string_view>

namespace core {

template <class Word, Word kBasis, Word kPrime>
class Fnv1a {
public:
    constexpr Fnv1a() = default;
    // A seed other than the standard basis gives a second, independent sequence of the same kind.
    constexpr explicit Fnv1a(Word seed) : hash_(seed) {}

    // One step with a whole value (a byte in the standard form).
    constexpr Fnv1a& mix(Word value) {
        hash_ = (hash_ ^ value) * kPrime;
        return *this;
    }
    constexpr Fnv1a& add(std::string_view bytes) {
        for (unsigned char byte : bytes) mix(byte);
        return *this;
    }
    constexpr Word value() const { return hash_; }

private:
    Word hash_ = kBasis;
};

using Fnv1a32 = Fnv1a<std::uint32_t, 2166136261u, 16777619u>;
using Fnv1a64 = Fnv1a<std::uint64_t, 0xcbf29ce484222325ull, 0x100000001b3ull>;

constexpr std::uint32_t fnv1a32(std::string_view bytes) { return Fnv1a32().add(bytes).value(); }

}  // namespace core

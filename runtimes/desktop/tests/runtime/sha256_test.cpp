#include "runtime/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes 3, 10, 17, ... (mod 256): no two neighbours alike, so a byte lost or doubled shows.
std::string counting_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + 3) & 255);
    return bytes;
}

struct DigestCase {
    std::string message;
    const char* digest;
};

// The standard's own examples, and lengths about the padding's edges: 55 bytes is the longest
// message whose length still fits its last block, 56 the first that needs another.
TEST(Sha256, DigestsMatchTheStandardVectorsAndThePaddingEdges) {
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {counting_bytes(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {counting_bytes(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {counting_bytes(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {counting_bytes(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {counting_bytes(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {counting_bytes(119), "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {counting_bytes(120), "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::hex_digest(runtime::sha256(c.message)), c.digest) << c.message.size() << " bytes";
    }
}

// However a message is cut into pieces, the digest is the one of the whole: every cut of every
// length across two blocks, in two and in three pieces.
TEST(Sha256, PiecesFedInTurnGiveTheDigestOfTheWhole) {
    for (std::size_t size = 0; size <= 130; ++size) {
        const std::string message = counting_bytes(size);
        const auto whole = runtime::sha256(message);
        for (std::size_t cut = 0; cut <= size; ++cut) {
            const std::string_view view(message);
            const std::size_t second = cut + (size - cut) / 2;
            EXPECT_EQ(runtime::Sha256().update(view.substr(0, cut)).update(view.substr(cut)).finish(), whole)
                << size << " bytes cut at " << cut;
            EXPECT_EQ(runtime::Sha256()
                          .update(view.substr(0, cut))
                          .update(view.substr(cut, second - cut))
                          .update({})
                          .update(view.substr(second))
                          .finish(),
                      whole)
                << size << " bytes cut at " << cut << " and " << second;
        }
    }
}

struct HmacCase {
    std::string key, message;
    const char* mac;
};

// RFC 4231's cases 1, 2, 3 and 6 (a key longer than a block is hashed first), and a key of
// exactly one block, which is used as it is.
TEST(HmacSha256, MatchesTheRfcVectorsForShortLongAndBlockSizedKeys) {
    const HmacCase cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(64, 'k'), "exactly one block of key", "baa93ea4ccc7062ed6870c5e7937dbd35ad7791df4e29df9addeb429ff491acf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::hex_digest(runtime::hmac_sha256(c.key, c.message)), c.mac) << c.message;
    }
}

TEST(ConstantTimeEquality, IsEqualityOfBytesAndLength) {
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"proof", "proof", true},
        {"proof", "proog", false},
        {"proof", "Proof", false},
        {"proof", "proo", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::equal_in_constant_time(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace

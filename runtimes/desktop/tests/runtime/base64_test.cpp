/*
 * Pins down the two base64 encoders, standard with padding and URL without, and the two decoders
 * that read them back. The strict decoder returns an error text naming the fault and its place,
 * while the lenient one returns nullopt on a byte it cannot accept.
 */
#include "runtime/base64.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Base64, EncodesTheStandardVectorsInBothAlphabets) {
    struct Case {
        std::string bytes, standard, url;
    };
    // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two symbols on which
    // the alphabets differ. Strings with such bytes are given a length, since a zero byte would
    // otherwise end them.
    const Case cases[] = {{"", "", ""},
                          {"f", "Zg==", "Zg"},
                          {"fo", "Zm8=", "Zm8"},
                          {"foo", "Zm9v", "Zm9v"},
                          {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                          {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
                          {std::string("\0\0", 2), "AAA=", "AAA"}};
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::base64_encode(c.bytes), c.standard);
        EXPECT_EQ(runtime::base64url_encode(c.bytes), c.url);
        EXPECT_EQ(runtime::base64_decode(c.standard), c.bytes) << c.standard;
        EXPECT_EQ(runtime::base64_decode_lenient(c.url), c.bytes) << c.url;
    }
}

TEST(Base64, EveryByteSequenceRoundTrips) {
    std::mt19937 random(7);
    // Steps of 7 leave remainders 0, 1, 2 in turn when divided by 3, so each padding length is
    // met.
    for (std::size_t size = 0; size < 300; size += 7) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        EXPECT_EQ(runtime::base64_decode(runtime::base64_encode(bytes)), bytes);
        EXPECT_EQ(runtime::base64_decode_lenient(runtime::base64url_encode(bytes)), bytes);
    }
}

TEST(Base64, TheStrictReaderNamesTheFirstFault) {
    // Offsets count from zero. In "Zh==" the h is 33, binary 100001, and its low four bits belong
    // to no byte, so they must be zero as in "Zg==".
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9", "invalid length 3"},
        {"Zm 9", "invalid byte 32 at offset 2"},
        {"Zm-v", "invalid byte 45 at offset 2"},
        {"Z=9v", "invalid byte 61 at offset 1"},
        {"Zm9vZ===", "invalid byte 61 at offset 5"},
        {"Zh==", "invalid last symbol at offset 1"},  // bits below the one byte
        {"Zm9=", "invalid last symbol at offset 2"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = runtime::base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), error) << text;
    }
}

TEST(Base64, TheDataUrlReaderSkipsSpaceAndPaddingAndRefusesOtherBytes) {
    EXPECT_EQ(runtime::base64_decode_lenient(" Zm9v\r\nYmFy\t"), "foobar");
    EXPECT_EQ(runtime::base64_decode_lenient("Zm=9v=="), "foo");
    EXPECT_EQ(runtime::base64_decode_lenient("Zm9vY"), "foo");  // a lone symbol holds no byte
    EXPECT_EQ(runtime::base64_decode_lenient("Zh"), "f");       // stray low bits are dropped
    EXPECT_EQ(runtime::base64_decode_lenient(""), "");
    EXPECT_EQ(runtime::base64_decode_lenient("Zm9v!"), std::nullopt);
    // Percent escapes are not decoded here; the % itself is refused.
    EXPECT_EQ(runtime::base64_decode_lenient("Zm9v%3D"), std::nullopt);
}

}  // namespace

#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint32_t> scanned(std::string_view text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) out.push_back(core::next_code_point(text, i));
    return out;
}

TEST(Utf8Decode, ScansAndStrictChecksReadTheSameScalars) {
    EXPECT_EQ(scanned("a\u00e9\u4e2d\U0001F600"), (std::vector<std::uint32_t>{'a', 0xE9, 0x4E2D, 0x1F600}));
    // Overlong, surrogate, past U+10FFFF, truncated, stray continuation, impossible lead: each byte
    // of a bad sequence reads as one U+FFFD, the way the strict reader refuses it.
    for (const std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80",
                                  "\xF8\x88\x80\x80\x80"}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_FALSE(core::is_valid_utf8(bad));
        EXPECT_EQ(scanned(bad), std::vector<std::uint32_t>(bad.size(), 0xFFFD));
        std::size_t pos = 0;
        EXPECT_EQ(core::decode_utf8_at(bad, pos), std::nullopt);
        EXPECT_EQ(pos, 1u);
    }
    EXPECT_EQ(scanned("a\xE2\x82z"), (std::vector<std::uint32_t>{'a', 0xFFFD, 0xFFFD, 'z'}));
    EXPECT_TRUE(core::is_valid_utf8(""));
    EXPECT_TRUE(core::is_valid_utf8("\xF4\x8F\xBF\xBF"));
}

}  // namespace

/*
 * Checks upper-casing of UTF-8 text: the first character alone, a whole string, and the words of a
 * settings title. The focus is on characters whose upper case is several characters long, so a
 * result can have more characters than its input. A table drives the first test, one row at a time
 * and then as one joined text; the others use byte strings written out by hand, including broken
 * UTF-8.
 */
#include "runtime/text_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unicode_text.hpp"
#include "runtime/settings_page.hpp"

namespace {

// The source is a code point and the result is UTF-8 text, since it may hold two or three
// characters.
struct Mapping {
    char32_t from;
    std::string upper;
};

std::string utf8(char32_t cp) {
    std::string out;
    core::append_utf8(out, cp);
    return out;
}

// Every character whose full upper-case mapping is more than one character, with that mapping,
// as the Unicode Character Database gives them.
const std::vector<Mapping> kSeveralCharacterMappings = {
    {0x00DF, "SS"},
    {0x0149, "\u02BCN"},
    {0x01F0, "J\u030C"},
    {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"},
    {0x0587, "\u0535\u0552"},
    {0x1E96, "H\u0331"},
    {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"},
    {0x1E99, "Y\u030A"},
    {0x1E9A, "A\u02BE"},
    {0x1F50, "\u03A5\u0313"},
    {0x1F52, "\u03A5\u0313\u0300"},
    {0x1F54, "\u03A5\u0313\u0301"},
    {0x1F56, "\u03A5\u0313\u0342"},
    {0x1F80, "\u1F08\u0399"},
    {0x1F81, "\u1F09\u0399"},
    {0x1F82, "\u1F0A\u0399"},
    {0x1F83, "\u1F0B\u0399"},
    {0x1F84, "\u1F0C\u0399"},
    {0x1F85, "\u1F0D\u0399"},
    {0x1F86, "\u1F0E\u0399"},
    {0x1F87, "\u1F0F\u0399"},
    {0x1F88, "\u1F08\u0399"},
    {0x1F89, "\u1F09\u0399"},
    {0x1F8A, "\u1F0A\u0399"},
    {0x1F8B, "\u1F0B\u0399"},
    {0x1F8C, "\u1F0C\u0399"},
    {0x1F8D, "\u1F0D\u0399"},
    {0x1F8E, "\u1F0E\u0399"},
    {0x1F8F, "\u1F0F\u0399"},
    {0x1F90, "\u1F28\u0399"},
    {0x1F91, "\u1F29\u0399"},
    {0x1F92, "\u1F2A\u0399"},
    {0x1F93, "\u1F2B\u0399"},
    {0x1F94, "\u1F2C\u0399"},
    {0x1F95, "\u1F2D\u0399"},
    {0x1F96, "\u1F2E\u0399"},
    {0x1F97, "\u1F2F\u0399"},
    {0x1F98, "\u1F28\u0399"},
    {0x1F99, "\u1F29\u0399"},
    {0x1F9A, "\u1F2A\u0399"},
    {0x1F9B, "\u1F2B\u0399"},
    {0x1F9C, "\u1F2C\u0399"},
    {0x1F9D, "\u1F2D\u0399"},
    {0x1F9E, "\u1F2E\u0399"},
    {0x1F9F, "\u1F2F\u0399"},
    {0x1FA0, "\u1F68\u0399"},
    {0x1FA1, "\u1F69\u0399"},
    {0x1FA2, "\u1F6A\u0399"},
    {0x1FA3, "\u1F6B\u0399"},
    {0x1FA4, "\u1F6C\u0399"},
    {0x1FA5, "\u1F6D\u0399"},
    {0x1FA6, "\u1F6E\u0399"},
    {0x1FA7, "\u1F6F\u0399"},
    {0x1FA8, "\u1F68\u0399"},
    {0x1FA9, "\u1F69\u0399"},
    {0x1FAA, "\u1F6A\u0399"},
    {0x1FAB, "\u1F6B\u0399"},
    {0x1FAC, "\u1F6C\u0399"},
    {0x1FAD, "\u1F6D\u0399"},
    {0x1FAE, "\u1F6E\u0399"},
    {0x1FAF, "\u1F6F\u0399"},
    {0x1FB2, "\u1FBA\u0399"},
    {0x1FB3, "\u0391\u0399"},
    {0x1FB4, "\u0386\u0399"},
    {0x1FB6, "\u0391\u0342"},
    {0x1FB7, "\u0391\u0342\u0399"},
    {0x1FBC, "\u0391\u0399"},
    {0x1FC2, "\u1FCA\u0399"},
    {0x1FC3, "\u0397\u0399"},
    {0x1FC4, "\u0389\u0399"},
    {0x1FC6, "\u0397\u0342"},
    {0x1FC7, "\u0397\u0342\u0399"},
    {0x1FCC, "\u0397\u0399"},
    {0x1FD2, "\u0399\u0308\u0300"},
    {0x1FD3, "\u0399\u0308\u0301"},
    {0x1FD6, "\u0399\u0342"},
    {0x1FD7, "\u0399\u0308\u0342"},
    {0x1FE2, "\u03A5\u0308\u0300"},
    {0x1FE3, "\u03A5\u0308\u0301"},
    {0x1FE4, "\u03A1\u0313"},
    {0x1FE6, "\u03A5\u0342"},
    {0x1FE7, "\u03A5\u0308\u0342"},
    {0x1FF2, "\u1FFA\u0399"},
    {0x1FF3, "\u03A9\u0399"},
    {0x1FF4, "\u038F\u0399"},
    {0x1FF6, "\u03A9\u0342"},
    {0x1FF7, "\u03A9\u0342\u0399"},
    {0x1FFC, "\u03A9\u0399"},
    {0xFB00, "FF"},
    {0xFB01, "FI"},
    {0xFB02, "FL"},
    {0xFB03, "FFI"},
    {0xFB04, "FFL"},
    {0xFB05, "ST"},
    {0xFB06, "ST"},
    {0xFB13, "\u0544\u0546"},
    {0xFB14, "\u0544\u0535"},
    {0xFB15, "\u0544\u053B"},
    {0xFB16, "\u054E\u0546"},
    {0xFB17, "\u0544\u053D"},
};

TEST(UpperCase, EveryMappingToSeveralCharacters) {
    // Guards the table itself: a row lost or added by mistake stops the test before the loop could
    // pass on an incomplete list.
    ASSERT_EQ(kSeveralCharacterMappings.size(), 102u);
    std::string all, all_upper;
    for (const auto& row : kSeveralCharacterMappings) {
        // The cast makes the code point print as a number; C++20 deletes streaming a char32_t to a
        // narrow stream.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(row.from));
        // "α" after the character: only the first is mapped by one, both by the other.
        EXPECT_EQ(runtime::upper_first_char(utf8(row.from) + "\xce\xb1x"), row.upper + "\xce\xb1x");
        // For U+00DF the input is "ßαx": the first-character call gives "SSαx", while the
        // whole-string call gives "SSΑX" with a Greek capital alpha.
        EXPECT_EQ(runtime::unicode_upper(utf8(row.from) + "\xce\xb1x"), row.upper + "\xce\x91X");
        // Both strings grow in the same row order, so the joined results line up. The growth is
        // real: U+0390 takes two bytes and its mapping takes six.
        all += utf8(row.from);
        all_upper += row.upper;
    }
    // One long text, whose result outgrows any first guess at its length.
    EXPECT_EQ(runtime::unicode_upper(all), all_upper);
}

TEST(UpperCase, FirstCharacterSingleMappingsAndTextLeftAsItIs) {
    // A hex escape runs on through every hex digit after it, so "\xff" and "abc" must stay
    // separate literals; joined, a, b and c would be read as part of the escape. Lengths can
    // change either way: the two-byte long s becomes the one-byte "S". A first byte that starts no
    // complete character is left as it is.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"abc", "Abc"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"},  // é
        {"\xc3\xbf", "\xc5\xb8"},                    // ÿ to Ÿ
        {"\xc7\x85", "\xc7\x84"},                    // ǅ to Ǆ
        {"\xf0\x90\x90\xa8z", "\xf0\x90\x90\x80z"},  // Deseret, beyond U+FFFF
        {"\xc5\xbf", "S"},                           // long s
        {"Abc", "Abc"},
        {"1a", "1a"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},  // €
        {"\xe4\xb8\xad", "\xe4\xb8\xad"},  // 中
        {"", ""},
        {"\xff"
         "abc",
         "\xff"
         "abc"},             // broken first byte
        {"\xc3", "\xc3"},    // cut-off first character
        {"a\xff", "A\xff"},  // broken rest is kept
    };
    for (const auto& [text, upper] : rows)
        EXPECT_EQ(runtime::upper_first_char(text), upper) << text;
}

TEST(UpperCase, SettingsTitlesTakeTheFullMapping) {
    // The separator turns into a space, and each word has only its first character mapped. U+1F80
    // becomes U+1F08 U+0399, and the ligature U+FB01 becomes "FI" with "les" left in lower case.
    EXPECT_EQ(runtime::default_settings_title("\xe1\xbe\x80rchive-\xef\xac\x81les"),
              "\xe1\xbc\x88\xce\x99rchive FIles");
    // The underscore splits words as the hyphen does. U+1FF7 grows to three characters, U+03A9
    // U+0342 U+0399, and U+1E96 to "H" with U+0331.
    EXPECT_EQ(runtime::default_settings_title("\xe1\xbf\xb7_\xe1\xba\x96"),
              "\xce\xa9\xcd\x82\xce\x99 H\xcc\xb1");
}

}  // namespace

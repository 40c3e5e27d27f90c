/*
 * Runs tables of UTF-8 strings through whitespace trimming, control character checks and full
 * Unicode case mapping. expect_rows gets the pairs of input and expected output together with the
 * function to run. Ill-formed bytes are handled in two ways: trimming and casing pass them
 * through, while the checks report them.
 */
#include "runtime/unicode_text.hpp"
#include "runtime/text_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::expect_rows;

// U+200B is not whitespace in Unicode and stays, as does the control character U+0001.
TEST(UnicodeText, TrimsEveryUnicodeWhitespaceButNothingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r a \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", "a"},
        {"\u200Ba\u200B", "\u200Ba\u200B"},
        {"\x01a\x01", "\x01a\x01"},
        {" \xFF ", "\xFF"},
        {"\u3000", ""},
        {"", ""},
    };
    expect_rows(cases, runtime::trim_unicode_whitespace);
}

TEST(UnicodeText, ControlAndIllFormedTextAreNotClean) {
    EXPECT_FALSE(runtime::has_control_char("plain \u00A0 text \u00e9"));
    EXPECT_TRUE(runtime::has_control_char("a\u0080"));
    EXPECT_TRUE(runtime::has_control_char("a\u009F"));
    EXPECT_FALSE(runtime::has_control_char("a\u00A0"));
    // The samples are two overlong forms, a surrogate, a value above U+10FFFF, a cut-off sequence
    // and a lone continuation byte.
    for (const std::string bad :
         {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_FALSE(runtime::is_valid_utf8(bad));
        EXPECT_TRUE(runtime::has_control_char(bad));
    }
    EXPECT_TRUE(runtime::has_whitespace_or_control("a\u2028b"));
    EXPECT_FALSE(runtime::has_whitespace_or_control("a\u200Bb"));
}

// A sigma that ends a word becomes U+03C2, elsewhere or standing alone U+03C3. U+0130 turns into
// two code points.
TEST(UnicodeText, LowerCasingIsFullUnicode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC xyz", "abc xyz"},
        {"", ""},
        // The letters' ASCII neighbours stay as they are.
        {"@AZ[`az{09_", "@az[`az{09_"},
        {"\u00C4RGER", "\u00e4rger"},
        {"\u0130stanbul", "i\u0307stanbul"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"\u03A3\u0391", "\u03C3\u03B1"},
        {"\u0391\u03A3 \u03A3", "\u03B1\u03C2 \u03C3"},
        {"\u0410\u0411", "\u0430\u0431"},
        {"\xFF"
         "A",
         "\xFF"
         "a"},
    };
    expect_rows(cases, runtime::unicode_lower);
}

TEST(UnicodeText, UpperCasingIsFullUnicode) {
    // "\xFF" is split from the next letter because "b" is a hex digit and would extend the escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc XYZ", "ABC XYZ"},
        {"stra\u00dfe", "STRASSE"},
        {"\ufb01le", "FILE"},
        {"ärger σα", "ÄRGER ΣΑ"},
        {"中文", "中文"},
        {"a\xFF"
         "b",
         "A\xFF"
         "B"},
        {"\u00ff", "\u0178"},
    };
    expect_rows(cases, runtime::unicode_upper);
}

}  // namespace

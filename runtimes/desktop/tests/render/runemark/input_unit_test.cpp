/*
 * Checks the way from a user's text to the values an avatar is drawn from. Text is first reduced
 * to a bare identifier, the identifier is decoded to bytes as hex or as base58 after a "z", and
 * the bytes then choose role, palette, emblems and cells. The tests call these stages separately
 * through decode_base58, decode_identifier, make_label and parse_runemark, and as a whole through
 * render_runemark_svg. Unusable input gives an empty optional at whichever stage finds it. The key
 * constants are only read, so the tests are independent of each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/runemark/input.hpp"
#include "render/runemark/runemark.hpp"

namespace {

using runemark::RunemarkMode;
using Bytes = std::vector<std::uint8_t>;

// A 48-character multibase key and the plain hex key of its own kind used across the tests.
constexpr std::string_view kMultibase = "z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK";
// These 64 digits make 32 bytes. Without a "0x" in front they are read as plain hex.
const std::string kHex64 = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

// Writes the high half of each byte first, in lower case, so 160 becomes "a0". It is also used the
// other way round, to turn chosen bytes into an identifier for parse_runemark.
std::string hex_of(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string svg(std::string_view text, RunemarkMode mode = RunemarkMode::Version3,
                float size = 64) {
    return runemark::render_runemark_svg(text, mode, size).value_or("<none>");
}

// Prefix, letter case, surrounding white space (Unicode spaces included) and whatever follows the
// first "#" or "?" must not influence the picture. The whole SVG is compared, so the label and the
// DID text inside it have to agree as well.
TEST(RunemarkInput, DidFormsGiveTheBareKeysAvatar) {
    for (std::string_view key : {std::string_view(kMultibase), std::string_view(kHex64)}) {
        const std::string bare = svg(key);
        // Without this check two refusals would compare equal and the loop below would prove
        // nothing.
        ASSERT_NE(bare, "<none>") << key;
        const std::string k(key);
        for (const std::string& form :
             {"did:pyx:" + k, "DID:PYX:" + k, "Did:Pyx: " + k, "pyx:" + k, "PYX:" + k,
              "did:key:" + k, "did:web:example.com:users:" + k, k + "#keys-1", k + "?service=x",
              "  \t" + k + " \n", "\u00a0did:pyx:" + k + "#frag?x\u2003", k + "?q#f"}) {
            EXPECT_EQ(svg(form), bare) << form;
        }
    }
}

// The rows mark the limits on both sides. Plain hex needs an even number of digits from 52 to 140,
// that is 26 to 70 bytes. After "0x" an address of 40 digits is accepted as well and lengthened,
// while 38 digits are refused.
TEST(RunemarkInput, DecodesEachIdentifierForm) {
    const std::string forty = "00112233445566778899aabbccddeeff00112233";
    struct Row {
        std::string id;
        std::optional<std::string> hex;  // decoded bytes, nothing when refused
    } rows[] = {
        // A 20-byte address is lengthened to 26 by repeating its first 6 bytes.
        {"0x" + forty, forty + "001122334455"},
        {"0X" + forty, forty + "001122334455"},
        {"0x" + forty.substr(0, 38), std::nullopt},
        {"0x" + std::string(141, 'a'), std::nullopt},
        {"0x" + std::string(140, 'a'), std::string(140, 'a')},
        {"0x" + forty.substr(0, 39) + "g", std::nullopt},
        {"0x" + forty + "1", std::nullopt},  // odd
        // "0x" decides the form: 52 digits after it are hex, not tried as plain.
        {"0x", std::nullopt},
        {std::string(50, '0'), std::nullopt},
        {std::string(52, '0'), std::string(52, '0')},
        {std::string(53, '0'), std::nullopt},
        {"AbCd" + std::string(48, 'F'), "abcd" + std::string(48, 'f')},
        {std::string(141, 'a'), std::nullopt},
        {"z", std::nullopt},
        {"zzz", std::nullopt},  // 2 bytes, too few
        {"y" + std::string(kMultibase.substr(1)), std::nullopt},
    };
    for (const auto& row : rows) {
        auto bytes = runemark::decode_identifier(row.id);
        EXPECT_EQ(bytes.has_value(), row.hex.has_value()) << row.id;
        // The bytes are compared only when both sides hold a value, since a refused row has
        // nothing to dereference.
        if (bytes && row.hex) { EXPECT_EQ(hex_of(*bytes), *row.hex) << row.id; }
    }
}

TEST(RunemarkInput, Base58IsOneBigEndianNumber) {
    struct Row {
        std::string_view digits;
        // An empty list and nothing are different results: empty text decodes successfully to no
        // bytes, a foreign character refuses the whole text.
        std::optional<Bytes> bytes;
    } rows[] = {
        {"", Bytes{}},           {"1", Bytes{0}},
        {"111", Bytes{0, 0, 0}}, {"2", Bytes{1}},
        {"z", Bytes{57}},        {"21", Bytes{58}},
        {"5R", Bytes{1, 0}},  // 4 * 58 + 24 = 256
        {"15R", Bytes{0, 1, 0}}, {"2UzHL", Bytes{0xff, 0xff, 0xff}},
        {"0", std::nullopt},     {"O", std::nullopt},
        {"I", std::nullopt},     {"l", std::nullopt},
        {"2+", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runemark::decode_base58(row.digits), row.bytes) << row.digits;
}

TEST(RunemarkInput, MultibaseKeysNeedTheAlphabetAndTwentySixBytes) {
    auto decoded = runemark::decode_identifier(kMultibase);
    ASSERT_TRUE(decoded);
    // Only the lower limit is asserted here, because the size follows from the 47 digits after the
    // "z".
    EXPECT_GE(decoded->size(), 26u);
    for (char bad : {'0', 'O', 'I', 'l'}) {
        std::string key(kMultibase);
        // Position 10 lies among the digits and the length stays the same, so the foreign
        // character is the only reason for a refusal.
        key[10] = bad;
        EXPECT_FALSE(runemark::decode_identifier(key)) << key;
        EXPECT_FALSE(runemark::render_runemark_svg(key, RunemarkMode::Version3, 32));
    }
    // Each leading "1" puts one zero byte in front of the same number.
    auto shifted = runemark::decode_identifier("z11" + std::string(kMultibase.substr(1)));
    ASSERT_TRUE(shifted);
    Bytes expected{0, 0};
    expected.insert(expected.end(), decoded->begin(), decoded->end());
    EXPECT_EQ(*shifted, expected);
    // 25 bytes are too few, 26 enough: "1"s alone make zero bytes.
    EXPECT_FALSE(runemark::decode_identifier("z" + std::string(25, '1')));
    EXPECT_EQ(runemark::decode_identifier("z" + std::string(26, '1')), Bytes(26, 0));
}

// Fixes the complete result for 26 zero bytes. Other tests reuse this key and rely on these
// colours and on the hash, whose low 16 bits, 14a5, appear in the ids of the SVG. A change to the
// hash or to the tables therefore shows up here first.
TEST(RunemarkInput, FiftyTwoZeroDigitsGiveTheWorkedValues) {
    auto p = runemark::parse_runemark(std::string(52, '0'));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->role_index, 0u);
    EXPECT_EQ(p->role.name, "ACCOUNT");
    EXPECT_EQ(p->role.silhouette, "heater-shield");
    EXPECT_EQ(p->role_type, "ACCOUNT");
    EXPECT_EQ(p->palette_row, 0u);
    EXPECT_EQ(p->hash, 0xe2ba14a5u);
    EXPECT_EQ(p->tail_hash, 0xf2501709u);
    EXPECT_EQ(p->division_index, 1u);
    EXPECT_EQ(p->division, "per-pale");
    EXPECT_EQ(p->totem_variant, 5u);
    EXPECT_EQ(p->wing_variant, 2u);
    EXPECT_EQ(p->crest_variant, 4u);
    EXPECT_TRUE(p->emblem_flag);
    EXPECT_EQ(p->accent, "#BCAC00");
    EXPECT_EQ(p->counter, "#581516");
    EXPECT_EQ(p->metal, "#FFD4D0");
    // A default array holds eight (0, 0) pairs, so this says that zero bytes put each cell in the
    // first column and row.
    EXPECT_EQ((std::array<std::pair<unsigned, unsigned>, 8>{}), p->cells);
    EXPECT_EQ(p->label, "000000\u20260000");
    // The prefix is added to the shortened label even though the input was bare hex.
    EXPECT_EQ(p->did_text, "did:pyx:000000\u20260000");
}

TEST(RunemarkInput, DerivesRoleColoursAndCellsFromTheBytes) {
    // b[0] = 160: slot 40 is empty, so the fallback role draws while the index is written.
    Bytes b(26, 0);
    // The role slot is the upper six bits of the first byte: 160 / 4 = 40.
    b[0] = 160;
    b[2] = 7;                // palette row 7: silver metal
    b[10] = 200, b[11] = 3;  // cell 0: 203 -> column 1, row 3
    auto p = runemark::parse_runemark(hex_of(b));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->role_index, 40u);
    EXPECT_EQ(p->role.name, "APPLICATION");
    EXPECT_EQ(p->role.silhouette, "swiss-escutcheon");
    EXPECT_EQ(p->palette_row, 7u);
    EXPECT_EQ(p->metal, "#F4F6FB");
    // 203 modulo 64 is 11, and 11 = 1 * 8 + 3 gives the pair (1, 3).
    EXPECT_EQ(p->cells[0], (std::pair<unsigned, unsigned>{1, 3}));
    EXPECT_NE(svg(hex_of(b)).find("data-role-type=\"40\" data-silhouette=\"swiss-escutcheon\""),
              std::string::npos);

    // The first bytes are written as a slot shifted past the two low bits. The last row sets both
    // of those bits and still gets slot 25, so they have no part in the role.
    struct Row {
        std::uint8_t first;
        std::string_view type;
    } roles[] = {{0 << 2, "ACCOUNT"},           {4 << 2, "SMART CONTRACT"},
                 {10 << 2, "TRANSACTION"},      {14 << 2, "CREDENTIAL"},
                 {23 << 2, "TOKEN FACTORY"},    {63 << 2, "UNIVERSAL"},
                 {(25 << 2) | 3, "APPLICATION"}};
    for (const auto& row : roles) {
        b[0] = row.first;
        EXPECT_EQ(runemark::parse_runemark(hex_of(b))->role_type, row.type) << int(row.first);
    }
}

// Characters other than ASCII letters and digits are removed before the length is measured: the
// fifth row is longer than eleven characters but keeps only seven, so it is not shortened. Longer
// labels become six characters, an ellipsis and the last four, which is again eleven.
TEST(RunemarkInput, LabelKeepsLettersAndDigitsAndShortensPastEleven) {
    struct Row {
        std::string_view identifier;
        std::string_view label;
    } rows[] = {
        {kMultibase, "z6Mkha\u20262doK"},
        {"0x00112233445566778899aabbccddeeff00112233", "0x0011\u20262233"},
        {"abcdefghijk", "abcdefghijk"},
        {"abcdefghijkl", "abcdef\u2026ijkl"},
        {"a-b_c.d\u00e9f:g h", "abcdfgh"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(runemark::make_label(row.identifier), row.label);

    auto p = runemark::parse_runemark("did:pyx:" + std::string(kMultibase));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->label, "z6Mkha\u20262doK");
    EXPECT_EQ(p->did_text, "did:pyx:z6Mkha\u20262doK");
}

// The limit of 256 bytes applies to the text as given, before trimming, so one more trailing space
// turns an accepted key into a refused one. A prefix with no identifier behind it is refused, also
// when a "#" directly after it cuts the rest away.
TEST(RunemarkInput, RefusesUnusableTextAndSizes) {
    const std::string key(kMultibase);
    EXPECT_FALSE(runemark::render_runemark_svg("", RunemarkMode::Version3, 32));
    EXPECT_FALSE(runemark::render_runemark_svg(key + std::string(257 - key.size(), ' '),
                                               RunemarkMode::Version3, 32));
    EXPECT_TRUE(runemark::render_runemark_svg(key + std::string(256 - key.size(), ' '),
                                              RunemarkMode::Version3, 32));
    EXPECT_FALSE(runemark::render_runemark_svg("did:pyx:", RunemarkMode::Version3, 32));
    EXPECT_FALSE(runemark::render_runemark_svg("did:pyx:#" + key, RunemarkMode::Version3, 32));
    EXPECT_FALSE(runemark::render_runemark_svg("hello", RunemarkMode::Version3, 32));
    // An identifier above 160 bytes, though every byte is hex.
    EXPECT_FALSE(runemark::parse_runemark("z" + std::string(160, '2')));
    // Sizes that are not finite are refused, not clamped. NaN compares false with both limits, so
    // a clamp alone would let it through.
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(runemark::render_runemark_svg(key, RunemarkMode::Version3, bad));
}

// Sizes are limited to 8 to 2000 and then rounded, so -3 gives 8. A decimal of zero is left out:
// 95.96 rounds to 96.0 and is written "96".
TEST(RunemarkInput, SizeIsClampedAndWrittenWithOneDecimal) {
    struct Row {
        float size;
        std::string_view text;
    } rows[] = {{4, "8"}, {5000, "2000"}, {32.25f, "32.3"}, {32, "32"}, {-3, "8"}, {95.96f, "96"}};
    for (auto mode : {RunemarkMode::Version3, RunemarkMode::Version2, RunemarkMode::Version1,
                      RunemarkMode::Blockies}) {
        for (const auto& row : rows) {
            std::string out = svg(kMultibase, mode, row.size);
            // Width, height and view box must carry the same text; otherwise the drawing would be
            // scaled a second time when shown.
            std::string attrs = " width=\"" + std::string(row.text) + "\" height=\"" +
                                std::string(row.text) + "\" viewBox=\"0 0 " +
                                std::string(row.text) + " " + std::string(row.text) + "\"";
            EXPECT_TRUE(out.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"" + attrs))
                << row.size << " " << out.substr(0, 120);
        }
    }
}

}  // namespace

/*
 * Turns an identifier text into the record an avatar is drawn from. The text is trimmed, stripped
 * of its prefix and decoded from hex or base58 into bytes. Byte 0 then picks the role, bytes 2 to
 * 9 the palette row and bytes 10 to 25 eight grid cells, while two hashes over everything from
 * byte 2 pick the emblems, division and remaining colours. A text that is empty, too long or
 * undecodable gives nothing.
 */
#include "render/runemark/input.hpp"

#include <algorithm>

#include "core/fnv.hpp"
#include "runtime/unicode_text.hpp"

namespace runemark {
namespace {

// Positions 0 to 24 equal the role's slot and code; the last entry sits at position 25 although
// its slot is 63, so role_record maps it by hand.
constexpr std::array<RoleRecord, 26> kRoles{{
    {"ACCOUNT", "heater-shield", 0},
    {"NODE", "gem-hexagon", 1},
    {"DEVICE", "octagonal-signet", 2},
    {"APPLICATION", "swiss-escutcheon", 3},
    {"SMART_CONTRACT", "iberian-shield", 4},
    {"BOT", "octagonal-signet", 5},
    {"ASSET", "gem-hexagon", 6},
    {"STAKE", "bastion-shield", 7},
    {"VALIDATOR", "bastion-shield", 8},
    {"GROUP", "fellowship-quatrefoil", 9},
    {"TX", "iberian-shield", 10},
    {"TETHER", "minted-coin", 11},
    {"SWAP", "fellowship-quatrefoil", 12},
    {"DELEGATION", "octagonal-signet", 13},
    {"VC", "wax-rosette", 14},
    {"TINKET", "swiss-escutcheon", 15},
    {"STORE", "swiss-escutcheon", 16},
    {"TOKEN", "minted-coin", 17},
    {"FACTORY", "heraldic-lozenge", 18},
    {"ROLLUP", "gem-hexagon", 19},
    {"STORAGE", "gem-hexagon", 20},
    {"PROFILE", "heater-shield", 21},
    {"PASSKEY", "heater-shield", 22},
    {"TOKEN_FACTORY", "heraldic-lozenge", 23},
    {"PROVIDER", "octagonal-signet", 24},
    {"ANY", "sovereign-star", 63},
}};

// Same content as slot 3, so an unassigned slot reads as APPLICATION.
constexpr RoleRecord kFallbackRole{"APPLICATION", "swiss-escutcheon", 3};

// Columns are dark, light, bright, field. The count has to stay 32 to match the masks and
// remainders that pick a row.
constexpr std::array<PaletteRow, 32> kPalette{{
    {"#581516", "#FFD4D0", "#FC7E78", "#E94E4E"}, {"#500100", "#FEDDD6", "#F36954", "#E41115"},
    {"#581709", "#FFD5CB", "#FB8166", "#E96B4E"}, {"#4A0F00", "#FDDDD3", "#F26C41", "#E5502E"},
    {"#531E00", "#FED6C3", "#F7874C", "#E98F4E"}, {"#3C1F00", "#F8E1CC", "#DB8200", "#E57A2E"},
    {"#472900", "#F7DBBC", "#E79518", "#E98F4E"}, {"#322500", "#EFE5C9", "#BC9600", "#E5A82E"},
    {"#373200", "#E6E2BB", "#BCAC00", "#DACD5D"}, {"#2B2800", "#E8E7CA", "#A99F00", "#DAC825"},
    {"#2F3500", "#DDE5BE", "#A3B52C", "#BDD13D"}, {"#222B00", "#E1EACE", "#8DA900", "#C8E31C"},
    {"#243800", "#D6E7C3", "#8DBB45", "#AEE94E"}, {"#083000", "#D9ECD4", "#59B341", "#7FD558"},
    {"#113C00", "#CFE9C8", "#74C05C", "#52CC19"}, {"#003111", "#D4EDD8", "#26B85E", "#4FC469"},
    {"#003C22", "#C4EBD3", "#34C684", "#59DE9C"}, {"#003018", "#D2EDDB", "#00B86E", "#19CC73"},
    {"#003937", "#B9ECE7", "#00C3BA", "#5ED9D1"}, {"#002E2C", "#CAEEEB", "#00B2AB", "#19CCC0"},
    {"#00383F", "#B9EAF2", "#00BFD2", "#4ED7E9"}, {"#002D35", "#C9EDF4", "#00AEC6", "#19B7CC"},
    {"#003550", "#C1E6FF", "#25B5FF", "#45ACE8"}, {"#002946", "#D1E9FD", "#00A3FB", "#1C97DE"},
    {"#1F2B62", "#D4DFFF", "#89A4FF", "#4E68E9"}, {"#131C5F", "#DBE5FF", "#7492FF", "#2E4DE5"},
    {"#34245D", "#E0DBFF", "#AD96FF", "#7F4EE9"}, {"#2A145B", "#E5E1FD", "#9D83FD", "#682EE5"},
    {"#421E53", "#EDD6F9", "#CC8AED", "#BE65E7"}, {"#3C094D", "#EFDEF7", "#C374E4", "#AF40E2"},
    {"#4E1842", "#F8D3ED", "#E680CD", "#DF58C2"}, {"#4E0024", "#FCDBE4", "#EE6495", "#E94E8F"},
}};

constexpr std::array<std::string_view, 8> kDivisions{
    "quarterly", "per-pale", "per-fess", "per-bend", "savoy-cross", "saltire", "paly", "chevron"};

constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// parse_runemark reads up to byte 11 + 2 * 7 = 25, so it needs 26 bytes.
constexpr std::size_t kMinBytes = 26;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds just the text, so the prefix has to be given in lower case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A 20-byte address becomes its 20 bytes followed by its first 6.
void lengthen_by_repeating(std::vector<std::uint8_t>& bytes) {
    while (!bytes.empty() && bytes.size() < kMinBytes) {
        std::size_t take = std::min(bytes.size(), kMinBytes - bytes.size());
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(take));
    }
}

}  // namespace

const RoleRecord& role_record(unsigned role_index) {
    if (role_index <= 24) return kRoles[role_index];
    if (role_index == 63) return kRoles[25];
    return kFallbackRole;
}

std::string role_type_text(std::string_view role_name) {
    if (role_name == "ANY") return "UNIVERSAL";
    if (role_name == "VC") return "CREDENTIAL";
    if (role_name == "TX") return "TRANSACTION";
    std::string text(role_name);
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

const PaletteRow& palette_row(unsigned row) {
    return kPalette[row & 31];
}

std::string_view division_name(unsigned index) {
    return kDivisions[index & 7];
}

std::optional<std::vector<std::uint8_t>> decode_hex_even(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int hi = hex_value(digits[i]), lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(std::uint8_t(hi * 16 + lo));
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> decode_base58(std::string_view digits) {
    std::size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '1') ++zeros;
    // The number itself, big-endian, grown by one multiply-add per digit.
    std::vector<std::uint8_t> number;
    for (char c : digits.substr(zeros)) {
        auto pos = kBase58Alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        // Each digit makes number = number * 58 + digit, from the lowest byte up. For "21" the
        // digits are 1 and 0, so number goes from 1 to 58, the single byte 0x3a.
        unsigned carry = unsigned(pos);
        for (auto it = number.rbegin(); it != number.rend(); ++it) {
            carry += unsigned(*it) * 58;
            *it = std::uint8_t(carry & 0xff);
            carry >>= 8;
        }
        // At most 57 is left, since (255 * 58 + 57) >> 8 = 57, so a digit adds at most one byte. A
        // zero carry adds none, which keeps number free of leading zeros.
        while (carry > 0) {
            number.insert(number.begin(), std::uint8_t(carry & 0xff));
            carry >>= 8;
        }
    }
    std::vector<std::uint8_t> bytes(zeros, 0);
    bytes.insert(bytes.end(), number.begin(), number.end());
    return bytes;
}

std::string_view normalize_identifier(std::string_view text) {
    auto s = runtime::trim_unicode_whitespace(text);
    // Without a mark, find gives npos and substr keeps the whole text. The trim after both cuts
    // removes spaces that stood before a mark.
    s = s.substr(0, s.find('#'));
    s = s.substr(0, s.find('?'));
    s = runtime::trim_unicode_whitespace(s);
    // Tested before the general form because it keeps all that follows: "did:pyx:a:b" gives "a:b",
    // while "did:key:a:b" gives "b".
    if (starts_with_ascii_ci(s, "did:pyx:")) return runtime::trim_unicode_whitespace(s.substr(8));
    if (starts_with_ascii_ci(s, "did:"))
        return runtime::trim_unicode_whitespace(s.substr(s.rfind(':') + 1));
    if (starts_with_ascii_ci(s, "pyx:")) return runtime::trim_unicode_whitespace(s.substr(4));
    return s;
}

std::optional<std::vector<std::uint8_t>> decode_identifier(std::string_view id) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (id.size() >= 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) {
        // The prefix and 40 to 140 digits, which is 20 to 70 bytes.
        if (id.size() < 42 || id.size() > 142) return std::nullopt;
        bytes = decode_hex_even(id.substr(2));
        if (bytes) lengthen_by_repeating(*bytes);
        return bytes;
    }
    // Bare hex starts at 52 digits, which are 26 bytes; a 40-digit address is accepted only with
    // its 0x. An odd count can pass this test but fails in decode_hex_even.
    if (id.size() >= 52 && id.size() <= 140 &&
        std::all_of(id.begin(), id.end(), [](char c) { return hex_value(c) >= 0; })) {
        bytes = decode_hex_even(id);
    } else if (id.size() >= 2 && id.size() <= 129 && id[0] == 'z') {
        // The leading z is the multibase mark for base58 and no hex digit, so the two branches
        // cannot compete. The length cap also bounds the decoder, whose work grows with the square
        // of the digit count.
        bytes = decode_base58(id.substr(1));
    }
    // The length of a base58 text does not fix its byte count, so the minimum is checked after
    // decoding.
    if (!bytes || bytes->size() < kMinBytes) return std::nullopt;
    return bytes;
}

std::string make_label(std::string_view identifier) {
    std::string chars;
    for (char c : identifier)
        if (is_ascii_alnum(c)) chars.push_back(c);
    // The short form has 6 + 1 + 4 = 11 characters, so shortening 11 or fewer would gain nothing.
    // "abcdefghijkl" becomes "abcdef…ijkl".
    if (chars.size() <= 11) return chars;
    return chars.substr(0, 6) + "\u2026" + chars.substr(chars.size() - 4);
}

std::uint32_t fnv1a_hash(const std::vector<std::uint8_t>& b) {
    core::Fnv1a32 h;
    // Starting at byte 2 leaves the role out, so identifiers differing only in bytes 0 and 1 share
    // emblems and colours.
    for (std::size_t i = 2; i < b.size(); ++i) h.mix(b[i]);
    return h.value();
}

std::uint32_t tail_hash(const std::vector<std::uint8_t>& b) {
    core::Fnv1a32 h(0x9e3779b9u);
    // Runs from the last byte down to byte 2, adding a position offset modulo 256. At index 25 the
    // offset is 775 & 0xff = 7.
    for (std::size_t i = b.size(); i-- > 2;) h.mix((b[i] + 31u * i) & 0xffu);
    return h.value();
}

std::optional<ParsedRunemark> parse_runemark(std::string_view text) {
    auto identifier = normalize_identifier(text);
    if (identifier.empty() || identifier.size() > 160) return std::nullopt;
    auto decoded = decode_identifier(identifier);
    if (!decoded) return std::nullopt;
    const auto& b = *decoded;

    ParsedRunemark p;
    p.role_index = b[0] >> 2;
    p.role = role_record(p.role_index);
    p.role_type = role_type_text(p.role.name);

    unsigned sum = 0;
    for (std::size_t i = 2; i <= 9; ++i) sum += b[i];
    p.palette_row = sum % 32;
    const auto& row = palette_row(p.palette_row);
    p.dark = row.dark;
    p.light = row.light;
    p.bright = row.bright;
    p.field = row.field;

    p.hash = fnv1a_hash(b);
    p.tail_hash = tail_hash(b);
    // The fields of hash do not overlap: bits 0 to 3 totem, 4 to 6 wing, 7 to 9 division. In
    // tail_hash, bit 0 is the flag and bits 1 to 3 the crest.
    p.division_index = (p.hash >> 7) & 7;
    p.division = division_name(p.division_index);
    p.totem_variant = p.hash & 15;
    p.wing_variant = (p.hash >> 4) & 7;
    p.crest_variant = (p.tail_hash >> 1) & 7;
    p.emblem_flag = (p.tail_hash & 1) != 0;

    // The step is 5 to 27 rows, never a multiple of 32, so the accent comes from a row other than
    // palette_row.
    p.accent = palette_row((p.palette_row + ((p.tail_hash >> 8) % 23) + 5) % 32).bright;
    // Bit 5 of tail_hash chooses between the same row and the one 16 away, such as 3 and 19.
    p.counter = palette_row(p.palette_row ^ ((p.tail_hash >> 1) & 16)).dark;
    // Rows 7 to 12 take silver whatever the hash; elsewhere bit 4 of tail_hash chooses gold or the
    // row's light colour.
    if (p.palette_row >= 7 && p.palette_row <= 12)
        p.metal = kSilver;
    else
        p.metal = (p.tail_hash & 16) ? kGold : row.light;

    for (std::size_t k = 0; k < 8; ++k) {
        // The low six bits of the sum give the cell: 100 + 50 = 150 is column (150 >> 3) & 7 = 2,
        // row 150 & 7 = 6. Two pairs may give the same cell, and both stay in the list.
        unsigned s = unsigned(b[10 + 2 * k]) + b[11 + 2 * k];
        p.cells[k] = {(s >> 3) & 7, s & 7};
    }
    p.label = make_label(identifier);
    p.did_text = "did:pyx:" + p.label;
    return p;
}

}  // namespace runemark

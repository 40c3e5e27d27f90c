#pragma once

// The avatar's input: an identifier text normalised and decoded into bytes, and everything the
// looks derive from those bytes (role, palette colours, division, hashes, cells, label).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runemark {

struct RoleRecord {
    std::string_view name;
    std::string_view silhouette;  // the version-3 silhouette
    std::uint8_t code = 0;
};

struct PaletteRow {
    std::string_view dark;
    std::string_view light;
    std::string_view bright;
    std::string_view field;  // the version-1 background
};

inline constexpr std::string_view kGold = "#F3C64F";
inline constexpr std::string_view kSilver = "#F4F6FB";

// The record of a role slot 0..63; empty slots (25..62) give the fallback record.
const RoleRecord& role_record(unsigned role_index);
// "ANY" reads "UNIVERSAL", "VC" "CREDENTIAL", "TX" "TRANSACTION"; other names with spaces for "_".
std::string role_type_text(std::string_view role_name);
const PaletteRow& palette_row(unsigned row);     // row & 31
std::string_view division_name(unsigned index);  // index & 7

struct ParsedRunemark {
    std::string label;
    std::string did_text;
    unsigned role_index = 0;
    RoleRecord role;
    std::string role_type;
    unsigned palette_row = 0;
    std::string_view dark, light, bright, field;
    std::string_view accent;
    std::string_view counter;
    std::string_view metal;
    unsigned division_index = 0;
    std::string_view division;
    std::uint32_t hash = 0;
    std::uint32_t tail_hash = 0;
    unsigned totem_variant = 0;
    unsigned wing_variant = 0;
    unsigned crest_variant = 0;
    bool emblem_flag = false;
    std::array<std::pair<unsigned, unsigned>, 8> cells{};  // (column, row), each 0..7
};

// Nothing for an odd length or any character outside 0-9, a-f, A-F; otherwise one byte per pair,
// high nibble first.
std::optional<std::vector<std::uint8_t>> decode_hex_even(std::string_view digits);
// Bitcoin-alphabet base58 as one big-endian number, one zero byte in front per leading "1";
// nothing for a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode_base58(std::string_view digits);

// The identifier left after trimming, cutting a fragment or query and removing a DID prefix.
std::string_view normalize_identifier(std::string_view text);
// The identifier's bytes (at least 26), or nothing when it has no usable form.
std::optional<std::vector<std::uint8_t>> decode_identifier(std::string_view identifier);

// The identifier's ASCII letters and digits; past 11 of them, the first 6, "…" and the last 4.
std::string make_label(std::string_view identifier);

std::uint32_t fnv1a_hash(const std::vector<std::uint8_t>& bytes);
std::uint32_t tail_hash(const std::vector<std::uint8_t>& bytes);

std::optional<ParsedRunemark> parse_runemark(std::string_view text);

}  // namespace runemark

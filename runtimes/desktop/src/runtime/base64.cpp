#include "runtime/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace runtime {

namespace {

constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the standard alphabet; 64 for every byte outside it.
constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(64);
    for (std::uint8_t i = 0; i < 64; ++i) values[std::uint8_t(kStandardAlphabet[i])] = i;
    return values;
}();

bool is_standard_symbol(char c) {
    return kSymbolValues[std::uint8_t(c)] < 64;
}

// `text` holds whole groups of four standard symbols, "=" only at the end; the decoded bytes
// without the padding's.
std::string decode_groups(std::string_view text, std::size_t padding) {
    std::string out(text.size() / 4 * 3, '\0');
    char* to = out.data();
    for (std::size_t i = 0; i < text.size(); i += 4, to += 3) {
        // Padding counts as zero bits, whose bytes are dropped below.
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) group = group << 6 | (kSymbolValues[std::uint8_t(text[i + j])] & 63);
        to[0] = char(group >> 16);
        to[1] = char(group >> 8);
        to[2] = char(group);
    }
    out.resize(out.size() - padding);
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* to = out.data();
    for (std::size_t i = 0; i < bytes.size(); i += 3, to += 4) {
        const std::size_t taken = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) group = group << 8 | (j < taken ? std::uint8_t(bytes[i + j]) : 0u);
        // A group of n bytes fills n + 1 symbols; the rest stay padding.
        for (std::size_t j = 0; j <= taken; ++j) to[j] = kStandardAlphabet[(group >> (18 - 6 * j)) & 63];
    }
    return out;
}

std::string base64url_encode(std::string_view bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected("invalid length " + std::to_string(text.size()));
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!is_standard_symbol(text[i])) {
            return std::unexpected("invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) +
                                   " at offset " + std::to_string(i));
        }
    }
    // The last symbol before the padding may only carry bits of the last whole byte.
    if (padding > 0) {
        const std::size_t last = text.size() - padding - 1;
        const int value = kSymbolValues[std::uint8_t(text[last])];
        if ((value & (padding == 2 ? 0xF : 0x3)) != 0)
            return std::unexpected("invalid last symbol at offset " + std::to_string(last));
    }
    return decode_groups(text, padding);
}

std::optional<std::string> base64_decode_lenient(std::string_view text) {
    std::string symbols;
    symbols.reserve(text.size() + 3);
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
        if (!is_standard_symbol(c)) return std::nullopt;
        symbols += c;
    }
    // A lone symbol after the last whole group holds less than a byte.
    if (symbols.size() % 4 == 1) symbols.pop_back();
    const std::size_t padding = (4 - symbols.size() % 4) % 4;
    symbols.append(padding, '=');
    return decode_groups(symbols, padding);
}

}  // namespace runtime

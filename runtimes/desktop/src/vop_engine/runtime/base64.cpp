/*
 * Encodes and decodes base64 through OpenSSL's block functions, which work on whole groups of four
 * symbols. Both decoders first bring their input to that form and count its padding, then share
 * decode_groups; the strict one rejects deviations that the lenient one repairs or ignores.
 */
#include "vop_engine/runtime/base64.hpp"

#include <openssl/evp.h>

namespace runtime {

namespace {

bool is_standard_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// `text` holds whole groups of four standard symbols, "=" only at the end; the decoded bytes
// without the padding's.
std::string decode_groups(std::string_view text, std::size_t padding) {
    std::string out(text.size() / 4 * 3, '\0');
    // The block decoder counts padding as zero bytes, so "TQ==" yields 3 and the true length is 3
    // - 2 = 1, the byte "M".
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(n < 0 ? 0 : std::size_t(n) - padding);
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // The extra byte holds the terminating NUL that EVP_EncodeBlock writes. Four input bytes need
    // (4 + 2) / 3 * 4 + 1 = 9, and the resize below cuts that to 8.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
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
    // Only the counted padding is exempt, so an "=" elsewhere fails: "AB=C" counts one padding
    // symbol and reports byte 61 at offset 2.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!is_standard_symbol(text[i])) {
            return std::unexpected("invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) +
                                   " at offset " + std::to_string(i));
        }
    }
    // The last symbol before the padding may only carry bits of the last whole byte.
    if (padding > 0) {
        const std::size_t last = text.size() - padding - 1;
        const char c = text[last];
        const int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                          : c >= 'a' && c <= 'z' ? c - 'a' + 26
                          : c >= '0' && c <= '9' ? c - '0' + 52
                          : c == '+'             ? 62
                                                 : 63;
        // Two padding symbols leave 4 unused bits, one leaves 2. "TQ==" passes as Q is 16, but
        // "TR==" fails as R is 17 and 17 & 0xF is 1; otherwise both would decode to "M".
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
    // The remainder is now 0, 2 or 3, which gives 0, 2 or 1 padding symbols.
    const std::size_t padding = (4 - symbols.size() % 4) % 4;
    symbols.append(padding, '=');
    return decode_groups(symbols, padding);
}

}  // namespace runtime

#pragma once

// Text rules of the daemon client: message templates, ASCII case folding, token text and random
// token text. Unicode trimming and classes come from runtime/unicode_text.hpp.

#include <concepts>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace auth {

// Fills each "{}" of `pattern` with the next argument ("{{" and "}}" stand for braces); the
// daemon client's messages are written as such templates.
std::string fill_pattern(std::string_view pattern, std::initializer_list<std::string_view> args);

inline std::string fill_arg(std::string_view text) { return std::string(text); }
inline std::string fill_arg(const std::string& text) { return text; }
inline std::string fill_arg(const char* text) { return text; }
template <std::integral T>
std::string fill_arg(T value) {
    return std::to_string(value);
}

template <typename... Args>
std::string fill(std::string_view pattern, const Args&... args) {
    std::string parts[] = {fill_arg(args)..., std::string()};
    std::initializer_list<std::string_view> views = {};
    if constexpr (sizeof...(Args) == 0) {
        return fill_pattern(pattern, views);
    } else {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return fill_pattern(pattern, {std::string_view(parts[I])...});
        }(std::index_sequence_for<Args...>{});
    }
}

bool iequals(std::string_view a, std::string_view b);
// Trims ASCII white space (what a tool's output line ends with).
std::string_view trim_ascii_space(std::string_view text);
// The text as a double-quoted literal with escapes, for diagnostics.
std::string quoted_literal(std::string_view text);

// 1 to 8192 bytes of 0x21..0x7E other than '"', ',', ';' and '\'.
bool is_token_text(std::string_view text);
// Bytes 0x20..0x7E and tab: what may be read from an answer's headers.
bool is_visible_ascii(std::string_view text);
// Whether a path or href has a ".." segment, a backslash separating segments as a slash does
// (browsers read an href's backslashes as slashes).
bool has_dot_dot_segment(std::string_view text);

// `bytes` bytes from the system's secure random source as unpadded base64url (nonces, PKCE
// states and verifiers), or why the source gave none.
std::expected<std::string, std::string> random_b64url(std::size_t bytes);

}  // namespace auth

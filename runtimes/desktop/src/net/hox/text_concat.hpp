#pragma once

// Joins text pieces and decimal numbers into one string (messages and request paths).

#include <concepts>
#include <string>
#include <string_view>

namespace runtime {

namespace detail {
inline void append_piece(std::string& out, std::string_view s) { out += s; }
inline void append_piece(std::string& out, char c) { out += c; }
template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append_piece(std::string& out, T n) {
    out += std::to_string(n);
}
}  // namespace detail

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (detail::append_piece(out, pieces), ...);
    return out;
}

}  // namespace runtime

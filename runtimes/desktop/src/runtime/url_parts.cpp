/*
 * Cuts URL text into views and parses its small numbers without copying. The pieces point into the
 * caller's string, which must outlive them. The usual path is to take off the scheme, cut the
 * authority, split host from port, then parse the port, which split_host_port leaves unchecked.
 */
#include "runtime/url_parts.hpp"

namespace runtime {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string_view> after_http_scheme(std::string_view url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (url.starts_with(scheme)) return url.substr(scheme.size());
    }
    return std::nullopt;
}

std::string_view url_authority(std::string_view after_scheme) {
    return after_scheme.substr(0, after_scheme.find_first_of("/?#"));
}

std::optional<HostPort> split_host_port(std::string_view authority) {
    HostPort out;
    std::string_view after;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = authority.substr(1, close - 1);
        after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    } else {
        auto colon = authority.find(':');
        out.host = authority.substr(0, colon);
        // The colon is kept in `after`, so "host:" still marks the port as written, with empty
        // text, while "host" does not.
        if (colon != std::string_view::npos) after = authority.substr(colon);
    }
    if (!after.empty()) {
        out.port = after.substr(1);
        out.port_written = true;
    }
    return out;
}

std::optional<std::uint16_t> parse_decimal_u16(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value never goes beyond 655359 and cannot overflow
        // however long the input is.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> parse_url_port(std::string_view text) {
    const auto port = parse_decimal_u16(text);
    // An empty optional does not equal 0, so a failed parse falls through and is returned as it
    // is.
    if (port == 0) return std::nullopt;
    return port;
}

}  // namespace runtime

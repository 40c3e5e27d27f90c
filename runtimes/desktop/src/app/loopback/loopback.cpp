/*
 * Turns port settings and item URLs into loopback addresses. Port text from a caller or the
 * environment goes through one digit parser, which answers with the caller's fallback instead of
 * an error. Item URLs are trimmed and checked first, and a root-relative path is then joined to
 * the port's localhost origin.
 */
#include "app/loopback/loopback.hpp"

#include <cstdlib>

#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"

namespace app {

std::uint16_t port_from_text(const std::optional<std::string>& text, std::uint16_t fallback) {
    if (!text) return fallback;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return fallback;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so a long run stops before the 32-bit value can wrap: "65535"
        // passes, "65536" gives the fallback.
        if (value > 65535) return fallback;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint16_t port_from_env(const char* name, std::uint16_t fallback) {
    const char* value = std::getenv(name);
    return port_from_text(value ? std::optional<std::string>(value) : std::nullopt, fallback);
}

std::string loopback_url(std::uint16_t port, std::string_view path) {
    return "http://localhost:" + std::to_string(port) + std::string(path);
}

std::string package_host_name(std::string_view label) {
    return std::string(label) + ".localhost";
}

std::string package_host_url(std::string_view label, std::string_view path, std::uint16_t port) {
    return "http://" + package_host_name(label) + ":" + std::to_string(port) + std::string(path);
}

std::optional<std::string> resolve_item_url(std::uint16_t port, std::string_view url) {
    const auto trimmed = runtime::trim_unicode_whitespace(url);
    // Judges the same trimmed text that is returned or joined below.
    if (!vop::is_safe_loopback_url(trimmed)) return std::nullopt;
    if (trimmed.starts_with('/')) return loopback_url(port, trimmed);
    return std::string(trimmed);
}

}  // namespace app

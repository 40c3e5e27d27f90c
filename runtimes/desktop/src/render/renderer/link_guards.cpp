/*
 * Trims text and then accepts or refuses it as a whole; characters inside it are never repaired or
 * removed. The three functions do not call one another and differ only in the tests they apply.
 */
#include "render/renderer/link_guards.hpp"

#include "runtime/hox_urls.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {

std::optional<std::string> sanitize_clipboard_text(std::string_view text) {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(text);
    if (trimmed.empty() || runtime::has_control_char(text)) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> sanitize_clipboard_http_url(std::string_view text) {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(text);
    if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://")) return std::nullopt;
    if (runtime::has_whitespace_or_control(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> sanitize_view_hox_raw_href(std::string_view text) {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(text);
    if (!runtime::is_safe_hox_raw_url(trimmed) || runtime::has_whitespace_or_control(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

}  // namespace renderer

#pragma once

// The checks between page data and the clipboard or a link target. Each gives the trimmed text
// or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace renderer {

// Refused when blank, or when the untrimmed text holds a control character anywhere (a
// trailing line feed or tab included).
std::optional<std::string> sanitize_clipboard_text(std::string_view text);
// A plain "http://" or "https://" address (lower-case scheme) without whitespace or controls.
std::optional<std::string> sanitize_clipboard_http_url(std::string_view text);
// A file-service raw-file link that passes the raw-URL guard, without whitespace or controls.
std::optional<std::string> sanitize_view_hox_raw_href(std::string_view text);

}  // namespace renderer

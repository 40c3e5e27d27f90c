#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <httplib.h>

namespace kel {

// The request line and header fields of a request head (up to and including its blank line), as
// the connection loop reads them before any body byte: method, target, version, decoded path,
// query items and headers; nullopt when malformed (a CR or LF outside a line's end, or a NUL,
// included).
std::optional<httplib::Request> parse_head(std::string_view head);

// The body length a head announces: 0 when none; nullopt when unreadable or chunked (not served).
std::optional<size_t> announced_length(const httplib::Request& head);

}  // namespace kel

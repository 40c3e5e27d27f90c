#pragma once

// Display formats of cell and text values: dates and times in the local time zone, and the
// shortened form of a DID.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace format_cell {

// Reformats a time value by a format word with an optional option after a colon: "date"
// ("Mar 5, 2024"), "date:ymd" / "date:iso" ("2024-03-05"), "datetime:plain"
// ("2024-03-05 14:07:09") and "datetime" with any other option ("2024-03-05T14:07:09+01:00").
// The value is an RFC 3339 time or epoch milliseconds written as digits; a value that is
// neither comes back unchanged. Any other format answers nothing.
std::optional<std::string> format_datetime_cell(std::string_view value, std::string_view format);

// An RFC 3339 date-time shown in local time as "%Y-%m-%d %H:%M:%S"; nothing when it does not
// read.
std::optional<std::string> format_rfc3339_local_plain(std::string_view value);

// Drops a leading "did:pyx:" and keeps the first `head` and last `tail` characters around "…"
// when more than head + tail + 3 characters remain. Absent or 0 mean 8 and 6.
std::string compact_did(std::string_view text, std::optional<std::uint64_t> head = std::nullopt,
                        std::optional<std::uint64_t> tail = std::nullopt);

}  // namespace format_cell

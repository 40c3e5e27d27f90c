#pragma once

// Display formats of cell and text values: dates and times in the local time zone, relative
// times, and the shortened form of a DID. The local zone is the one TZ names, else the system's;
// the current time is always an argument, so callers pass their store's clock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace core {
class JsonValue;
class JsonObject;
}  // namespace core

namespace date {
class time_zone;
}

namespace format_cell {

// An instant with the local zone's wall-clock fields at that instant.
struct LocalDateTime {
    std::int64_t epoch_ms = 0;  // milliseconds since 1970-01-01T00:00:00Z, rounded down
    int year = 1970;
    unsigned month = 1, day = 1;  // 1-based
    int hour = 0, minute = 0, second = 0;
    int offset_minutes = 0;  // local minus UTC
    bool operator==(const LocalDateTime&) const = default;
};

// The zone named by TZ when it names one, else the system's zone, else UTC (null only when the
// zone database has none of them).
const date::time_zone* local_zone();

// The one reader of time values: the text, trimmed, as an RFC 3339 date-time with its own
// offset, or as unsigned decimal epoch milliseconds. Nothing for anything else, or for a time
// whose local date falls outside years -32767..32767.
std::optional<LocalDateTime> parse_instant(std::string_view text);

// Epoch milliseconds of a JSON value: integers as they are (saturating at the signed 64-bit
// limit), floating numbers truncated toward zero and saturated, strings through parse_instant.
// Nothing for null, booleans, arrays and objects.
std::optional<std::int64_t> instant_ms(const core::JsonValue& value);

// "now", "in 3 days", "1 hour ago": the distance from `now` to `time` in the largest whole unit,
// in Chinese ("刚刚", "3 天后", "1 小时前") for a Chinese locale. With a labels map (`justNow`, `min`, `hm`, `dh`, `in`, `ago` templates) the text is built from
// those instead. Distances saturate, so instants near the 64-bit limits read as far away.
std::string relative_text(std::int64_t time, std::int64_t now,
                          const core::JsonObject* labels = nullptr, std::string_view locale = {});

// Each "{name}" replaced by its value in decimal, then "{label}" by the label when one is given.
std::string fill_time(std::string_view tmpl,
                      std::span<const std::pair<std::string_view, std::int64_t>> pairs,
                      std::optional<std::string_view> label = std::nullopt);

// A time for reading: "—" for a blank text or "—", the trimmed text when it is no time, the
// relative text when `mode` is "relative", else the local date and time in the locale's pattern
// ("Mar 5, 2024, 10:07 PM"; Chinese and Japanese locales "2024年3月5日 22:07") as the options'
// `dateStyle` and `timeStyle` ask.
std::string format_display_time(std::string_view text, std::optional<std::string_view> mode,
                                const core::JsonObject* options, std::string_view locale,
                                std::int64_t now_ms);

// Reformats a time value by a format word with an optional option after a colon: "date"
// ("Mar 5, 2024"), "date:ymd" / "date:iso" ("2024-03-05"), "datetime:plain"
// ("2024-03-05 14:07:09") and "datetime" with any other option ("2024-03-05T14:07:09+01:00").
// The value is an RFC 3339 time or epoch milliseconds written as digits; a value that is
// neither comes back unchanged. Any other format answers nothing.
std::optional<std::string> format_datetime_cell(std::string_view value, std::string_view format);

// Epoch milliseconds as the local wall-clock time "%-I:%M:%S %p" ("9:05:07 AM"), in the zone the
// date cells use; nothing beyond the calendar.
std::optional<std::string> format_local_time_12h(std::uint64_t epoch_ms);

// An RFC 3339 date-time shown in local time as "%Y-%m-%d %H:%M:%S"; nothing when it does not
// read.
std::optional<std::string> format_rfc3339_local_plain(std::string_view value);

// Drops a leading "did:pyx:" and keeps the first `head` and last `tail` characters around "…"
// when more than head + tail + 3 characters remain. Absent or 0 mean 8 and 6.
std::string compact_did(std::string_view text, std::optional<std::uint64_t> head = std::nullopt,
                        std::optional<std::uint64_t> tail = std::nullopt);

}  // namespace format_cell

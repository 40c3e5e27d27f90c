/*
 * Turns time texts into local calendar fields and writes those as cell text, and shortens
 * identifiers. A text is read as RFC 3339 or else as epoch digits, which gives a UTC instant.
 * to_local adds the zone's offset, and write or write_display prints the fields. Failures travel
 * as empty optionals, and each public formatter decides whether they become the input text or
 * nothing. The zone is looked up for each conversion, so no state is kept between calls.
 */
#include "render/format_cell/format_cell.hpp"

#include <date/tz.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/json.hpp"
#include "core/language.hpp"
#include "core/unicode_text.hpp"

namespace format_cell {
namespace {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// Reads exactly n ASCII digits from pos. The size test comes first, so a pos past the end of a
// short text is refused, not read. Callers ask for at most 4 digits, which cannot overflow the
// int.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// date-time of RFC 3339 §5.6; "t", "z" and a space between date and time are accepted as the
// RFC's note allows.
std::optional<Millis> parse_rfc3339(std::string_view s) {
    auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
    // Reading the seconds at 17 and 18 proved the text at least 19 bytes long, so these fixed
    // indexes are in range.
    if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (*h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
    date::year_month_day ymd{date::year{*y}, date::month(unsigned(*mo)), date::day(unsigned(*d))};
    // ok() checks the day against its month and the leap years: 2024-02-29 passes, 2023-02-29 is
    // refused.
    if (!ymd.ok()) return std::nullopt;
    std::size_t pos = 19;
    int millis = 0;
    if (pos < s.size() && s[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits after the third are skipped without rounding, so ".1239" gives 123. Shorter
            // fractions are padded below: ".5" gives 5 here and 500 after the loop.
            if (pos - start < 3) millis = millis * 10 + (s[pos] - '0');
            ++pos;
        }
        if (pos == start) return std::nullopt;
        for (std::size_t n = pos - start; n < 3; ++n) millis *= 10;
    }
    // The offset is required, since a wall-clock time without one names no single instant.
    if (pos >= s.size()) return std::nullopt;
    int offset_minutes = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
        // The minutes at pos + 4 were read, so the byte at pos + 3 exists and can be tested for
        // the colon.
        if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset_minutes = (*oh * 60 + *om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Anything left after the offset refuses the whole text.
    if (pos != s.size()) return std::nullopt;
    auto local = date::sys_days(ymd) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
                 std::chrono::seconds(*sec) + std::chrono::milliseconds(millis);
    // Subtracting the offset leads back to UTC: 10:00+02:00 has 120 minutes and becomes 08:00Z.
    return Millis(local - std::chrono::minutes(offset_minutes));
}

std::optional<Millis> parse_epoch_millis(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    // Keeps out the minus sign that from_chars would accept. A number above the signed 64-bit
    // limit passes this test, but from_chars reports it as out of range.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return Millis(std::chrono::milliseconds(v));
}

}  // namespace

// A user who sets TZ expects times in it, as every other program on the machine shows them.
// Looked up per call (the zone database itself is loaded once) so a changed TZ takes effect.
const date::time_zone* local_zone() {
    try {
        if (const char* tz = std::getenv("TZ"); tz && *tz) {
            std::string_view name = tz;
            // TZ may be written with a leading colon, which is not part of the zone's name in the
            // database.
            if (name.starts_with(':')) name.remove_prefix(1);
            try {
                // locate_zone throws on an unknown name. Catching that here falls through to the
                // system's zone, where the outer catch would go straight to UTC.
                return date::locate_zone(name);
            } catch (const std::exception&) {
            }
        }
        return date::current_zone();
    } catch (const std::exception&) {
    }
    try {
        return date::locate_zone("UTC");
    } catch (const std::exception&) {
        return nullptr;
    }
}

namespace {

// The date library's calendar covers years -32767..32767; instants beyond it have no local date.
std::optional<LocalDateTime> to_local(Millis t) {
    // About 32,850 years either side of 1970: beyond the calendar, and refused before the day
    // count below (a 32-bit count) could overflow.
    constexpr std::int64_t kLimitMs = 12'000'000LL * 86'400'000;
    const std::int64_t ms = t.time_since_epoch().count();
    if (ms > kLimitMs || ms < -kLimitMs) return std::nullopt;
    const auto* zone = local_zone();
    // floor rounds toward the past, where a plain cast would round toward zero: -1 ms belongs to
    // second -1, the last one of 1969.
    auto secs = std::chrono::floor<std::chrono::seconds>(t);
    // Stays zero, so the fields read as UTC, when there is no zone or its lookup throws.
    std::chrono::seconds offset{0};
    if (zone) {
        try {
            offset = zone->get_info(secs).offset;
        } catch (const std::exception&) {
        }
    }
    auto local = secs + offset;
    auto day = std::chrono::floor<date::days>(local);
    date::year_month_day ymd{day};
    if (!ymd.ok()) return std::nullopt;
    date::hh_mm_ss<std::chrono::seconds> tod{local - day};
    // The clock fields carry the full offset in seconds, while the stored offset is cut to whole
    // minutes.
    return LocalDateTime{ms,
                         int(ymd.year()),
                         unsigned(ymd.month()),
                         unsigned(ymd.day()),
                         int(tod.hours().count()),
                         int(tod.minutes().count()),
                         int(tod.seconds().count()),
                         int(offset.count() / 60)};
}

// Each view covers a whole string literal, so its data() ends in a null and can go to "%s" below.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Shape { MonthDayYear, Ymd, Plain, Iso };

std::string write(const LocalDateTime& f, Shape shape) {
    char buf[64];
    switch (shape) {
        case Shape::MonthDayYear:
            // to_local lets only valid dates through, so month is 1 to 12 and the index stays
            // inside the table.
            std::snprintf(buf, sizeof buf, "%s %u, %04d", kMonths[f.month - 1].data(), f.day,
                          f.year);
            break;
        case Shape::Ymd:
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", f.year, f.month, f.day);
            break;
        case Shape::Plain:
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", f.year, f.month, f.day,
                          f.hour, f.minute, f.second);
            break;
        case Shape::Iso: {
            // The sign is written apart from the digits. For -30 the hours are 0, so dividing the
            // signed value would lose the minus; this way it prints "-00:30".
            int off = f.offset_minutes < 0 ? -f.offset_minutes : f.offset_minutes;
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", f.year,
                          f.month, f.day, f.hour, f.minute, f.second,
                          f.offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
            break;
        }
    }
    return buf;
}

// The word ends at the first colon and the option at the second, so "date:ymd:x" reads like
// "date:ymd".
std::optional<Shape> shape_for(std::string_view format) {
    auto colon = format.find(':');
    std::string_view word = format.substr(0, colon);
    std::string_view option;
    if (colon != std::string_view::npos) {
        option = format.substr(colon + 1);
        option = option.substr(0, option.find(':'));
    }
    if (word == "date") {
        // "date" alone has no argument; "date:" has an empty one, which names no pattern.
        if (colon == std::string_view::npos) return Shape::MonthDayYear;
        if (option == "ymd" || option == "iso") return Shape::Ymd;
        return std::nullopt;
    }
    if (word == "datetime") return option == "plain" ? Shape::Plain : Shape::Iso;
    return std::nullopt;
}

// The display patterns: month names and AM/PM stay English in every locale, as the cell formats'.
enum class DisplayPart { DateTime, Date, Time };

std::string write_display(const LocalDateTime& f, DisplayPart part, bool cjk) {
    char buf[80];
    // Hours 0 and 12 both show as 12: 00:05 is "12:05 AM" and 13:05 is "1:05 PM".
    const int h12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const char* ampm = f.hour < 12 ? "AM" : "PM";
    // Tested before cjk, so a time alone keeps the 12-hour AM/PM form in each locale.
    if (part == DisplayPart::Time) {
        std::snprintf(buf, sizeof buf, "%d:%02d %s", h12, f.minute, ampm);
    } else if (cjk) {
        if (part == DisplayPart::Date)
            std::snprintf(buf, sizeof buf, "%04d年%u月%u日", f.year, f.month, f.day);
        else
            std::snprintf(buf, sizeof buf, "%04d年%u月%u日 %02d:%02d", f.year, f.month, f.day,
                          f.hour, f.minute);
    } else {
        const char* month = kMonths[f.month - 1].data();
        if (part == DisplayPart::Date)
            std::snprintf(buf, sizeof buf, "%s %u, %04d", month, f.day, f.year);
        else
            std::snprintf(buf, sizeof buf, "%s %u, %04d, %d:%02d %s", month, f.day, f.year, h12,
                          f.minute, ampm);
    }
    return buf;
}

// Only the presence of a text under each key counts; what the text says is not read. Both keys, or
// neither, give date and time together.
DisplayPart display_part(const core::JsonObject* options) {
    if (!options) return DisplayPart::DateTime;
    auto has = [&](std::string_view key) {
        const auto* v = options->find(key);
        return v && v->is_string();
    };
    const bool date = has("dateStyle"), time = has("timeStyle");
    if (date && !time) return DisplayPart::Date;
    if (time && !date) return DisplayPart::Time;
    return DisplayPart::DateTime;
}

}  // namespace

std::optional<LocalDateTime> parse_instant(std::string_view text) {
    text = core::trim_unicode_space(text);
    auto t = parse_rfc3339(text);
    // The order of the two readers cannot change a result: the first needs dashes and colons, the
    // second refuses them.
    if (!t) t = parse_epoch_millis(text);
    if (!t) return std::nullopt;
    return to_local(*t);
}

std::string format_display_time(std::string_view text, std::optional<std::string_view> mode,
                                const core::JsonObject* options, std::string_view locale,
                                std::int64_t now_ms) {
    text = core::trim_unicode_space(text);
    if (text.empty() || text == "—") return "—";
    auto local = parse_instant(text);
    // Also reached by a readable time outside the calendar, which then shows as it was written.
    if (!local) return std::string(text);
    if (mode == "relative") return relative_text(local->epoch_ms, now_ms, nullptr, locale);
    const bool cjk = core::language_of(locale) == core::Language::zh || locale.starts_with("ja");
    return write_display(*local, display_part(options), cjk);
}

// The two failures stay apart: an unknown format answers nothing, while an unreadable value comes
// back as given, with its surrounding blanks.
std::optional<std::string> format_datetime_cell(std::string_view value, std::string_view format) {
    auto shape = shape_for(format);
    if (!shape) return std::nullopt;
    auto local = parse_instant(value);
    if (!local) return std::string(value);
    return write(*local, *shape);
}

std::optional<std::string> format_local_time_12h(std::uint64_t epoch_ms) {
    // Must come before the cast: the largest unsigned value would turn into -1 and show as the
    // last second before 1970.
    if (epoch_ms > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    auto local = to_local(Millis(std::chrono::milliseconds(std::int64_t(epoch_ms))));
    if (!local) return std::nullopt;
    const int hour12 = local->hour % 12 == 0 ? 12 : local->hour % 12;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", hour12, local->minute, local->second,
                  local->hour < 12 ? "AM" : "PM");
    return std::string(buf);
}

// Calls parse_rfc3339 directly, so surrounding blanks and epoch digits, which parse_instant
// accepts, give nothing here.
std::optional<std::string> format_rfc3339_local_plain(std::string_view value) {
    auto t = parse_rfc3339(value);
    if (!t) return std::nullopt;
    auto local = to_local(*t);
    if (!local) return std::nullopt;
    return write(*local, Shape::Plain);
}

std::string compact_did(std::string_view text, std::optional<std::uint64_t> head,
                        std::optional<std::uint64_t> tail) {
    constexpr std::string_view kPrefix = "did:pyx:";
    std::string_view rest = text;
    if (text.size() > 7 && text.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
    const std::uint64_t h = head.value_or(0) ? *head : 8;
    const std::uint64_t t = tail.value_or(0) ? *tail : 6;
    // Byte offsets of each character, so the cut never splits one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < rest.size();) {
        starts.push_back(i);
        core::next_code_point(rest, i);
    }
    const std::uint64_t n = starts.size();
    // Saturating: head and tail come from page props and may be huge.
    const std::uint64_t keep = (h > n || t > n) ? n + 1 : h + t;
    // With 8 and 6, a rest of 30 characters would hide 16 and is cut, while one of 17 would hide
    // only 3 and stays whole. keep >= n is tested first because the unsigned n - keep would wrap.
    if (keep >= n || n - keep <= 3) return std::string(rest);
    // Past the test above, h is below n and t lies between 1 and n, so both indexes into starts
    // are valid.
    std::string out(rest.substr(0, starts[h]));
    out += "…";
    out += rest.substr(starts[n - t]);
    return out;
}

}  // namespace format_cell

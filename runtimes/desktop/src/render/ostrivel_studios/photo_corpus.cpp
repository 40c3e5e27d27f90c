/*
 * Reads the cached list entries of a space and turns their loosely typed JSON content into photo
 * records, filter briefs and overview numbers. A corpus read looks up the list cache by the
 * current space's key and passes each entry to the record builder, which reads fields through the
 * small text and number helpers and then derives date parts, position, local hour and plausibility
 * from them. The brief builder uses the same helpers, so a filter and a full record agree on
 * position, file name and date. The only state kept between calls is the resolved capture time
 * zone, guarded by a mutex and reset whenever a zone is pinned.
 */
#include "render/ostrivel_studios/photo_corpus.hpp"

#include <date/tz.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "core/json.hpp"
#include "render/format_cell/format_cell.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// The text of a key: a JSON string, trimmed; anything else reads as empty.
std::string_view text_of(const core::JsonObject& record, std::string_view key) {
    // The result borrows from the string inside the record, so it may be used only while that
    // record lives. A missing key, a non-string value and a blank text all look the same to the
    // caller.
    const auto* value = record.find(key);
    const auto* text = value ? value->if_string() : nullptr;
    return text ? runtime::trim_unicode_whitespace(*text) : std::string_view();
}

// A JSON number, or a text that trimmed reads as a decimal number; finite only.
std::optional<double> number_of(const core::JsonObject& record, std::string_view key) {
    const auto* value = record.find(key);
    if (!value) return std::nullopt;
    double n = 0;
    if (value->is_number()) {
        n = value->as_f64();
    } else if (const auto* text = value->if_string()) {
        std::string_view t = runtime::trim_unicode_whitespace(*text);
        // std::from_chars accepts no leading plus, so one is dropped first: " +12.5 " reads as
        // 12.5, while "++1" is refused.
        if (t.starts_with('+')) t.remove_prefix(1);
        if (t.empty() || t.front() == '+') return std::nullopt;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // The number must use up the whole text. "12px" stops early and "1e999" is out of range,
        // so both give none.
        if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // std::from_chars also reads "inf" and "nan"; letting those through would upset the range
    // checks and divisions of the callers.
    return std::isfinite(n) ? std::optional(n) : std::nullopt;
}

// Latitude and longitude (`gpsLat`/`gpsLng`, else `lat`/`lng`) when both are on the globe and not
// both zero.
std::optional<std::pair<double, double>> photo_position_of(const core::JsonObject& c) {
    // Each coordinate falls back by itself, and only when its first key gives no number. A
    // readable but impossible `gpsLat` of 95 is not replaced by a good `lat`: the range check
    // below then drops the whole position.
    auto lat = number_of(c, "gpsLat");
    if (!lat) lat = number_of(c, "lat");
    auto lng = number_of(c, "gpsLng");
    if (!lng) lng = number_of(c, "lng");
    // Only the pair 0, 0 is refused. A point on the equator such as 0, 32.5 is kept.
    if (lat && lng && std::abs(*lat) <= 90 && std::abs(*lng) <= 180 && !(*lat == 0 && *lng == 0))
        return std::pair{*lat, *lng};
    return std::nullopt;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits after an optional sign; `sign` says which signs the reading allows.
std::optional<std::int64_t> read_integer(std::string_view text, bool minus_allowed) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (minus_allowed && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The whole text must be digits, so a blank or a dot gives none. The sum below has no overflow
    // check, so callers must pass short texts; those here pass at most four characters.
    if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return negative ? -n : n;
}

// Tests the shape only: "2024-13-45" passes, and whatever follows the tenth character is ignored.
// Callers that need a real month or day must check the range themselves.
bool begins_with_date(std::string_view text) {
    if (text.size() < 10) return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!is_digit(text[i])) return false;
    return text[4] == '-' && text[7] == '-';
}

// Day of the week (0 = Sunday) by Sakamoto's method over the date text's own year, which has no
// range limit: it answers for dates no calendar holds.
std::optional<std::uint32_t> weekday_of(std::string_view date) {
    // The separators are not looked at, so a raw date text such as "2024/05/06" gets a weekday as
    // well.
    if (date.size() < 10) return std::nullopt;
    auto y = read_integer(date.substr(0, 4), true);
    auto m = read_integer(date.substr(5, 2), false);
    auto d = read_integer(date.substr(8, 2), false);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    static constexpr int kTable[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as the end of the year before, which puts the leap day last.
    // 2024-01-01 is reckoned with year 2023: 2023 + 505 - 20 + 5 + 0 + 1 = 2514, remainder 1, a
    // Monday.
    std::int64_t year = *y - (*m < 3 ? 1 : 0);
    std::int64_t r = (year + year / 4 - year / 100 + year / 400 + kTable[*m - 1] + *d) % 7;
    // The remainder takes the sign of the sum, and a year text with a minus can make that
    // negative; adding 7 brings it back into 0..6.
    if (r < 0) r += 7;
    return static_cast<std::uint32_t>(r);
}

// The zone capture times in universal time are read in. Resolving the local zone costs a file
// system lookup, and a corpus read asks for it once per photo: the answer is kept while TZ and
// the pin stay the same.
struct CaptureZone {
    // Guards every other member; both the reader and the pinning function hold it for their whole
    // body.
    std::mutex mutex;
    std::string pinned;
    // The TZ text at the last resolution. An unset TZ and an empty one are held to be the same.
    std::string tz_seen;
    // Kept apart from `zone` because a null zone can itself be the settled answer, which must not
    // be looked up again for each photo.
    bool resolved = false;
    // Borrowed and not freed here. Null means no zone was found, and `local_hour` then applies no
    // offset.
    const date::time_zone* zone = nullptr;
};

// One state for the pin and all readers, built on first use; the language makes that first
// construction thread-safe.
CaptureZone& capture_zone_state() {
    static CaptureZone state;
    return state;
}

const date::time_zone* capture_zone() {
    auto& s = capture_zone_state();
    std::lock_guard lock(s.mutex);
    // TZ is read again on each call, so a change while the program runs takes effect with the next
    // photo, and only then is the zone resolved anew.
    const char* tz = std::getenv("TZ");
    const std::string_view tz_now = tz ? tz : "";
    if (s.resolved && s.tz_seen == tz_now) return s.zone;
    s.tz_seen = tz_now;
    // Set before the lookup, so a pinned name that cannot be found costs one failed attempt and
    // not one per photo.
    s.resolved = true;
    s.zone = nullptr;
    if (!s.pinned.empty()) {
        try {
            // `locate_zone` throws for a name the database does not hold; the zone then stays null
            // and the local zone below takes over.
            s.zone = date::locate_zone(s.pinned);
        } catch (const std::exception&) {
        }
    }
    if (!s.zone) s.zone = format_cell::local_zone();
    return s.zone;
}

// The local hour of a capture time in universal time, from its date, hour and minutes; none when
// the text holds no calendar date there.
std::optional<std::uint32_t> local_hour(std::string_view captured, std::int64_t hour,
                                        std::size_t hour_at) {
    // This test makes the three unchecked dereferences below valid: all eight date characters are
    // digits, so each reading has a value.
    if (!begins_with_date(captured)) return std::nullopt;
    const auto y = read_integer(captured.substr(0, 4), false);
    const auto m = read_integer(captured.substr(5, 2), false);
    const auto d = read_integer(captured.substr(8, 2), false);
    const date::year_month_day ymd{date::year(static_cast<int>(*y)),
                                   date::month(static_cast<unsigned>(*m)),
                                   date::day(static_cast<unsigned>(*d))};
    // Refuses dates such as 2023-02-29; the caller then keeps the hour as written.
    if (!ymd.ok()) return std::nullopt;
    std::int64_t minutes = 0;
    // `hour_at` is the index of the first hour digit. In "2024-05-06T07:30Z" it is 11, the colon
    // sits at 13 and the minutes start at 14. They count because some zones are off by half hours:
    // 18:45 at +05:30 is 00:15, hour 0, while 18:00 alone would give 23.
    if (hour_at + 5 <= captured.size() && captured[hour_at + 2] == ':')
        minutes = read_integer(captured.substr(hour_at + 3, 2), false).value_or(0);
    if (minutes > 59) minutes = 0;
    const auto* zone = capture_zone();
    const auto instant = std::chrono::time_point_cast<std::chrono::seconds>(
        date::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minutes));
    std::chrono::seconds offset{0};
    if (zone) {
        try {
            // The offset is asked for at this very instant, so daylight saving time applies as it
            // did on that date. If the lookup throws, the offset stays zero.
            offset = zone->get_info(instant).offset;
        } catch (const std::exception&) {
        }
    }
    const auto local = instant + offset;
    // Floor, unlike a truncating cast, also rounds down before 1970: one hour before the epoch
    // belongs to the previous day and gives hour 23, not a negative one.
    const auto day = std::chrono::floor<date::days>(local);
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::hours>(local - day).count());
}

// The hour two characters after the first "T" (else the first space), moved to local time when
// the text is in universal time.
std::optional<std::uint32_t> hour_of(std::string_view captured, const std::optional<double>& lng) {
    std::size_t at = captured.find('T');
    if (at == std::string_view::npos) at = captured.find(' ');
    // Two characters must follow the separator, or there is no hour to read.
    if (at == std::string_view::npos || captured.size() - at - 1 < 2) return std::nullopt;
    auto hour = read_integer(captured.substr(at + 1, 2), true);
    if (!hour || *hour < 0 || *hour > 23) return std::nullopt;
    // Only a closing "Z" marks universal time. A text ending in an offset, such as
    // "07:30:00+02:00", already states the local hour, so 7 is returned unchanged.
    if (!captured.ends_with('Z')) return static_cast<std::uint32_t>(*hour);
    if (!lng) {
        // Without a position the photo was taken where its owner lives, as far as anyone can
        // tell: the system's zone at that instant, not a fixed offset.
        return local_hour(captured, *hour, at + 1).value_or(static_cast<std::uint32_t>(*hour));
    }
    // Local solar time: one hour per 15 degrees of longitude.
    const double rounded = std::round(*lng / 15.0);
    // The clamp keeps the cast defined for any finite longitude; one that passed
    // `photo_position_of` gives -12..12.
    const auto offset = static_cast<std::int64_t>(
        std::clamp<double>(rounded, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max()));
    // Longitude 139.7 rounds to 9 hours, so hour 20 becomes 29 % 24 = 5. Longitude -74 rounds to
    // -5, so hour 2 becomes -3, which the next line lifts to 21.
    std::int64_t h = (*hour + offset) % 24;
    if (h < 0) h += 24;
    return static_cast<std::uint32_t>(h);
}

// Reads `media_kind` and `file_name` from the item, so both must be filled in before the call. The
// name prefixes are compared with their case.
bool is_plausible_photo(const KelPhotoItem& item, const core::JsonObject& record) {
    if (runtime::ascii_lower(item.media_kind) == "screenshot") return false;
    for (std::string_view prefix : {"SCROLL_", "BADGE_", "ICON_"})
        if (item.file_name.starts_with(prefix)) return false;
    const auto width = number_of(record, "width");
    const auto height = number_of(record, "height");
    // An unknown or non-positive size is no evidence against a photo, so it passes; this also
    // keeps the division below away from zero.
    if (!width || !height || *width <= 0 || *height <= 0) return true;
    const double ratio = *width / *height;
    // Both the shape and the size must fit: 4000 by 1000 fails with ratio 4, and 320 by 240 fails
    // for its size although its ratio is 1.33.
    return ratio >= 0.45 && ratio <= 2.6 && *width >= 400 && *height >= 300;
}

// Stricter than `number_of`: a count stored as text is not parsed and reads as absent.
std::optional<std::uint64_t> count_of(const core::JsonObject& record, std::string_view key) {
    const auto* value = record.find(key);
    const auto* n = value ? value->if_u64() : nullptr;
    return n ? std::optional(*n) : std::nullopt;
}

// Plain substring search, so "south korea" matches "korea". Words must be given in the same case
// as the text.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(
        words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// YYYY-MM-DD when `dateStr`, else `capturedAt`, begins with a date; else `dateStr` as it is.
std::string_view photo_date_of(const core::JsonObject& c) {
    const std::string_view date_str = text_of(c, "dateStr");
    if (begins_with_date(date_str)) return date_str.substr(0, 10);
    if (const std::string_view captured = text_of(c, "capturedAt"); begins_with_date(captured))
        return captured.substr(0, 10);
    return date_str;
}

// Dereferences the content without a check; both callers return early when it is null.
std::string_view photo_file_name_of(const HoxEntry& entry) {
    const std::string_view name = text_of(*entry.content, "fileName");
    return name.empty() ? std::string_view(entry.display_title()) : name;
}

}  // namespace

std::optional<KelPhotoItem::Brief> KelPhotoItem::brief_of(const HoxEntry& entry) {
    if (!entry.content) return std::nullopt;
    const core::JsonObject& c = *entry.content;
    // The kind is searched and not compared whole, so "video/mp4" counts as video.
    const std::string kind = runtime::unicode_lower(text_of(c, "mediaKind"));
    // The fields are joined with spaces so that the end of one and the start of the next cannot
    // form a false match. The result is lower-cased, so a query has to be lower-cased too.
    std::string joined(photo_file_name_of(entry));
    for (std::string_view key :
         {"placeLabel", "city", "country", "venue", "cameraModel", "lensSummary"})
        (joined += ' ') += text_of(c, key);
    (joined += ' ') += photo_date_of(c);
    return Brief{.video = kind.find("video") != std::string::npos,
                 .screenshot = kind.find("screenshot") != std::string::npos,
                 .located = photo_position_of(c).has_value(),
                 .search_text = runtime::unicode_lower(joined)};
}

// The order of the steps matters: the date comes before year, month and weekday, the position
// before the hour, and file name and media kind before the plausibility test.
std::optional<KelPhotoItem> KelPhotoItem::from_entry(const HoxEntry& entry) {
    if (!entry.content) return std::nullopt;
    const core::JsonObject& c = *entry.content;
    KelPhotoItem item;
    item.file_name = photo_file_name_of(entry);
    item.rel_path = text_of(c, "relPath");
    if (item.rel_path.empty()) item.rel_path = entry.path;
    item.thumb_url = text_of(c, "thumbUrl");
    if (item.thumb_url.empty()) {
        // A blank thumbnail text is kept as stored: callers trim it where they look it up.
        const core::JsonValue* raw = c.find("thumbUrl");
        // `meta` is asked only when the content lacks the key altogether; a blank or non-string
        // value in the content hides it.
        if (!raw && entry.meta) raw = entry.meta->find("thumbUrl");
        if (const auto* text = raw ? raw->if_string() : nullptr) item.thumb_url = *text;
    }
    item.raw_url = text_of(c, "rawUrl");
    // Must follow the thumbnail steps, so that it takes over their final result.
    if (item.raw_url.empty()) item.raw_url = item.thumb_url;

    item.date = photo_date_of(c);
    const std::string_view captured = text_of(c, "capturedAt");
    item.captured_at = captured;

    std::optional<std::int64_t> year;
    // An integer `year` wins over the date. A year of any other type is passed over and the date
    // text is used.
    if (const auto* y = c.find("year"); y && (y->is_u64() || y->is_i64())) {
        // A value above the signed range is capped instead of wrapping to a negative number; the
        // range check below then drops it.
        year = y->is_u64() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                 *y->if_u64(), std::numeric_limits<std::int64_t>::max()))
                           : *y->if_i64();
    } else if (item.date.size() >= 4) {
        year = read_integer(std::string_view(item.date).substr(0, 4), true);
    }
    // There is no second try: a stored year of 0 leaves the year absent even beside a good date.
    if (year && *year >= 1970 && *year <= 2100) item.year = static_cast<std::int32_t>(*year);
    // Seven characters suffice, so "2024-05" gives month 5 although it is too short for a weekday.
    if (item.date.size() >= 7) {
        auto month = read_integer(std::string_view(item.date).substr(5, 2), false);
        if (month && *month >= 1 && *month <= 12) item.month = static_cast<std::uint32_t>(*month);
    }

    if (auto at = photo_position_of(c)) {
        item.lat = at->first;
        item.lng = at->second;
    }
    // The hour comes from `capturedAt` alone, and the longitude decides between solar time and the
    // system's zone.
    item.hour = hour_of(captured, item.lng);
    item.weekday = weekday_of(item.date);

    item.media_kind = text_of(c, "mediaKind");
    item.is_photo = is_plausible_photo(item, c);
    item.city = text_of(c, "city");
    item.country = text_of(c, "country");
    item.place_label = text_of(c, "placeLabel");
    item.venue = text_of(c, "venue");
    item.airport_iata = text_of(c, "airportIata");
    item.camera_model = text_of(c, "cameraModel");
    item.lens_summary = text_of(c, "lensSummary");
    item.volume_id = text_of(c, "volumeId");
    item.notes = text_of(c, "notes");
    if (item.notes.empty()) item.notes = text_of(c, "summary");
    return item;
}

std::string KelPhotoItem::best_label() const {
    // City comes first, so photos from several venues of one city share a label; the place tally
    // groups by it.
    for (const std::string* label : {&city, &place_label, &venue, &country})
        if (!label->empty()) return *label;
    return "Location";
}

namespace ostrivel_studios {

// The space is taken from the page's URL parameters at each call, so the key follows navigation.
std::string space_view_key(runtime::PageView store, std::string_view view) {
    std::string key =
        "/spaces/" + runtime::current_space(store.page_session().url_params()) + "/views/";
    key += view;
    return key;
}

std::vector<KelPhotoItem> load_photo_corpus(runtime::PageView store) {
    std::vector<KelPhotoItem> photos;
    // A view that was not cached gives an empty list, which the caller cannot tell from a space
    // without photos.
    auto cached = store.file_cache().list_cache().find(space_view_key(store, "photos"));
    if (cached == store.file_cache().list_cache().end()) return photos;
    const auto& entries = cached->second;
    // The limit counts entries looked at. Entries without content are skipped and not made up for
    // by later ones.
    const std::size_t n = std::min(entries.size(), kMaxCorpusEntries);
    photos.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (auto item = KelPhotoItem::from_entry(entries[i])) photos.push_back(std::move(*item));
    return photos;
}

OverviewStats load_overview_stats(runtime::PageView store) {
    OverviewStats stats;
    auto cached = store.file_cache().list_cache().find(space_view_key(store, "overview"));
    if (cached == store.file_cache().list_cache().end() || cached->second.empty() ||
        !cached->second.front().content)
        return stats;
    const core::JsonObject& c = *cached->second.front().content;
    stats.total_photos = count_of(c, "totalPhotos");
    stats.countries_count = count_of(c, "countriesCount");
    stats.cities_count = count_of(c, "citiesCount");
    stats.airports_count = count_of(c, "airportsCount");
    stats.furthest_from_home_km = count_of(c, "furthestFromHomeKm");
    // The second key is used only when the first is absent; a blank first name leaves the place
    // unset.
    const core::JsonValue* name = c.find("furthestPlaceName");
    if (!name) name = c.find("furthestFromHomeLabel");
    if (const auto* text = name ? name->if_string() : nullptr; text && !runtime::is_blank(*text))
        stats.furthest_place_name = *text;
    return stats;
}

// Names are tried before coordinates, so a known country decides even where a box would say
// otherwise. Each result is a literal, so the view stays valid.
std::string_view infer_continent(std::string_view country, double lat, double lng) {
    const std::string c = runtime::ascii_lower(runtime::trim_unicode_whitespace(country));
    if (contains_any(c, {"japan", "china", "korea", "singapore", "thailand", "vietnam", "india"}))
        return "Asia";
    // "us" is compared whole because as a substring it would also match "australia" and "russia".
    if (c.find("united states") != std::string::npos || c == "us" || c == "usa" ||
        contains_any(c, {"canada", "mexico"}))
        return "North America";
    if (contains_any(
            c, {"switzerland", "france", "germany", "italy", "uk", "united kingdom", "spain"}))
        return "Europe";
    if (contains_any(c, {"australia", "new zealand"})) return "Oceania";
    // The boxes do not overlap, so their order is free. Latitude 38.7, longitude -9.1 is Europe;
    // latitude -1.3, longitude 36.8 is Africa. What no box takes ends as Asia.
    if (lat < -10 && lng >= -90 && lng <= -30) return "South America";
    if (lat > 10 && lng >= -170 && lng <= -50) return "North America";
    if (lat > 34 && lng >= -12 && lng <= 40) return "Europe";
    if (lat >= -38 && lat <= 34 && lng >= -20 && lng <= 52) return "Africa";
    if (lat < -10 && lng >= 110 && lng <= 180) return "Oceania";
    return "Asia";
}

std::string format_thousands(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2
        // (six left) and the 5 (three left). The test on `i` prevents a leading comma for 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void pin_capture_time_zone(std::string_view zone_name) {
    auto& s = capture_zone_state();
    std::lock_guard lock(s.mutex);
    s.pinned = zone_name;
    // Without this the zone resolved earlier would stay in use, since TZ has not changed. The name
    // is not checked here; the next read tries it.
    s.resolved = false;
}

}  // namespace ostrivel_studios

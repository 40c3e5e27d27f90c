/*
 * Builds the event steps that write a drill into a shell's state, and applies that state to the
 * library's entries. The writers all go through make_shell_state_steps, which wraps the state
 * object in a single step aimed at the shell. On the reading side,
 * filter_and_sort_ostrivel_entries takes the same keys back out and drops the entries that fail
 * them. The two sides meet only in the key names and the drill kinds, so a change to either has to
 * be made in both.
 */
#include "render/ostrivel_studios/drill.hpp"

#include <algorithm>
#include <string>

#include "core/decimal_text.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/unicode_text.hpp"

namespace ostrivel_studios {
namespace {

// An absent coordinate becomes empty text; 50.45 becomes "50.45000".
std::string fixed5(const std::optional<double>& v) {
    return v ? core::fixed(*v, 5) : std::string();
}

// The fallback covers a missing key and a value that is not text, but not an empty text, which is
// returned as it is.
std::string_view state_text(const core::JsonObject& state, std::string_view key,
                            std::string_view fallback) {
    const auto* value = state.find(key);
    const auto* text = value ? value->if_string() : nullptr;
    return text ? std::string_view(*text) : fallback;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Lower-cased containment, skipping empty fields.
bool lower_contains(const std::string& field, std::string_view wanted) {
    return !field.empty() && contains(runtime::unicode_lower(field), wanted);
}

// The four named parts cover all 24 hours without overlap; night wraps around midnight, so 22 and
// 5 both belong to it. A single hour is written without padding: "hour:7" matches 7, while
// "hour:07" does not.
bool circadian_matches(std::uint32_t hour, std::string_view raw) {
    if (raw == "morning") return hour >= 6 && hour <= 11;
    if (raw == "afternoon") return hour >= 12 && hour <= 17;
    if (raw == "evening") return hour >= 18 && hour <= 21;
    if (raw == "night") return hour < 6 || hour > 21;
    return raw.starts_with("hour:") && raw.substr(5) == std::to_string(hour);
}

// v is the value trimmed and lower-cased; raw is the value as stored.
bool drill_matches(const KelPhotoItem& p, std::string_view kind, std::string_view v,
                   std::string_view raw) {
    if (kind == "city") {
        if (runtime::unicode_lower(p.city) == v) return true;
        return lower_contains(p.place_label, v);
    }
    if (kind == "country") return runtime::unicode_lower(p.country) == v;
    if (kind == "airport") {
        if (runtime::unicode_lower(p.airport_iata) == v) return true;
        // An airport drill also accepts photos whose city equals the value, so a photo without an
        // airport code can still match.
        return !p.city.empty() && runtime::unicode_lower(p.city) == v;
    }
    if (kind == "place") {
        return std::ranges::any_of(
            std::initializer_list<const std::string*>{&p.venue, &p.city, &p.country,
                                                      &p.airport_iata, &p.place_label},
            [&](const std::string* field) { return lower_contains(*field, v); });
    }
    if (kind == "camera") return lower_contains(p.camera_model, v);
    // Uses the value as stored, because ids and paths are compared with their case and spaces
    // kept.
    if (kind == "volume")
        return raw == "primary" || raw == p.volume_id || contains(p.rel_path, raw);
    // The numeric kinds compare decimal text, and a photo that lacks the number does not match.
    if (kind == "year") return p.year && std::to_string(*p.year) == raw;
    if (kind == "date") return p.date == raw;
    if (kind == "monthOfYear") return p.month && std::to_string(*p.month) == raw;
    if (kind == "weekday") return p.weekday && std::to_string(*p.weekday) == raw;
    if (kind == "circadian") return p.hour && circadian_matches(*p.hour, raw);
    // An unknown kind filters nothing out, so the library shows its entries instead of going
    // empty.
    return true;
}

// Screenshots are a class of their own and are left out of "photo". A filter name not listed here
// keeps everything.
bool media_matches(const KelPhotoItem::Brief& photo, std::string_view filter) {
    if (filter.empty() || filter == "all") return true;
    if (filter == "screenshot") return photo.screenshot;
    if (filter == "photo") return !photo.video && !photo.screenshot;
    if (filter == "video") return photo.video;
    return true;
}

}  // namespace

std::vector<VopEventStep> make_drill_steps(std::string_view shell, std::string_view origin,
                                           std::string_view label, std::string_view title,
                                           std::string_view subtitle, std::string_view kind,
                                           std::string_view value, std::optional<double> lat,
                                           std::optional<double> lng) {
    // Writes all the drill keys, even the empty ones, so that no value of an earlier drill is left
    // beside the new ones. Clearing the search keeps an old query from narrowing the drilled
    // result.
    core::JsonObject state{{"view", "library"},       {"searchQuery", ""},
                           {"drillOrigin", origin},   {"drillLabel", label},
                           {"drillTitle", title},     {"drillSubtitle", subtitle},
                           {"drillKind", kind},       {"drillValue", value},
                           {"drillLat", fixed5(lat)}, {"drillLng", fixed5(lng)}};
    return make_shell_state_steps(shell, std::move(state));
}

std::vector<VopEventStep> make_shell_state_steps(std::string_view shell, core::JsonObject state) {
    if (shell.empty()) return {};
    core::JsonObject step{{"target", shell},
                          {"set", core::JsonObject{{"state", std::move(state)}}}};
    // The step is built as JSON and read back through the event reader, which expects a list,
    // hence the array around the single step. If reading fails the result is empty.
    auto read = VopEventStep::deserialize_list(core::JsonArray{core::JsonValue(std::move(step))});
    return read ? std::move(*read) : std::vector<VopEventStep>{};
}

std::vector<VopEventStep> make_story_open_steps(std::string_view shell, std::string_view title,
                                                std::string_view subtitle, std::string_view city) {
    return make_shell_state_steps(shell, {{std::string(state_key::kStoryOpen), true},
                                          {std::string(state_key::kStoryTitle), title},
                                          {std::string(state_key::kStorySubtitle), subtitle},
                                          {std::string(state_key::kStoryCity), city}});
}

std::vector<const HoxEntry*> filter_and_sort_ostrivel_entries(
    std::span<const HoxEntry* const> entries, const runtime::PropReader& list,
    const core::JsonObject& state, const PhotoBriefOf& brief_of) {
    std::vector<const HoxEntry*> kept(entries.begin(), entries.end());
    if (!runtime::is_shell_layout_target_list(list)) return kept;
    // The query is lower-cased here and the brief's search text is not, so the latter has to be
    // lower-cased already for the containment test to ignore case.
    const std::string q = runtime::unicode_lower(
        runtime::trim_unicode_whitespace(state_text(state, "searchQuery", "")));
    const std::string_view media = state_text(state, "mediaFilter", "all");
    const bool gps_only = state_text(state, "gpsFilter", "all") == "gps";
    const std::string_view kind = state_text(state, "drillKind", "");
    const std::string_view raw = state_text(state, "drillValue", "");
    // A drill needs both a kind and a value; the empty texts written by the back banner therefore
    // switch it off.
    const bool drilled = !kind.empty() && kind != "all" && !raw.empty();
    const std::string v = runtime::unicode_lower(runtime::trim_unicode_whitespace(raw));

    // No filter reads nothing; the drill reads the whole record, and only of the photos the
    // other filters kept.
    if (!q.empty() || drilled || (!media.empty() && media != "all") || gps_only)
        std::erase_if(kept, [&](const HoxEntry* entry) {
            // Declared outside the branch so that a brief read from the entry outlives it; the
            // pointer below refers either to this copy or to the one the caller keeps.
            std::optional<KelPhotoItem::Brief> read;
            const KelPhotoItem::Brief* brief = nullptr;
            if (brief_of)
                brief = brief_of(*entry);
            else if ((read = KelPhotoItem::brief_of(*entry)))
                brief = &*read;
            // In this predicate false keeps an entry and true removes it.
            if (!brief) return false;
            if (!media_matches(*brief, media) || (gps_only && !brief->located)) return true;
            if (!q.empty() && !contains(brief->search_text, q)) return true;
            return drilled && !drill_matches(*KelPhotoItem::from_entry(*entry), kind, v, raw);
        });
    // Nothing is sorted by date: "oldest" just reverses the incoming order, so the entries must
    // arrive newest first. This runs even when no filter is active.
    if (state_text(state, "sortOrder", "newest") == "oldest") std::ranges::reverse(kept);
    return kept;
}

}  // namespace ostrivel_studios

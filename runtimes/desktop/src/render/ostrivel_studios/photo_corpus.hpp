#pragma once

// The photos of the current workspace space, read from the list cache where the store put the
// space's view entries: one typed record per photo and the space's overview numbers. Nothing
// here fetches or keeps state; every studio call builds the records again from the cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/renderer/list_entry_facts.hpp"
#include "runtime/page_view.hpp"

struct HoxEntry;

// One photo of a space, built from the entry's `content` record.
struct KelPhotoItem {
    std::optional<double> lat;  // present exactly when `lng` is
    std::optional<double> lng;
    std::string rel_path;
    std::string file_name;
    std::string thumb_url;
    std::string raw_url;
    std::string media_kind;
    std::string date;  // YYYY-MM-DD when one was found, else the raw date text
    std::string captured_at;
    std::string city;
    std::string country;
    std::string place_label;
    std::string venue;
    std::string airport_iata;
    std::string camera_model;
    std::string lens_summary;
    std::string volume_id;
    std::string notes;
    std::optional<std::int32_t> year;      // 1970..2100
    std::optional<std::uint32_t> month;    // 1..12
    std::optional<std::uint32_t> hour;     // local hour of capture, 0..23
    std::optional<std::uint32_t> weekday;  // 0 = Sunday .. 6
    bool is_photo = true;  // a real photograph: no screenshot, badge or icon, a plausible size

    // None when the entry has no `content` object.
    static std::optional<KelPhotoItem> from_entry(const HoxEntry& entry);
    // What the media, position and search filters read of an entry, as `from_entry` reads it,
    // without building the whole record (filters run over every photo of the space).
    using Brief = renderer::EntryBrief;
    static std::optional<Brief> brief_of(const HoxEntry& entry);
    // The first of city, place label, venue and country that is not empty, else "Location".
    std::string best_label() const;
};

// The overview numbers of a space; each absent unless the record gives it in its own type.
struct OverviewStats {
    std::optional<std::uint64_t> total_photos;
    std::optional<std::uint64_t> countries_count;
    std::optional<std::uint64_t> cities_count;
    std::optional<std::uint64_t> airports_count;
    std::optional<std::uint64_t> furthest_from_home_km;
    std::optional<std::string> furthest_place_name;
};

namespace ostrivel_studios {

// The most entries one corpus read looks at: studios read it on every render.
inline constexpr std::size_t kMaxCorpusEntries = 1500;

// The list cache key of one view of the store's current space ("/spaces/{space}/views/{view}").
std::string space_view_key(runtime::PageView store, std::string_view view);

// The photos of the first 1500 cached entries of the space's "photos" view, in cache order.
std::vector<KelPhotoItem> load_photo_corpus(runtime::PageView store);
// The numbers of the first entry of the space's "overview" view.
OverviewStats load_overview_stats(runtime::PageView store);

// The continent of a country name, else of a position.
std::string_view infer_continent(std::string_view country, double lat, double lng);
// The decimal digits with "," between groups of three.
std::string format_thousands(std::uint64_t n);

// A capture time given in universal time ("…Z") of a photo without a position is read in the
// local time zone: TZ's, else the system's. Tests pin a zone by its database name; an empty name
// returns to the local one.
void pin_capture_time_zone(std::string_view zone_name);

}  // namespace ostrivel_studios

#pragma once

// The numbers behind the movement passport, derived from the photo corpus and the overview of
// one space at every render: histograms, tallies and their rankings, extremes, home distances
// and the texts built from them. Pure: no store, no Qt.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "render/ostrivel_studios/passport.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"

namespace ostrivel_studios {

// Whole kilometres from the home base along the sphere, halves rounded away from zero.
std::uint64_t home_distance_km(double lat, double lng);

struct PassportGeoPoint {
    double lat = 0;
    double lng = 0;
    std::string label;  // the photo's best label
    std::string country;
};

struct PassportAirport {
    std::string code;   // as the photos carry it
    std::string label;  // city of the first photo with the code, else its country
    double lat = 0;     // position of that first photo
    double lng = 0;
    std::uint64_t count = 0;
};

struct PassportCameraRow {
    std::string model;    // full model: the drill value
    std::string display;  // without leading "Apple " prefixes
    std::uint64_t count = 0;
    float bar_fraction = 0;  // of the leader's count, at least 0.04
};

// Day parts by local hour, in the order the chips show them.
enum class DayPart : std::uint8_t { Morning, Afternoon, Evening, Night };

// Tallies keyed by text in ascending byte order; rankings are those entries stably sorted by
// count, largest first, so equal counts keep byte order.
using Tally = std::map<std::string, std::uint64_t, std::less<>>;
using Ranking = std::vector<std::pair<std::string, std::uint64_t>>;

struct PassportStats {
    std::array<std::uint64_t, 24> hour_counts{};
    std::array<std::uint64_t, 12> month_counts{};
    std::array<std::uint64_t, 7> weekday_counts{};   // 0 = Sunday
    std::array<std::uint64_t, 4> day_part_counts{};  // by DayPart
    std::int32_t year_min = 9999;
    std::int32_t year_max = 0;
    Tally camera_tally;
    Tally city_tally;
    Tally country_tally;  // geotagged photos only
    std::vector<PassportGeoPoint> geo_points;
    std::optional<PassportGeoPoint> northernmost, southernmost, easternmost, westernmost;
    std::vector<PassportAirport> airport_ranking;  // the airport tally, ranked
    Ranking country_ranking;
    Ranking camera_ranking;

    std::uint64_t total_photos = 0;
    std::uint64_t country_count = 0;
    std::uint64_t city_count = 0;
    std::uint64_t airport_count = 0;
    std::uint64_t furthest_km = 0;
    std::string furthest_place;
    std::string top_country;
    std::string primary_camera;
    std::uint64_t camera_model_count = 0;
    std::uint64_t year_span = 1;
    std::uint64_t geotagged_count = 0;
    std::uint64_t gps_tagged_pct = 0;
    std::uint64_t daylight_pct = 0;
    std::uint64_t peak_hour = 23;
    std::uint64_t peak_month = 11;  // 0 = January
    double weekend_ratio = 1.0;
    std::vector<LatLng> globe_points;
    std::vector<std::pair<PassportAirport, std::uint64_t>> corridor_airports;  // with distance
    std::vector<PassportCameraRow> camera_rows;
    std::string year_range_text;
    std::string span_subtitle;
    std::string mrz_years;
    std::string top_countries_text;
    std::string top_airports_text;

    bool has_years() const { return year_min <= year_max; }
};

PassportStats compute_passport_stats(std::span<const KelPhotoItem> corpus,
                                     const OverviewStats& overview);

// The pieces one after the other, whole numbers in plain decimal.
template <class... Parts>
std::string join_text(const Parts&... parts) {
    std::string out;
    const auto add = [&out](const auto& part) {
        if constexpr (std::is_integral_v<std::decay_t<decltype(part)>>)
            out += std::to_string(part);
        else
            out += part;
    };
    (add(parts), ...);
    return out;
}

// The display name of a camera model: every leading "Apple " removed.
std::string camera_display_name(std::string_view model);

}  // namespace ostrivel_studios

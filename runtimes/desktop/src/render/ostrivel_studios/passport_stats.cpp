/*
 * Condenses the photo corpus into the PassportStats that the card, the globe and the charts read.
 * compute_passport_stats makes one pass with aggregate, which fills tallies, counters and the list
 * of geotagged points, and then derives everything else from them. Order matters: rankings come
 * before the names, corridor and globe points taken from their heads. Overview figures replace the
 * corpus counts only where they are larger, but take precedence for the furthest distance and
 * place.
 */
#include "render/ostrivel_studios/passport_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/ostrivel_studios/home_base.hpp"

namespace ostrivel_studios {
namespace {

constexpr std::size_t kCorridorSize = 6;
constexpr std::size_t kCameraRows = 5;
constexpr std::size_t kGlobeGeoPoints = 12;

// Hours 22 to 5 wrap around midnight and fall through to Night: 5 is Night, 6 is Morning, 21 is
// Evening and 22 is Night again.
DayPart day_part(std::uint32_t hour) {
    if (hour >= 6 && hour <= 11) return DayPart::Morning;
    if (hour >= 12 && hour <= 17) return DayPart::Afternoon;
    if (hour >= 18 && hour <= 21) return DayPart::Evening;
    return DayPart::Night;
}

// The first point given sets all four extremes, so they are either all empty or all set. The card
// relies on this.
void note_extremes(PassportStats& s, const PassportGeoPoint& p) {
    // Strictly beyond only: the earliest photo keeps a tie.
    if (!s.northernmost || p.lat > s.northernmost->lat) s.northernmost = p;
    if (!s.southernmost || p.lat < s.southernmost->lat) s.southernmost = p;
    if (!s.easternmost || p.lng > s.easternmost->lng) s.easternmost = p;
    if (!s.westernmost || p.lng < s.westernmost->lng) s.westernmost = p;
}

// Adds one photo to the tallies. Fields are optional and checked one by one, so a missing or
// out-of-range month does not cost the photo its hour or camera.
void aggregate(PassportStats& s, const KelPhotoItem& item,
               std::map<std::string, PassportAirport, std::less<>>& airports) {
    if (item.year) {
        s.year_min = std::min(s.year_min, *item.year);
        s.year_max = std::max(s.year_max, *item.year);
    }
    // Months run from 1 to 12 but the array starts at 0: March, 3, goes to index 2.
    if (item.month && *item.month >= 1 && *item.month <= 12) ++s.month_counts[*item.month - 1];
    if (item.hour && *item.hour < 24) {
        ++s.hour_counts[*item.hour];
        ++s.day_part_counts[static_cast<std::size_t>(day_part(*item.hour))];
    }
    // Index 0 is Sunday and 6 is Saturday, as the weekend ratio below reads them.
    if (item.weekday && *item.weekday < 7) ++s.weekday_counts[*item.weekday];
    if (!item.camera_model.empty()) ++s.camera_tally[item.camera_model];
    if (!item.city.empty()) ++s.city_tally[item.city];
    // Everything past this point needs a position, so countries and airports are counted from
    // geotagged photos only, while cities above are counted from all.
    if (!item.lat || !item.lng) return;

    PassportGeoPoint point{*item.lat, *item.lng, item.best_label(), item.country};
    // Must come before the push, which moves the point away.
    note_extremes(s, point);
    s.geo_points.push_back(std::move(point));
    if (!item.country.empty()) ++s.country_tally[item.country];
    if (!item.airport_iata.empty()) {
        // The first photo of an airport fixes its label and coordinates; later ones only raise the
        // count.
        auto [it, fresh] = airports.try_emplace(item.airport_iata);
        if (fresh)
            it->second = {item.airport_iata, item.city.empty() ? item.country : item.city,
                          *item.lat, *item.lng, 0};
        ++it->second.count;
    }
}

// Sorts by falling count; the stable sort leaves equal counts in the order of the tally.
Ranking rank(const Tally& tally) {
    Ranking out(tally.begin(), tally.end());
    std::ranges::stable_sort(out, std::greater<>{}, &Ranking::value_type::second);
    return out;
}

template <typename Range, typename Project>
std::string join_first(const Range& range, std::size_t n, Project project) {
    std::string out;
    for (std::size_t i = 0; i < std::min(n, std::size(range)); ++i) {
        if (i) out += " · ";
        out += project(range[i]);
    }
    return out;
}

// The last greatest entry: a later index wins a tie.
template <std::size_t N>
std::uint64_t peak_index(const std::array<std::uint64_t, N>& counts) {
    // When all counts are zero every entry ties, and the result is the last index, N - 1.
    std::size_t best = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (counts[i] >= counts[best]) best = i;
    return best;
}

// Distance and place are each chosen separately: the overview's value first, then the furthest
// photo, then the home base default.
void choose_furthest(PassportStats& s, const OverviewStats& overview) {
    std::optional<std::uint64_t> best_km;
    // Points into geo_points, which must not grow while this is in use.
    const PassportGeoPoint* best = nullptr;
    for (const auto& p : s.geo_points) {
        const std::uint64_t km = home_distance_km(p.lat, p.lng);
        // Greater or equal: the last photo at the same rounded distance wins.
        if (!best_km || km >= *best_km) {
            best_km = km;
            best = &p;
        }
    }
    s.furthest_km =
        overview.furthest_from_home_km.value_or(best_km.value_or(home_base::kDefaultFurthestKm));
    if (overview.furthest_place_name)
        s.furthest_place = *overview.furthest_place_name;
    else if (best)
        s.furthest_place =
            best->country.empty() ? best->label : join_text(best->label, ", ", best->country);
    else
        s.furthest_place = home_base::kDefaultFurthestPlace;
}

// A missing overview figure keeps the own count: 120 against 4500 gives 4500, 120 against none
// gives 120.
std::uint64_t larger(std::uint64_t own, std::optional<std::uint64_t> overview) {
    return overview && *overview > own ? *overview : own;
}

}  // namespace

// Great-circle distance by the haversine formula, with 12742 km as the Earth's diameter. One
// degree of latitude due north of home gives 111.
std::uint64_t home_distance_km(double lat, double lng) {
    const double d_lat = (lat - home_base::kLat) * home_base::kRadPerDeg;
    const double d_lng = (lng - home_base::kLng) * home_base::kRadPerDeg;
    const double c = std::cos(lat * home_base::kRadPerDeg) * home_base::kCosLat;
    const double half_lat = std::sin(d_lat * 0.5);
    const double half_lng = std::sin(d_lng * 0.5);
    const double a = half_lat * half_lat + half_lng * half_lng * c;
    // Rounding can push the root just above 1, where asin would return NaN.
    const double d = 12742.0 * std::asin(std::min(std::sqrt(a), 1.0));
    const double rounded = std::round(d);
    // Written as a negation so that NaN, for which every comparison is false, also returns 0.
    if (!(rounded > 0)) return 0;
    // As a double this literal is 2^64, the first value that no longer fits; converting it would
    // be undefined.
    if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

std::string camera_display_name(std::string_view model) {
    while (model.starts_with("Apple ")) model.remove_prefix(6);
    return std::string(model);
}

PassportStats compute_passport_stats(std::span<const KelPhotoItem> corpus,
                                     const OverviewStats& overview) {
    PassportStats s;
    std::map<std::string, PassportAirport, std::less<>> airports;
    for (const auto& item : corpus) aggregate(s, item, airports);

    // The map yields airports by code, so after the stable sort equal counts stay in code order.
    // Its values are moved out and not read again.
    for (auto& [code, airport] : airports) s.airport_ranking.push_back(std::move(airport));
    std::ranges::stable_sort(s.airport_ranking, std::greater<>{}, &PassportAirport::count);
    s.country_ranking = rank(s.country_tally);
    s.camera_ranking = rank(s.camera_tally);
    s.top_country = s.country_ranking.empty() ? "United States" : s.country_ranking.front().first;
    if (!s.camera_ranking.empty()) s.primary_camera = s.camera_ranking.front().first;
    s.camera_model_count = s.camera_ranking.size();

    const std::uint64_t n = corpus.size();
    s.total_photos = larger(n, overview.total_photos);
    s.country_count = larger(s.country_tally.size(), overview.countries_count);
    s.city_count = larger(s.city_tally.size(), overview.cities_count);
    s.airport_count = larger(s.airport_ranking.size(), overview.airports_count);
    choose_furthest(s, overview);

    // Both end years count: 2015 to 2024 gives 10. The subtraction runs in 64 bits so that it
    // cannot overflow.
    s.year_span =
        s.has_years() ? static_cast<std::uint64_t>(std::int64_t{s.year_max} - s.year_min + 1) : 1;
    s.geotagged_count = s.geo_points.size();
    // The percentages refer to the corpus, not to the possibly larger total_photos. At least 1
    // avoids dividing by zero.
    const std::uint64_t base = std::max<std::uint64_t>(n, 1);
    s.gps_tagged_pct = std::min<std::uint64_t>(100, s.geotagged_count * 100 / base);
    s.daylight_pct = (s.day_part_counts[static_cast<std::size_t>(DayPart::Morning)] +
                      s.day_part_counts[static_cast<std::size_t>(DayPart::Afternoon)]) *
                     100 / base;
    const auto& w = s.weekday_counts;
    const double weekday_average = static_cast<double>(w[1] + w[2] + w[3] + w[4] + w[5]) / 5.0;
    // Compares an average weekend day with an average weekday: 10 photos on each weekday, 30 on
    // Saturday and 10 on Sunday give 40 × 0.5 / 10 = 2. Without weekday photos the ratio keeps its
    // initial value.
    if (weekday_average > 0)
        s.weekend_ratio = static_cast<double>(w[6] + w[0]) * 0.5 / weekday_average;
    s.peak_hour = peak_index(s.hour_counts);
    s.peak_month = peak_index(s.month_counts);

    // The globe draws only the first visible points, so the ranking order gives the busiest
    // airports precedence. Without airports, the first geotagged photos stand in.
    if (!s.airport_ranking.empty()) {
        for (const auto& a : s.airport_ranking) s.globe_points.emplace_back(a.lat, a.lng);
    } else {
        for (std::size_t i = 0; i < std::min(kGlobeGeoPoints, s.geo_points.size()); ++i)
            s.globe_points.emplace_back(s.geo_points[i].lat, s.geo_points[i].lng);
    }
    for (std::size_t i = 0; i < std::min(kCorridorSize, s.airport_ranking.size()); ++i) {
        const auto& a = s.airport_ranking[i];
        s.corridor_airports.emplace_back(a, home_distance_km(a.lat, a.lng));
    }
    const std::uint64_t leader =
        std::max<std::uint64_t>(s.camera_ranking.empty() ? 0 : s.camera_ranking[0].second, 1);
    for (std::size_t i = 0; i < std::min(kCameraRows, s.camera_ranking.size()); ++i) {
        const auto& [model, count] = s.camera_ranking[i];
        // Bar length relative to the most used camera. One photo against 100 would give 0.01 and
        // is raised to 0.04, so the bar stays visible.
        const float fraction = static_cast<float>(count) / static_cast<float>(leader);
        s.camera_rows.push_back(
            {model, camera_display_name(model), count, std::max(fraction, 0.04f)});
    }

    if (s.has_years()) {
        s.year_range_text = join_text(s.year_min, "–", s.year_max);
        s.span_subtitle = join_text(s.year_min, " → ", s.year_max);
        s.mrz_years = join_text(s.year_min, "<", s.year_max);
    } else {
        s.year_range_text = "ACTIVE";
        s.span_subtitle = "Timeline";
        s.mrz_years = "2026";
    }
    // Stays empty without countries; the tile then shows "Global" instead.
    s.top_countries_text = join_first(s.country_ranking, 3,
                                      [](const auto& e) -> const std::string& { return e.first; });
    s.top_airports_text =
        s.airport_ranking.empty()
            ? std::string(home_base::kPlaceholderAirports)
            : join_first(s.airport_ranking, 4,
                         [](const PassportAirport& a) -> const std::string& { return a.code; });
    return s;
}

}  // namespace ostrivel_studios

#pragma once

// The passport's home base: the fixed point every home distance and route curve starts from, and
// the texts shown when the library gives no journey or airport of its own. The trigonometric
// values are precomputed so every frame draws from identical numbers.

#include <cstdint>
#include <string_view>

namespace ostrivel_studios::home_base {

inline constexpr double kLat = 37.7749;    // degrees north
inline constexpr double kLng = -122.4194;  // degrees east
inline constexpr double kSinLat = 0.6125608456070996;
inline constexpr double kCosLat = 0.790423437423964;
inline constexpr double kLngRad = -2.136621598315946;
// Degrees to radians, for every passport distance and projection.
inline constexpr double kRadPerDeg = 0.017453292519943295;

inline constexpr std::string_view kAirportCode = "SFO";
inline constexpr std::string_view kLabel = "San Francisco, CA (SFO)";

// The journey shown before any photo carries a position: Sydney, at its home distance.
inline constexpr std::uint64_t kDefaultFurthestKm = 11948;
inline constexpr std::string_view kDefaultFurthestPlace = "Sydney, Australia";

// The airport line with no airport in the library, the home airport first.
inline constexpr std::string_view kPlaceholderAirports = "SFO · LHR · NRT";

}  // namespace ostrivel_studios::home_base

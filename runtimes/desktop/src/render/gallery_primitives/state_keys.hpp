#pragma once

// The node-state keys the gallery's media player reads when no prop or override says.

#include <string_view>

namespace gallery_primitives::state_key {

inline constexpr std::string_view kPlaying = "__playing";
inline constexpr std::string_view kProgress = "__progress";  // 0..1 of the track played
inline constexpr std::string_view kTrackIndex = "__track_idx";

}  // namespace gallery_primitives::state_key

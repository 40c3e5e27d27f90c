#pragma once

// The internal keys the photo studios write for themselves: state on the app shell and prop
// overrides on a studio's node.

#include <string_view>

namespace ostrivel_studios::state_key {

// On the app shell: the editorial story over the page, whether it is open, what it tells, and how
// it is shown.
inline constexpr std::string_view kStoryOpen = "__editorial_story_open";
inline constexpr std::string_view kStoryTitle = "__editorial_story_title";
inline constexpr std::string_view kStorySubtitle = "__editorial_story_subtitle";
inline constexpr std::string_view kStoryCity = "__editorial_story_city";
inline constexpr std::string_view kStorySafeShare = "__editorial_story_safeshare";
inline constexpr std::string_view kStoryLight = "__editorial_story_light";

// Overrides on a studio's node: the chosen scope, horizon and places view.
inline constexpr std::string_view kGeoScope = "__geo_scope";
inline constexpr std::string_view kGeoHorizon = "__geo_horizon";
inline constexpr std::string_view kPlacesMode = "__places_mode";
// The number of binders the person added.
inline constexpr std::string_view kCustomBinders = "__custom_binders";
// The impression panel's marks: each holds the path of the photo it was made for.
inline constexpr std::string_view kAiAnalyzedPath = "__ai_analyzed_path";
inline constexpr std::string_view kSafeSharePath = "__safe_share_path";
inline constexpr std::string_view kBinderAddedPath = "__binder_added_path";
inline constexpr std::string_view kPlaqueScannedPath = "__plaque_scanned_path";
// The path the marks are kept for when the panel names no photo.
inline constexpr std::string_view kSelectedPhoto = "__selected__";

}  // namespace ostrivel_studios::state_key

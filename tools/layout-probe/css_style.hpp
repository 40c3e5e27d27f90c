#pragma once

// CSS declarations, as written in layout fixtures, applied to a toolkit style.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ui/style.hpp"

namespace probe {

// Applies one declaration; an unknown property or a value outside the supported grammar is an error.
std::expected<void, std::string> apply_css(ui::Style& style, std::string_view property, std::string_view value);

// Pixels and percentages, and whatever else the page renderer reads as a length (viewport and
// font units, calc, min, max, clamp).
std::expected<ui::Length, std::string> parse_length(std::string_view v);
// Keeps the lengths of the style that need the viewport or the font as written, for the layout
// to resolve, as the toolkit's builders do when they set one: called once its declarations are
// applied.
void note_relative_lengths(ui::Style& style);
// A grid-template-columns or -rows value: its tracks, its auto repeat, the names of its lines
// (from line 1; empty when none is named).
struct TrackList {
    std::vector<ui::Track> tracks;
    ui::TrackRepeat repeat;
    std::vector<std::vector<std::string>> line_names;
};
std::expected<TrackList, std::string> parse_track_list(std::string_view v);
// A plain list of tracks, without names or an auto repeat.
std::expected<std::vector<ui::Track>, std::string> parse_tracks(std::string_view v);

}  // namespace probe

#pragma once

// CSS declarations, as written in layout fixtures, applied to a toolkit style.

#include <expected>
#include <string>
#include <string_view>

#include "ui/style.hpp"

namespace probe {

// Applies one declaration; an unknown property or a value outside the supported grammar is an error.
std::expected<void, std::string> apply_css(ui::Style& style, std::string_view property, std::string_view value);

std::expected<ui::Length, std::string> parse_length(std::string_view v);
std::expected<std::vector<ui::Track>, std::string> parse_tracks(std::string_view v);

}  // namespace probe

#pragma once

// The columns of the passport's three rhythm charts.

#include <string_view>
#include <vector>

#include "render/ostrivel_studios/passport.hpp"
#include "render/ostrivel_studios/passport_stats.hpp"

namespace ostrivel_studios {

// 24 hours, golden hours amber, a label every fourth hour.
std::vector<ColumnChartBar> solar_bars(const PassportStats& stats);
// Monday to Sunday, the weekend teal; labels in the page's language.
std::vector<ColumnChartBar> weekday_bars(const PassportStats& stats, std::string_view locale = "en");
// January to December, the peak month amber, every other month labelled in the page's language.
std::vector<ColumnChartBar> month_bars(const PassportStats& stats, std::string_view locale = "en");

}  // namespace ostrivel_studios

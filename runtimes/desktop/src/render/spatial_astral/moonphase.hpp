#pragma once

// The "moonphase" node: the moon's phase on one date, or on every day of that date's month, from
// a mean synodic month counted from a reference new moon (no ephemeris). "Today" is the UTC date
// of the store's wall clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/store_env.hpp"
#include "runtime/page_view.hpp"

namespace spatial_astral {

struct CivilDate {
    std::int32_t year;
    std::uint32_t month, day;
    bool operator==(const CivilDate&) const = default;
};

// A `date` text ("2024-03-15", anything from the first "T" on ignored) when it names a real day.
std::optional<CivilDate> parse_moon_date(std::string_view text);
// The UTC civil date of a wall-clock instant; an instant before the epoch counts as 2026-11-22.
CivilDate utc_civil_date(runtime::WallTime now);

struct MoonPhase {
    double fraction;      // 0 at new moon, 0.5 at full moon, in [0, 1)
    double illumination;  // 0..1
    double age_days;
    double days_to_full;
};
MoonPhase moon_phase(const CivilDate& date);
std::string_view moon_phase_name(double fraction, bool chinese);

// The disc at `size` pixels lit for the phase fraction.
std::string build_lunar_disc_svg(double fraction, double size);

ui::Element render_moonphase_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace spatial_astral

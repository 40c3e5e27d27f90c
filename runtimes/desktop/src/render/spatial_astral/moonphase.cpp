/*
 * Works out the moon's phase for a calendar date by simple arithmetic and shows it as a single
 * card or a month grid. A date becomes a Julian day number, and its distance from a reference new
 * moon, divided by the mean synodic month, leaves a fraction p from 0 (new) through 0.5 (full)
 * towards 1. The name, the illumination, the ages and the drawn disc all derive from p, so they
 * agree with each other. The view falls back to the current UTC day when the node gives no valid
 * date.
 */
#include "render/spatial_astral/moonphase.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/ui_text.hpp"
#include "ui/svg/svg_raster.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/spatial_props.hpp"

namespace spatial_astral {
namespace {

using ui::Color;

constexpr double kReferenceNewMoon = 2451550.1;  // Julian day
// Mean length in days. Real lunations vary around it, so the results are approximations.
constexpr double kSynodicMonth = 29.53058770576;
constexpr std::int64_t kFallbackInstant = 1'795'305'600;  // 2026-11-22 UTC

// std::from_chars does not accept a leading plus, so one is removed here; "+-5" is refused because
// the minus would otherwise pass as a sign. The whole text must be used up, so "15 " or "3a" gives
// nothing, and so does a value too large for T.
template <class T>
std::optional<T> read_integer(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// So 2000 is a leap year and 1900 is not.
bool leap_year(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Expects a month from 1 to 12; any other number falls into the 31-day case, so parse_moon_date
// checks the month first.
std::uint32_t month_length(std::int64_t year, std::uint32_t month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return leap_year(year) ? 29 : 28;
        default:
            return 31;
    }
}

// Truncation goes towards zero, so a negative value leaves a negative rest; adding 1 wraps it
// round the cycle, and -0.25 becomes 0.75. Dates before the reference new moon depend on this.
double fractional(double v) {
    double f = v - std::trunc(v);
    return f < 0 ? f + 1 : f;
}

double phase_fraction(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    // `a` is 1 for January and February and 0 otherwise, which counts those two as the last months
    // of the previous year. The leap day then falls at the year's end and needs no special case.
    const std::int64_t a = (14 - static_cast<std::int64_t>(month)) / 12;
    const double y = static_cast<double>(year + 4800 - a);
    const double m = static_cast<double>(static_cast<std::int64_t>(month) + 12 * a - 3);
    // For 2024-03-15: a = 0, y = 6824, m = 0 and j = 2460385. That is 8834.9 days after the
    // reference, or 299.178 months, so the fraction is about 0.178.
    const double j = day + std::floor((153 * m + 2) / 5) + 365 * y + std::floor(y / 4) -
                     std::floor(y / 100) + std::floor(y / 400) - 32045;
    return fractional((j - kReferenceNewMoon) / kSynodicMonth);
}

// Gives 0 at new moon, 0.5 at either quarter and 1 at full moon; p = 0.178 gives about 0.28.
double illumination_of(double p) {
    return (1 - std::cos(2 * std::numbers::pi * p)) / 2;
}

// "2024-03-15", or "2024-03" without the day.
std::string date_text(const CivilDate& d, bool with_day) {
    std::string out = std::to_string(d.year) + "-" + zero_padded(d.month, 2);
    if (with_day) out += "-" + zero_padded(d.day, 2);
    return out;
}

ui::Element line(std::string text, float size, std::uint32_t colour) {
    return ui::text(text).text_size(size).text_color(Color::rgb(colour));
}

}  // namespace

// Accepts year, month and day with an optional time after a capital "T"; a time after a space
// makes the day unreadable. Days are checked against the month, so "2023-02-29" gives nothing.
// Pieces after the third are ignored, and a leading minus gives an empty year, which is refused.
std::optional<CivilDate> parse_moon_date(std::string_view text) {
    text = runtime::trim_unicode_whitespace(text);
    if (auto t = text.find('T'); t != std::string_view::npos) text = text.substr(0, t);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto dash = text.find('-', start);
        // On the last piece `dash` is npos, and substr cuts the oversized length back to the end
        // of the text.
        pieces.push_back(text.substr(start, dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (pieces.size() < 3) return std::nullopt;
    auto year = read_integer<std::int32_t>(pieces[0]);
    auto month = read_integer<std::uint32_t>(pieces[1]);
    auto day = read_integer<std::uint32_t>(pieces[2]);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
        *day > month_length(*year, *month))
        return std::nullopt;
    return CivilDate{*year, *month, *day};
}

CivilDate utc_civil_date(runtime::WallTime now) {
    using namespace std::chrono;
    auto seconds = duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A clock before 1970 is replaced by the fixed instant. This also keeps the division below on
    // non-negative values, where it rounds down to the day.
    if (seconds < 0) seconds = kFallbackInstant;
    const year_month_day ymd{sys_days{days{seconds / 86'400}}};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

MoonPhase moon_phase(const CivilDate& date) {
    const double p = phase_fraction(date.year, date.month, date.day);
    // The wait for the full moon wraps past it: p = 0.178 gives 0.322 of a month, about 9.5 days,
    // while p = 0.75 gives 0.75 of a month, about 22.1 days.
    return {p, illumination_of(p), kSynodicMonth * p, kSynodicMonth * fractional(0.5 - p)};
}

std::string_view moon_phase_name(double p, bool chinese) {
    struct Row {
        double below;
        std::string_view english;
    };
    // Rows must stay in ascending order, because the first bound above p wins: 0.25 passes 0.22
    // and stops at 0.28, "First Quarter".
    static constexpr Row kRows[] = {{0.22, "Waxing Crescent"}, {0.28, "First Quarter"},
                                    {0.47, "Waxing Gibbous"},  {0.53, "Full Moon"},
                                    {0.72, "Waning Gibbous"},  {0.78, "Last Quarter"}};
    const core::Language language = chinese ? core::Language::zh : core::Language::en;
    static const auto texts = core::ui_text_section("spatial_astral");
    // New moon lies at both ends of the range, so it is tested before the table.
    if (p < 0.03 || p >= 0.97) return core::ui_text_in(texts, "New Moon", language);
    for (const auto& row : kRows)
        if (p < row.below) return core::ui_text_in(texts, row.english, language);
    return core::ui_text_in(texts, "Waning Crescent", language);
}

// The lit part is one outline: down the moon's edge from top to bottom, then back up along a half
// ellipse that forms the shadow line. Close to new moon nothing is lit, and close to full moon a
// plain circle replaces the path. Coordinates scale with `size`; 92 gives a centre of 46 and a
// radius of 39.56.
std::string build_lunar_disc_svg(double p, double size) {
    const double c = 0.5 * size, r = 0.43 * size;
    auto f2 = [](double v) { return fixed(v, 2); };
    std::string lit;
    if (std::isnan(p) || p < 0.015 || p > 0.985) {
        // new moon: the dark disc alone
    } else if (std::abs(p - 0.5) < 0.015) {
        lit = "<circle cx=\"" + f2(c) + "\" cy=\"" + f2(c) + "\" r=\"" + f2(r) +
              "\" fill=\"#fef3c7\"/>";
    } else {
        // The ellipse is as wide as the disc near new and full moon and narrows towards the
        // quarters: p = 0.125 gives 0.707 * r. At a quarter the cosine is 0, and the floor of 0.2
        // leaves an almost straight edge.
        const double rx = std::max(std::abs(std::cos(2 * std::numbers::pi * p)) * r, 0.2);
        // 1 sends the first arc down the right side, which is lit while the moon waxes; 0 sends it
        // down the left.
        const int f1 = p < 0.5 ? 1 : 0;
        // Chooses the side on which the return arc bulges. A crescent bends back towards the lit
        // edge, leaving a thin sliver; a gibbous moon bends to the far side, covering more than
        // half.
        const int f2_flag = p < 0.25 ? 0 : p < 0.5 ? 1 : p < 0.75 ? 0 : 1;
        lit = "<path fill=\"#fef3c7\" d=\"M " + f2(c) + " " + f2(c - r) + " A " + f2(r) + " " +
              f2(r) + " 0 0 " + std::to_string(f1) + " " + f2(c) + " " + f2(c + r) + " A " +
              f2(rx) + " " + f2(r) + " 0 0 " + std::to_string(f2_flag) + " " + f2(c) + " " +
              f2(c - r) + " Z" + "\"/>";
    }
    const std::string s = fixed(size, 0);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
           "\" viewBox=\"0 0 " + s + " " + s + "\"><circle cx=\"" + f2(c) + "\" cy=\"" + f2(c) +
           "\" r=\"" + f2(r) + "\" fill=\"#1e293b\" stroke=\"#475569\" stroke-width=\"1\"/>" + lit +
           "<circle cx=\"" + f2(c - 0.24 * r) + "\" cy=\"" + f2(c - 0.18 * r) + "\" r=\"" +
           f2(0.22 * r) + "\" fill=\"#94a3b8\" fill-opacity=\"0.18\"/><circle cx=\"" +
           f2(c + 0.22 * r) + "\" cy=\"" + f2(c + 0.2 * r) + "\" r=\"" + f2(0.16 * r) +
           "\" fill=\"#94a3b8\" fill-opacity=\"0.14\"/></svg>";
}

ui::Element render_moonphase_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    const auto mode = input.text("mode");
    const bool month_grid = mode && runtime::ascii_lower(*mode) == "month";
    std::optional<CivilDate> date;
    // An unreadable date is treated like a missing one and gives way to today.
    if (auto text = input.text("date"))
        date = parse_moon_date(*text);
    // A clock supplied by the store's environment takes precedence over the system clock, so a
    // fixed one makes the view repeatable.
    if (!date)
        date = utc_civil_date(store.env().wall_now ? store.env().wall_now()
                                                   : std::chrono::system_clock::now());
    const bool chinese = store.page_session().language() == core::Language::zh;
    const auto card_frame = [&] {
        return ui::div()
            .w_full()
            .rounded(theme.radius_md)
            .bg(Color::rgb(0x090f1d))
            .border(1, Color::rgb(0x1e293b));
    };

    if (!month_grid) {
        const auto phase = moon_phase(*date);
        auto card = card_frame().flex_row().items_center().gap(16).p(16);
        // If the disc cannot be rasterised the card still shows its text.
        if (auto disc = ui::render_svg_trusted(build_lunar_disc_svg(phase.fraction, 92)))
            card.child(ui::div().size(84).shrink(0).child(
                ui::img(disc->image, ui::ImageFit::Contain).size_full()));
        return std::move(card).child(
            ui::div()
                .flex_col()
                .gap(4)
                .child(line("SYNODIC EPHEMERIS · " + date_text(*date, true), 10, 0x38bdf8)
                           .font_family(theme.font_mono))
                .child(line(std::string(moon_phase_name(phase.fraction, chinese)), 16, 0xf8fafc)
                           .font_weight(700))
                .child(line("Illumination " + fixed(phase.illumination * 100, 1) + "% · Age " +
                                fixed(phase.age_days, 1) + "d / 29.5d",
                            11.5f, 0xfef3c7)
                           .font_family(theme.font_mono))
                .child(line("Next Full Moon in " + fixed(phase.days_to_full, 1) + " days", 10.5f,
                            0x94a3b8)
                           .font_family(theme.font_mono)));
    }

    const std::uint32_t length = month_length(date->year, date->month);
    // Four rows hold exactly the 28 days of a common February; 29 to 31 days need a fifth. Day 1
    // takes the first cell whatever its weekday, so the columns do not stand for weekdays.
    const std::uint32_t rows = length % 7 == 0 ? 4 : 5;
    auto grid = ui::div().flex_col().gap(6).w_full();
    for (std::uint32_t r = 0; r < rows; ++r) {
        auto row = ui::div().flex_row().gap(6).w_full();
        for (std::uint32_t col = 0; col < 7; ++col) {
            const std::uint32_t n = r * 7 + col + 1;
            // Empty cells still take their share of the width, so the last days line up with the
            // columns above: a month of 31 days ends with three days and four blanks.
            if (n > length) {
                row.child(ui::div().flex_1());
                continue;
            }
            // Each cell computes the phase for its own day; the node's date only chooses the month
            // and the cell with the bright border.
            const double p = phase_fraction(date->year, date->month, n);
            auto cell =
                ui::div()
                    .flex_1()
                    .flex_col()
                    .items_center()
                    .py(6)
                    .gap(3)
                    .rounded(theme.radius_sm)
                    .bg(Color::rgb(0x0f172a))
                    .border(1, Color::rgb(n == date->day ? 0x38bdf8 : 0x1e293b))
                    .child(line(zero_padded(n, 2), 9.5f, 0x94a3b8).font_family(theme.font_mono));
            if (auto disc = ui::render_svg_trusted(build_lunar_disc_svg(p, 28)))
                cell.child(ui::img(disc->image, ui::ImageFit::Contain).size(24));
            cell.child(line(fixed(illumination_of(p) * 100, 0) + "%", 8.5f, 0x64748b)
                           .font_family(theme.font_mono));
            row.child(std::move(cell));
        }
        grid.child(std::move(row));
    }
    return card_frame()
        .flex_col()
        .p(14)
        .gap(10)
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(line("Synodic Lunar Month · " + date_text(*date, false), 13, 0xf8fafc)
                              .font_weight(600))
                   .child(line("29.53d CYCLE", 10, 0x38bdf8).font_family(theme.font_mono)))
        .child(std::move(grid));
}

}  // namespace spatial_astral

// The moon phase card: date resolution against a fixed clock, the phase texts, the lit disc and
// the month grid.

#include <gtest/gtest.h>

#include "render/widgets/widget_fixture.hpp"
#include "render/spatial_astral/moonphase.hpp"

namespace spatial_tests {
namespace {

using render_tests::all_text;
using render_tests::find_text;
using namespace spatial_astral;

// Each test hands raw JSON props to `moon`, which wraps them in a moonphase node and draws it with
// the inherited `draw`. Checks then read the returned element tree. Fixture state such as the wall
// clock in `w.world` and the locale in `w.store` has to be set before the draw, because the card's
// texts are settled while it is drawn.
class MoonPhase : public render_tests::WidgetTest {
protected:
    // `props` is pasted in unescaped, so it must be a complete JSON object; use "{}" for no props.
    ui::Element moon(std::string_view props) {
        return draw(std::string(R"({"id":"m","type":"moonphase","props":)") + std::string(props) +
                    "}");
    }
    // The four text lines of the single-day card.
    std::string lines(std::string_view props) {
        // The text column is the last child of the single-day card, and `all_text` joins its lines
        // with "|". The month card has another layout, so this helper doesn't fit it.
        auto card = moon(props);
        return all_text(card.children.back());
    }
};

TEST_F(MoonPhase, DatesGiveTheirPhaseTexts) {
    struct Case {
        const char* date;
        const char* want;
    } cases[] = {
        {"2000-01-21",
         "SYNODIC EPHEMERIS · 2000-01-21|Full Moon|Illumination 100.0% · Age 14.9d / 29.5d|"
         "Next Full Moon in 29.4 days"},
        {"2024-03-15",
         "SYNODIC EPHEMERIS · 2024-03-15|Waxing Crescent|Illumination 28.1% · Age 5.3d / 29.5d|"
         "Next Full Moon in 9.5 days"},
        {" 2024-03-15T23:59:59Z",
         "SYNODIC EPHEMERIS · 2024-03-15|Waxing Crescent|Illumination 28.1% · Age 5.3d / 29.5d|"
         "Next Full Moon in 9.5 days"},
        {"+2024-+3-15-99",
         "SYNODIC EPHEMERIS · 2024-03-15|Waxing Crescent|Illumination 28.1% · Age 5.3d / 29.5d|"
         "Next Full Moon in 9.5 days"},
    };
    // The last two cases expect the very texts of plain 2024-03-15: a leading space, a time part,
    // plus signs and a surplus fourth field are all tolerated. A time of 23:59:59 leaves the age
    // at 5.3d, so the phase belongs to the day and not to the hour.
    for (const auto& c : cases)
        EXPECT_EQ(lines(std::string(R"({"date":")") + c.date + "\"}"), c.want) << c.date;

    // A fraction of 0.9966 is just short of a full cycle. It must still be named a new moon and
    // leave the disc without its lit colour, so both the name and the drawing have to treat values
    // near 1 like values near 0.
    const auto p = moon_phase({2000, 1, 6}).fraction;
    EXPECT_NEAR(p, 0.9966, 1e-4);
    EXPECT_EQ(moon_phase_name(p, false), "New Moon");
    EXPECT_EQ(build_lunar_disc_svg(p, 92).find("#fef3c7"), std::string::npos);
    EXPECT_TRUE(lines(R"({"date":"2000-01-06"})").find("|New Moon|") != std::string::npos);
}

TEST_F(MoonPhase, ImpossibleDatesFallBackToTheClocksUtcDate) {
    // The fixture clock reads 2024-03-05T06:07:08Z.
    for (auto date : {"2024-13-01", "2023-02-29", "2024-02-30", "2024-04-31", "2024-00-10",
                      "2024-01-00", "-2024-03-15", "2024-03", "abc", "2024-+-3-15", "", "  "}) {
        // A bad date is rejected whole, never clamped or rolled over: 2023-02-29 gives the clock's
        // 2024-03-05, not 2023-03-01. Comparing just the start of the text keeps the phase figures
        // out of this check.
        EXPECT_TRUE(lines(std::string(R"({"date":")") + date + "\"}")
                        .starts_with("SYNODIC EPHEMERIS · 2024-03-05|"))
            << date;
    }
    // 2024 is a leap year, so the 29th stands here, while the same day in 2023 is refused above.
    EXPECT_TRUE(lines(R"({"date":"2024-02-29"})").starts_with("SYNODIC EPHEMERIS · 2024-02-29|"));
    EXPECT_TRUE(lines(R"({"date":"1900-02-28"})").starts_with("SYNODIC EPHEMERIS · 1900-02-28|"));
    EXPECT_TRUE(lines("{}").starts_with("SYNODIC EPHEMERIS · 2024-03-05|"));
    // Late in the UTC day is still that day.
    w.world.wall = runtime::WallTime(std::chrono::seconds(1709683199));  // 2024-03-05T23:59:59Z
    EXPECT_TRUE(lines("{}").starts_with("SYNODIC EPHEMERIS · 2024-03-05|"));
    // A clock before the epoch reads as 2026-11-22.
    w.world.wall = runtime::WallTime(std::chrono::seconds(-1));
    EXPECT_TRUE(lines("{}").starts_with("SYNODIC EPHEMERIS · 2026-11-22|"));
    // 1,795,305,600 seconds are exactly 20,779 days, the midnight that opens 2026-11-22, so a day
    // boundary belongs to the day it starts.
    EXPECT_EQ(utc_civil_date(runtime::WallTime(std::chrono::seconds(1'795'305'600))),
              (CivilDate{2026, 11, 22}));
}

TEST_F(MoonPhase, TheDiscIsLitByPhase) {
    // 0.17793 is the phase of 2024-03-15: 0.17793 × 29.53 gives 5.25 days. The radius is 0.43 × 92
    // = 39.56, so the disc runs from y 6.44 to 85.56. The terminator's half-width is 39.56 ×
    // cos(2π × 0.17793) = 17.31.
    const auto disc = build_lunar_disc_svg(0.17793, 92);
    EXPECT_NE(
        disc.find(
            R"(d="M 46.00 6.44 A 39.56 39.56 0 0 1 46.00 85.56 A 17.31 39.56 0 0 0 46.00 6.44 Z")"),
        std::string::npos);
    EXPECT_TRUE(disc.starts_with(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="92" height="92" viewBox="0 0 92 92"><circle cx="46.00" cy="46.00" r="39.56" fill="#1e293b")"));
    // At full moon the lit part is a plain circle of radius 0.43 × 28 = 12.04, with no terminator
    // arc.
    EXPECT_NE(build_lunar_disc_svg(0.5, 28).find(R"(r="12.04" fill="#fef3c7")"), std::string::npos);
    // Close to new moon on either side, and for a fraction that is not a number, the dark disc is
    // drawn without a lit shape.
    for (double p : {0.01, 0.99, std::nan("")})
        EXPECT_EQ(build_lunar_disc_svg(p, 28).find("#fef3c7"), std::string::npos) << p;
    // The sweep flags follow the quarter: waning gibbous lit on the left, terminator bulging out.
    EXPECT_NE(build_lunar_disc_svg(0.6, 92).find(" 0 0 0 46.00 85.56 A "), std::string::npos);
    // At 0.8 less than half is lit, so the terminator returns from bottom to top through the left
    // half, leaving a thin crescent there.
    EXPECT_NE(build_lunar_disc_svg(0.8, 92).find(" 0 0 1 46.00 6.44 Z"), std::string::npos);
}

TEST_F(MoonPhase, LocaleChoosesChineseNames) {
    // The match is on a lower-case "zh" prefix: "ZH" and the too short "z" both get English.
    for (auto [locale, name] : {std::pair{"zh-CN", "望 · 满月"},
                                {"zh", "望 · 满月"},
                                {"ZH", "Full Moon"},
                                {"en", "Full Moon"},
                                {"z", "Full Moon"}}) {
        w.store->page_session().set_locale(locale);
        EXPECT_TRUE(find_text(moon(R"({"date":"2000-01-21"})"), name)) << locale;
    }
}

// The rows of the month grid: per row, the day texts ("" for an empty cell).
std::vector<std::vector<std::string>> grid_of(const ui::Element& card) {
    // Relies on the grid being the card's second child and on a filled cell holding its day text
    // first. An empty cell has no children but is still counted, so row lengths stay true.
    std::vector<std::vector<std::string>> out;
    for (const auto& row : card.children.at(1).children) {
        out.emplace_back();
        for (const auto& cell : row.children)
            out.back().push_back(cell.children.empty() ? "" : all_text(cell.children.at(0)));
    }
    return out;
}

TEST_F(MoonPhase, MonthModeDrawsTheGrid) {
    for (auto mode : {"Month", "MONTH", "month"}) {
        auto card = moon(std::string(R"({"mode":")") + mode + R"(","date":"2023-02-10"})");
        EXPECT_EQ(all_text(card.children.at(0)), "Synodic Lunar Month · 2023-02|29.53d CYCLE");
        const auto grid = grid_of(card);
        ASSERT_EQ(grid.size(), 4u) << mode;
        for (const auto& row : grid) EXPECT_EQ(row.size(), 7u);
        // The 1st fills the first column whatever its weekday, so cell [3][6] is day 3 × 7 + 6 + 1
        // = 28 and February 2023 needs exactly four rows.
        EXPECT_EQ(grid[3][6], "28");
    }
    // The mode must match as a whole word: "months" falls back to the single-day card, whose root
    // is a row.
    EXPECT_TRUE(moon(R"({"mode":"months","date":"2023-02-10"})").style.direction ==
                ui::FlexDirection::Row);

    // Unlike a bare draw, `surface` also lays the card out, which the bounds checks below need.
    // `card` refers into `s`, so `s` has to stay alive.
    auto s = surface(moon(R"({"mode":"month","date":"2024-02-10"})"), {900, 1200});
    const auto& card = s->root();
    const auto grid = grid_of(card);
    ASSERT_EQ(grid.size(), 5u);
    EXPECT_EQ(grid[4], (std::vector<std::string>{"29", "", "", "", "", "", ""}));
    // The resolved day's cell is outlined in the accent blue; every cell holds its disc.
    const auto& tenth = card.children.at(1).children.at(1).children.at(2);
    EXPECT_EQ(all_text(tenth.children.at(0)), "10");
    EXPECT_EQ(tenth.style.border_color.top, render_tests::rgb(0x38bdf8));
    EXPECT_EQ(card.children.at(1).children.at(0).children.at(0).style.border_color.top,
              render_tests::rgb(0x1e293b));
    EXPECT_TRUE(tenth.children.at(1).image().image);
    EXPECT_EQ(tenth.children.at(1).layout.bounds.width, 24);
    // Empty cells hold their columns: the 29th day sits under the 1st.
    const auto& grid_box = card.children.at(1);
    EXPECT_FLOAT_EQ(grid_box.children.at(4).children.at(0).layout.bounds.x,
                    grid_box.children.at(0).children.at(0).layout.bounds.x);
    EXPECT_GT(grid_box.children.at(4).children.at(6).layout.bounds.x,
              grid_box.children.at(4).children.at(5).layout.bounds.x);
}

}  // namespace
}  // namespace spatial_tests

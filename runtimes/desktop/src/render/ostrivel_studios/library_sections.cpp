/*
 * Builds the heading of one date section from its arguments alone: `month_title` turns the
 * section's key into a localised title, and `library_section_heading` puts the photo count and the
 * places, in the order given, on the line beside it.
 */
#include "render/ostrivel_studios/library_sections.hpp"

#include <array>

#include "core/language.hpp"
#include "render/ostrivel_studios/studio_texts.hpp"
#include "render/renderer/ui_text.hpp"

namespace ostrivel_studios {
namespace {

std::string month_title(std::string_view key, std::string_view locale) {
    static constexpr std::array<std::string_view, 12> kMonths{
        "January {0}",   "February {0}", "March {0}",    "April {0}",
        "May {0}",       "June {0}",     "July {0}",     "August {0}",
        "September {0}", "October {0}",  "November {0}", "December {0}"};
    if (key.size() != 7 || key[4] != '-') return std::string(renderer::ui_text(key, locale));
    std::string month(key.substr(5, 2));
    if (month.size() == 2 && month[0] >= '0' && month[0] <= '1' && month[1] >= '0' &&
        month[1] <= '9') {
        // "2024-03" gives 3 and so entry 2 of the table; the range check below keeps "00" and "13"
        // to "19" from indexing outside it.
        const int m = (month[0] - '0') * 10 + (month[1] - '0');
        if (m >= 1 && m <= 12)
            return studio_texts().format(kMonths[m - 1], locale, {key.substr(0, 4)});
    }
    // A key of the right shape without a real month keeps its digits: "2024-13" becomes "13 2024".
    return month + " " + std::string(key.substr(0, 4));
}

}  // namespace

renderer::SectionHeading library_section_heading(std::string_view key, std::size_t count,
                                                 std::span<const std::string_view> places,
                                                 std::string_view locale) {
    std::string line = std::to_string(count);
    line += " ";
    line += renderer::ui_text(count == 1 ? "photo" : "photos", locale);
    for (std::string_view place : places) (line += " · ") += place;
    return {month_title(key, locale), std::move(line)};
}

}  // namespace ostrivel_studios

/*
 * Words the distance between two instants and reads instants out of JSON values. relative_text has
 * two routes: without a labels map it picks the largest fitting unit, rounds, and takes the words
 * from the text catalogue; with a map it cuts to whole units and fills the caller's templates
 * through fill_time. Both routes subtract with saturation, so instants at the 64-bit limits cannot
 * overflow.
 */
#include <array>
#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "core/language.hpp"
#include "core/ui_text.hpp"
#include "render/format_cell/format_cell.hpp"

namespace format_cell {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// a − b without overflow: instants from page data may sit at the 64-bit limits.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    // Overflow needs operands of different sign, so b alone tells the direction: taking away a
    // negative number ran past the top.
    return b < 0 ? kMax : kMin;
}

std::int64_t saturating_abs(std::int64_t v) {
    // The magnitude of kMin is one more than kMax, so negating it would overflow.
    return v == kMin ? kMax : (v < 0 ? -v : v);
}

std::int64_t saturating_from_double(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates.
    if (v >= 9223372036854775808.0) return kMax;
    if (v <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(v);
}

// The catalogues' [format_cell] section words each unit's distance with the number in place {0},
// past and future, one and many (English says "1 day ago", "in 2 days").
struct Unit {
    std::array<std::string_view, 4> words;  // one ago, many ago, in one, in many
    std::int64_t ms;
};
// Must run from largest to smallest, because unlabelled takes the first unit that fits. A year
// counts as 365 days and a month as 30.
constexpr Unit kUnits[] = {
    {{"{0} year ago", "{0} years ago", "in {0} year", "in {0} years"}, 31'536'000'000},
    {{"{0} month ago", "{0} months ago", "in {0} month", "in {0} months"}, 2'592'000'000},
    {{"{0} day ago", "{0} days ago", "in {0} day", "in {0} days"}, 86'400'000},
    {{"{0} hour ago", "{0} hours ago", "in {0} hour", "in {0} hours"}, 3'600'000},
    {{"{0} minute ago", "{0} minutes ago", "in {0} minute", "in {0} minutes"}, 60'000}};
constexpr std::size_t kUnitCount = std::size(kUnits);

// A language's words for every unit, looked up once: a column of dates words one per cell.
struct Worded {
    std::string_view now;
    std::array<std::array<std::string_view, 4>, kUnitCount> units;
};

const Worded& worded(core::Language language) {
    static const auto in = [](core::Language l) {
        static const core::UiTexts texts("format_cell");
        Worded out{texts("now", l), {}};
        for (std::size_t u = 0; u < kUnitCount; ++u)
            for (std::size_t w = 0; w < 4; ++w) out.units[u][w] = texts(kUnits[u].words[w], l);
        return out;
    };
    // Both languages are filled in on the first call; a language other than Chinese gets the
    // English words.
    static const Worded english = in(core::Language::en), chinese = in(core::Language::zh);
    return language == core::Language::zh ? chinese : english;
}

std::string unlabelled(std::int64_t time, std::int64_t now, core::Language language) {
    const Worded& words = worded(language);
    const std::int64_t d = saturating_sub(time, now);
    const std::int64_t m = saturating_abs(d);
    for (std::size_t u = 0; u < kUnitCount; ++u) {
        if (m < kUnits[u].ms) continue;
        // Rounded, not cut: 36 hours is 1.5 days and reads as 2 days. The unit is already chosen
        // by then, so 59 minutes 40 seconds reads as 60 minutes.
        std::int64_t n = saturating_from_double(std::round(double(m) / double(kUnits[u].ms)));
        if (n == 0) return std::string(words.now);
        // Past words sit at 0 and 1, future ones at 2 and 3, the plural second in each pair. Three
        // days ahead gives 2 + 1 = 3, "in {0} days".
        const std::size_t w = (d < 0 ? 0 : 2) + (n == 1 ? 0 : 1);
        return core::ui_fill(words.units[u][w], {std::to_string(n)});
    }
    return std::string(words.now);
}

// A missing or non-text template counts as empty, so its part of the result is left blank.
std::string template_of(const core::JsonObject& labels, std::string_view key) {
    const auto* v = labels.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // cannot loop forever.
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

std::optional<std::int64_t> instant_ms(const core::JsonValue& value) {
    if (const auto* u = value.if_u64()) return *u > std::uint64_t(kMax) ? kMax : std::int64_t(*u);
    if (const auto* i = value.if_i64()) return *i;
    if (const auto* f = value.if_float()) return saturating_from_double(std::trunc(*f));
    if (const auto* s = value.if_string()) {
        if (auto local = parse_instant(*s)) return local->epoch_ms;
    }
    return std::nullopt;
}

std::string fill_time(std::string_view tmpl,
                      std::span<const std::pair<std::string_view, std::int64_t>> pairs,
                      std::optional<std::string_view> label) {
    std::string out(tmpl);
    for (const auto& [name, value] : pairs)
        replace_all(out, "{" + std::string(name) + "}", std::to_string(value));
    // The label goes in after the numbers, so a "{name}" inside it is left as it is.
    if (label) replace_all(out, "{label}", *label);
    return out;
}

std::string relative_text(std::int64_t time, std::int64_t now, const core::JsonObject* labels,
                          std::string_view locale) {
    if (!labels) return unlabelled(time, now, core::language_of(locale));
    // The operands are swapped compared with unlabelled: a positive d is the past here, and d < 0
    // picks the "in" template.
    const std::int64_t d = saturating_sub(now, time);
    const std::int64_t m = saturating_abs(d);
    using Pair = std::pair<std::string_view, std::int64_t>;
    std::string inner;
    if (m >= 86'400'000) {
        // Units are cut, not rounded, and the hours are what the days leave over: 90,000,000 ms is
        // 25 hours, so d is 1 and h is 1.
        const Pair pairs[] = {{"d", m / 86'400'000}, {"h", (m / 3'600'000) % 24}};
        inner = fill_time(template_of(*labels, "dh"), pairs);
    } else if (m >= 3'600'000) {
        const Pair pairs[] = {{"h", m / 3'600'000}, {"m", (m / 60'000) % 60}};
        inner = fill_time(template_of(*labels, "hm"), pairs);
    } else if (m >= 60'000) {
        const Pair pairs[] = {{"m", m / 60'000}};
        inner = fill_time(template_of(*labels, "min"), pairs);
    } else {
        // Returned without the "in" or "ago" wrapping, so both directions read alike under a
        // minute.
        return template_of(*labels, "justNow");
    }
    return fill_time(template_of(*labels, d < 0 ? "in" : "ago"), {}, inner);
}

}  // namespace format_cell

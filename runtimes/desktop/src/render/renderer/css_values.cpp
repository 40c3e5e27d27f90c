/*
 * Turns the CSS texts found in node styles into values the renderer can draw: packed colours,
 * lengths, radii, backgrounds and border colours. Colour text goes through resolve_css_rgba, which
 * keeps alpha, or resolve_css_color_depth, which returns opaque 0xRRGGBB and calls itself through
 * mix_colours and var() fallbacks with a growing depth. Length text goes through LengthParser,
 * whose postfix terms are folded to one pixel value where possible and otherwise interned as an
 * expression. Text that cannot be read gives an empty result, a default or the caller's fallback.
 * The split and trimmed pieces are views into the caller's text, so that text must outlive them.
 */
#include "render/renderer/css_values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/decimal_text.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/lengths.hpp"

namespace renderer {
namespace {

std::string_view trim(std::string_view s) {
    return runtime::trim_unicode_whitespace(s);
}

// Folds only the 26 ASCII letters, so the result does not depend on the locale and bytes of
// multi-byte characters pass through unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with is_hex; anything else gives a meaningless
// number.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

// A byte that does not decode is stepped over by hand, since otherwise the loop would stay on it;
// it counts as not being white space.
bool has_whitespace(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = runtime::decode_utf8_at(s, i);
        if (c && runtime::is_unicode_whitespace(*c)) return true;
        if (!c) ++i;
    }
    return false;
}

// Words separated by runs of white space.
std::vector<std::string_view> split_whitespace(std::string_view s) {
    // `start` is npos between words and the offset of the open word otherwise. `at` keeps the
    // offset before decoding moves `i`, so a word ends just before its separator even where that
    // separator takes several bytes.
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        auto c = runtime::decode_utf8_at(s, i);
        if (!c) ++i;
        bool ws = c && runtime::is_unicode_whitespace(*c);
        if (ws) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// A decimal literal (optional sign, digits with an optional fraction, optional exponent) or
// inf, infinity, nan in any case; nothing else.
std::optional<float> parse_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    // The sign is taken off first because from_chars does not accept a leading plus. A second
    // sign, as in "--5", then fails the digit check below.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (iequals(s, "inf") || iequals(s, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    if (iequals(s, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // The grammar is checked by hand before from_chars runs, because from_chars stops quietly at
    // trailing text. "5." and ".5" pass, while "." and "1e" do not.
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    float v = 0;
    // from_chars reports overflow and underflow with the same error and leaves `v` alone, so the
    // helper tells them apart: "1e99" becomes infinity and "1e-99" becomes 0.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        v = core::out_of_range_decimal_is_large(s) ? std::numeric_limits<float>::infinity() : 0.f;
    else if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return negative ? -v : v;
}

// "name(" ... ")" with something between: the text between.
std::optional<std::string_view> function_body(std::string_view t, std::string_view prefix) {
    if (t.size() > prefix.size() && t.starts_with(prefix) && t.ends_with(')'))
        return t.substr(prefix.size(), t.size() - prefix.size() - 1);
    return std::nullopt;
}

// NaN is handled first, as clamping does not remove it and converting it to an integer is
// undefined. Halves round away from zero, so 127.5 gives 128.
std::uint8_t channel_byte(float v) {
    if (std::isnan(v)) return 0;
    return std::uint8_t(std::clamp(std::round(v), 0.f, 255.f));
}

std::uint32_t pack_rgb(float r, float g, float b) {
    return (std::uint32_t(channel_byte(r)) << 16) | (std::uint32_t(channel_byte(g)) << 8) |
           channel_byte(b);
}

// One colour channel as a byte, from a number on the 0 to 255 scale or a percentage of it: "50%"
// is 0.5 × 255 = 127.5, so 128. Values outside the range are clamped, NaN counts as 0, and text
// that is not a number gives none, which makes the whole colour fail.
std::optional<std::uint8_t> parse_channel(std::string_view piece) {
    piece = trim(piece);
    float value = 0;
    if (piece.ends_with('%')) {
        auto v = parse_number(trim(piece.substr(0, piece.size() - 1)));
        if (!v) return std::nullopt;
        value = std::isnan(*v) ? 0.f : std::clamp(*v / 100.f, 0.f, 1.f) * 255.f;
    } else {
        auto v = parse_number(piece);
        if (!v) return std::nullopt;
        value = std::isnan(*v) ? 0.f : std::clamp(*v, 0.f, 255.f);
    }
    return channel_byte(value);
}

// An opacity from 0 to 1: "40%" and "0.4" both give 0.4, and "5" is clamped to 1. A bare number
// has to be finite, while a percentage that is NaN counts as 0.
std::optional<float> parse_alpha(std::string_view piece) {
    piece = trim(piece);
    float alpha = 0;
    if (piece.ends_with('%')) {
        auto v = parse_number(trim(piece.substr(0, piece.size() - 1)));
        if (!v) return std::nullopt;
        alpha = std::isnan(*v) ? 0.f : *v / 100.f;
    } else {
        auto v = parse_number(piece);
        if (!v || !std::isfinite(*v)) return std::nullopt;
        alpha = *v;
    }
    return std::clamp(alpha, 0.f, 1.f);
}

// Looks for a token name anywhere in the text, so "var(--color-bg)" matches without being taken
// apart. The first row found wins, so a name that begins with another must stand before it:
// --color-text-muted before --color-text, --color-accent-bg before --color-accent,
// --color-bg-subtle before --color-bg. A new row has to keep to this order.
std::optional<std::uint32_t> theme_token(std::string_view t, const VopTheme& theme) {
    const std::array<std::pair<std::string_view, std::uint32_t>, 20> tokens{{
        {"--color-dim", theme.text_muted},
        {"--color-muted", theme.text_muted},
        {"--color-text-muted", theme.text_muted},
        {"--color-text-secondary", theme.text_muted},
        {"--color-on-accent", theme.on_accent},
        {"--accent-fg", theme.on_accent},
        {"--color-accent-bg", theme.accent_bg},
        {"--color-hero-ink", blend_rgb(theme.text, theme.accent, 0.82f)},
        {"--color-hero-accent", theme.accent},
        {"--color-accent", theme.accent},
        {"--color-surface", theme.surface},
        {"--card-bg", theme.surface},
        {"--color-border", theme.border},
        {"--color-bg-subtle", theme.surface_muted},
        {"--surface-muted", theme.surface_muted},
        {"--color-bg", theme.bg},
        {"--color-text", theme.text},
        {"--color-error", theme.danger},
        {"--color-danger", theme.danger},
        {"--color-success", theme.success},
    }};
    for (const auto& [token, colour] : tokens)
        if (t.find(token) != std::string_view::npos) return colour;
    return std::nullopt;
}

// One side of a colour mix. `fraction` lies between 0 and 1 and is empty where no percentage was
// written; `colour` views the caller's text.
struct MixPart {
    std::string_view colour;
    std::optional<float> fraction;
};

// Takes a trailing percentage off a mix argument: "white 30%" gives "white" and 0.3. A last word
// such as "50%)" belongs to a function and ends in the parenthesis, so it stays part of the
// colour.
MixPart split_mix_part(std::string_view piece) {
    piece = trim(piece);
    if (has_whitespace(piece)) {
        auto words = split_whitespace(piece);
        // There is a last word: the piece is trimmed and still holds white space, so something
        // stands on both sides of it.
        std::string_view last = words.back();
        if (last.ends_with('%')) {
            auto v = parse_number(last.substr(0, last.size() - 1));
            if (v && std::isfinite(*v)) {
                // The words are views into `piece`, so the pointer difference is the percentage's
                // offset.
                std::size_t at = std::size_t(last.data() - piece.data());
                return {trim(piece.substr(0, at)), std::clamp(*v / 100.f, 0.f, 1.f)};
            }
        }
    }
    return {piece, std::nullopt};
}

// Expects at least three pieces, which the caller checks; the first names the colour space and is
// not read. Each colour is resolved one level deeper, so nested mixes run into the depth limit of
// resolve_css_color_depth.
std::uint32_t mix_colours(std::span<const std::string_view> pieces, const VopTheme& theme,
                          std::uint8_t depth) {
    auto first = split_mix_part(pieces[1]);
    auto second = split_mix_part(pieces[2]);
    auto resolve = [&](std::string_view text) -> std::optional<std::uint32_t> {
        // The colour resolver returns none for "transparent", which would turn a first colour into
        // the accent below; here it stands for the surface behind it.
        if (iequals(text, "transparent")) return theme.surface;
        return resolve_css_color_depth(text, theme, std::uint8_t(depth + 1));
    };
    std::uint32_t a = resolve(first.colour).value_or(theme.accent);
    std::uint32_t b = resolve(second.colour).value_or(theme.surface);
    // The weight is the first colour's share. With no percentage it is half; the first colour's
    // own percentage takes precedence; a percentage on the second alone is turned round, so "30%"
    // there gives the first 0.7.
    float weight = 0.5f;
    if (first.fraction)
        weight = *first.fraction;
    else if (second.fraction)
        weight = std::clamp(1.f - *second.fraction, 0.f, 1.f);
    return blend_rgb(a, b, weight);
}

}  // namespace

// Splits at commas outside parentheses, so "in srgb, rgb(1, 2, 3) 40%, white" gives three pieces.
// An empty piece between two commas is kept, which preserves the positions callers index by, but
// an empty one at the end is dropped.
std::vector<std::string_view> split_top_level_commas(std::string_view text) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth = std::max(depth - 1, 0);
        else if (c == ',' && depth == 0) {
            out.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    auto rest = trim(text.substr(start));
    if (!rest.empty()) out.push_back(rest);
    return out;
}

namespace {

// Reads a length expression into postfix terms, checking each operation's operand kinds: a sum
// of lengths or of numbers, a product with a number on one side, a quotient by a number. Units
// and functions are read in lower case only, as the pages write them and as lengths were read.
class LengthParser {
public:
    explicit LengthParser(std::string_view text) : text_(text) {}

    // The whole text as one length; none where it is not one.
    std::optional<std::vector<ui::LengthTerm>> length() {
        auto kind = sum();
        skip_space();
        if (!kind || *kind != Kind::Length || at_ < text_.size()) return std::nullopt;
        return std::move(terms_);
    }

private:
    // What the terms pushed so far for an operand amount to. The parsing methods return it while
    // the terms themselves go to `terms_`, operands before their operator.
    enum class Kind { Number, Length };
    using Op = ui::LengthTerm::Op;
    using Unit = ui::Length::Unit;

    // Stops at a byte that does not decode and leaves it in place, so the parse fails on it later.
    void skip_space() {
        while (at_ < text_.size()) {
            std::size_t i = at_;
            auto c = runtime::decode_utf8_at(text_, i);
            if (!c || !runtime::is_unicode_whitespace(*c)) return;
            at_ = i;
        }
    }
    // Consumes the word if it comes next. White space before it is skipped even when the word does
    // not match, so a caller that needs that space must save `at_` first.
    bool eat(std::string_view word) {
        skip_space();
        if (text_.size() - at_ < word.size()) return false;
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Operands come from product(), which makes * and / bind tighter, and each sign is pushed as
    // soon as its right side is read, which groups from the left: "10px - 4px - 3px" becomes 10 4
    // Sub 3 Sub, which is 3.
    std::optional<Kind> sum() {
        auto kind = product();
        while (kind) {
            // A sign is an operator only with white space on both sides: "-4px" is a number,
            // and "4px -2px" two lengths with none between them.
            std::size_t before = at_;
            skip_space();
            // Breaking is not an error: the caller decides whether what follows, such as a comma
            // or a closing parenthesis, is allowed. "4px+2px" stops here with no space before the
            // sign, and length() then refuses the leftover text.
            if (at_ == before || at_ + 1 >= text_.size() || (text_[at_] != '+' && text_[at_] != '-'))
                break;
            const char after = text_[at_ + 1];
            if (after != ' ' && after != '\t' && after != '\n' && after != '\r') return std::nullopt;
            Op op = text_[at_] == '+' ? Op::Add : Op::Sub;
            ++at_;
            auto rhs = product();
            // Both sides must be of one kind, so "4px + 2" is not a length.
            if (!rhs || *rhs != *kind) return std::nullopt;
            terms_.push_back({op});
        }
        return kind;
    }
    // Reads factors from left to right. "2 * 8px" pushes 2, 8px, Mul and is a length; "8px / 2" is
    // one too, while "2 / 8px" and "2px * 8px" fail.
    std::optional<Kind> product() {
        auto kind = unary();
        while (kind) {
            // The white space before a sum's sign is the sum's to see.
            std::size_t before = at_;
            skip_space();
            if (at_ >= text_.size() || (text_[at_] != '*' && text_[at_] != '/')) {
                at_ = before;
                break;
            }
            Op op = text_[at_] == '*' ? Op::Mul : Op::Div;
            ++at_;
            auto rhs = unary();
            if (!rhs) return std::nullopt;
            if (op == Op::Div && *rhs != Kind::Number) return std::nullopt;
            if (op == Op::Mul && *kind == Kind::Length && *rhs == Kind::Length) return std::nullopt;
            terms_.push_back({op});
            // A number times a length is a length. In the other accepted cases the left side
            // already has the right kind.
            if (*rhs == Kind::Length) kind = Kind::Length;
        }
        return kind;
    }
    // Arguments separated by commas, folded by `op` (min, max) into one, each of the same kind.
    std::optional<Kind> arguments(Op op, std::size_t want = 0) {
        std::optional<Kind> kind;
        std::size_t count = 0;
        do {
            auto k = sum();
            if (!k || (kind && *k != *kind)) return std::nullopt;
            // The operator follows the second argument and each later one, so "min(a, b, c)"
            // becomes a b Min c Min and leaves a single value.
            if (kind && want == 0) terms_.push_back({op});
            kind = k;
            ++count;
        } while (eat(","));
        if (!eat(")") || (want != 0 && count != want)) return std::nullopt;
        return kind;
    }
    // One operand: a parenthesised expression, a function or a plain value. The function names
    // include their parenthesis, so "min (" with a space is not recognised and fails in value().
    std::optional<Kind> unary() {
        skip_space();
        if (eat("(") || eat("calc(")) {
            auto kind = sum();
            if (!kind || !eat(")")) return std::nullopt;
            return kind;
        }
        if (eat("min(")) return arguments(Op::Min);
        if (eat("max(")) return arguments(Op::Max);
        if (eat("clamp(")) {
            // clamp(lo, x, hi) is max(lo, min(x, hi)).
            auto lo = sum();
            if (!lo || !eat(",")) return std::nullopt;
            auto x = sum();
            if (!x || !eat(",")) return std::nullopt;
            auto hi = sum();
            if (!hi || !eat(")") || *x != *lo || *hi != *lo) return std::nullopt;
            // The terms now end in lo, x, hi. Min joins the last two and Max joins that result
            // with lo, so the order of these two lines matters: clamp(10px, 50px, 30px) gives
            // min(50, 30) = 30, then max(10, 30) = 30.
            terms_.push_back({Op::Min});
            terms_.push_back({Op::Max});
            return lo;
        }
        if (eat("var(")) {
            // The fallback stands for the property, which no page here defines.
            std::size_t depth = 0;
            // Skips the property name up to the first comma or closing parenthesis at its own
            // level. `depth` cannot go below zero, since a closing parenthesis at level zero ends
            // the loop. Without a comma there is no fallback, and the text is not a length.
            while (at_ < text_.size() && (depth > 0 || (text_[at_] != ',' && text_[at_] != ')'))) {
                if (text_[at_] == '(') ++depth;
                if (text_[at_] == ')') --depth;
                ++at_;
            }
            if (!eat(",")) return std::nullopt;
            auto kind = sum();
            if (!kind || !eat(")")) return std::nullopt;
            return kind;
        }
        return value();
    }
    // Reads a number with an optional unit and pushes one term. Words that do not start like a
    // number reach parse_number as an empty text or a lone sign and fail there, and so does
    // "1.2.3".
    std::optional<Kind> value() {
        std::size_t start = at_;
        std::size_t end = start;
        if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
        while (end < text_.size() &&
               ((text_[end] >= '0' && text_[end] <= '9') || text_[end] == '.'))
            ++end;
        // An exponent, where digits follow it (1e1px); "1em" is one em.
        if (end + 1 < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            std::size_t e = end + 1;
            if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
            if (e < text_.size() && text_[e] >= '0' && text_[e] <= '9') {
                end = e;
                while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
            }
        }
        auto n = parse_number(text_.substr(start, end - start));
        // An exponent can carry the number out of a float's range, as in "1e99px"; such a value is
        // refused before it enters the terms.
        if (!n || !std::isfinite(*n)) return std::nullopt;
        std::size_t unit_end = end;
        while (unit_end < text_.size() &&
               ((text_[unit_end] >= 'a' && text_[unit_end] <= 'z') ||
                (text_[unit_end] >= 'A' && text_[unit_end] <= 'Z') || text_[unit_end] == '%'))
            ++unit_end;
        // "12 px" is read as 12px, as pages have long written it.
        if (unit_end == end) {
            std::size_t resume = at_;
            at_ = end;
            skip_space();
            std::size_t word = at_;
            while (word < text_.size() && ((text_[word] >= 'a' && text_[word] <= 'z') ||
                                           (text_[word] >= 'A' && text_[word] <= 'Z')))
                ++word;
            if (word > at_ && text_.substr(at_, word - at_) == "px") {
                end = at_;
                unit_end = word;
            }
            at_ = resume;
        }
        auto unit_text = text_.substr(end, unit_end - end);
        at_ = unit_end;
        if (unit_text.empty()) {
            terms_.push_back({Op::Number, Unit::Px, *n});
            return Kind::Number;
        }
        // Units are compared exactly, so "12PX" matches none and fails. The dynamic, small and
        // large viewport units share the plain viewport ones.
        static constexpr std::pair<std::string_view, Unit> kUnits[] = {
            {"px", Unit::Px},     {"%", Unit::Percent}, {"rem", Unit::Rem},  {"em", Unit::Em},
            {"ch", Unit::Ch},     {"vw", Unit::Vw},     {"vh", Unit::Vh},    {"vmin", Unit::Vmin},
            {"vmax", Unit::Vmax}, {"dvw", Unit::Vw},    {"dvh", Unit::Vh},   {"svw", Unit::Vw},
            {"svh", Unit::Vh},    {"lvw", Unit::Vw},    {"lvh", Unit::Vh},
        };
        for (auto [name, unit] : kUnits)
            if (unit_text == name) {
                // The root's font is 16 px on every surface: a rem is known while the tree is
                // built, and folds with the pixels around it.
                if (unit == Unit::Rem) {
                    // "1.5rem" is stored as 24 px. The test against zero turns a negative zero
                    // into a plain one.
                    terms_.push_back({Op::Value, Unit::Px, *n == 0 ? 0.f : *n * 16});
                    return Kind::Length;
                }
                terms_.push_back({Op::Value, unit, *n == 0 ? 0.f : *n});
                return Kind::Length;
            }
        return std::nullopt;
    }

    std::string_view text_;
    // Byte offset of the next unread character, at most the text's size; eat() relies on that when
    // it subtracts.
    std::size_t at_ = 0;
    std::vector<ui::LengthTerm> terms_;
};

// A length whose terms are all pixels or numbers is known now: one value.
bool folds(const std::vector<ui::LengthTerm>& terms) {
    return std::ranges::all_of(terms, [](const ui::LengthTerm& t) {
        return t.op != ui::LengthTerm::Op::Value || t.unit == ui::Length::Unit::Px;
    });
}

}  // namespace

// Gives one of three forms: "50%" keeps its unit in a plain length, "calc(1rem + 8px)" folds to 24
// px, and "calc(100% - 16px)" is kept as an interned expression because the percentage is not
// known yet. A single negative value such as "-4px" is refused.
std::optional<ui::Length> parse_css_length(std::string_view text) {
    auto t = trim(text);
    // The parser refuses numbers without a unit, so a bare zero needs its own case.
    if (t == "0") return ui::Length::px(0);
    auto terms = LengthParser(t).length();
    if (!terms) return std::nullopt;
    if (terms->size() == 1) {
        const auto& only = terms->front();
        if (only.value < 0) return std::nullopt;
        return ui::Length{only.unit, only.value};
    }
    if (folds(*terms)) {
        auto px = ui::evaluate_length_expression(*terms, {}, std::numeric_limits<float>::quiet_NaN());
        if (!px) return std::nullopt;
        return ui::Length::px(*px == 0 ? 0.f : *px);
    }
    return ui::Length::calc(ui::intern_length_expression(*terms));
}

// For callers that need a number of pixels at once: text with a unit that depends on its
// surroundings, such as "50%" or "2em", gives none, and so does a negative result.
std::optional<float> parse_css_px(std::string_view text) {
    auto t = trim(text);
    if (t == "0") return 0.f;
    auto terms = LengthParser(t).length();
    if (!terms) return std::nullopt;
    if (!folds(*terms)) return std::nullopt;
    auto px = ui::evaluate_length_expression(*terms, {}, std::numeric_limits<float>::quiet_NaN());
    if (!px || *px < 0) return std::nullopt;
    return *px == 0 ? 0.f : *px;
}

// Reads a size given as a JSON number of pixels or as text. Negative and non-finite numbers, and
// values of other types, give the default record.
SizeLength size_length(const core::JsonValue& value) {
    if (value.is_number()) {
        double v = value.as_f64();
        if (std::isfinite(v) && v >= 0) return {SizeLength::Kind::Pixels, v == 0 ? 0.f : float(v)};
        return {};
    }
    if (const auto* s = value.if_string()) {
        auto t = trim(*s);
        if (t == "fill" || t == "100%") return {SizeLength::Kind::Full, 0};
        // Only text ending in one of these units is parsed, so "2rem" gives 32 pixels, while "50%"
        // and "calc(10px + 1rem)" give the default record.
        if (t.ends_with("px") || t.ends_with("rem")) {
            if (auto px = parse_css_px(t); px && std::isfinite(*px) && *px >= 0)
                return {SizeLength::Kind::Pixels, *px};
        }
    }
    return {};
}

// Reads three or six hex digits with or without a leading "#"; other lengths, including eight
// digits, give the fallback. Blank text passes the digit check, having no characters, and is
// caught by the length checks.
std::uint32_t parse_hex_color(std::optional<std::string_view> text, std::uint32_t fallback) {
    if (!text) return fallback;
    auto t = trim(*text);
    if (t.starts_with('#')) t.remove_prefix(1);
    if (!std::all_of(t.begin(), t.end(), is_hex)) return fallback;
    std::uint32_t v = 0;
    if (t.size() == 3) {
        // Multiplying by 17 doubles a hex digit: a is 10 × 17 = 170, or 0xAA, so "#1af" reads as
        // 0x11AAFF.
        for (char c : t) v = (v << 8) | std::uint32_t(hex_value(c) * 17);
        return v;
    }
    if (t.size() == 6) {
        for (char c : t) v = (v << 4) | std::uint32_t(hex_value(c));
        return v;
    }
    return fallback;
}

// Reads both the comma form and the space form with an optional "/ alpha". With commas, rgb()
// takes three or four values and rgba() needs four; with spaces either name takes three channels.
// The name is matched in all lower or all upper case, and one unreadable part fails the whole
// colour.
std::optional<RgbaComponents> parse_css_rgba_components(std::string_view text) {
    auto t = trim(text);
    bool rgba_form = t.starts_with("rgba(") || t.starts_with("RGBA(");
    bool rgb_form = !rgba_form && (t.starts_with("rgb(") || t.starts_with("RGB("));
    if (!rgba_form && !rgb_form) return std::nullopt;
    std::size_t prefix = rgba_form ? 5 : 4;
    if (t.size() <= prefix || !t.ends_with(')')) return std::nullopt;
    auto body = t.substr(prefix, t.size() - prefix - 1);

    std::vector<std::string_view> channels;
    std::optional<std::string_view> alpha_text;
    if (body.find(',') != std::string_view::npos) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        // Running to `i == body.size()` also keeps an empty last piece, so "rgb(1, 2, 3,)" counts
        // four pieces and fails on its blank alpha instead of passing as three.
        for (std::size_t i = 0; i <= body.size(); ++i) {
            if (i == body.size() || body[i] == ',') {
                pieces.push_back(trim(body.substr(start, i - start)));
                start = i + 1;
            }
        }
        if (pieces.size() == 3 && rgb_form) {
            channels = pieces;
        } else if (pieces.size() == 4) {
            channels.assign(pieces.begin(), pieces.begin() + 3);
            alpha_text = pieces[3];
        } else {
            return std::nullopt;
        }
    } else {
        auto slash = body.find('/');
        auto colour = trim(body.substr(0, slash));
        if (slash != std::string_view::npos) alpha_text = trim(body.substr(slash + 1));
        channels = split_whitespace(colour);
        if (channels.size() != 3) return std::nullopt;
    }
    RgbaComponents out;
    auto r = parse_channel(channels[0]), g = parse_channel(channels[1]),
         b = parse_channel(channels[2]);
    if (!r || !g || !b) return std::nullopt;
    out.r = *r, out.g = *g, out.b = *b;
    if (alpha_text) {
        auto a = parse_alpha(*alpha_text);
        if (!a) return std::nullopt;
        out.alpha = *a;
    }
    return out;
}

// The colour with its alpha kept. The forms that carry alpha are tried first, because the fallback
// at the end returns only opaque colours: it blends alpha into the theme's surface and ignores the
// last two digits of "#RRGGBBAA".
std::optional<ui::Color> resolve_css_rgba(std::string_view text, const VopTheme& theme) {
    auto t = trim(text);
    // Without this check a gradient that names a theme token would match in the token search and
    // paint as that one colour.
    if (t.find("-gradient(") != std::string_view::npos) return std::nullopt;
    if (auto c = parse_css_rgba_components(t))
        return ui::Color{c->r, c->g, c->b, channel_byte(std::clamp(c->alpha, 0.f, 1.f) * 255.f)};
    if (iequals(t, "transparent")) return ui::Color{0, 0, 0, 0};
    if (t.size() == 9 && t[0] == '#' && std::all_of(t.begin() + 1, t.end(), is_hex)) {
        std::uint32_t v = 0;
        for (char c : t.substr(1)) v = (v << 4) | std::uint32_t(hex_value(c));
        return ui::Color::rgba(v);
    }
    if (auto rgb = resolve_css_color_depth(t, theme, 0)) return ui::Color::rgb(*rgb);
    return std::nullopt;
}

std::optional<std::uint32_t> resolve_css_color_depth(std::string_view text, const VopTheme& theme,
                                                     std::uint8_t depth) {
    // Levels 0 to 4 are resolved. The limit ends the recursion through nested color-mix() and
    // var() fallbacks.
    if (depth > 4) return std::nullopt;
    auto t = trim(text);
    if (t.find("-gradient(") != std::string_view::npos) return std::nullopt;
    if (auto c = parse_css_rgba_components(t)) {
        // An alpha this close to 1 counts as opaque. Otherwise the colour is laid over the theme's
        // surface: black at 0.25 over a channel of 200 gives 200 × 0.75 = 150.
        if (c->alpha >= 0.999f) return pack_rgb(c->r, c->g, c->b);
        auto over = [&](int shift, std::uint8_t ch) {
            float s = float((theme.surface >> shift) & 0xFF);
            return s * (1 - c->alpha) + float(ch) * c->alpha;
        };
        return pack_rgb(over(16, c->r), over(8, c->g), over(0, c->b));
    }
    if (iequals(t, "transparent")) return std::nullopt;
    // Mixes are handled before the token search, which would otherwise find a token inside
    // "color-mix(in srgb, var(--color-accent) 20%, white)" and return it unmixed.
    if (auto body = function_body(t, "color-mix(")) {
        auto pieces = split_top_level_commas(*body);
        if (pieces.size() >= 3) return mix_colours(pieces, theme, depth);
    }
    if (t.starts_with('#') && (t.size() == 4 || t.size() == 7 || t.size() == 9)) {
        std::uint32_t v = 0;
        if (t.size() == 4) {
            for (char c : t.substr(1)) {
                if (!is_hex(c)) return std::nullopt;
                v = (v << 8) | std::uint32_t(hex_value(c) * 17);
            }
        } else {
            // Reads the six colour digits; in the nine-character form the two alpha digits after
            // them are left out.
            for (char c : t.substr(1, 6)) {
                if (!is_hex(c)) return std::nullopt;
                v = (v << 4) | std::uint32_t(hex_value(c));
            }
        }
        return v;
    }
    // Comes before the var() case, so a known token takes the theme's colour even where a fallback
    // is written beside it.
    if (auto token = theme_token(t, theme)) return token;
    if (iequals(t, "white")) return 0xFFFFFFu;
    if (iequals(t, "black")) return 0x000000u;
    if (auto body = function_body(t, "var(")) {
        auto pieces = split_top_level_commas(*body);
        // The property is not a known token, so its fallback decides: "var(--x, #fff)" gives
        // white. Without a fallback there is no colour.
        if (pieces.size() >= 2)
            return resolve_css_color_depth(pieces[1], theme, std::uint8_t(depth + 1));
    }
    return std::nullopt;
}

// `weight` is the share of `first`: 1 gives `first` and 0 gives `second`. Mixing 0xFF0000 with
// 0x0000FF at 0.25 gives red 63.75 and blue 191.25, which round to 0x4000BF.
std::uint32_t blend_rgb(std::uint32_t first, std::uint32_t second, float weight) {
    // The weight as the decimal it was written as (0.9f is 0.8999999762), and each channel
    // snapped to a millionth, so an exact half rounds away from zero: 255 × 0.9 gives 230.
    const double w = std::round(std::clamp(double(weight), 0.0, 1.0) * 1e6) / 1e6;
    auto ch = [&](int shift) {
        const double v =
            double((first >> shift) & 0xFF) * w + double((second >> shift) & 0xFF) * (1 - w);
        return float(std::round(v * 1e6) / 1e6);
    };
    return pack_rgb(ch(16), ch(8), ch(0));
}

// Paints a linear gradient or a flat colour on the container and returns it unchanged where the
// text gives no colour. Gradient stops are resolved as opaque, so a translucent stop is blended
// with the surface and a "transparent" one is dropped.
ui::Element apply_css_background(ui::Element container, std::string_view text,
                                 const VopTheme& theme) {
    auto t = trim(text);
    if (auto body = function_body(t, "linear-gradient(")) {
        // The direction when none is written: top to bottom, the same as "to bottom".
        float angle = 180;
        std::vector<std::uint32_t> stops;
        for (auto arg : split_top_level_commas(*body)) {
            if (arg.ends_with("deg")) {
                if (auto n = parse_number(trim(arg.substr(0, arg.size() - 3)));
                    n && std::isfinite(*n))
                    angle = *n;
                continue;
            }
            if (iequals(arg, "to top")) {
                angle = 0;
                continue;
            }
            if (iequals(arg, "to right")) {
                angle = 90;
                continue;
            }
            if (iequals(arg, "to bottom")) {
                angle = 180;
                continue;
            }
            if (iequals(arg, "to left")) {
                angle = 270;
                continue;
            }
            std::string_view colour = arg;
            if (has_whitespace(arg)) {
                auto words = split_whitespace(arg);
                auto last = words.back();
                // Takes off the stop's position, as in "white 40%". A last word with a closing
                // parenthesis in it still belongs to a colour function, and cutting there would
                // tear that function apart.
                if (last.ends_with('%') && last.find(')') == std::string_view::npos)
                    colour = trim(arg.substr(0, std::size_t(last.data() - arg.data())));
            }
            if (auto c = resolve_css_color_depth(colour, theme, 0)) stops.push_back(*c);
        }
        // Stops that did not resolve are already gone, so a gradient may be left with one colour
        // and is painted flat. With more, only the first and last are used, at 0 and 1; the
        // colours between them and the written positions have no effect.
        if (stops.size() == 1) return std::move(container).bg(ui::Color::rgb(stops[0]));
        if (stops.size() >= 2)
            return std::move(container).bg_gradient(
                angle, {{ui::Color::rgb(stops.front()), 0}, {ui::Color::rgb(stops.back()), 1}});
        return container;
    }
    if (auto c = resolve_css_rgba(t, theme)) return std::move(container).bg(*c);
    return container;
}

// Finds the colour in a border shorthand. The whole text is tried first, which is enough for a
// bare colour and for "1px solid var(--color-border)", as the token search looks anywhere in the
// text.
std::optional<ui::Color> extract_css_border_rgba(std::string_view text, const VopTheme& theme) {
    auto t = trim(text);
    if (t == "0" || iequals(t, "none")) return std::nullopt;
    if (auto c = resolve_css_rgba(t, theme)) return c;
    for (std::string_view marker : {"rgba(", "RGBA(", "rgb(", "RGB(", "color-mix(", "var("}) {
        // The slice runs from the function's name to the end of the text, so the colour has to
        // come last, as in "1px solid rgba(0, 0, 0, 0.1)".
        if (auto at = t.find(marker); at != std::string_view::npos)
            if (auto c = resolve_css_rgba(t.substr(at), theme)) return c;
    }
    // What remains is a colour written as one word at the end: "2px solid #ccc" gives 0xCCCCCC.
    auto words = split_whitespace(t);
    if (words.empty()) return std::nullopt;
    return resolve_css_rgba(words.back(), theme);
}

// Returns the URI as a view into the text, without its quotes or url() wrapper. If the closing
// character is not found, there is no result.
std::optional<std::string_view> extract_css_svg_data_uri(std::string_view text) {
    auto start = text.find("data:image/svg+xml");
    if (start == std::string_view::npos) return std::nullopt;
    // Ends up as the last character before the URI that is not white space, which shows whether
    // the URI is quoted. UTF-8 is decoded forwards, so the scan starts at the beginning; a broken
    // byte counts as a character and replaces an earlier quote.
    std::optional<char32_t> before;
    for (std::size_t i = 0; i < start;) {
        auto c = runtime::decode_utf8_at(text, i);
        if (!c) {
            ++i;
            before = U'\uFFFD';
            continue;
        }
        if (!runtime::is_unicode_whitespace(*c)) before = *c;
    }
    // Inside quotes the URI may contain parentheses, as SVG transforms do, so the end is the
    // matching quote. Only an unquoted URI ends at the first closing parenthesis.
    char closing = ')';
    if (before == U'"')
        closing = '"';
    else if (before == U'\'')
        closing = '\'';
    auto end = text.find(closing, start);
    if (end == std::string_view::npos) return std::nullopt;
    return trim(text.substr(start, end - start));
}

// Fully round values become 999 pixels, then plain pixel lengths are tried, then the theme's
// radius names. As parse_css_px reads var() fallbacks, "var(--radius-lg, 12px)" gives 12, and the
// theme's radius serves where no pixel fallback is written.
std::optional<float> resolve_css_border_radius(std::string_view text, const VopTheme& theme) {
    auto t = trim(text);
    if (t == "50%" || t == "999px" || t == "9999px") return 999.f;
    if (auto px = parse_css_px(t)) return px;
    bool large = t.find("--radius-lg") != std::string_view::npos;
    // The calculation itself is not read: a calc() on the large radius gives that radius less 8,
    // but at least 4. A large radius of 16 gives 8, and one of 10 gives 4.
    if (large && t.find("calc(") != std::string_view::npos)
        return std::max(theme.radius_lg - 8.f, 4.f);
    if (large) return theme.radius_lg;
    if (t.find("--radius-md") != std::string_view::npos) return theme.radius_md;
    if (t.find("--radius-sm") != std::string_view::npos) return theme.radius_sm;
    return std::nullopt;
}

// Built-in box styles for two named variants, as a style object with camel-case keys and CSS text
// values. Other names give none, which a caller can tell from an empty style.
std::optional<core::JsonObject> console_variant_box_style(std::string_view variant) {
    using Pairs = std::initializer_list<std::pair<std::string_view, std::string_view>>;
    // Copies keys and values into owned strings, so the object does not depend on the views in the
    // list.
    auto build = [](Pairs pairs) {
        core::JsonObject out;
        for (auto [k, v] : pairs)
            out.insert_or_assign(std::string(k), core::JsonValue(std::string(v)));
        return out;
    };
    if (variant == "console-body")
        return build({{"width", "100%"},
                      {"maxWidth", "1200px"},
                      {"margin", "0 auto"},
                      {"padding", "28px 32px"},
                      {"display", "flex"},
                      {"flexDirection", "column"},
                      {"gap", "24px"}});
    if (variant == "console-heading")
        return build({{"display", "flex"},
                      {"flexDirection", "column"},
                      {"gap", "4px"},
                      {"paddingBottom", "24px"},
                      {"marginBottom", "8px"},
                      {"borderBottom", "1px solid var(--color-border)"}});
    return std::nullopt;
}

}  // namespace renderer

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

namespace renderer {
namespace {

std::string_view trim(std::string_view s) {
    return runtime::trim_unicode_whitespace(s);
}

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
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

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
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (iequals(s, "inf") || iequals(s, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    if (iequals(s, "nan")) return std::numeric_limits<float>::quiet_NaN();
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

std::uint8_t channel_byte(float v) {
    if (std::isnan(v)) return 0;
    return std::uint8_t(std::clamp(std::round(v), 0.f, 255.f));
}

std::uint32_t pack_rgb(float r, float g, float b) {
    return (std::uint32_t(channel_byte(r)) << 16) | (std::uint32_t(channel_byte(g)) << 8) |
           channel_byte(b);
}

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

struct MixPart {
    std::string_view colour;
    std::optional<float> fraction;
};

MixPart split_mix_part(std::string_view piece) {
    piece = trim(piece);
    if (has_whitespace(piece)) {
        auto words = split_whitespace(piece);
        std::string_view last = words.back();
        if (last.ends_with('%')) {
            auto v = parse_number(last.substr(0, last.size() - 1));
            if (v && std::isfinite(*v)) {
                std::size_t at = std::size_t(last.data() - piece.data());
                return {trim(piece.substr(0, at)), std::clamp(*v / 100.f, 0.f, 1.f)};
            }
        }
    }
    return {piece, std::nullopt};
}

std::uint32_t mix_colours(std::span<const std::string_view> pieces, const VopTheme& theme,
                          std::uint8_t depth) {
    auto first = split_mix_part(pieces[1]);
    auto second = split_mix_part(pieces[2]);
    auto resolve = [&](std::string_view text) -> std::optional<std::uint32_t> {
        if (iequals(text, "transparent")) return theme.surface;
        return resolve_css_color_depth(text, theme, std::uint8_t(depth + 1));
    };
    std::uint32_t a = resolve(first.colour).value_or(theme.accent);
    std::uint32_t b = resolve(second.colour).value_or(theme.surface);
    float weight = 0.5f;
    if (first.fraction)
        weight = *first.fraction;
    else if (second.fraction)
        weight = std::clamp(1.f - *second.fraction, 0.f, 1.f);
    return blend_rgb(a, b, weight);
}

}  // namespace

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

std::optional<float> parse_css_px(std::string_view text) {
    auto t = trim(text);
    if (t.empty()) return std::nullopt;
    if (t == "0") return 0.f;
    auto with_unit = [&](std::string_view unit, float factor) -> std::optional<float> {
        auto n = parse_number(trim(t.substr(0, t.size() - unit.size())));
        if (!n || !std::isfinite(*n) || *n < 0) return std::nullopt;
        return *n == 0 ? 0.f : *n * factor;
    };
    if (t.ends_with("px")) return with_unit("px", 1);
    if (t.ends_with("rem")) return with_unit("rem", 16);
    if (t.ends_with("ch")) return with_unit("ch", 8.6f);
    if (auto body = function_body(t, "clamp(")) {
        auto pieces = split_top_level_commas(*body);
        if (pieces.size() < 3) return std::nullopt;
        auto lo = parse_css_px(pieces[0]);
        auto hi = parse_css_px(pieces[2]);
        if (lo && hi) return (*lo + *hi) * 0.5f;
        if (lo) return lo;
        return hi;
    }
    if (auto body = function_body(t, "var(")) {
        auto pieces = split_top_level_commas(*body);
        if (pieces.size() < 2) return std::nullopt;
        return parse_css_px(pieces[1]);
    }
    if (auto body = function_body(t, "calc(")) {
        bool viewport = body->find("100dvh") != std::string_view::npos ||
                        body->find("100vh") != std::string_view::npos;
        auto minus = body->find('-');
        if (!viewport || minus == std::string_view::npos) return std::nullopt;
        // The viewport height is not known while a tree is built; a typical window stands in.
        constexpr float kViewportHeight = 820;
        if (auto n = parse_css_px(body->substr(minus + 1)))
            return std::max(kViewportHeight - *n, 320.f);
        return std::nullopt;
    }
    return std::nullopt;
}

SizeLength size_length(const core::JsonValue& value) {
    if (value.is_number()) {
        double v = value.as_f64();
        if (std::isfinite(v) && v >= 0) return {SizeLength::Kind::Pixels, v == 0 ? 0.f : float(v)};
        return {};
    }
    if (const auto* s = value.if_string()) {
        auto t = trim(*s);
        if (t == "fill" || t == "100%") return {SizeLength::Kind::Full, 0};
        if (t.ends_with("px") || t.ends_with("rem")) {
            if (auto px = parse_css_px(t); px && std::isfinite(*px) && *px >= 0)
                return {SizeLength::Kind::Pixels, *px};
        }
    }
    return {};
}

std::uint32_t parse_hex_color(std::optional<std::string_view> text, std::uint32_t fallback) {
    if (!text) return fallback;
    auto t = trim(*text);
    if (t.starts_with('#')) t.remove_prefix(1);
    if (!std::all_of(t.begin(), t.end(), is_hex)) return fallback;
    std::uint32_t v = 0;
    if (t.size() == 3) {
        for (char c : t) v = (v << 8) | std::uint32_t(hex_value(c) * 17);
        return v;
    }
    if (t.size() == 6) {
        for (char c : t) v = (v << 4) | std::uint32_t(hex_value(c));
        return v;
    }
    return fallback;
}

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

std::optional<ui::Color> resolve_css_rgba(std::string_view text, const VopTheme& theme) {
    auto t = trim(text);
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
    if (depth > 4) return std::nullopt;
    auto t = trim(text);
    if (t.find("-gradient(") != std::string_view::npos) return std::nullopt;
    if (auto c = parse_css_rgba_components(t)) {
        if (c->alpha >= 0.999f) return pack_rgb(c->r, c->g, c->b);
        auto over = [&](int shift, std::uint8_t ch) {
            float s = float((theme.surface >> shift) & 0xFF);
            return s * (1 - c->alpha) + float(ch) * c->alpha;
        };
        return pack_rgb(over(16, c->r), over(8, c->g), over(0, c->b));
    }
    if (iequals(t, "transparent")) return std::nullopt;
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
            for (char c : t.substr(1, 6)) {
                if (!is_hex(c)) return std::nullopt;
                v = (v << 4) | std::uint32_t(hex_value(c));
            }
        }
        return v;
    }
    if (auto token = theme_token(t, theme)) return token;
    if (iequals(t, "white")) return 0xFFFFFFu;
    if (iequals(t, "black")) return 0x000000u;
    if (auto body = function_body(t, "var(")) {
        auto pieces = split_top_level_commas(*body);
        if (pieces.size() >= 2)
            return resolve_css_color_depth(pieces[1], theme, std::uint8_t(depth + 1));
    }
    return std::nullopt;
}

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

ui::Element apply_css_background(ui::Element container, std::string_view text,
                                 const VopTheme& theme) {
    auto t = trim(text);
    if (auto body = function_body(t, "linear-gradient(")) {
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
                if (last.ends_with('%') && last.find(')') == std::string_view::npos)
                    colour = trim(arg.substr(0, std::size_t(last.data() - arg.data())));
            }
            if (auto c = resolve_css_color_depth(colour, theme, 0)) stops.push_back(*c);
        }
        if (stops.size() == 1) return std::move(container).bg(ui::Color::rgb(stops[0]));
        if (stops.size() >= 2)
            return std::move(container).bg_gradient(
                angle, {{ui::Color::rgb(stops.front()), 0}, {ui::Color::rgb(stops.back()), 1}});
        return container;
    }
    if (auto c = resolve_css_rgba(t, theme)) return std::move(container).bg(*c);
    return container;
}

std::optional<ui::Color> extract_css_border_rgba(std::string_view text, const VopTheme& theme) {
    auto t = trim(text);
    if (t == "0" || iequals(t, "none")) return std::nullopt;
    if (auto c = resolve_css_rgba(t, theme)) return c;
    for (std::string_view marker : {"rgba(", "RGBA(", "rgb(", "RGB(", "color-mix(", "var("}) {
        if (auto at = t.find(marker); at != std::string_view::npos)
            if (auto c = resolve_css_rgba(t.substr(at), theme)) return c;
    }
    auto words = split_whitespace(t);
    if (words.empty()) return std::nullopt;
    return resolve_css_rgba(words.back(), theme);
}

std::optional<std::string_view> extract_css_svg_data_uri(std::string_view text) {
    auto start = text.find("data:image/svg+xml");
    if (start == std::string_view::npos) return std::nullopt;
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
    char closing = ')';
    if (before == U'"')
        closing = '"';
    else if (before == U'\'')
        closing = '\'';
    auto end = text.find(closing, start);
    if (end == std::string_view::npos) return std::nullopt;
    return trim(text.substr(start, end - start));
}

std::optional<float> resolve_css_border_radius(std::string_view text, const VopTheme& theme) {
    auto t = trim(text);
    if (t == "50%" || t == "999px" || t == "9999px") return 999.f;
    if (auto px = parse_css_px(t)) return px;
    bool large = t.find("--radius-lg") != std::string_view::npos;
    if (large && t.find("calc(") != std::string_view::npos)
        return std::max(theme.radius_lg - 8.f, 4.f);
    if (large) return theme.radius_lg;
    if (t.find("--radius-md") != std::string_view::npos) return theme.radius_md;
    if (t.find("--radius-sm") != std::string_view::npos) return theme.radius_sm;
    return std::nullopt;
}

std::optional<core::JsonObject> console_variant_box_style(std::string_view variant) {
    using Pairs = std::initializer_list<std::pair<std::string_view, std::string_view>>;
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

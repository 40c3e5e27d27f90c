#include "css_style.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace probe {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits on white space outside parentheses.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        char c = i < s.size() ? s[i] : ' ';
        if (c == '(') ++depth;
        if (c == ')') --depth;
        bool space = depth == 0 && std::isspace(static_cast<unsigned char>(c));
        if (!space && start == std::string_view::npos) start = i;
        if (space && start != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    return out;
}

std::expected<float, std::string> number(std::string_view v) {
    float f = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
    if (ec != std::errc() || p != v.data() + v.size()) return std::unexpected("not a number: " + std::string(v));
    return f;
}

// Stores a parsed value, or passes its error on.
template <class Target, class T>
std::expected<void, std::string> assign(Target& target, std::expected<T, std::string> value) {
    if (!value) return std::unexpected(value.error());
    target = *value;
    return {};
}

std::unexpected<std::string> bad(std::string_view prop, std::string_view value) {
    return std::unexpected("unsupported value for " + std::string(prop) + ": " + std::string(value));
}

template <class T>
std::expected<T, std::string> keyword(std::string_view prop, std::string_view v, const std::map<std::string_view, T>& table) {
    auto it = table.find(v);
    if (it == table.end()) return bad(prop, v);
    return it->second;
}

std::expected<ui::Edges<ui::Length>, std::string> edges(std::string_view v) {
    auto w = words(v);
    std::vector<ui::Length> l;
    for (auto x : w) {
        auto len = parse_length(x);
        if (!len) return std::unexpected(len.error());
        l.push_back(*len);
    }
    switch (l.size()) {
    case 1: return ui::Edges<ui::Length>{l[0], l[0], l[0], l[0]};
    case 2: return ui::Edges<ui::Length>{l[0], l[1], l[0], l[1]};
    case 3: return ui::Edges<ui::Length>{l[0], l[1], l[2], l[1]};
    case 4: return ui::Edges<ui::Length>{l[0], l[1], l[2], l[3]};
    default: return std::unexpected("expected one to four lengths: " + std::string(v));
    }
}

// start, end, self-start and self-end name the writing mode's edges; flex-start and flex-end
// the flex container's.
const std::map<std::string_view, ui::Align> kAlign = {
    {"flex-start", ui::Align::Start},
    {"start", ui::Align::WritingStart},
    {"self-start", ui::Align::WritingStart},
    {"flex-end", ui::Align::End},
    {"end", ui::Align::WritingEnd},
    {"self-end", ui::Align::WritingEnd},
    {"center", ui::Align::Center},
    {"stretch", ui::Align::Stretch},
    {"normal", ui::Align::Stretch},
    {"baseline", ui::Align::Baseline},
    {"first baseline", ui::Align::Baseline},
    {"space-between", ui::Align::SpaceBetween},
    {"space-around", ui::Align::SpaceAround},
    {"space-evenly", ui::Align::SpaceEvenly},
    {"auto", ui::Align::Auto},
};

const std::map<std::string_view, ui::Justify> kJustify = {
    {"flex-start", ui::Justify::Start},
    {"start", ui::Justify::WritingStart},
    {"normal", ui::Justify::Normal},
    {"stretch", ui::Justify::Normal},
    {"flex-end", ui::Justify::End},
    {"end", ui::Justify::WritingEnd},
    {"left", ui::Justify::Left},
    {"right", ui::Justify::Right},
    {"center", ui::Justify::Center},
    {"space-between", ui::Justify::SpaceBetween},
    {"space-around", ui::Justify::SpaceAround},
    {"space-evenly", ui::Justify::SpaceEvenly},
};

// An alignment value with its overflow keyword split off: "safe center" -> ("center", true).
// `unsafe` is the default behaviour; either one only goes with a positional alignment.
std::expected<std::pair<std::string_view, bool>, std::string> overflow_position(
    std::string_view prop, std::string_view v) {
    for (auto [word, safe] : {std::pair{"safe ", true}, {"unsafe ", false}}) {
        if (!v.starts_with(word)) continue;
        std::string_view rest = trim(v.substr(std::string_view(word).size()));
        static constexpr std::string_view kPositional[] = {
            "center", "start", "end", "self-start", "self-end", "flex-start", "flex-end",
            "left",   "right"};
        if (std::find(std::begin(kPositional), std::end(kPositional), rest) ==
            std::end(kPositional))
            return bad(prop, v);
        return std::pair{rest, safe};
    }
    return std::pair{v, false};
}

std::expected<ui::GridPlacement, std::string> placement(std::string_view v) {
    // "auto", "2", "-1", "span 2", "1 / 3", "2 / span 2", "1 / -1"
    ui::GridPlacement p;
    auto slash = v.find('/');
    std::string_view start = trim(v.substr(0, slash));
    std::string_view end = slash == std::string_view::npos ? std::string_view{} : trim(v.substr(slash + 1));
    auto parse_int = [](std::string_view s) -> std::expected<int, std::string> {
        int n = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec != std::errc() || ptr != s.data() + s.size() || n == 0) return std::unexpected("bad grid line: " + std::string(s));
        return n;
    };
    if (start.starts_with("span ")) {
        auto n = parse_int(trim(start.substr(5)));
        if (!n || *n < 0) return std::unexpected("bad grid span: " + std::string(start));
        p.span = *n;
    } else if (start != "auto") {
        auto n = parse_int(start);
        if (!n) return std::unexpected(n.error());
        p.start = *n;
    }
    if (!end.empty()) {
        if (end.starts_with("span ")) {
            auto n = parse_int(trim(end.substr(5)));
            if (!n || *n < 0) return std::unexpected("bad grid span: " + std::string(end));
            p.span = *n;
        } else {
            auto n = parse_int(end);
            if (!n) return std::unexpected(n.error());
            p.end = *n;
        }
    }
    return p;
}

}  // namespace

std::expected<ui::Length, std::string> parse_length(std::string_view v) {
    v = trim(v);
    if (v == "auto" || v == "none") return ui::Length::automatic();
    if (v == "0") return ui::Length::px(0);
    if (v.ends_with("px")) {
        auto n = number(v.substr(0, v.size() - 2));
        if (!n) return std::unexpected(n.error());
        return ui::Length::px(*n);
    }
    if (v.ends_with("%")) {
        auto n = number(v.substr(0, v.size() - 1));
        if (!n) return std::unexpected(n.error());
        return ui::Length::pct(*n);
    }
    return std::unexpected("unsupported length: " + std::string(v));
}

std::expected<std::vector<ui::Track>, std::string> parse_tracks(std::string_view v) {
    std::vector<ui::Track> out;
    for (auto w : words(v)) {
        if (w.starts_with("repeat(") && w.ends_with(")")) {
            std::string_view inner = w.substr(7, w.size() - 8);
            auto comma = inner.find(',');
            if (comma == std::string_view::npos) return std::unexpected("bad repeat(): " + std::string(w));
            auto count = number(trim(inner.substr(0, comma)));
            if (!count || *count < 1 || *count > 1000) return std::unexpected("bad repeat count: " + std::string(w));
            auto tracks = parse_tracks(inner.substr(comma + 1));
            if (!tracks) return tracks;
            for (int i = 0; i < int(*count); ++i) out.insert(out.end(), tracks->begin(), tracks->end());
            continue;
        }
        if (w.starts_with("minmax(0,") && w.ends_with("fr)")) {
            auto n = number(trim(w.substr(9, w.size() - 9 - 3)));
            if (!n) return std::unexpected(n.error());
            out.push_back(ui::Track::fr_zero_min(*n));
        } else if (w == "auto") {
            out.push_back(ui::Track::automatic());
        } else if (w.ends_with("fr")) {
            auto n = number(w.substr(0, w.size() - 2));
            if (!n) return std::unexpected(n.error());
            out.push_back(ui::Track::fr(*n));
        } else {
            auto l = parse_length(w);
            if (!l || l->is_auto()) return std::unexpected("unsupported track: " + std::string(w));
            out.push_back(l->unit == ui::Length::Unit::Px ? ui::Track::px(l->value) : ui::Track::pct(l->value));
        }
    }
    return out;
}

std::expected<void, std::string> apply_css(ui::Style& s, std::string_view prop, std::string_view value) {
    std::string_view v = trim(value);
    auto length_into = [&](ui::Length& target) -> std::expected<void, std::string> {
        return assign(target, parse_length(v));
    };
    auto px_into = [&](auto& target) -> std::expected<void, std::string> {
        auto l = parse_length(v);
        if (!l || l->unit != ui::Length::Unit::Px) return bad(prop, v);
        target = l->value;
        return {};
    };
    // The align-* and justify-* properties, with safe/unsafe; left and right only on the inline
    // axis (justify-items, justify-self).
    auto align_into = [&](ui::Align& target, auto safe_bit) -> std::expected<void, std::string> {
        auto split = overflow_position(prop, v);
        if (!split) return std::unexpected(split.error());
        auto [word, safe] = *split;
        bool inline_axis = prop.starts_with("justify");
        std::expected<ui::Align, std::string> a =
            inline_axis && word == "left"    ? ui::Align::Left
            : inline_axis && word == "right" ? ui::Align::Right
                                             : keyword(prop, word, kAlign);
        if (!a) return std::unexpected(a.error());
        target = *a;
        safe_bit(safe);
        return {};
    };
    auto edges_into = [&](ui::Edges<ui::Length>& target) -> std::expected<void, std::string> {
        return assign(target, edges(v));
    };

    if (prop == "display") {
        return assign(s.display, keyword<ui::Display>(prop, v, {{"flex", ui::Display::Flex}, {"grid", ui::Display::Grid}, {"block", ui::Display::Block}, {"none", ui::Display::None}}));
    }
    if (prop == "flex-direction") {
        return assign(s.direction, keyword<ui::FlexDirection>(prop, v, {{"row", ui::FlexDirection::Row}, {"column", ui::FlexDirection::Column}, {"row-reverse", ui::FlexDirection::RowReverse}, {"column-reverse", ui::FlexDirection::ColumnReverse}}));
    }
    if (prop == "flex-wrap") {
        return assign(s.wrap, keyword<ui::FlexWrap>(prop, v, {{"nowrap", ui::FlexWrap::NoWrap}, {"wrap", ui::FlexWrap::Wrap}, {"wrap-reverse", ui::FlexWrap::WrapReverse}}));
    }
    if (prop == "justify-content") {
        auto split = overflow_position(prop, v);
        if (!split) return std::unexpected(split.error());
        s.safe.justify_content = split->second;
        return assign(s.justify, keyword(prop, split->first, kJustify));
    }
    if (prop == "align-items")
        return align_into(s.align_items, [&](bool b) { s.safe.align_items = b; });
    if (prop == "align-self")
        return align_into(s.align_self, [&](bool b) { s.safe.align_self = b; });
    if (prop == "align-content")
        return align_into(s.align_content, [&](bool b) { s.safe.align_content = b; });
    if (prop == "justify-items")
        return align_into(s.justify_items, [&](bool b) { s.safe.justify_items = b; });
    if (prop == "justify-self")
        return align_into(s.justify_self, [&](bool b) { s.safe.justify_self = b; });
    if (prop == "gap") {
        auto w = words(v);
        if (w.empty() || w.size() > 2) return bad(prop, v);
        auto r = parse_length(w[0]);
        auto c = parse_length(w.size() == 2 ? w[1] : w[0]);
        if (!r || !c) return bad(prop, v);
        s.row_gap = *r;
        s.column_gap = *c;
        return {};
    }
    if (prop == "row-gap") return length_into(s.row_gap);
    if (prop == "column-gap") return length_into(s.column_gap);
    if (prop == "flex-grow") {
        return assign(s.grow, number(v));
    }
    if (prop == "flex-shrink") {
        return assign(s.shrink, number(v));
    }
    if (prop == "flex-basis") return length_into(s.basis);
    if (prop == "flex") {
        // "none", "auto", "<grow>", "<grow> <shrink>", "<grow> <shrink> <basis>"
        if (v == "none") return s.grow = 0, s.shrink = 0, s.basis = ui::Length::automatic(), std::expected<void, std::string>{};
        if (v == "auto") return s.grow = 1, s.shrink = 1, s.basis = ui::Length::automatic(), std::expected<void, std::string>{};
        auto w = words(v);
        auto g = number(w.empty() ? "" : w[0]);
        if (!g) return bad(prop, v);
        s.grow = *g;
        s.shrink = 1;
        s.basis = ui::Length::px(0);
        if (w.size() >= 2) {
            auto sh = number(w[1]);
            if (!sh) return bad(prop, v);
            s.shrink = *sh;
        }
        if (w.size() == 3) {
            auto b = parse_length(w[2]);
            if (!b) return bad(prop, v);
            s.basis = *b;
        }
        return {};
    }
    if (prop == "width") return length_into(s.width);
    if (prop == "height") return length_into(s.height);
    if (prop == "min-width") return length_into(s.min_width);
    if (prop == "min-height") return length_into(s.min_height);
    if (prop == "max-width") return length_into(s.max_width);
    if (prop == "max-height") return length_into(s.max_height);
    if (prop == "aspect-ratio") {
        auto slash = v.find('/');
        auto a = number(trim(v.substr(0, slash)));
        auto b = slash == std::string_view::npos ? std::expected<float, std::string>(1.f) : number(trim(v.substr(slash + 1)));
        if (!a || !b || *b == 0) return bad(prop, v);
        s.aspect_ratio = *a / *b;
        return {};
    }
    if (prop == "margin") return edges_into(s.margin);
    if (prop == "margin-top") return length_into(s.margin.top);
    if (prop == "margin-right") return length_into(s.margin.right);
    if (prop == "margin-bottom") return length_into(s.margin.bottom);
    if (prop == "margin-left") return length_into(s.margin.left);
    if (prop == "padding") return edges_into(s.padding);
    if (prop == "padding-top") return length_into(s.padding.top);
    if (prop == "padding-right") return length_into(s.padding.right);
    if (prop == "padding-bottom") return length_into(s.padding.bottom);
    if (prop == "padding-left") return length_into(s.padding.left);
    if (prop == "border" || prop == "border-width") {
        // "2px solid #000": the width is what layout needs.
        auto w = words(v);
        if (w.empty()) return bad(prop, v);
        auto l = parse_length(w[0]);
        if (!l || l->unit != ui::Length::Unit::Px) return bad(prop, v);
        s.border_width = {l->value, l->value, l->value, l->value};
        return {};
    }
    if (prop == "border-top-width") return px_into(s.border_width.top);
    if (prop == "border-right-width") return px_into(s.border_width.right);
    if (prop == "border-bottom-width") return px_into(s.border_width.bottom);
    if (prop == "border-left-width") return px_into(s.border_width.left);
    if (prop == "position") {
        return assign(s.position, keyword<ui::Position>(prop, v, {{"relative", ui::Position::Relative}, {"static", ui::Position::Relative}, {"absolute", ui::Position::Absolute}}));
    }
    if (prop == "top") return length_into(s.inset.top);
    if (prop == "right") return length_into(s.inset.right);
    if (prop == "bottom") return length_into(s.inset.bottom);
    if (prop == "left") return length_into(s.inset.left);
    if (prop == "inset") return edges_into(s.inset);
    if (prop == "overflow" || prop == "overflow-x" || prop == "overflow-y") {
        auto o = keyword<ui::Overflow>(prop, v, {{"visible", ui::Overflow::Visible}, {"hidden", ui::Overflow::Hidden}, {"clip", ui::Overflow::Hidden}, {"scroll", ui::Overflow::Scroll}, {"auto", ui::Overflow::Scroll}});
        if (!o) return std::unexpected(o.error());
        if (prop != "overflow-y") s.overflow_x = *o;
        if (prop != "overflow-x") s.overflow_y = *o;
        return {};
    }
    if (prop == "grid-template-columns" || prop == "grid-template-rows")
        return assign(prop == "grid-template-columns" ? s.grid_columns : s.grid_rows, parse_tracks(v));
    if (prop == "grid-auto-rows" || prop == "grid-auto-columns") {
        auto t = parse_tracks(v);
        if (!t || t->size() != 1) return bad(prop, v);
        (prop == "grid-auto-rows" ? s.grid_auto_rows : s.grid_auto_columns) = t->front();
        return {};
    }
    if (prop == "grid-auto-flow") {
        if (v != "row" && v != "column" && v != "dense" && v != "row dense" && v != "column dense")
            return bad(prop, v);
        s.grid_flow_column = v.starts_with("column");
        s.grid_flow_dense = v.ends_with("dense");
        return {};
    }
    if (prop == "grid-column" || prop == "grid-row") return assign(prop == "grid-column" ? s.grid_column : s.grid_row, placement(v));
    if (prop == "font-size") return px_into(s.text.size);
    if (prop == "font-weight") {
        auto n = number(v == "bold" ? "700" : v == "normal" ? "400" : v);
        if (!n) return bad(prop, v);
        s.text.weight = int(*n);
        return {};
    }
    if (prop == "font-family") {
        s.text.family = std::string(v);
        return {};
    }
    if (prop == "line-height") {
        if (v == "normal") return s.text.line_height = ui::LineHeight{}, std::expected<void, std::string>{};
        if (v.ends_with("px")) {
            float px = 0;
            if (auto r = px_into(px); !r) return r;
            s.text.line_height = ui::LineHeight{ui::LineHeightKind::Px, px};
            return {};
        }
        auto n = number(v);
        if (!n) return bad(prop, v);
        s.text.line_height = ui::LineHeight{ui::LineHeightKind::Multiple, *n};
        return {};
    }
    if (prop == "letter-spacing") return px_into(s.text.letter_spacing);
    if (prop == "white-space") {
        if (v != "nowrap" && v != "normal") return bad(prop, v);
        s.text.nowrap = v == "nowrap";
        return {};
    }
    if (prop == "text-overflow") {
        if (v != "ellipsis" && v != "clip") return bad(prop, v);
        s.text.ellipsis = v == "ellipsis";
        return {};
    }
    if (prop == "text-align") {
        return assign(s.text.align, keyword<ui::TextAlign>(prop, v, {{"left", ui::TextAlign::Left}, {"start", ui::TextAlign::Left}, {"center", ui::TextAlign::Center}, {"right", ui::TextAlign::Right}, {"end", ui::TextAlign::Right}}));
    }
    if (prop == "box-sizing") {
        return assign(s.box_sizing, keyword<ui::BoxSizing>(prop, v, {{"border-box", ui::BoxSizing::BorderBox}, {"content-box", ui::BoxSizing::ContentBox}}));
    }
    if (prop == "background" || prop == "background-color" || prop == "color" || prop == "border-radius") return {};  // paint only
    return std::unexpected("unsupported property: " + std::string(prop));
}

}  // namespace probe

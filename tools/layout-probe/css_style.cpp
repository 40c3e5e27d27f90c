/*
 * Translates CSS declarations, one property and value at a time, into fields of a ui::Style.
 * apply_css() trims the value, finds the property and passes the text to small parsers for
 * lengths, keywords, edges, placements and track lists, which return either a value or an error
 * message. Grid data beyond plain tracks and numbered lines, such as names, areas and auto
 * repeats, goes into a separate GridExtras block that extras() replaces with a copy before each
 * write. After the last declaration the caller runs note_relative_lengths(), which reads the
 * finished lengths.
 */
#include "css_style.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "render/renderer/css_values.hpp"

namespace probe {

namespace {

// Narrows the view without copying, so the result lives only as long as the caller's text. The
// casts matter because std::isspace is undefined for a negative char.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits on white space outside parentheses, and with `brackets` outside brackets too ("[a b]" is
// then one word).
std::vector<std::string_view> words(std::string_view s, bool brackets = false) {
    std::vector<std::string_view> out;
    // Nesting depth: white space splits only at depth 0, so "minmax(10px, 1fr) 20px" is two words
    // although there is a space after the comma.
    int depth = 0;
    std::size_t start = std::string_view::npos;
    // Runs one step past the end, where `c` is taken as a space, so that the last word is closed
    // like the others: in "1px 2px" the words end at i = 3 and i = 7.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        char c = i < s.size() ? s[i] : ' ';
        if (c == '(' || (brackets && c == '[')) ++depth;
        if (c == ')' || (brackets && c == ']')) --depth;
        bool space = depth == 0 && std::isspace(static_cast<unsigned char>(c));
        if (!space && start == std::string_view::npos) start = i;
        if (space && start != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    return out;
}

// The whole text has to be the number: "12" gives 12, while "12px", " 12" and an empty view are
// errors. Callers therefore cut the unit off and trim first.
std::expected<float, std::string> number(std::string_view v) {
    float f = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
    if (ec != std::errc() || p != v.data() + v.size()) return std::unexpected("not a number: " + std::string(v));
    return f;
}

// Stores a parsed value, or passes its error on.
template <class Target, class T>
std::expected<void, std::string> assign(Target& target, std::expected<T, std::string> value) {
    // On an error the target keeps its old value.
    if (!value) return std::unexpected(value.error());
    target = *value;
    return {};
}

// Returns a bare std::unexpected, which converts to the std::expected of whichever value type the
// caller returns.
std::unexpected<std::string> bad(std::string_view prop, std::string_view value) {
    return std::unexpected("unsupported value for " + std::string(prop) + ": " + std::string(value));
}

// The match is exact, case included. T is given explicitly where the table is written as a braced
// list, since it cannot be deduced from one.
template <class T>
std::expected<T, std::string> keyword(std::string_view prop, std::string_view v, const std::map<std::string_view, T>& table) {
    auto it = table.find(v);
    if (it == table.end()) return bad(prop, v);
    return it->second;
}

// Reads the shorthand of margin, padding, inset and border-width. One bad length fails the whole
// value.
std::expected<ui::Edges<ui::Length>, std::string> edges(std::string_view v) {
    auto w = words(v);
    std::vector<ui::Length> l;
    for (auto x : w) {
        auto len = parse_length(x);
        if (!len) return std::unexpected(len.error());
        l.push_back(*len);
    }
    // CSS order is top, right, bottom, left, and a missing side copies its opposite: "1px 2px 3px"
    // gives top 1, right 2, bottom 3 and left 2. No words, or more than four, end in the default
    // case.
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

// Separate from kAlign because the values differ: here stretch and normal are both Normal, left
// and right are in the table, and there is no baseline or auto.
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
    // The words end in a space, so only a keyword followed by something matches; a plain "center"
    // falls through to the last return with false.
    for (auto [word, safe] : {std::pair{"safe ", true}, {"unsafe ", false}}) {
        if (!v.starts_with(word)) continue;
        std::string_view rest = trim(v.substr(std::string_view(word).size()));
        static constexpr std::string_view kPositional[] = {
            "center", "start", "end", "self-start", "self-end", "flex-start", "flex-end",
            "left",   "right"};
        // Refuses "safe stretch" and "safe space-between". `left` and `right` pass here for any
        // property; for the align-* ones they fail later, as kAlign does not have them.
        if (std::find(std::begin(kPositional), std::end(kPositional), rest) ==
            std::end(kPositional))
            return bad(prop, v);
        return std::pair{rest, safe};
    }
    return std::pair{v, false};
}

// A custom name of a grid line or area: not a keyword, not a number.
bool line_name(std::string_view w) {
    // `auto` and `span` have meanings of their own in a placement, so they cannot be names.
    if (w.empty() || w == "auto" || w == "span") return false;
    char c = w.front();
    // A leading digit or sign marks a number, which keeps "2" and "-1" out; after the first
    // character digits and hyphens are fine, as in "col-2".
    return !std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+' &&
           std::all_of(w.begin(), w.end(), [](char ch) {
               return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
           });
}

// One edge of a placement: "auto", "2", "-1", "span 2", "name", "name 2", "2 name".
std::expected<void, std::string> placement_edge(std::string_view v, bool start_edge,
                                                ui::GridPlacement& p, ui::GridLineRef& name) {
    // Line numbers count from 1, or from -1 at the far end, so 0 is refused. That also leaves 0
    // free to mean "no number given" in GridLineRef::nth.
    auto parse_int = [](std::string_view s) -> std::expected<int, std::string> {
        int n = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec != std::errc() || ptr != s.data() + s.size() || n == 0) return std::unexpected("bad grid line: " + std::string(s));
        return n;
    };
    // Writes nothing: the callers have already reset the placement and the name.
    if (v == "auto") return {};
    if (v.starts_with("span ")) {
        // parse_int() has refused 0 already, so checking for a negative count is enough to leave
        // spans of 1 and up.
        auto n = parse_int(trim(v.substr(5)));
        if (!n || *n < 0) return std::unexpected("bad grid span: " + std::string(v));
        p.span = *n;
        return {};
    }
    auto w = words(v);
    if (w.size() == 1 && line_name(w[0])) {
        // nth 0 records that the name stood alone; placement() looks at this to decide whether the
        // name also serves as the end edge.
        name = {std::string(w[0]), 0};
        return {};
    }
    if (w.size() == 2) {
        // The two words may come in either order: "b 2" and "2 b" both give {"b", 2}.
        bool first_name = line_name(w[0]);
        auto n = parse_int(first_name ? w[1] : w[0]);
        std::string_view id = first_name ? w[0] : w[1];
        if (!n || !line_name(id)) return std::unexpected("bad grid line: " + std::string(v));
        name = {std::string(id), *n};
        return {};
    }
    auto n = parse_int(v);
    if (!n) return std::unexpected(n.error());
    (start_edge ? p.start : p.end) = *n;
    return {};
}

// "auto", "2", "-1", "span 2", "1 / 3", "2 / span 2", "1 / -1", "a / b 2"; a name alone stands
// for both edges ("main" is "main / main").
std::expected<void, std::string> placement(std::string_view v, ui::GridPlacement& p,
                                           ui::GridLineRef& start_name, ui::GridLineRef& end_name) {
    // Clears what an earlier declaration may have left, since an edge that is `auto` or missing is
    // not written below.
    p = {};
    start_name = end_name = {};
    // Without a slash `slash` is npos, which makes `start` the whole value and `end` empty.
    auto slash = v.find('/');
    std::string_view start = trim(v.substr(0, slash));
    std::string_view end = slash == std::string_view::npos ? std::string_view{} : trim(v.substr(slash + 1));
    if (auto r = placement_edge(start, true, p, start_name); !r) return r;
    if (end.empty()) {
        // "main" names both edges, but "main 2" picks one particular line and leaves the end edge
        // automatic.
        if (!start_name.name.empty() && start_name.nth == 0) end_name = start_name;
        return {};
    }
    if (end.starts_with("span ")) {
        ui::GridPlacement q;
        if (auto r = placement_edge(end, false, q, end_name); !r) return r;
        p.span = q.span;
        return {};
    }
    // The end edge goes into the same placement, next to what the start edge stored: "1 / 3" gives
    // start 1 and end 3, "span 2 / 4" gives span 2 and end 4.
    return placement_edge(end, false, p, end_name);
}

// grid-template-areas: "a a b" "c c b"; each name a rectangle of cells, "." none.
std::expected<std::pair<std::vector<ui::GridExtras::Area>, std::pair<int, int>>, std::string>
template_areas(std::string_view v) {
    std::vector<std::vector<std::string_view>> rows;
    // Takes one quoted string per round, each being a row, until only white space is left.
    while (!(v = trim(v)).empty()) {
        if (v.front() != '"') return std::unexpected("bad grid-template-areas: " + std::string(v));
        auto close = v.find('"', 1);
        if (close == std::string_view::npos) return std::unexpected("bad grid-template-areas: " + std::string(v));
        rows.push_back(words(v.substr(1, close - 1)));
        v.remove_prefix(close + 1);
    }
    if (rows.empty() || rows.front().empty()) return std::unexpected("empty grid-template-areas");
    std::vector<ui::GridExtras::Area> areas;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != rows.front().size()) return std::unexpected("grid-template-areas rows differ in length");
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            std::string_view n = rows[r][c];
            // A cell made of dots alone, "." or "...", belongs to no area.
            if (n.find_first_not_of('.') == std::string_view::npos) continue;
            if (!line_name(n)) return std::unexpected("bad area name: " + std::string(n));
            auto it = std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return a.name == n; });
            if (it == areas.end()) {
                areas.push_back({std::string(n), int(c) + 1, int(c) + 2, int(r) + 1, int(r) + 2});
                continue;
            }
            it->column_start = std::min(it->column_start, int(c) + 1);
            it->column_end = std::max(it->column_end, int(c) + 2);
            it->row_start = std::min(it->row_start, int(r) + 1);
            it->row_end = std::max(it->row_end, int(r) + 2);
        }
    }
    // Every area a rectangle its name fills.
    for (const auto& a : areas)
        for (int r = a.row_start; r < a.row_end; ++r)
            for (int c = a.column_start; c < a.column_end; ++c)
                if (rows[std::size_t(r - 1)][std::size_t(c - 1)] != a.name)
                    return std::unexpected("area " + a.name + " is not a rectangle");
    // The grid's size, columns first and then rows, goes along because unnamed cells count towards
    // it too.
    return std::pair{areas, std::pair{int(rows.front().size()), int(rows.size())}};
}

// The style's grid extras, copied for writing.
ui::GridExtras& extras(ui::Style& s) {
    // Puts a new block into the style on each call, so a write cannot show through in another
    // style holding the old one. A reference from an earlier call points at the replaced block:
    // take one per declaration and do not keep it across another call.
    auto copy = std::make_shared<ui::GridExtras>(s.grid_extras() ? *s.grid_extras() : ui::GridExtras{});
    // Taken before the move below, which leaves `copy` empty.
    ui::GridExtras& out = *copy;
    s.grid_extras_mut() = std::move(copy);
    return out;
}

}  // namespace

std::expected<ui::Length, std::string> parse_length(std::string_view v) {
    v = trim(v);
    // `none` is the "no limit" of max-width and max-height and is stored as an automatic length.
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
    // Other units are left to the renderer's own CSS parser, which gets the text with its unit
    // still on.
    if (auto l = renderer::parse_css_length(v)) return *l;
    return std::unexpected("unsupported length: " + std::string(v));
}

void note_relative_lengths(ui::Style& s) {
    using S = ui::LengthSlot;
    // Passes each length on together with its slot, so it has to run again if one of them is
    // written afterwards.
    for (S slot : {S::Width, S::Height, S::MinWidth, S::MinHeight, S::MaxWidth, S::MaxHeight,
                   S::Basis, S::RowGap, S::ColumnGap})
        s.note_length(slot, s.length_mut(slot));
    s.note_lengths(S::MarginTop, s.margin);
    s.note_lengths(S::PaddingTop, s.padding);
    // Insets are read where the style has them: noting none makes no rare block.
    if (s.rare) s.note_lengths(S::InsetTop, s.inset());
}

namespace {

// One breadth of a track: a length, a percentage, an fr (only as a maximum), auto, min-content or
// max-content.
std::expected<ui::TrackBreadth, std::string> breadth(std::string_view w) {
    using K = ui::TrackBreadth::Kind;
    if (w == "auto") return ui::TrackBreadth{K::Auto};
    if (w == "min-content") return ui::TrackBreadth{K::MinContent};
    if (w == "max-content") return ui::TrackBreadth{K::MaxContent};
    // "1.5fr" gives a flex factor of 1.5; a factor of 0 is accepted, a negative one is not.
    if (w.ends_with("fr")) {
        auto n = number(w.substr(0, w.size() - 2));
        if (!n || *n < 0) return std::unexpected("bad flex factor: " + std::string(w));
        return ui::TrackBreadth{K::Fr, *n};
    }
    auto l = parse_length(w);
    // The is_auto() test is there for "none", which parse_length() reads as automatic; the word
    // "auto" has returned above. Track sizes cannot be negative.
    if (!l || l->is_auto() || l->value < 0) return std::unexpected("unsupported track: " + std::string(w));
    return ui::TrackBreadth{l->unit == ui::Length::Unit::Px ? K::Px : K::Percent, l->value};
}

// The argument of a function of the track list: "minmax(" + args + ")" -> args.
std::optional<std::string_view> call(std::string_view w, std::string_view name) {
    // The size is checked before w[name.size()] is read, and the parenthesis must follow the name
    // directly. For "fit-content(20%)" that is position 11, and the three characters from position
    // 12 on are the argument.
    if (!w.starts_with(name) || w.size() <= name.size() || w[name.size()] != '(' || !w.ends_with(")"))
        return std::nullopt;
    return trim(w.substr(name.size() + 1, w.size() - name.size() - 2));
}

// A track of fixed size: a length or percentage at one end at least (not fit-content()).
bool fixed_size(const ui::Track& t) {
    // minmax(100px, 1fr) counts through its minimum; a min-content or auto track does not count at
    // all.
    auto fixed = [](const ui::TrackBreadth& b) {
        return b.kind == ui::Track::Kind::Px || b.kind == ui::Track::Kind::Percent;
    };
    return !t.fit_content && (fixed(t.min) || fixed(t.max));
}

std::expected<ui::Track, std::string> track(std::string_view w) {
    using K = ui::TrackBreadth::Kind;
    // Tries the two functions first, since breadth() knows only single sizes.
    if (auto args = call(w, "minmax")) {
        auto comma = args->find(',');
        if (comma == std::string_view::npos) return std::unexpected("bad minmax(): " + std::string(w));
        auto lo = breadth(trim(args->substr(0, comma)));
        auto hi = breadth(trim(args->substr(comma + 1)));
        // Both ends are parsed before either is tested; when both are bad, the minimum's error is
        // the one reported.
        if (!lo || !hi) return std::unexpected(!lo ? lo.error() : hi.error());
        // A flexible minimum is not allowed.
        if (lo->kind == K::Fr) return std::unexpected("bad minmax(): " + std::string(w));
        return ui::Track::minmax(*lo, *hi);
    }
    if (auto args = call(w, "fit-content")) {
        auto limit = breadth(*args);
        if (!limit || (limit->kind != K::Px && limit->kind != K::Percent))
            return std::unexpected("bad fit-content(): " + std::string(w));
        return ui::Track::fit(*limit);
    }
    auto b = breadth(w);
    if (!b) return std::unexpected(b.error());
    // A single size serves as both minimum and maximum. An fr cannot, as it is not allowed as a
    // minimum, so it has a constructor of its own.
    return b->kind == K::Fr ? ui::Track::fr(b->value) : ui::Track::minmax(*b, *b);
}

}  // namespace

// "[a b]" names the next line; repeat(N, ...) repeats its tracks (and names) N times,
// repeat(auto-fill | auto-fit, ...) as often as fits, once in a list (of fixed tracks, unnamed).
std::expected<TrackList, std::string> parse_track_list(std::string_view v) {
    // line_names[i] holds the names of the line before tracks[i], so it never grows past
    // tracks.size() + 1. It stays empty while the list has no bracketed words, which is how
    // callers tell that there are no names.
    TrackList out;
    auto name_line = [&](std::string_view w) -> std::expected<void, std::string> {
        std::string_view inner = trim(w.substr(1, w.size() - 2));
        // Extends the names up to the line after the last track read, leaving unnamed lines in
        // between with empty lists: in "10px 20px [a]" the size becomes 3 and "a" goes to index 2.
        out.line_names.resize(out.tracks.size() + 1);
        for (auto n : words(inner)) {
            if (n.empty() || n == "span" || n == "auto" || std::isdigit(static_cast<unsigned char>(n[0])) || n[0] == '-')
                return std::unexpected("bad line name: " + std::string(n));
            out.line_names.back().emplace_back(n);
        }
        return {};
    };
    for (auto w : words(v, /*brackets=*/true)) {
        if (w.starts_with("[")) {
            if (!w.ends_with("]")) return std::unexpected("bad line names: " + std::string(w));
            if (auto r = name_line(w); !r) return std::unexpected(r.error());
            continue;
        }
        if (auto args = call(w, "repeat")) {
            // Only the first comma separates the count from the tracks; later ones, as in
            // repeat(2, minmax(0, 1fr)), belong to the tracks and go into the recursive call.
            auto comma = args->find(',');
            if (comma == std::string_view::npos) return std::unexpected("bad repeat(): " + std::string(w));
            std::string_view count = trim(args->substr(0, comma));
            auto inner = parse_track_list(args->substr(comma + 1));
            if (!inner) return inner;
            if (count == "auto-fill" || count == "auto-fit") {
                // TrackList has room for one auto repeat and no names inside it, so a second,
                // nested, named or empty one is refused.
                if (out.repeat.kind != ui::TrackRepeat::Kind::None || !inner->line_names.empty() ||
                    inner->repeat.kind != ui::TrackRepeat::Kind::None || inner->tracks.empty())
                    return std::unexpected("unsupported repeat(): " + std::string(w));
                // Each repeated track needs a fixed size on one side at least.
                for (const auto& t : inner->tracks)
                    if (!fixed_size(t))
                        return std::unexpected("an auto repeat needs fixed tracks: " + std::string(w));
                out.repeat.kind = count == "auto-fill" ? ui::TrackRepeat::Kind::Fill : ui::TrackRepeat::Kind::Fit;
                // The repeated tracks stay out of out.tracks; `at` says where they belong. "50px
                // repeat(auto-fill, 100px) 20px" gives tracks {50px, 20px}, repeat.tracks {100px}
                // and at = 1.
                out.repeat.at = std::uint16_t(out.tracks.size());
                out.repeat.tracks = inner->tracks;
                continue;
            }
            auto n = number(count);
            // The count is bounded because the tracks are really copied that many times below.
            if (!n || *n < 1 || *n > 1000 || inner->repeat.kind != ui::TrackRepeat::Kind::None)
                return std::unexpected("bad repeat count: " + std::string(w));
            for (int i = 0; i < int(*n); ++i) {
                std::size_t base = out.tracks.size();
                out.tracks.insert(out.tracks.end(), inner->tracks.begin(), inner->tracks.end());
                for (std::size_t k = 0; k < inner->line_names.size(); ++k) {
                    if (inner->line_names[k].empty()) continue;
                    out.line_names.resize(std::max(out.line_names.size(), base + k + 1));
                    auto& names = out.line_names[base + k];
                    names.insert(names.end(), inner->line_names[k].begin(), inner->line_names[k].end());
                }
            }
            continue;
        }
        auto t = track(w);
        if (!t) return std::unexpected(t.error());
        out.tracks.push_back(*t);
    }
    // Checked after the loop because names and tracks may also follow the repeat.
    if (out.repeat.kind != ui::TrackRepeat::Kind::None) {
        if (!out.line_names.empty())
            return std::unexpected("line names beside an auto repeat are not supported: " + std::string(v));
        // Beside an auto repeat every track has a fixed size on one side at least, else browsers
        // drop the whole list.
        for (const auto& t : out.tracks)
            if (!fixed_size(t)) return std::unexpected("an auto repeat goes only with fixed tracks: " + std::string(v));
    }
    return out;
}

// For places that take a plain list of sizes: a list with an auto repeat or line names is refused,
// while repeat() with a number has already been expanded.
std::expected<std::vector<ui::Track>, std::string> parse_tracks(std::string_view v) {
    auto list = parse_track_list(v);
    if (!list) return std::unexpected(list.error());
    if (list->repeat.kind != ui::TrackRepeat::Kind::None || !list->line_names.empty())
        return std::unexpected("unsupported track list: " + std::string(v));
    return list->tracks;
}

// Handles one declaration and returns at the property that matches. Declarations overwrite each
// other in call order, so "margin-top" after "margin" changes one side, and the other way round
// all four are set again.
std::expected<void, std::string> apply_css(ui::Style& s, std::string_view prop, std::string_view value) {
    std::string_view v = trim(value);
    auto length_into = [&](ui::Length& target) -> std::expected<void, std::string> {
        return assign(target, parse_length(v));
    };
    // For fields that hold a bare pixel number. A percentage or automatic length is refused, since
    // its unit would be lost in the assignment.
    auto px_into = [&](auto& target) -> std::expected<void, std::string> {
        auto l = parse_length(v);
        if (!l || l->unit != ui::Length::Unit::Px) return bad(prop, v);
        target = l->value;
        return {};
    };
    // The align-* and justify-* properties, with safe/unsafe; left and right only on the inline
    // axis (justify-items, justify-self). `stretch_written`, as `safe_bit` runs: the word was
    // `stretch`, not `normal`.
    bool stretch_written = false;
    auto align_into = [&](ui::Align& target, auto safe_bit) -> std::expected<void, std::string> {
        auto split = overflow_position(prop, v);
        if (!split) return std::unexpected(split.error());
        auto [word, safe] = *split;
        // `left` and `right` are taken here rather than from kAlign, so that the align-*
        // properties still refuse them.
        bool inline_axis = prop.starts_with("justify");
        std::expected<ui::Align, std::string> a =
            inline_axis && word == "left"    ? ui::Align::Left
            : inline_axis && word == "right" ? ui::Align::Right
                                             : keyword(prop, word, kAlign);
        if (!a) return std::unexpected(a.error());
        target = *a;
        // Must be set before safe_bit() runs, because the callbacks below read it. kAlign gives
        // `stretch` and `normal` the same value, so this flag alone keeps the two apart.
        stretch_written = word == "stretch";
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
        // Does not go through align_into() because its value is a ui::Justify with a table of its
        // own.
        auto split = overflow_position(prop, v);
        if (!split) return std::unexpected(split.error());
        s.safe.justify_content = split->second;
        return assign(s.justify, keyword(prop, split->first, kJustify));
    }
    if (prop == "align-items")
        return align_into(s.align_items, [&](bool b) {
            s.safe.align_items = b;
            s.written_stretch.align_items = stretch_written;
        });
    if (prop == "align-self")
        return align_into(s.align_self, [&](bool b) {
            s.safe.align_self = b;
            s.written_stretch.align_self = stretch_written;
        });
    if (prop == "align-content")
        return align_into(s.align_content, [&](bool b) { s.safe.align_content = b; });
    if (prop == "justify-items")
        return align_into(s.justify_items, [&](bool b) {
            s.safe.justify_items = b;
            s.written_stretch.justify_items = stretch_written;
        });
    if (prop == "justify-self")
        return align_into(s.justify_self, [&](bool b) {
            s.safe.justify_self = b;
            s.written_stretch.justify_self = stretch_written;
        });
    if (prop == "gap") {
        auto w = words(v);
        if (w.empty() || w.size() > 2) return bad(prop, v);
        auto r = parse_length(w[0]);
        // Rows come first: "10px 20px" is a row gap of 10 and a column gap of 20, and a single
        // value serves both.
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
        // An empty value gives number() an empty view, which it refuses.
        auto g = number(w.empty() ? "" : w[0]);
        if (!g) return bad(prop, v);
        // What is not written gets the shorthand's own defaults, not the values of earlier
        // declarations: "2" means grow 2, shrink 1 and basis 0px.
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
    if (prop == "max-height") {
        // Looked at before the general length parser, as this keyword has its own Length value.
        if (trim(v) == "max-content") return s.max_height = ui::Length::max_content(), std::expected<void, std::string>{};
        return length_into(s.max_height);
    }
    if (prop == "aspect-ratio") {
        auto slash = v.find('/');
        // "16 / 9" gives about 1.78. A lone number is divided by 1, and a zero height is refused
        // before the division.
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
    // Border widths are stored as bare numbers, so each side is checked to be in pixels before its
    // value is taken; otherwise 10% would turn into 10 px.
    if (prop == "border-width") {
        // One to four widths, top, right, bottom, left as for padding.
        auto e = edges(v);
        if (!e) return std::unexpected(e.error());
        for (const ui::Length* l : {&e->top, &e->right, &e->bottom, &e->left})
            if (l->unit != ui::Length::Unit::Px) return bad(prop, v);
        s.border_width = {e->top.value, e->right.value, e->bottom.value, e->left.value};
        return {};
    }
    if (prop == "border") {
        // "2px solid #000": the width is what layout needs.
        auto w = words(v);
        if (w.empty()) return bad(prop, v);
        // Only the first word is read, so the width has to lead; it applies to all four sides.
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
    if (prop == "top") return length_into(s.inset_mut().top);
    if (prop == "right") return length_into(s.inset_mut().right);
    if (prop == "bottom") return length_into(s.inset_mut().bottom);
    if (prop == "left") return length_into(s.inset_mut().left);
    if (prop == "inset") return edges_into(s.inset_mut());
    if (prop == "overflow" || prop == "overflow-x" || prop == "overflow-y") {
        auto o = keyword<ui::Overflow>(prop, v, {{"visible", ui::Overflow::Visible}, {"hidden", ui::Overflow::Hidden}, {"clip", ui::Overflow::Clip}, {"scroll", ui::Overflow::Scroll}, {"auto", ui::Overflow::Scroll}});
        if (!o) return std::unexpected(o.error());
        // Each test leaves out the other axis: "overflow" passes both and sets both fields,
        // "overflow-x" passes only the first.
        if (prop != "overflow-y") s.overflow_x = *o;
        if (prop != "overflow-x") s.overflow_y = *o;
        return {};
    }
    if (prop == "grid-template-columns" || prop == "grid-template-rows") {
        auto list = parse_track_list(v);
        if (!list) return std::unexpected(list.error());
        bool column = prop == "grid-template-columns";
        (column ? s.tracks_mut().columns : s.tracks_mut().rows) = list->tracks;
        // The extras are also written when the style already has them, even for a plain list;
        // otherwise the repeat or names of an earlier declaration would stay in force beside the
        // new tracks.
        if (list->repeat.kind != ui::TrackRepeat::Kind::None || !list->line_names.empty() ||
            s.grid_extras()) {
            ui::GridExtras& x = extras(s);
            (column ? x.column_repeat : x.row_repeat) = list->repeat;
            (column ? x.column_line_names : x.row_line_names) = list->line_names;
        }
        return {};
    }
    if (prop == "grid-template-areas") {
        auto areas = template_areas(v);
        if (!areas) return std::unexpected(areas.error());
        // Requested only after the value has parsed, so a bad one leaves the style's block alone.
        ui::GridExtras& x = extras(s);
        x.areas = areas->first;
        x.area_columns = areas->second.first;
        x.area_rows = areas->second.second;
        return {};
    }
    if (prop == "grid-auto-rows" || prop == "grid-auto-columns") {
        auto t = parse_tracks(v);
        // An empty list is refused because the first track is read right after this.
        if (!t || t->empty()) return bad(prop, v);
        bool rows = prop == "grid-auto-rows";
        (rows ? s.tracks_mut().auto_rows : s.tracks_mut().auto_columns) = t->front();
        // The first track is always in the track block; the full list goes into the extras only
        // when there are several. "10px 20px" stores 10px there and both here, and a later "30px"
        // empties the list again.
        if (t->size() > 1 || s.grid_extras()) (rows ? extras(s).auto_rows : extras(s).auto_columns) = t->size() > 1 ? *t : std::vector<ui::Track>{};
        return {};
    }
    if (prop == "grid-area") {
        // "name", or row-start / column-start / row-end / column-end.
        auto parts = std::vector<std::string_view>{};
        std::string_view rest = v;
        // Splits at each slash and trims the parts: "a / b" gives {"a", "b"}. A value without a
        // slash is a single part.
        for (;;) {
            auto slash = rest.find('/');
            parts.push_back(trim(rest.substr(0, slash)));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (parts.size() > 4) return bad(prop, v);
        // A missing edge takes the name its start edge (column-start: row-start) has, else auto.
        std::vector<std::string> edge(parts.begin(), parts.end());
        // Fills up to four edges in order. Index 1 looks at 0, index 2 at 0 and index 3 at 1, so
        // "main" becomes four times "main", "a / b" becomes a, b, a, b, and "2 / 3" gets `auto`
        // for both ends.
        for (std::size_t i = edge.size(); i < 4; ++i) {
            const std::string& from = edge[i == 1 ? 0 : i - 2];
            // The conditional makes a new string before push_back() may move the vector's storage,
            // so `from` is not read after that.
            edge.push_back(line_name(from) ? from : "auto");
        }
        ui::GridExtras& x = extras(s);
        for (auto [i, p, ref, start_edge] :
             {std::tuple{0, &s.grid_row_mut(), &x.row_start, true}, {1, &s.grid_column_mut(), &x.column_start, true},
              {2, &s.grid_row_mut(), &x.row_end, false}, {3, &s.grid_column_mut(), &x.column_end, false}}) {
            // Each placement is visited twice, first for its start and then for its end. Only the
            // first visit resets it; a reset at the end edge would drop the start just stored.
            if (start_edge) *p = {};
            *ref = {};
            if (auto r = placement_edge(edge[std::size_t(i)], start_edge, *p, *ref); !r) return r;
        }
        return {};
    }
    if (prop == "grid-auto-flow") {
        if (v != "row" && v != "column" && v != "dense" && v != "row dense" && v != "column dense")
            return bad(prop, v);
        // "dense" alone leaves the flow by rows, and a value without "dense" switches dense
        // packing off again.
        s.grid_flow_column = v.starts_with("column");
        s.grid_flow_dense = v.ends_with("dense");
        return {};
    }
    if (prop == "grid-column" || prop == "grid-row") {
        bool column = prop == "grid-column";
        // Parsed into locals first, so a bad value returns with the style's placement unchanged.
        ui::GridPlacement p;
        ui::GridLineRef start, end;
        if (auto r = placement(v, p, start, end); !r) return r;
        (column ? s.grid_column_mut() : s.grid_row_mut()) = p;
        // As with the track lists, existing extras are rewritten even without names, so that old
        // names do not outlive a numeric placement.
        if (!start.name.empty() || !end.name.empty() || s.grid_extras()) {
            ui::GridExtras& x = extras(s);
            (column ? x.column_start : x.row_start) = start;
            (column ? x.column_end : x.row_end) = end;
        }
        return {};
    }
    if (prop == "font-size") return px_into(s.text.size);
    if (prop == "font-weight") {
        // The two keywords become their numeric weights; other words, "bolder" among them, fail in
        // number().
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
        // Three forms: "normal" stores a default LineHeight, "24px" a fixed height and "1.5" a
        // multiple. Other units fail in number().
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
        // Both words assign the flag, so a later "normal" undoes an earlier "nowrap".
        s.text.nowrap = v == "nowrap";
        return {};
    }
    if (prop == "text-overflow") {
        if (v != "ellipsis" && v != "clip") return bad(prop, v);
        s.text.ellipsis = v == "ellipsis";
        return {};
    }
    if (prop == "text-align") {
        // `start` and `end` are taken as left and right, which is what they mean in left-to-right
        // text.
        return assign(s.text.align, keyword<ui::TextAlign>(prop, v, {{"left", ui::TextAlign::Left}, {"start", ui::TextAlign::Left}, {"center", ui::TextAlign::Center}, {"right", ui::TextAlign::Right}, {"end", ui::TextAlign::Right}}));
    }
    if (prop == "box-sizing") {
        return assign(s.box_sizing, keyword<ui::BoxSizing>(prop, v, {{"border-box", ui::BoxSizing::BorderBox}, {"content-box", ui::BoxSizing::ContentBox}}));
    }
    if (prop == "background" || prop == "background-color" || prop == "color" || prop == "border-radius") return {};  // paint only
    // An unknown property is an error rather than ignored: the browser would still apply it, and
    // the two layouts would then differ for a reason that has nothing to do with layout.
    return std::unexpected("unsupported property: " + std::string(prop));
}

}  // namespace probe

#include "ui/lengths.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "ui/element.hpp"
#include "ui/text_measurer.hpp"

namespace ui {
namespace {

std::atomic<std::size_t> g_relative_lengths{0};
// Every set of relative lengths made: an index of a tree made before the last one may miss it.
std::atomic<std::uint64_t> g_relative_lengths_made{0};
thread_local std::size_t t_visited = 0;

// Expressions come from page styles, which repeat the same few: interned, the table stays as
// small as the set of distinct expressions, whatever the number of trees built.
struct ExpressionTable {
    std::mutex mutex;
    std::deque<std::vector<LengthTerm>> expressions;
    std::map<std::string, std::uint32_t, std::less<>> numbers;
};

ExpressionTable& table() {
    static ExpressionTable t;
    return t;
}

std::string key_of(std::span<const LengthTerm> terms) {
    std::string key;
    key.reserve(terms.size() * 6);
    for (const auto& t : terms) {
        key.push_back(char(t.op));
        key.push_back(char(t.unit));
        char bytes[sizeof(float)];
        std::memcpy(bytes, &t.value, sizeof bytes);
        key.append(bytes, sizeof bytes);
    }
    return key;
}

bool finite(float v) { return std::isfinite(v); }

constexpr float kNoBasis = std::numeric_limits<float>::quiet_NaN();

}  // namespace

RelativeLengths::RelativeLengths() {
    g_relative_lengths.fetch_add(1, std::memory_order_relaxed);
    g_relative_lengths_made.fetch_add(1, std::memory_order_relaxed);
}
RelativeLengths::RelativeLengths(const RelativeLengths& other) : sources(other.sources) {
    g_relative_lengths.fetch_add(1, std::memory_order_relaxed);
    g_relative_lengths_made.fetch_add(1, std::memory_order_relaxed);
}
RelativeLengths::~RelativeLengths() { g_relative_lengths.fetch_sub(1, std::memory_order_relaxed); }

RelativeLengthsRef::RelativeLengthsRef(const RelativeLengthsRef& other) : p_(other.p_) {
    if (p_) g_relative_lengths_made.fetch_add(1, std::memory_order_relaxed);
}
RelativeLengthsRef& RelativeLengthsRef::operator=(const RelativeLengthsRef& other) {
    p_ = other.p_;
    if (p_) g_relative_lengths_made.fetch_add(1, std::memory_order_relaxed);
    return *this;
}

bool relative_lengths_alive() { return g_relative_lengths.load(std::memory_order_relaxed) != 0; }

Length& Style::length_mut(LengthSlot slot) {
    switch (slot) {
        case LengthSlot::Width: return width;
        case LengthSlot::Height: return height;
        case LengthSlot::MinWidth: return min_width;
        case LengthSlot::MinHeight: return min_height;
        case LengthSlot::MaxWidth: return max_width;
        case LengthSlot::MaxHeight: return max_height;
        case LengthSlot::Basis: return basis;
        case LengthSlot::MarginTop: return margin.top;
        case LengthSlot::MarginRight: return margin.right;
        case LengthSlot::MarginBottom: return margin.bottom;
        case LengthSlot::MarginLeft: return margin.left;
        case LengthSlot::PaddingTop: return padding.top;
        case LengthSlot::PaddingRight: return padding.right;
        case LengthSlot::PaddingBottom: return padding.bottom;
        case LengthSlot::PaddingLeft: return padding.left;
        case LengthSlot::RowGap: return row_gap;
        case LengthSlot::ColumnGap: return column_gap;
        case LengthSlot::InsetTop: return inset_mut().top;
        case LengthSlot::InsetRight: return inset_mut().right;
        case LengthSlot::InsetBottom: return inset_mut().bottom;
        case LengthSlot::InsetLeft: return inset_mut().left;
    }
    return width;
}

void Style::keep_length(LengthSlot slot, Length l) {
    const std::shared_ptr<const RelativeLengths> kept =
        rare ? rare->relative_lengths.shared() : nullptr;
    // What the layout made of them is made again from what is kept now.
    if (rare) rare->percent_lengths.reset();
    auto sources = kept ? std::make_shared<RelativeLengths>(*kept) : std::make_shared<RelativeLengths>();
    std::erase_if(sources->sources, [&](const auto& s) { return s.slot == slot; });
    if (l.relative()) sources->sources.push_back({slot, l});
    if (sources->sources.empty()) {
        if (rare) rare->relative_lengths.reset();
    } else
        rare_mut().relative_lengths = std::move(sources);
}

void Style::keep_lengths(LengthSlot top, const Edges<Length>& e) {
    const Length sides[] = {e.top, e.right, e.bottom, e.left};
    for (int i = 0; i < 4; ++i) keep_length(LengthSlot(int(top) + i), sides[i]);
}

std::uint32_t intern_length_expression(std::span<const LengthTerm> terms) {
    auto& t = table();
    auto key = key_of(terms);
    std::lock_guard lock(t.mutex);
    if (auto it = t.numbers.find(key); it != t.numbers.end()) return it->second;
    auto number = std::uint32_t(t.expressions.size());
    t.expressions.emplace_back(terms.begin(), terms.end());
    t.numbers.emplace(std::move(key), number);
    return number;
}

std::vector<LengthTerm> length_expression(std::uint32_t number) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (number >= t.expressions.size()) return {};
    return t.expressions[number];
}

std::optional<float> unit_pixels(Length::Unit unit, float value, const LengthContext& ctx) {
    using U = Length::Unit;
    const float vw = ctx.viewport.width, vh = ctx.viewport.height;
    auto of_viewport = [&](float side) -> std::optional<float> {
        if (!finite(side)) return std::nullopt;
        return value * side / 100.f;
    };
    switch (unit) {
        case U::Px: return value;
        case U::Vw: return of_viewport(vw);
        case U::Vh: return of_viewport(vh);
        case U::Vmin: return finite(vw) && finite(vh) ? of_viewport(std::min(vw, vh)) : std::nullopt;
        case U::Vmax: return finite(vw) && finite(vh) ? of_viewport(std::max(vw, vh)) : std::nullopt;
        case U::Em: return value * ctx.em;
        case U::Rem: return value * ctx.rem;
        case U::Ch: return value * ctx.ch;
        default: return std::nullopt;
    }
}

std::optional<float> evaluate_length_expression(std::span<const LengthTerm> terms,
                                                const LengthContext& ctx, float basis) {
    using Op = LengthTerm::Op;
    float stack[16];
    std::size_t depth = 0;
    for (const auto& t : terms) {
        if (t.op == Op::Value || t.op == Op::Number) {
            if (depth == std::size(stack)) return std::nullopt;
            std::optional<float> v = t.value;
            if (t.op == Op::Value) {
                if (t.unit == Length::Unit::Percent) {
                    if (basis != basis) return std::nullopt;
                    v = t.value * basis / 100.f;
                } else {
                    v = unit_pixels(t.unit, t.value, ctx);
                }
            }
            if (!v) return std::nullopt;
            stack[depth++] = *v;
            continue;
        }
        if (depth < 2) return std::nullopt;
        const float b = stack[--depth], a = stack[depth - 1];
        float& r = stack[depth - 1];
        switch (t.op) {
            case Op::Add: r = a + b; break;
            case Op::Sub: r = a - b; break;
            case Op::Mul: r = a * b; break;
            case Op::Div: r = a / b; break;
            case Op::Min: r = std::min(a, b); break;
            case Op::Max: r = std::max(a, b); break;
            default: return std::nullopt;
        }
    }
    if (depth != 1 || !finite(stack[0])) return std::nullopt;
    return stack[0];
}

Length resolve_relative_length(Length l, const LengthContext& ctx, bool may_be_negative) {
    auto floor = [&](float v) { return may_be_negative ? v : std::max(v, 0.f); };
    if (l.unit != Length::Unit::Calc) {
        if (!l.relative()) return l;
        auto px = unit_pixels(l.unit, l.value, ctx);
        return px ? Length::px(floor(*px)) : Length::automatic();
    }
    auto terms = length_expression(l.number());
    bool reads_basis = std::ranges::any_of(terms, [](const LengthTerm& t) {
        return t.op == LengthTerm::Op::Value && t.unit == Length::Unit::Percent;
    });
    if (!reads_basis) {
        auto px = evaluate_length_expression(terms, ctx, kInfinity);
        return px ? Length::px(floor(*px)) : Length::automatic();
    }
    // The sizing code reads sizes, edges and gaps through branches for pixels and percentages
    // only, which every box's sizing runs: a third branch there, for a sum of a percentage and
    // pixels, cost each box's sizing some tenth more time. Such an expression is written by the
    // layout where it knows the basis (write_percent_lengths); on its own it is auto.
    return Length::automatic();
}

struct RelativeLengthsIndex {
    struct Node {
        std::uint32_t index = 0;     // among its parent's children
        std::uint32_t children = 0;  // its own, when the index was made
        bool holds = false;
        std::vector<Node> below;     // the children that hold one or lead to one
    };
    std::uint64_t made = 0;  // the sets of relative lengths made before it
    Node root;
};

namespace {

bool may_be_negative(LengthSlot slot) {
    return (slot >= LengthSlot::MarginTop && slot <= LengthSlot::MarginLeft) ||
           slot >= LengthSlot::InsetTop;
}

bool is_gap(LengthSlot slot) { return slot == LengthSlot::RowGap || slot == LengthSlot::ColumnGap; }

bool reads(std::span<const LengthTerm> terms, Length::Unit unit) {
    return std::ranges::any_of(terms, [unit](const LengthTerm& t) {
        return t.op == LengthTerm::Op::Value && t.unit == unit;
    });
}

// The terms of an expression in the table, read where they stand: the table only grows, and a
// deque keeps its elements in place as it grows.
std::span<const LengthTerm> terms_of(std::uint32_t number) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (number >= t.expressions.size()) return {};
    return t.expressions[number];
}

// Writes into `out` the expression with every length but its percentages in pixels; false where
// one of them cannot be known.
bool with_pixels(std::span<const LengthTerm> terms, const LengthContext& ctx,
                 std::vector<LengthTerm>& out) {
    out.assign(terms.begin(), terms.end());
    for (auto& t : out) {
        if (t.op != LengthTerm::Op::Value || t.unit == Length::Unit::Percent) continue;
        auto px = unit_pixels(t.unit, t.value, ctx);
        if (!px) return false;
        t.unit = Length::Unit::Px;
        t.value = *px;
    }
    return true;
}

// `px` as the percentage of `basis` that the sizing code, multiplying by the basis and dividing
// by a hundred, reads back as exactly those pixels.
Length share_of(float px, float basis) {
    if (!(basis > 0) || !finite(basis)) return Length::px(px);
    const float q = px * 100.f / basis;
    if (q * basis / 100.f == px) return Length::pct(q);
    for (float c : {std::nextafter(q, kInfinity), std::nextafter(q, -kInfinity)})
        if (c * basis / 100.f == px) return Length::pct(c);
    return Length::pct(q);
}

Length written(const PercentLengths::Source& s, float basis) {
    auto v = evaluate_length_expression(s.terms, {}, basis);
    // A share of no basis: auto as a size, none as an edge, as a percentage of none is.
    // AD-HOC: browsers count only the percentage as 0 in a padding, a margin or a minimum size
    // (a content-sized box is as wide as their pixels); the whole expression counts as none here,
    // which keeps it a percentage to every measurement that depends on the basis.
    if (!v) return Length::pct(0);
    return share_of(may_be_negative(s.slot) ? *v : std::max(*v, 0.f), basis);
}

struct Resolver {
    TextMeasurer& text;
    LengthContext ctx;
    std::size_t visited = 0;
    std::vector<LengthTerm> reduced;  // an expression in pixels, made again for each
    // The advance of "0" for each font met: one measurement per font, not per element.
    std::map<std::tuple<std::string, float, int, bool>, float> zero_advance;

    float ch_of(const TextStyle& ts) {
        auto key = std::tuple(ts.family, ts.size, ts.weight, ts.italic);
        if (auto it = zero_advance.find(key); it != zero_advance.end()) return it->second;
        TextStyle plain;
        plain.family = ts.family;
        plain.size = ts.size;
        plain.weight = ts.weight;
        plain.italic = ts.italic;
        std::vector<TextRun> zero;
        zero.emplace_back(std::string("0"));
        float w = text.measure(zero, plain, kInfinity).width;
        zero_advance.emplace(std::move(key), w);
        return w;
    }

    // The element's own font, where it refines the one it inherits.
    const TextStyle& text_of(const Element& el, const TextStyle& inherited,
                             std::optional<TextStyle>& own) {
        if (el.style.text.empty()) return inherited;
        own.emplace(inherited);
        el.style.text.apply_to(*own);
        return *own;
    }

    void resolve_own(Element& el, const TextStyle& ts, Element* parent) {
        // Held while the fields are written: writing an inset may not drop the sources.
        auto kept = el.style.rare->relative_lengths.shared();
        LengthContext here = ctx;
        here.em = ts.size;
        // Each expression read once from the table, for both looks; a style keeps one length a
        // field.
        const auto& sources = kept->sources;
        std::array<std::span<const LengthTerm>, std::size_t(LengthSlot::InsetLeft) + 1> expressions;
        const std::size_t n = std::min(sources.size(), expressions.size());
        bool reads_ch = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Length l = sources[i].length;
            if (l.unit == Length::Unit::Calc) expressions[i] = terms_of(l.number());
            reads_ch = reads_ch || l.unit == Length::Unit::Ch || reads(expressions[i], Length::Unit::Ch);
        }
        if (reads_ch) here.ch = ch_of(ts);
        // Those that read a percentage, as the last layout kept them while they come out the
        // same: a layout again at the same viewport makes nothing new.
        const std::shared_ptr<const PercentLengths> had = el.style.rare->percent_lengths;
        std::size_t same = 0;
        bool differs = !had;
        std::vector<PercentLengths::Source> percents;
        auto differ = [&] {
            if (!differs) percents.assign(had->sources.begin(), had->sources.begin() + same);
            differs = true;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const auto& s = sources[i];
            if (reads(expressions[i], Length::Unit::Percent) &&
                with_pixels(expressions[i], here, reduced)) {
                if (!differs && same < had->sources.size() && had->sources[same].slot == s.slot &&
                    had->sources[same].terms == reduced) {
                    ++same;
                    continue;
                }
                differ();
                percents.push_back({s.slot, reduced});
                continue;
            }
            Length l = resolve_relative_length(s.length, here, may_be_negative(s.slot));
            // An edge or a gap that cannot be known is none, where an auto margin would take
            // the free space.
            if (l.is_auto() && s.slot >= LengthSlot::MarginTop && s.slot <= LengthSlot::ColumnGap)
                l = Length::px(0);
            el.style.length_mut(s.slot) = l;
        }
        if (!differs && same != had->sources.size()) differ();
        RareStyle& rare = el.style.rare_mut();
        if (differs && percents.empty()) {
            rare.percent_lengths.reset();
            return;
        }
        if (differs)
            rare.percent_lengths = std::make_shared<PercentLengths>(PercentLengths{std::move(percents)});
        // Each is a share of no basis until the layout that knows its basis writes it.
        bool gaps = false, others = false;
        for (const auto& s : rare.percent_lengths->sources) {
            el.style.length_mut(s.slot) = Length::pct(0);
            (is_gap(s.slot) ? gaps : others) = true;
        }
        if (gaps) el.style.rare_mut().percent_lengths_inside = true;
        if (!others) return;
        // The root's containing block is the viewport.
        if (!parent) {
            const Size v = ctx.viewport;
            write_percent_lengths(el, finite(v.width) ? v.width : kNoBasis,
                                  finite(v.height) ? v.height : kNoBasis, kNoBasis);
        } else {
            parent->style.rare_mut().percent_lengths_inside = true;
        }
    }

    static bool holds(const Element& el) {
        return el.style.rare && el.style.rare->relative_lengths;
    }

    // Every element, noting in `node` the paths to those that hold relative lengths. Whether the
    // subtree holds any.
    bool visit_all(Element& el, const TextStyle& inherited, RelativeLengthsIndex::Node& node,
                   Element* parent) {
        ++visited;
        std::optional<TextStyle> own;
        const TextStyle& ts = text_of(el, inherited, own);
        node.holds = holds(el);
        node.children = std::uint32_t(el.children.size());
        if (node.holds) resolve_own(el, ts, parent);
        if (node.children == 0) return node.holds;  // most rows end in leaves: no node made
        RelativeLengthsIndex::Node below;
        for (std::uint32_t i = 0; i < node.children; ++i) {
            below.index = i;
            if (visit_all(el.children[i], ts, below, &el)) {
                node.below.push_back(std::move(below));
                below = {};
            }
        }
        return node.holds || !node.below.empty();
    }

    // Only the paths the index notes; false where the tree no longer matches it.
    bool visit_indexed(Element& el, const TextStyle& inherited,
                       const RelativeLengthsIndex::Node& node, Element* parent) {
        ++visited;
        if (el.children.size() != node.children || holds(el) != node.holds) return false;
        std::optional<TextStyle> own;
        const TextStyle& ts = text_of(el, inherited, own);
        if (node.holds) resolve_own(el, ts, parent);
        for (const auto& b : node.below)
            if (!visit_indexed(el.children[b.index], ts, b, &el)) return false;
        return true;
    }
};

}  // namespace

void resolve_relative_lengths(Element& root, Size viewport, TextMeasurer& text,
                              const TextStyle& base) {
    Resolver r{text, {}, 0, {}, {}};
    r.ctx.viewport = viewport;
    // rem is the root's font size: the page's base text, as a document's root element has.
    r.ctx.rem = base.size;
    // Read first: a set made while the tree is walked may be one the walk missed.
    const auto made = g_relative_lengths_made.load(std::memory_order_relaxed);
    if (root.rare && root.rare->relative_lengths_index) {
        const auto& index = *root.rare->relative_lengths_index;
        if (index.made == made && r.visit_indexed(root, base, index.root, nullptr)) {
            t_visited = r.visited;
            return;
        }
    }
    // Writing a field twice writes the same value: a walk of the index that stopped partway
    // leaves nothing the whole walk does not write again.
    auto index = std::make_shared<RelativeLengthsIndex>();
    index->made = made;
    r.visit_all(root, base, index->root, nullptr);
    t_visited = r.visited;
    root.rare_mut().relative_lengths_index = std::move(index);
}

std::size_t relative_lengths_visited() { return t_visited; }

void write_percent_lengths(Element& el, float basis_w, float basis_h, float basis_main) {
    // Held while the fields are written: writing an inset may not drop them.
    const std::shared_ptr<const PercentLengths> kept = el.style.rare->percent_lengths;
    for (const auto& s : kept->sources) {
        using S = LengthSlot;
        float basis = basis_w;
        switch (s.slot) {
            case S::Height: case S::MinHeight: case S::MaxHeight:
            case S::InsetTop: case S::InsetBottom:
                basis = basis_h;
                break;
            case S::Basis: basis = basis_main; break;
            case S::RowGap: case S::ColumnGap: continue;
            default: break;
        }
        el.style.length_mut(s.slot) = written(s, basis);
    }
}

void write_percent_lengths_inside(Element& el, float inner_w, float pct_h, float main_pct,
                                  bool children) {
    if (holds_percent_lengths(el.style)) {
        const std::shared_ptr<const PercentLengths> kept = el.style.rare->percent_lengths;
        for (const auto& s : kept->sources)
            if (is_gap(s.slot))
                el.style.length_mut(s.slot) =
                    written(s, s.slot == LengthSlot::ColumnGap ? inner_w : pct_h);
    }
    if (!children) return;
    // An absolutely placed child's containing block is the padding box: it is written as it is
    // placed.
    for (auto& c : el.children)
        if (holds_percent_lengths(c.style) && c.style.position != Position::Absolute)
            write_percent_lengths(c, inner_w, pct_h, main_pct);
}

}  // namespace ui

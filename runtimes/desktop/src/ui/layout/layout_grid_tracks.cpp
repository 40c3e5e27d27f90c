// Grid track sizing (CSS Grid §12 https://www.w3.org/TR/css-grid-1/#layout-algorithm) in
// simplified form: intrinsic base sizes and growth limits, maximising tracks, expanding flexible
// tracks, stretching auto tracks.

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "ui/layout/layout_grid.hpp"

namespace ui::layout_detail {
namespace {

// Whether the track's items set its growth limit: a maximum sized by content (fit-content's
// too), and a flexible track's whose minimum is, which its items size as an auto track's.
bool limit_from_content(const Track& t) {
    return t.max.intrinsic() || t.fit_content || (t.flexible() && t.min.intrinsic());
}

// Auto tracks (an auto maximum) stretch over the space the others leave.
bool stretches(const Track& t) {
    return t.max.kind == Track::Kind::Auto && !t.fit_content;
}

class TrackSizer {
public:
    TrackSizer(const Style& grid, std::vector<GridItem>& items, float& min_content_w)
        : grid_(grid), items_(items), min_content_w_(min_content_w) {}

    // An item's minimum contribution, where it does not come from its content: an item without a
    // fixed size of its own counts its min-width or min-height (its padding and border at least).
    // An automatic minimum is the content's only for an item that is no scroll container and spans
    // no flexible track beside others (`content_minimum`); zero otherwise.
    static std::optional<float> explicit_minimum(const GridItem& it, bool column,
                                                 bool content_minimum) {
        const Style& s = it.el->style;
        const Length& min = column ? s.min_width : s.min_height;
        if ((column ? s.width : s.height).unit == Length::Unit::Px) return std::nullopt;
        bool scrolls = !lays_out_visible(s.overflow_x) || !lays_out_visible(s.overflow_y);
        if (min.is_auto() && content_minimum && !scrolls) return std::nullopt;
        // Percentages of an area not sized yet count as zero; sizing the rows, the padding's
        // resolve against the width of the columns the item spans.
        BoxEdges b = resolve_box_edges(s, column ? kNone : it.area_w);
        float floor = clamp_size(0, min, column ? s.max_width : s.max_height, kNone,
                                 column ? b.horizontal() : b.vertical(), s.box_sizing);
        return floor + (column ? it.margin_l + it.margin_r : it.margin_t + it.margin_b);
    }

    // `space`: the definite size the tracks share, else NaN. `fit`: the size the container has
    // when it was found from its content (a block child of auto height, a height its max-height
    // capped), which the tracks do not size against but fill or overflow; else `space`.
    void size_tracks(std::vector<TrackSize>& tracks, float space, float fit, float gap, bool column,
                     const Contribution& contribution) {
        float basis = fit;
        // justify-content and align-content normal (or stretch) stretch the auto tracks.
        const bool stretch_auto =
            column ? grid_.justify == Justify::Normal : grid_.align_content == Align::Stretch;
        // 12.4 Initialize track sizes (https://www.w3.org/TR/css-grid-1/#algo-init).
        // A percentage of an indefinite size is auto (a fit-content limit: none).
        for (auto& t : tracks) {
            if (!definite(basis)) {
                if (t.spec.min.kind == Track::Kind::Percent) t.spec.min = {};
                if (t.spec.max.kind == Track::Kind::Percent)
                    t.spec.max = {t.spec.fit_content ? Track::Kind::MaxContent : Track::Kind::Auto};
                if (t.spec.max.kind == Track::Kind::MaxContent) t.spec.fit_content = false;
            }
            t.base = fixed_breadth(t.spec.min, basis).value_or(0.f);
            t.limit = 0;
            // Sized again (after the rows, or in less space), a track holds no limit an item set
            // the time before: a spanning item's growth may go to it as to an untouched one.
            t.sized = false;
            if (auto hi = fixed_breadth(t.spec.max, basis); hi && !t.spec.fit_content) {
                t.limit = std::max(*hi, t.base);
                t.sized = true;
            }
        }
        // 12.5 Resolve intrinsic track sizes (https://www.w3.org/TR/css-grid-1/#algo-content).
        // Resolve intrinsic sizes, smaller spans first.
        std::vector<GridItem*> order;
        for (auto& it : items_) order.push_back(&it);
        auto smaller_span = [&](GridItem* a, GridItem* b) {
            return (column ? a->col_span : a->row_span) < (column ? b->col_span : b->row_span);
        };
        // Mostly every item spans one track: already in order, which a stable sort keeps.
        if (!std::is_sorted(order.begin(), order.end(), smaller_span))
            std::stable_sort(order.begin(), order.end(), smaller_span);
        std::vector<GridItem*> spanning_flexible;
        // Items spanning as many tracks are sized together, each against the tracks as the smaller
        // spans left them; a track grows by the most any of them asks (CSS Grid §12.5).
        auto span_of = [&](const GridItem* it) { return column ? it->col_span : it->row_span; };
        std::vector<TrackSize> before, work;
        std::vector<float> base_up(tracks.size()), limit_to(tracks.size());
        std::vector<bool> touched(tracks.size());
        std::vector<TrackSize*> grown;
        for (std::size_t g = 0; g < order.size();) {
            const int group_span = span_of(order[g]);
            before = tracks;
            // Each item grows its own span of tracks from where the smaller spans left them: only
            // that span of the working copy is read, so only that span is set back.
            work = before;
            for (std::size_t i = 0; i < tracks.size(); ++i)
                base_up[i] = 0, limit_to[i] = before[i].limit, touched[i] = false;
            for (; g < order.size() && span_of(order[g]) == group_span; ++g) {
                GridItem* it = order[g];
                int from = column ? it->col : it->row, span = group_span;
                bool crosses_flexible = false, grows = false;
                for (int i = from; i < from + span; ++i) {
                    const Track& t = tracks[i].spec;
                    grows = grows || t.min.intrinsic() || limit_from_content(t);
                    crosses_flexible = crosses_flexible || t.flexible();
                }
                if (span > 1 && crosses_flexible) {
                    spanning_flexible.push_back(it);
                    continue;
                }
                if (!grows) continue;
                auto [min_c, max_c] = contribution(*it);
                // In a definite space a track's base size starts from its items' minimum
                // contributions (under a content constraint from their min-content contributions):
                // a min-width or min-height below the content lets the track be smaller.
                float minimum = min_c;
                std::optional<float> own_minimum = explicit_minimum(*it, column, true);
                // Sized under a content constraint, a track of automatic minimum holds an item
                // whose ratio sizes it at the width that ratio carries from the height its content
                // has at its min-content width.
                // AD-HOC: as browsers size it; the text takes the content's min-content width.
                if (!own_minimum && column && !definite(space) && definite(it->ratio_min_w) &&
                    std::any_of(
                        tracks.begin() + from, tracks.begin() + from + span,
                        [](const TrackSize& t) { return t.spec.min.kind == Track::Kind::Auto; }))
                    minimum = std::max(minimum, it->ratio_min_w);
                // A content-based minimum stays within a fixed maximum of the one track it spans;
                // an item of fixed size contributes that size.
                const Length& own = column ? it->el->style.width : it->el->style.height;
                if (span == 1 && own.unit != Length::Unit::Px)
                    if (auto hi = fixed_breadth(tracks[from].spec.max, basis);
                        hi && !tracks[from].spec.fit_content)
                        minimum = std::min(minimum, *hi);
                if (own_minimum) minimum = *own_minimum;
                std::copy(before.begin() + from, before.begin() + from + span, work.begin() + from);
                // Base sizes: minimum contributions to the tracks of intrinsic minimum, then
                // min-content contributions to those whose minimum is min- or max-content, then
                // max-content contributions to max-content minimums.
                grow_bases(work, from, span, gap, minimum, grown,
                           [](const Track& t) { return t.min.intrinsic(); });
                grow_bases(work, from, span, gap, min_c, grown, [](const Track& t) {
                    return t.min.kind == Track::Kind::MinContent ||
                           t.min.kind == Track::Kind::MaxContent;
                });
                grow_bases(work, from, span, gap, max_c, grown,
                           [](const Track& t) { return t.min.kind == Track::Kind::MaxContent; });
                // Growth limits: min-content contributions to min-content maximums, max-content
                // contributions to the other maximums sized by content.
                grow_limits(work, from, span, gap, min_c, grown, [](const Track& t) {
                    return limit_from_content(t) && t.max.kind == Track::Kind::MinContent;
                });
                grow_limits(work, from, span, gap, max_c, grown, [](const Track& t) {
                    return limit_from_content(t) && t.max.kind != Track::Kind::MinContent;
                });
                for (int i = from; i < from + span; ++i) {
                    TrackSize& w = work[i];
                    // fit-content: the growth limit stops at its argument.
                    if (w.spec.fit_content)
                        w.limit = std::max(
                            w.base, std::min(w.limit,
                                             fixed_breadth(w.spec.max, basis).value_or(kInfinity)));
                    if (!w.spec.min.intrinsic() && !limit_from_content(w.spec)) continue;
                    base_up[i] = std::max(base_up[i], w.base - before[i].base);
                    limit_to[i] = std::max(limit_to[i], w.limit);
                    touched[i] = true;
                }
            }
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                if (!touched[i]) continue;
                tracks[i].base = before[i].base + base_up[i];
                tracks[i].limit = limit_to[i];
                tracks[i].sized = true;
            }
        }
        // The flexible tracks an item spans whose minimum `grows` says comes from content, the
        // sum of their flex factors, and what the gaps and the item's other tracks take of its
        // contribution.
        struct SpannedFlexible {
            std::vector<TrackSize*> tracks;
            float factors = 0;
            float taken = 0;
        };
        auto spanned_flexible = [&](const GridItem& it, auto grows) {
            const int from = column ? it.col : it.row, span = column ? it.col_span : it.row_span;
            SpannedFlexible out;
            out.taken = gap * float(span - 1);
            for (int i = from; i < from + span; ++i) {
                if (tracks[i].flexible() && grows(tracks[i].spec.min)) {
                    out.tracks.push_back(&tracks[i]);
                    out.factors += tracks[i].spec.max.value;
                } else {
                    out.taken += tracks[i].base;
                }
            }
            return out;
        };
        // Items spanning a flexible track, all together: what their minimum contribution needs
        // beyond the spanned tracks goes to the flexible ones among them whose minimum comes from
        // content, in the ratio of their flex factors (CSS Grid §12.5, the last step).
        for (GridItem* it : spanning_flexible) {
            const SpannedFlexible flex =
                spanned_flexible(*it, [](const TrackBreadth& min) { return min.intrinsic(); });
            if (flex.tracks.empty()) continue;
            // AD-HOC: browsers count their minimum contribution under a min-content constraint too.
            float need = explicit_minimum(*it, column, false).value_or(contribution(*it).first);
            // AD-HOC: as browsers do, what the others leave is shared among the flexible tracks,
            // each keeping at least its base size (the text adds the excess over all the base
            // sizes), by the ratio of their factors even where those sum under one (the text
            // shares that much by ratio and the rest equally); factors of 0 share it equally.
            const float extra = need - flex.taken;
            if (extra <= 0) continue;
            for (auto* t : flex.tracks)
                t->base = std::max(t->base, flex.factors > 0
                                                ? extra * t->spec.max.value / flex.factors
                                                : extra / float(flex.tracks.size()));
        }
        // Then the flexible tracks whose minimum is min-content (max-content) take that
        // contribution of the items spanning them, beyond what the tracks beside them have,
        // shared by their flex factors (CSS Grid §12.5, the last step, for content-based
        // minimums).
        for (GridItem* it : spanning_flexible) {
            const SpannedFlexible flex = spanned_flexible(*it, [](const TrackBreadth& min) {
                return min.kind == Track::Kind::MinContent || min.kind == Track::Kind::MaxContent;
            });
            if (flex.tracks.empty()) continue;
            const bool max_content = std::ranges::any_of(flex.tracks, [](const TrackSize* t) {
                return t->spec.min.kind == Track::Kind::MaxContent;
            });
            auto [min_c, max_c] = contribution(*it);
            const float extra = (max_content ? max_c : min_c) - flex.taken;
            if (extra <= 0) continue;
            for (auto* t : flex.tracks)
                t->base =
                    std::max(t->base, flex.factors > 0 ? extra * t->spec.max.value / flex.factors
                                                       : extra / float(flex.tracks.size()));
        }
        for (auto& t : tracks) t.limit = std::max(t.limit, t.base);
        float gaps = tracks.size() > 1 ? gap * float(tracks.size() - 1) : 0.f;
        bool has_flex = std::any_of(tracks.begin(), tracks.end(),
                                    [](const TrackSize& t) { return t.flexible(); });

        if (column && !definite(space)) min_content_w_ = track_extent(tracks, gap);
        // 12.6 Maximize tracks (https://www.w3.org/TR/css-grid-1/#algo-grow-tracks).
        // Maximise non-flexible tracks towards their growth limits.
        if (!definite(space)) {
            for (auto& t : tracks)
                if (!t.flexible()) t.base = t.limit;
        } else {
            float free = space - gaps;
            for (const auto& t : tracks) free -= t.base;
            while (free > 0.01f) {
                std::vector<TrackSize*> open;
                for (auto& t : tracks)
                    if (!t.flexible() && t.limit > t.base + 0.001f) open.push_back(&t);
                if (open.empty()) break;
                float each = free / float(open.size());
                for (auto* t : open) {
                    float add = std::min(each, t->limit - t->base);
                    t->base += add;
                    free -= add;
                }
            }
        }
        // 12.7 Expand flexible tracks (https://www.w3.org/TR/css-grid-1/#algo-flex-tracks).
        // Flexible and auto tracks fill the size the container has, or leave it when they
        // overflow (flexible ones then shrink into it, as into a max-height).
        if (has_flex) expand_flexible_tracks(tracks, fit, gap, column, contribution);
        if (definite(fit) && stretch_auto) {
            // 12.8 Stretch auto tracks (https://www.w3.org/TR/css-grid-1/#algo-stretch).
            // Auto tracks stretch over what is left (justify-content: normal), also beside
            // flexible tracks whose factors sum under one and so leave some of the space.
            float free = fit - gaps;
            int autos = 0;
            for (const auto& t : tracks) {
                free -= t.base;
                autos += stretches(t.spec);
            }
            if (free > 0 && autos > 0)
                for (auto& t : tracks)
                    if (stretches(t.spec)) t.base += free / float(autos);
        }
        position_tracks(tracks, fit, gap, column);
    }

    // Places the tracks along the axis, distributing what they leave of a definite space by
    // justify-content (columns) or align-content (rows): CSS Grid §10.5
    // (https://www.w3.org/TR/css-grid-1/#grid-align).
    void position_tracks(std::vector<TrackSize>& tracks, float space, float gap, bool column) {
        float offset = 0, between = gap;
        if (definite(space) && !tracks.empty()) {
            float free = space - track_extent(tracks, gap);
            const Style& s = grid_;
            Align a = column ? as_align(s.justify) : s.align_content;
            if (column) {
                if (s.justify == Justify::SpaceBetween) a = Align::SpaceBetween;
                if (s.justify == Justify::SpaceAround) a = Align::SpaceAround;
                if (s.justify == Justify::SpaceEvenly) a = Align::SpaceEvenly;
            }
            float n = float(tracks.size());
            if (free > 0 && a == Align::SpaceBetween && tracks.size() > 1)
                between += free / (n - 1);
            else if (free > 0 && a == Align::SpaceAround)
                offset = free / n / 2, between += free / n;
            else if (free > 0 && a == Align::SpaceEvenly)
                offset = free / (n + 1), between += free / (n + 1);
            else if (a != Align::SpaceBetween && a != Align::SpaceAround &&
                     a != Align::SpaceEvenly && a != Align::Stretch)
                offset = alignment_offset(a, free, false, column,
                                          column ? s.safe.justify_content : s.safe.align_content);
        }
        float pos = offset;
        for (auto& t : tracks) {
            t.pos = pos;
            pos += t.base + between;
        }
    }

    // One step of distributing an item's contribution over the tracks it spans (CSS Grid §12.5.1
    // https://www.w3.org/TR/css-grid-1/#extra-space): what it needs beyond their base sizes goes
    // to those `affected` says.
    template <class Affected>
    static void grow_bases(std::vector<TrackSize>& work, int from, int span, float gap,
                           float contribution, std::vector<TrackSize*>& grown, Affected affected) {
        grown.clear();
        for (int i = from; i < from + span; ++i)
            if (affected(work[i].spec)) grown.push_back(&work[i]);
        float have = span_size(work, from, span, gap);
        if (!grown.empty() && contribution > have) distribute_to_bases(grown, contribution - have);
    }
    // The same for growth limits: what it needs beyond the tracks' limits (their base sizes where
    // no item has set one).
    template <class Affected>
    static void grow_limits(std::vector<TrackSize>& work, int from, int span, float gap,
                            float contribution, std::vector<TrackSize*>& grown, Affected affected) {
        grown.clear();
        float have = gap * float(span - 1);
        for (int i = from; i < from + span; ++i) {
            have += std::max(work[i].limit, work[i].base);
            if (affected(work[i].spec)) grown.push_back(&work[i]);
        }
        if (grown.empty() || contribution <= have) return;
        // A limit an item has already set holds while tracks no item has sized yet can take the
        // space; only without such tracks do all of them share it.
        auto unsized = std::ranges::count_if(grown, [](const TrackSize* t) { return !t->sized; });
        float each = (contribution - have) / float(unsized > 0 ? unsized : grown.size());
        for (auto* t : grown)
            if (unsized == 0 || !t->sized) t->limit = std::max(t->limit, t->base) + each;
    }

    // Space an item needs beyond its tracks' base sizes: shared equally, but first only among the
    // tracks still under their growth limits (a track no item has sized yet has none), then among
    // all of them.
    static void distribute_to_bases(const std::vector<TrackSize*>& grow, float extra) {
        // An item of one track, the most common, grows it up to its limit and then past it: the
        // steps below for one track, without their lists.
        if (grow.size() == 1) {
            TrackSize* t = grow.front();
            if (extra > 0.01f && (!t->sized || t->limit > t->base + 0.01f)) {
                const float add = std::min(extra, t->sized ? t->limit - t->base : kInfinity);
                t->base += add;
                extra -= add;
            }
            if (!(extra <= 0.01f)) t->base += extra;
            return;
        }
        std::vector<TrackSize*> open;
        for (auto* t : grow)
            if (!t->sized || t->limit > t->base + 0.01f) open.push_back(t);
        while (extra > 0.01f && !open.empty()) {
            float each = extra / float(open.size());
            std::vector<TrackSize*> still;
            for (auto* t : open) {
                float room = t->sized ? t->limit - t->base : kInfinity;
                float add = std::min(each, room);
                t->base += add;
                extra -= add;
                if (room > each) still.push_back(t);
            }
            open = std::move(still);
        }
        if (extra <= 0.01f) return;
        // Beyond the limits (CSS Grid §12.5.1, step 3): to the tracks whose maximum is sized by
        // content, else to all of them.
        open.clear();
        for (auto* t : grow)
            if (t->spec.max.intrinsic() || t->spec.fit_content) open.push_back(t);
        const auto& beyond = open.empty() ? grow : open;
        for (auto* t : beyond) t->base += extra / float(beyond.size());
    }

    // CSS Grid §12.7.1: the size of an fr when `space` goes to tracks[from, from + count), the
    // flexible ones sharing what the others' base sizes leave; a flexible track whose base size
    // exceeds its share keeps its base size and leaves the sharing.
    static float find_fr(const std::vector<TrackSize>& tracks, int from, int count, float space) {
        std::vector<bool> inflexible(std::size_t(count), false);
        float fr = 0;
        for (int guard = 0; guard < 32; ++guard) {
            float leftover = space, flex = 0;
            for (int i = 0; i < count; ++i) {
                const TrackSize& t = tracks[std::size_t(from + i)];
                if (t.flexible() && !inflexible[std::size_t(i)])
                    flex += t.spec.max.value;
                else
                    leftover -= t.base;
            }
            fr = flex > 0 ? std::max(0.f, leftover) / std::max(flex, 1.f) : 0;
            bool changed = false;
            for (int i = 0; i < count; ++i) {
                const TrackSize& t = tracks[std::size_t(from + i)];
                if (t.flexible() && !inflexible[std::size_t(i)] && t.spec.max.value * fr < t.base) {
                    inflexible[std::size_t(i)] = true;
                    changed = true;
                }
            }
            if (!changed) break;
        }
        return fr;
    }

    // CSS Grid §12.7: flexible tracks take their share of a definite space; without one, an fr is
    // as large as the largest of each flexible track's base size per flex factor and what each
    // item crossing a flexible track needs of an fr for its max-content contribution.
    void expand_flexible_tracks(std::vector<TrackSize>& tracks, float space, float gap, bool column,
                                const Contribution& contribution) {
        const float gaps = tracks.size() > 1 ? gap * float(tracks.size() - 1) : 0.f;
        float fr = 0;
        if (definite(space)) {
            fr = find_fr(tracks, 0, int(tracks.size()), space - gaps);
        } else {
            for (const auto& t : tracks)
                if (t.flexible()) fr = std::max(fr, t.base / std::max(t.spec.max.value, 1.f));
            for (auto& it : items_) {
                int from = column ? it.col : it.row, span = column ? it.col_span : it.row_span;
                bool crosses = false;
                for (int i = from; i < from + span; ++i) crosses = crosses || tracks[i].flexible();
                if (!crosses) continue;
                float need = contribution(it).second - gap * float(span - 1);
                fr = std::max(fr, find_fr(tracks, from, span, need));
            }
        }
        for (auto& t : tracks)
            if (t.flexible()) t.base = std::max(t.base, t.spec.max.value * fr);
    }

private:
    const Style& grid_;
    std::vector<GridItem>& items_;
    float& min_content_w_;
};

}  // namespace

std::optional<float> fixed_breadth(const TrackBreadth& b, float basis) {
    if (b.kind == Track::Kind::Px) return b.value;
    if (b.kind == Track::Kind::Percent && definite(basis)) return b.value * basis / 100.f;
    return std::nullopt;
}

void size_grid_tracks(const Element& grid, std::vector<GridItem>& items, float& min_content_w,
                      std::vector<TrackSize>& tracks, float space, float fit, float gap,
                      bool column, const Contribution& contribution) {
    TrackSizer(grid.style, items, min_content_w)
        .size_tracks(tracks, space, fit, gap, column, contribution);
}

void position_grid_tracks(const Style& grid, std::vector<TrackSize>& tracks, float space, float gap,
                          bool column) {
    std::vector<GridItem> none;  // placing tracks reads no item
    float unused = 0;
    TrackSizer(grid, none, unused).position_tracks(tracks, space, gap, column);
}

}  // namespace ui::layout_detail

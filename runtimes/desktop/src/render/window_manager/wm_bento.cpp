// The window manager's card grid: surfaces as cards of 1 to 12 columns packed row by row, in the
// order the user dragged them into, with a strategy bar, edit-mode size buttons and a pop-out
// that switches the `wm` node to floating windows.

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "core/vop_node.hpp"
#include "render/renderer/app_tints.hpp"
#include "render/renderer/bento.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/window_manager/wm.hpp"
#include "runtime/page_view.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/wm_surface.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

using ui::rgb;
using ui::rgba;

// A surface with its position in the list as passed in. `index` keeps that position after the
// cards are sorted into the user's order.
struct Card {
    std::size_t index;
    const VopJsonNode* surface;
};

// `card` points into the vector given to pack(), so that vector must not grow or be reordered
// while the cells are in use.
struct Cell {
    std::uint64_t span;
    const Card* card;  // none: a filler
};

// A prop holding a non-negative integer, 0 read as 1 and above 12 as 12.
std::optional<std::uint64_t> span_prop(const VopJsonNode& surface, runtime::PageView store,
                                       std::string_view key) {
    // Only an absent value returns nothing and lets the caller try the next prop. A written 0
    // counts as a value: it ends the search with a span of 1.
    auto v = runtime::PropReader(surface, store).index(key);
    if (!v) return std::nullopt;
    return std::clamp<std::uint64_t>(*v, 1, 12);
}

// The fixed names are tested before the app tint table, so they win over an entry of the same name
// there. A tint found in neither gets the last colour.
std::uint32_t badge_colour(std::string_view tint) {
    if (tint == "hsm" || tint == "security") return 0x059669;
    if (tint == "files") return 0x0EA5E9;
    if (tint == "channels") return 0x0D9488;
    if (tint == "apps") return 0x7C3AED;
    if (const auto* app = find_app_tint(tint)) return app->badge;
    return 0x2563EB;
}

// The fallback when there is no SVG for the icon; a name not in the table gets a plain dot.
std::string_view badge_glyph(std::string_view icon) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kGlyphs{{
        {"grid", "⊞"},
        {"wifi", "⌖"},
        {"image", "🌸"},
        {"folder", "📁"},
        {"shield", "🛡"},
        {"monitor", "🖥"},
        {"hard-drive", "💾"},
        {"message-square", "💬"},
    }};
    for (auto [name, glyph] : kGlyphs)
        if (name == icon) return glyph;
    return "•";
}

// A boolean in the scope wins over the prop in both directions, so false there turns editing off
// even if the prop is set. A value that isn't a boolean is ignored.
bool edit_mode(const WmProps& props, const core::JsonObject& scope) {
    if (const auto* v = scope.find("editMode"); v && v->if_bool()) return v->as_bool();
    return props.edit_mode;
}

// Fills rows from left to right without reordering to close gaps. `spans` must match `cards` in
// length and order, with values from 1 to 12. Spans 6, 8, 4 give two rows: 6 with a filler of 6,
// because 6 + 8 exceeds 12, and then 8 with 4, which fills the row exactly.
std::vector<std::vector<Cell>> pack(const std::vector<Card>& cards,
                                    const std::vector<std::uint64_t>& spans) {
    std::vector<std::vector<Cell>> rows;
    std::vector<Cell> row;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::uint64_t s = spans[i];
        // The card doesn't fit in what is left, so the row is closed and the card starts the next
        // one. The check for an empty row keeps a row holding nothing but a filler from being
        // added.
        if (sum + s > 12 && !row.empty()) {
            // Slots grow in proportion to their span, so without the filler a lone card of 6 would
            // stretch over the whole row.
            row.push_back({12 - sum, nullptr});
            rows.push_back(std::move(row));
            row.clear();
            sum = 0;
        }
        row.push_back({std::min(s, 12 - sum), &cards[i]});
        sum += s;
        // Closing a full row at once means the code after the loop sees only rows with space left
        // and adds no filler of width zero.
        if (sum >= 12) {
            rows.push_back(std::move(row));
            row.clear();
            sum = 0;
        }
    }
    // The last row is usually not full: a single card of 5 is followed by a filler of 7.
    if (!row.empty()) {
        row.push_back({12 - sum, nullptr});
        rows.push_back(std::move(row));
    }
    return rows;
}

// One button per strategy. A click only writes the name to the `wm` node's state; render_wm then
// chooses the drawing function on a later render.
ui::Element strategy_bar(const VopJsonNode& wm, std::string_view locale, const VopTheme& theme,
                         const UiCx& cx) {
    auto group = ui::div().flex_row().flex_wrap().items_center().gap(4);
    for (std::string_view name : {"bento", "floating", "panels", "single", "virtual"}) {
        // This bar belongs to the card grid alone, so the marked button is fixed rather than read
        // from the state.
        const bool current = name == "bento";
        group.child(ui::div()
                        .with_id("wm-strat-bento-" + wm.id + "-" + std::string(name))
                        .cursor_pointer()
                        .px(8)
                        .py(3)
                        .rounded(theme.radius_sm)
                        .text_size(10.5f)
                        .font_weight(current ? 600 : 400)
                        .bg(rgb(current ? theme.accent : theme.surface_muted))
                        .text_color(rgb(current ? theme.on_accent : theme.text_muted))
                        .on_click([cx, id = wm.id, name = std::string(name)](const ui::MouseEvent&,
                                                                             ui::EventContext&) {
                            cx.with_host([&](NodeHost& h) {
                                h.vop_set_node_state(id,
                                                     std::string(runtime::state_key::kWmStrategy),
                                                     core::JsonValue(name));
                            });
                        })
                        .child(ui::text(wm_strategy_label(name, locale))));
    }
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .px(12)
        .py(6)
        .bg(rgb(theme.surface))
        .border_widths({0, 0, 1, 0})
        .border_color(rgb(theme.border))
        .child(std::move(group));
}

// A coloured square with a white icon: the SVG if there is one for the name, otherwise a text
// glyph.
ui::Element icon_badge(std::string_view icon, std::string_view tint) {
    auto badge = ui::div()
                     .size(40)
                     .rounded(10)
                     .bg(rgb(badge_colour(tint)))
                     .flex()
                     .items_center()
                     .justify_center();
    if (auto svg = vop_icons::icon_svg(icon, 0xFFFFFF))
        badge.child(render_inline_svg_icon(*svg, "", 20, 20));
    else
        badge.child(ui::text(badge_glyph(icon)).text_size(18).text_color(rgb(0xFFFFFF)));
    return badge;
}

}  // namespace

// Works in a fixed order: sort the cards, collect keys and spans, pack the rows, then draw.
// `keys`, `spans` and the pointers in the cells all rely on the order of `cards`, so it must not
// change after the sort.
ui::Element render_wm_bento(const VopJsonNode& wm, const std::vector<const VopJsonNode*>& surfaces,
                            const WmProps& props, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const UiCx& cx) {
    // Identifies this grid in the store's shared cells, both for the card order and, joined with a
    // surface id, for the spans. Grids of different `wm` nodes thus keep separate arrangements.
    const std::string bento_id = "wm-bento-" + wm.id;
    std::vector<Card> cards;
    for (std::size_t i = 0; i < surfaces.size(); ++i) cards.push_back({i, surfaces[i]});
    // With fewer than two cards there is no order to restore, so the lookup is skipped.
    if (cards.size() >= 2)
        store.view_tables().bento_orders().with([&](const auto& orders) {
            auto it = orders.find(bento_id);
            if (it == orders.end()) return;
            const auto& stored = it->second;
            // A card's place in the stored order. Surfaces the stored order doesn't know get the
            // largest value and so go to the end.
            auto rank = [&](const Card& c) {
                auto at = std::find(stored.begin(), stored.end(), c.surface->id);
                return at == stored.end() ? std::numeric_limits<std::size_t>::max()
                                          : std::size_t(at - stored.begin());
            };
            // Stability matters for cards of equal rank: unknown ones stay in the order they were
            // passed in. Surfaces a, b, c with the stored order c, a come out as c, a, b.
            std::stable_sort(cards.begin(), cards.end(),
                             [&](const Card& a, const Card& b) { return rank(a) < rank(b); });
        });
    // Collected after the sort, so the drag code receives the order that is on screen.
    std::vector<std::string> keys;
    for (const auto& c : cards) keys.push_back(c.surface->id);

    std::vector<std::uint64_t> spans;
    for (const auto& c : cards) {
        const auto& surface = *c.surface;
        // A size in the store comes before the props `colSpan` and `span`, tried in that order,
        // and 6 is used when none is given. The stored value is clamped too, since pack() depends
        // on spans from 1 to 12.
        auto stored = store.view_tables().bento_indices().with(
            [&](const auto& t) -> std::optional<std::uint64_t> {
                auto it = t.find(bento_span_key(bento_id, surface.id));
                if (it == t.end()) return std::nullopt;
                return std::clamp<std::uint64_t>(it->second, 1, 12);
            });
        spans.push_back(stored ? *stored
                               : span_prop(surface, store, "colSpan")
                                     .or_else([&] { return span_prop(surface, store, "span"); })
                                     .value_or(6));
    }

    const bool dark = store.page_chrome().dark();
    const bool editing = edit_mode(props, scope);
    // Looked up once and copied into each card's pop-out handler, which runs after this render is
    // over. It stays empty if the node doesn't listen for "strategy-change".
    std::optional<VopEventBinding> strategy_change;
    if (wm.events)
        if (auto it = wm.events->find("strategy-change"); it != wm.events->end())
            strategy_change = it->second;

    auto grid = ui::div().flex_col().w_full().max_w(1060).mx_auto().gap(20);
    for (const auto& row : pack(cards, spans)) {
        auto r = ui::div().flex_row().items(ui::Align::Stretch).w_full().gap(20);
        for (const auto& cell : row) {
            // Growing from a basis of 0 makes widths depend on spans alone, not on contents: cards
            // of 8 and 4 share the width left after the gap two to one. min_w(0) lets long
            // contents shrink instead of upsetting that.
            auto slot = ui::div()
                            .flex_col()
                            .grow(float(cell.span))
                            .shrink(1)
                            .basis(ui::Length::px(0))
                            .min_w(0);
            // A filler adds an empty slot that still takes its share of the row.
            if (!cell.card) {
                r.child(std::move(slot));
                continue;
            }
            const auto& surface = *cell.card->surface;
            const runtime::PropReader read(surface, store);
            // The distance from the start of `cards` is the position after sorting, which is how
            // `spans` is ordered. Card::index would be wrong here once the user has reordered the
            // cards.
            const std::uint64_t span = spans[std::size_t(cell.card - cards.data())];
            const std::string name = wm_surface_name(read);
            const WmSurfaceProps surface_props = read_wm_surface_props(read);
            const auto& title_prop = surface_props.title;
            const std::string title = title_prop ? store.resolve_str(*title_prop, scope) : name;
            // Uses the position before sorting, so dragging a card doesn't alter the index its key
            // is built from.
            const std::string key = wm_surface_key(read, cell.card->index);
            const bool headerless = surface_props.headerless;

            auto card = ui::div()
                            .flex_col()
                            .flex_1()
                            .min_h(240)
                            .rounded(20)
                            .bg(rgba(headerless ? (dark ? 0x1E2332DB : 0xE8F2FFDB)
                                                : (dark ? 0x1C1E26EE : 0xFFFFFFF5)))
                            .border(1, rgba(dark ? 0xFFFFFF22 : 0xFFFFFF99))
                            .shadows(ui::shadow_lg())
                            .overflow_hidden()
                            .relative();
            // The pop-out button sits in the title row, so a headerless card has neither.
            if (!headerless) {
                auto title_row = ui::div().flex_row().items_center().gap(12).flex_1().min_w(0);
                const auto& icon = surface_props.icon;
                // An empty icon name is treated like a missing one: the title row then starts with
                // the text.
                if (icon && !icon->empty())
                    title_row.child(icon_badge(*icon, surface_props.icon_tint.value_or("blue")));
                auto column = ui::div().flex_col().flex_1().min_w(0).gap(2).child(
                    ui::text(title).text_size(16.5f).font_weight(600).text_color(rgb(theme.text)));
                if (const auto& subtitle = surface_props.subtitle)
                    column.child(ui::div()
                                     .flex_row()
                                     .items_center()
                                     .gap(5)
                                     .child(ui::div().size(7).rounded(999).bg(rgb(0x2563EB)))
                                     .child(ui::text(store.resolve_str(*subtitle, scope))
                                                .text_size(12.5f)
                                                .text_color(rgb(theme.text_muted))));
                title_row.child(std::move(column));
                auto pop = ui::div()
                               .with_id("wm-bento-pop-" + surface.id)
                               .cursor_pointer()
                               .size(30)
                               .rounded(8)
                               .flex()
                               .items_center()
                               .justify_center()
                               .text_size(14)
                               .text_color(rgb(0x2563EB))
                               .child(ui::text("⤢"));
                // Everything the handler needs is captured by value, because the surface, the
                // loop's variables and the binding may be gone when the click arrives.
                pop.on_click([cx, id = wm.id, key, name, binding = strategy_change](
                                 const ui::MouseEvent&, ui::EventContext&) {
                    cx.with_host([&](NodeHost& h) {
                        // Makes this surface the active one and then switches the strategy to
                        // floating, both in the same host call.
                        h.vop_set_node_state(id, std::string(runtime::state_key::kWmActive),
                                             core::JsonValue(key));
                        h.vop_set_node_state(id, std::string(runtime::state_key::kWmStrategy),
                                             core::JsonValue("floating"));
                        // The state writes above happen with or without a listener; only the event
                        // needs a binding.
                        if (!binding) return;
                        core::JsonObject args;
                        args.insert_or_assign("strategy", core::JsonValue("floating"));
                        // The event carries the surface's name, while the state written above
                        // holds its key.
                        args.insert_or_assign("active", core::JsonValue(name));
                        h.vop_dispatch_events(id, binding->steps(), std::move(args));
                    });
                });
                card.child(ui::div()
                               .flex_row()
                               .items_center()
                               .justify_between()
                               .gap(8)
                               .px(20)
                               .py(14)
                               .bg(rgba(dark ? 0x262A38CC : 0xECF3FFCC))
                               .border_widths({0, 0, 1, 0})
                               .border_color(rgba(dark ? 0xFFFFFF14 : 0x0F172A0D))
                               .child(std::move(title_row))
                               .child(std::move(pop)));
            }
            auto body = ui::div().flex_col().flex_1();
            if (headerless)
                body.gap(12).p(24);
            else
                body.gap(10).padding({ui::Length::px(14), ui::Length::px(20), ui::Length::px(18),
                                      ui::Length::px(20)});
            // The children are drawn straight into the card instead of through render_wm_surface,
            // so that function's frame and title row don't appear inside it. They get an empty
            // context object.
            if (surface.children)
                for (const auto& child : *surface.children)
                    body.child(render_vop_node_with_ctx(child, store, theme, scope,
                                                        core::JsonObject{}, cx));
            card.child(std::move(body));
            // The size control is given the same cells and the same key that the span lookup above
            // reads, so a size stored there takes effect in the next layout.
            if (editing)
                card.child(render_bento_size_control(
                    {store.view_tables().bento_indices().share(),
                     bento_span_key(bento_id, surface.id), "wm-bento-sz-" + surface.id + "-", span,
                     theme.on_accent},
                    theme));

            // The drag handle wraps the whole card, and its radius is slightly larger than the
            // card's 20.
            auto handle = ui::div()
                              .with_id("wm-bento-drag-" + surface.id)
                              .flex_col()
                              .flex_1()
                              .rounded(22)
                              .child(std::move(card));
            // Passes the grid's id and the keys in displayed order, so a move is worked out from
            // what the user sees. The ghost takes its width from the card's span and its height,
            // 240, from the card's minimum height.
            wire_bento_drag(
                handle,
                {store.view_tables().bento_orders().share(), bento_id, keys, surface.id,
                 theme.accent, 0x16, 22},
                BentoDragGhost{title, bento_drag_hint(store.page_session().locale()), theme,
                               std::array<float, 2>{bento_ghost_width(span), 240.f}});
            slot.child(std::move(handle));
            r.child(std::move(slot));
        }
        grid.child(std::move(r));
    }

    // The scroll handle comes from the store under a key made from the `wm` id, so the position is
    // kept outside the elements that each render builds anew.
    auto scroller =
        ui::div()
            .with_id("wm-bento-scroller-" + wm.id)
            .flex_col()
            .flex_1()
            .w_full()
            .min_h(0)
            .overflow_y_scroll()
            .track_scroll(store.view_tables().scroll_handle_for("wm-bento-scroll-" + wm.id))
            .padding(
                {ui::Length::px(72), ui::Length::px(32), ui::Length::px(48), ui::Length::px(32)})
            .child(std::move(grid));
    auto root = ui::div().flex_col().flex_1().size_full().min_h(0);
    // The minimal look leaves out the strategy bar; the cards and their pop-out buttons stay.
    if (!props.minimal) root.child(strategy_bar(wm, store.page_session().locale(), theme, cx));
    root.child(std::move(scroller));
    return root;
}

}  // namespace renderer

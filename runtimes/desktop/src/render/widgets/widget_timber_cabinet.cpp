// Timber cabinet: a wooden case with one shelf per child of the view; a shelf shows its items as
// standing media cards (books, records, cases, prints) above a plank. The wood and a category
// filter can be overridden at run time.

#include <string>

#include "render/renderer/node_dispatch.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

using widget::rgb;

// One wood's palette as 0xRRGGBB values for rgb(). wood() fills it by position, so the order of
// the fields must match the order of the numbers there.
struct Wood {
    std::uint32_t edge, plank, highlight, body_top, body_bottom;
};

// A name that isn't recognised falls through to the last palette, so a mistyped override still
// gives a complete cabinet.
Wood wood(std::string_view name) {
    if (name == "smoked") return {0x100e0c, 0x29241f, 0x453e37, 0x28231e, 0x141210};
    if (name == "oak") return {0x6e5230, 0xb38b59, 0xd9bb8e, 0x4a3824, 0x2c2218};
    return {0x2b1a0d, 0x563720, 0x8a5d3b, 0x3b2615, 0x1e140c};  // walnut
}

// Outer size of a card in pixels; the width is also used for the column that holds the card and
// its actions.
struct CardSize {
    float width, height;
};

// Maps a ratio name to a fixed size. A missing name and an unknown one differ: missing is read as
// "trade" and gives 110 by 164, while an unknown name reaches the last line and gives 114 by 164.
CardSize card_size(std::optional<std::string_view> ratio) {
    const std::string_view r = ratio.value_or("trade");
    if (r == "trade") return {110, 164};
    if (r == "codex") return {120, 170};
    if (r == "vinyl") return {154, 154};
    if (r == "jewel") return {140, 122};
    if (r == "folio") return {142, 166};
    if (r == "landscape-print") return {172, 128};
    if (r == "pocket") return {98, 152};
    if (r == "quarto") return {130, 174};
    return {114, 164};
}

// The colours a card's contents are drawn in: each cover has a fixed colour whatever the theme,
// so its ink is fixed too, dark on paper and light on the dark covers.
struct CoverInk {
    // 0xRRGGBB values that replace the theme's text and muted text colours inside a card.
    std::uint32_t text, muted;
};
constexpr CoverInk kInkOnPaper{0x1c1917, 0x57534e};
constexpr CoverInk kInkOnDarkCover{0xf5f5f4, 0xa8a29e};

// The card's box by media format, and the ink its contents take.
CoverInk dress_card(ui::Element& card, std::string_view format) {
    // The format decides both box and ink, so dress_card changes `card` in place and returns the
    // ink that suits the background it has just set. A new light cover must return kInkOnPaper to
    // stay readable.
    if (format == "vc-folio") {
        card.p(10).bg(rgb(0xf8f3e8)).border(1, rgb(0xc8a97e)).rounded(4).gap(5).justify_between();
        return kInkOnPaper;
    }
    if (format == "framed-print") {
        card.p(6).bg(rgb(0xf5efe6)).border(4, rgb(0x4a2f1b)).rounded(2);
        return kInkOnPaper;
    }
    // Border widths run top, right, bottom, left, so this draws a 4 wide spine on the left edge
    // only.
    if (format == "jewel-case")
        card.bg(rgb(0x0f172a)).rounded(3).border_widths({0, 0, 0, 4}).border_color(rgb(0x334155));
    else
        card.bg(rgb(0x1c1917)).border(1, rgb(0x3f3126)).rounded(3);
    // Shared by the jewel case and the fallback box, since both have dark backgrounds.
    return kInkOnDarkCover;
}

// The board under a shelf: a 2 high highlight along its top and a 2 high dark border along its
// bottom, within a fixed height of 14.
ui::Element plank(const Wood& w) {
    auto line = ui::div().w_full().h(2).bg(rgb(w.highlight));
    return ui::div()
        .flex_col()
        .w_full()
        .h(14)
        .shrink(0)
        .bg(rgb(w.plank))
        .border_widths({0, 0, 2, 0})
        .border_color(rgb(w.edge))
        .child(std::move(line));
}

// Aligning to the end makes cards of different heights stand on one line; wrapping starts a new
// line of cards when the shelf is full.
ui::Element shelf_row() {
    auto row = ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items(ui::Align::End)
                   .justify(ui::Justify::SpaceAround)
                   .w_full()
                   .gap(18)
                   .px(22);
    // The space is mostly above the cards; only 2 is left below, so they appear to stand on the
    // plank added next.
    row.style.padding.top = ui::Length::px(26);
    row.style.padding.bottom = ui::Length::px(2);
    return row;
}

}  // namespace

// Builds a column with the card on top and the item's "action" children under it. It doesn't test
// the item's own visibility; render_timber_cabinet does that before calling.
ui::Element render_media_format_card(const VopJsonNode& item, runtime::PageView store,
                                     VopTheme theme, const core::JsonObject& scope,
                                     const core::JsonObject& ctx, const UiCx& cx) {
    const auto size = card_size(runtime::PropReader(item, store).raw_text("bookRatio"));
    auto card = ui::div().flex_col().w(size.width).h(size.height).shrink(0).overflow_hidden();
    const CoverInk ink =
        dress_card(card, runtime::PropReader(item, store).raw_text("mediaFormat").value_or("book"));
    // Only the card's contents get the cover's ink. The actions stand outside the cover, so they
    // are drawn with the unchanged theme.
    const VopTheme inside = widget::with_text_colours(theme, ink.text, ink.muted);
    auto column = ui::div().flex_col().w(size.width).gap(6).items_center().shrink(0);
    // Holds pointers into item.children, which stays unchanged during the call. Gathering the
    // actions first puts them below the card wherever they are listed: an action followed by a
    // title gives a card with the title and the action underneath.
    std::vector<const VopJsonNode*> actions;
    if (item.children)
        for (const auto& child : *item.children) {
            if (child.type == "action")
                actions.push_back(&child);
            else
                card.child(widget::draw(child, store, inside, scope, ctx, cx));
        }
    // The card is moved into the column here, so its contents must be complete by this point.
    column.child(std::move(card));
    for (const auto* action : actions)
        column.child(widget::draw(*action, store, theme, scope, ctx, cx));
    return column;
}

ui::Element render_timber_cabinet(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx) {
    // The palette is copied into `w` once and colours the case, the top board and every plank
    // alike.
    const auto w = wood(runtime::PropReader(node, store).raw_text("shelfWood").value_or("walnut"));
    const std::string_view category =
        runtime::PropReader(node, store).raw_text("shelfCategory").value_or("all");
    auto cabinet = ui::div()
                       .flex_col()
                       .w_full()
                       .rounded(theme.radius_lg)
                       .bg_gradient(180, {{rgb(w.body_top), 0}, {rgb(w.body_bottom), 0.55f}})
                       .border(2, rgb(w.edge))
                       .shadows(ui::shadow_lg())
                       .overflow_hidden();
    cabinet.style.padding.bottom = ui::Length::px(14);
    auto handle = ui::div().w(180).h(3).rounded(999).bg(rgb(0xf6d38b));
    cabinet.child(ui::div()
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .w_full()
                      .h(16)
                      .shrink(0)
                      .bg(rgb(w.plank))
                      .border_widths({0, 0, 1, 0})
                      .border_color(rgb(w.edge))
                      .child(std::move(handle)));
    // A cabinet without children is still drawn as an empty case with its top board.
    if (!node.children) return cabinet;
    for (const auto& shelf : *node.children) {
        // A shelf hidden by its own rule shows nothing, like any hidden node.
        if (!node_visible(shelf, store, scope, ctx) || !shelf.children) continue;
        auto row = shelf_row();
        // Records whether an item passed both the visibility test and the category filter, since
        // the row alone doesn't say.
        bool any = false;
        for (const auto& item : *shelf.children) {
            if (!node_visible(item, store, scope, ctx)) continue;
            // An item without a category counts as "book": the filter "book" keeps it, any other
            // filter except "all" drops it.
            if (category != "all" &&
                runtime::PropReader(item, store).raw_text("itemCategory").value_or("book") !=
                    category)
                continue;
            row.child(render_media_format_card(item, store, theme, scope, ctx, cx));
            any = true;
        }
        // A shelf with nothing left to show adds neither row nor plank, so filtering leaves no
        // bare boards.
        if (!any) continue;
        cabinet.child(std::move(row));
        // The plank goes in straight after its row, so that it lies under that row's cards.
        cabinet.child(plank(w));
    }
    return cabinet;
}

}  // namespace renderer

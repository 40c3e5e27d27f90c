// The deck: a header with title, mode pill and navigation, then the active slide on a stage,
// beside a rail of thumbnails and notes in the player and split modes. The active slide lives in
// the store's per-node overrides that the deck's own clicks write.

#include "render/gallery_primitives/gallery.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_page_session.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"

namespace gallery_primitives {
namespace {

using ui::Color;

// Caps the rail only. The Prev and Next buttons still step through slides beyond the twelfth,
// which get no row of their own.
constexpr std::size_t kMaxThumbnails = 12;

// Both keys are written so that readers of either agree after a click.
ui::MouseHandler go_to_slide(const renderer::UiCx& cx, std::string node_id, std::uint64_t target) {
    // The handler outlives this render pass, so it holds its own copies of the context, the node
    // id and the target index. The target is worked out while rendering, which means a click sets
    // a fixed slide and does not add to whatever index is current at that moment.
    return [cx, node_id = std::move(node_id), target](const ui::MouseEvent&, ui::EventContext& ev) {
        // Keeps the click inside the deck, so that an enclosing clickable element doesn't act on
        // it as well.
        ev.stop_propagation();
        cx.with_host([&](renderer::NodeHost& h) {
            h.vop_set_node_prop(node_id, "activeIndex", core::JsonValue(target));
        });
        // Writing one key alone would not be enough: requested_slide looks at activeIndex first,
        // so a stale value there would win over a fresh activeSlide, and readers of activeSlide
        // would miss a change made only to activeIndex.
        cx.with_host([&](renderer::NodeHost& h) {
            h.vop_set_node_prop(node_id, "activeSlide", core::JsonValue(target));
        });
    };
}

// Looks for the zero-based index in falling priority: activeIndex, then activeSlide, then the deck
// index in the node's effective state, then 0. The result isn't checked against the number of
// slides, so the caller has to clamp it before indexing.
std::size_t requested_slide(const VopJsonNode& node, runtime::PageView store) {
    if (auto i = runtime::PropReader(node, store).index("activeIndex")) return *i;
    if (auto i = runtime::PropReader(node, store).index("activeSlide")) return *i;
    auto state = store.effective_state(node);
    // A state value that isn't an unsigned integer is passed over, and the deck then opens on its
    // first slide.
    if (const auto* v = state.find(runtime::state_key::kDeckIndex))
        if (const auto* u = v->if_u64()) return *u;
    return 0;
}

}  // namespace

// Builds the header first, since it is needed even for an empty deck, then the stage, and last the
// rail for the modes that have one. Nothing is remembered here between calls: the active slide is
// read again on each render, and the buttons and thumbnails change it only through go_to_slide.
ui::Element render_deck(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx,
                        const renderer::UiCx& cx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, cx};
    const std::string title = in.text("title").value_or("Presentation Deck");
    const auto layout = in.text("slidesLayout");
    const bool side = layout && (*layout == "side" || *layout == "side-reverse");
    const bool reverse = layout && *layout == "side-reverse";
    // An explicit deckMode wins over the layout. With slidesLayout "side" and no deckMode the mode
    // is "split" and the rail appears; with deckMode "embed" the same layout shows the stage
    // alone.
    const std::string mode = in.text("deckMode").value_or(side ? "split" : "embed");
    const auto surface = in.text("deckSurface");
    // Affects only the stage background further down; the header and the rail keep their theme
    // colours.
    const bool dark_stage =
        surface && (*surface == "dark" || *surface == "stage" || *surface == "cinema");
    const auto transition = in.text("transition");

    const std::size_t slides = node.children ? node.children->size() : 0;
    // An empty deck counts as one slide, which keeps count - 1 from wrapping below zero and the
    // modulo from dividing by zero. Its header then reads "Slide 1 / 1".
    const std::size_t count = std::max<std::size_t>(slides, 1);
    const std::size_t requested = requested_slide(node, store);
    // A stored index can outlast the slides it was set for. With 3 slides and a stored 7, the
    // active slide becomes 2, the last one.
    const std::size_t active = std::min(requested, count - 1);
    // Navigation wraps at both ends: with 5 slides, Prev on index 0 leads to 4 and Next on index 4
    // leads to 0. With one slide, both lead back to 0.
    const std::size_t previous = active == 0 ? count - 1 : active - 1;
    const std::size_t next = (active + 1) % count;
    const std::string& id = node.id;

    auto title_group =
        ui::div().flex_row().items_center().gap(8).child(ui::text(title)
                                                             .font_family(theme.font_body)
                                                             .text_size(14.5f)
                                                             .font_weight(700)
                                                             .text_color(Color::rgb(theme.text)));
    // The mode is shown only together with a transition, as in "split · fade". Without a
    // transition the title stands alone.
    if (transition)
        title_group.child(
            pill_badge(mode + " · " + *transition, theme.surface_muted, theme.text_muted));

    // The deck's id is part of both button ids, which keeps them distinct when a page holds
    // several decks. The pill between them adds 1 because indices start at zero.
    auto nav =
        ui::div()
            .flex_row()
            .items_center()
            .gap(6)
            .child(ui::div()
                       .with_id("deck-prev-" + id)
                       .cursor_pointer()
                       .px(10)
                       .py(4)
                       .rounded(theme.radius_sm)
                       .bg(Color::rgb(theme.surface_muted))
                       .border(1, Color::rgb(theme.border))
                       .text_size(11.5f)
                       .text_color(Color::rgb(theme.text))
                       .on_click(go_to_slide(cx, id, previous))
                       .child(ui::text(renderer::ui_text("← Prev", store.page_session().locale()))))
            .child(pill_badge("Slide " + std::to_string(active + 1) + " / " + std::to_string(count),
                              theme.accent_bg, theme.accent))
            .child(
                ui::div()
                    .with_id("deck-next-" + id)
                    .cursor_pointer()
                    .px(10)
                    .py(4)
                    .rounded(theme.radius_sm)
                    .bg(Color::rgb(theme.accent))
                    .text_size(11.5f)
                    .font_weight(600)
                    .text_color(Color::rgb(theme.on_accent))
                    .on_click(go_to_slide(cx, id, next))
                    .child(ui::text(renderer::ui_text("Next →", store.page_session().locale()))));

    auto root = ui::div()
                    .flex_col()
                    .w_full()
                    .p(16)
                    .gap(12)
                    .rounded(theme.radius_md)
                    .bg(Color::rgb(theme.surface))
                    .border(1, Color::rgb(theme.border))
                    .child(ui::div()
                               .flex_row()
                               .items_center()
                               .justify_between()
                               .gap(8)
                               .child(std::move(title_group))
                               .child(std::move(nav)));
    // Past this point node.children is known to be set and non-empty, so count equals slides and
    // active is a valid index into it.
    if (slides == 0) return root;

    const auto& slide = (*node.children)[active];
    // The zero basis and zero minimum width let the stage take the width left beside the rail,
    // however wide the slide's own content is. The slide goes through the general node dispatch,
    // so it can be a node of another type, with the same scope and context as the deck.
    auto stage =
        ui::div()
            .flex_1()
            .basis(ui::Length::pct(0))
            .min_w(0)
            .min_h(240)
            .p(24)
            .rounded(theme.radius_sm)
            .bg(Color::rgb(dark_stage ? 0x0b1120 : theme.surface_muted))
            .border(1, Color::rgb(theme.border))
            .child(renderer::render_vop_node_with_ctx(slide, store, theme, scope, ctx, cx));
    // Any mode other than "player" and "split", unknown ones included, gets the stage without a
    // rail.
    if (mode != "player" && mode != "split") return std::move(root).child(std::move(stage));

    auto rail = ui::div().flex_col().w(210).shrink(0).gap(6);
    // Thumbnails start from the first slide and don't scroll with the active one, so with slide 15
    // active no row is highlighted.
    for (std::size_t i = 0; i < std::min(slides, kMaxThumbnails); ++i) {
        const bool on = i == active;
        const auto& child = (*node.children)[i];
        const std::string number = spatial_astral::zero_padded(i + 1, 2);
        // Reads from the slide's own node here, not from the deck's, so the deck title never ends
        // up as a thumbnail label.
        const auto slide_in = in.of(child);
        // The slide's title comes first, then its label, then a numbered fallback, so a row is
        // never left without a source for its text.
        std::string label = slide_in.text("title")
                                .or_else([&] { return slide_in.text("label"); })
                                .value_or("Slide " + number);
        rail.child(ui::div()
                       .with_id("deck-jmp-" + id + "-" + std::to_string(i))
                       .cursor_pointer()
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .px(9)
                       .py(6)
                       .rounded(theme.radius_sm)
                       .bg(Color::rgb(on ? theme.accent_bg : theme.surface_muted))
                       .border(1, Color::rgb(on ? theme.accent : theme.border))
                       .on_click(go_to_slide(cx, id, i))
                       .child(ui::text(number)
                                  .font_family(theme.font_mono)
                                  .text_size(10)
                                  .text_color(Color::rgb(theme.accent)))
                       .child(ui::text(label)
                                  .text_size(11)
                                  .font_weight(on ? 600 : 400)
                                  .text_color(Color::rgb(theme.text))));
    }
    // The first of the three keys that is a text decides, even when it expands to nothing.
    std::optional<std::string> notes;
    const auto active_in = in.of(slide);
    // The raw value picks the key and only then is its text read. A value that isn't a string is
    // skipped: with a number under "notes" and a string under "speakerNotes", the second is used.
    for (auto key : {"notes", "speakerNotes", "subtitle"})
        if (const auto* value = active_in.json(key); value && value->is_string()) {
            notes = active_in.text(key);
            break;
        }
    if (notes)
        rail.child(ui::div()
                       .mt(4)
                       .p(9)
                       .rounded(theme.radius_sm)
                       .bg(Color::rgb(theme.surface_muted))
                       .border(1, Color::rgb(theme.border))
                       .text_size(10.5f)
                       .text_color(Color::rgb(theme.text_muted))
                       .child(ui::text("Notes: " + *notes)));

    auto body = ui::div().flex_row().items_start().gap(12).w_full();
    // The order of the children decides the side: "side-reverse" puts the rail before the stage.
    // It matters only in modes that reach this point.
    if (reverse)
        body.child(std::move(rail)).child(std::move(stage));
    else
        body.child(std::move(stage)).child(std::move(rail));
    return std::move(root).child(std::move(body));
}

}  // namespace gallery_primitives

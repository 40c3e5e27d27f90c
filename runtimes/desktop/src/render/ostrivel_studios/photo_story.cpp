/*
 * Draws a photo-story node and registers the studios with the generic renderer. A node with
 * children becomes a column or a slideshow whose buttons write the shown index back to the node,
 * so the next render picks another child. A childless node is handed to a studio chosen by its
 * variant, mode or data source. The registration ties this renderer, the list, tile and shell
 * variants and the store hooks together, and has to run before such nodes are drawn.
 */
#include "render/ostrivel_studios/photo_story.hpp"

#include <string>

#include "render/ostrivel_studios/cover_strip.hpp"
#include "render/ostrivel_studios/covers.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/drill_back_banner.hpp"
#include "render/ostrivel_studios/editorial_story_modal.hpp"
#include "render/ostrivel_studios/library_sections.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/map_studio.hpp"
#include "render/ostrivel_studios/store_hooks.hpp"
#include "render/ostrivel_studios/studio_texts.hpp"
#include "render/renderer/app_tints.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "ui/surface/surface.hpp"

namespace ostrivel_studios {
namespace {

using ui::rgb;

// The target index is fixed when the button is drawn, so a click stores that number and does no
// counting. The prefix keeps the ids of the two buttons of one node apart.
ui::Element step_button(const VopJsonNode& node, const VopTheme& theme, const renderer::UiCx& cx,
                        std::string_view prefix, std::string_view label, std::size_t index) {
    return ui::div()
        .with_id(std::string(prefix) + node.id)
        .cursor_pointer()
        .px(10)
        .py(4)
        .rounded(theme.radius_sm)
        .bg(rgb(theme.surface_muted))
        .text_size(11.5f)
        .text_color(rgb(theme.text))
        .run(label)
        .on_click([cx, id = node.id, index](const ui::MouseEvent&, ui::EventContext& e) {
            // Keeps the click from also reaching handlers of the elements around the button.
            e.stop_propagation();
            cx.with_host([&](renderer::NodeHost& h) {
                // `activeIndex` is the property `slideshow` reads, which closes the loop. The
                // handler holds a copy of the node's id because it runs after the render that made
                // it.
                h.vop_set_node_prop(id, "activeIndex", core::JsonValue(index));
            });
        });
}

// Needs at least one child: the children are dereferenced and their count is a divisor. The caller
// checks both.
ui::Element slideshow(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                      const renderer::UiCx& cx, const ChildRenderer& render_child) {
    const auto& children = *node.children;
    const std::size_t n = children.size();
    // A stored index past the end wraps around: 7 with five children shows child 2. This covers
    // children removed since the index was stored.
    const std::size_t active = static_cast<std::size_t>(
        runtime::PropReader(node, store).index("activeIndex").value_or(0) % n);
    // Both ends wrap. The first slide is handled apart because subtracting from an unsigned zero
    // would give a huge index.
    const std::size_t prev = active == 0 ? n - 1 : active - 1;
    const std::size_t next = active == n - 1 ? 0 : active + 1;
    return ui::div()
        .flex_col()
        .w_full()
        .gap(8)
        .p(12)
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .child(render_child(children[active], cx))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(step_button(node, theme, cx, "pstory-prev-",
                                      renderer::ui_text("← Prev", store.page_session().locale()),
                                      prev))
                   .child(ui::div()
                              .font_family(theme.font_mono)
                              .text_size(11)
                              .text_color(rgb(theme.text_muted))
                              .run(std::to_string(active + 1) + " / " + std::to_string(n)))
                   .child(step_button(node, theme, cx, "pstory-next-",
                                      renderer::ui_text("Next →", store.page_session().locale()),
                                      next)));
}

// A library photo's tile height at the library's layout: fixed, so the library lays out every
// photo and builds only the rows near its view.
int library_tile_height(std::string_view layout, std::size_t index) {
    // Masonry alternates by position, 168 for even and 224 for odd indexes, so a tile's height
    // depends on where it stands in the list. An unknown layout gets 168.
    if (layout == "grid") return 196;
    if (layout == "masonry") return index % 2 == 0 ? 168 : 224;
    if (layout == "editorial") return 280;
    return 168;
}

}  // namespace

ui::Element render_photo_story_view(const VopJsonNode& node, runtime::PageView store,
                                    const VopTheme& theme, const renderer::UiCx& cx,
                                    const ChildRenderer& render_child) {
    // A missing child list and an empty one are treated alike.
    const std::size_t n = node.children ? node.children->size() : 0;
    const std::string_view mode = runtime::PropReader(node, store).raw_text("mode").value_or("");
    const std::string_view variant =
        runtime::PropReader(node, store).raw_text("variant").value_or("");
    // The order decides: the two named variants are taken first, because the test after them
    // accepts any non-empty variant. A childless node with no variant, no editorial mode and no
    // `execSource` object falls through to an empty column.
    if (n == 0) {
        if (variant == "capability-portal") return ui::div();
        if (variant == "people-social-hub") return render_people_social_hub(node, store, theme, cx);
        const auto* exec = runtime::PropReader(node, store).json("execSource");
        if (!variant.empty() || mode == "editorial" || (exec && exec->is_object()))
            return render_virtual_binders_studio(node, store, theme, cx);
    }
    // "autoplay" is drawn just as "slideshow" is. Any other mode stacks all children in the column
    // below.
    if ((mode == "slideshow" || mode == "autoplay") && n > 0)
        return slideshow(node, store, theme, cx, render_child);
    ui::Element column = ui::div().flex_col().w_full().gap(12);
    for (std::size_t i = 0; i < n; ++i)
        column.children.push_back(render_child((*node.children)[i], cx));
    return column;
}

void register_photo_studios() {
    register_studio_texts();
    renderer::register_app_tint({.name = "photos", .tile = 0xff6b6b, .badge = 0xF97316});
    // The inner function captures the store, theme, scope and context by reference. That holds
    // because children are drawn during the call; a click handler must not keep it.
    renderer::register_node_renderer(
        "photo-story",
        [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
           const core::JsonObject& scope, const core::JsonObject& ctx, const renderer::UiCx& cx) {
            return render_photo_story_view(
                node, store, theme, cx,
                [&](const VopJsonNode& child, const renderer::UiCx& child_cx) {
                    // Children go back through the dispatcher with the parent's scope and context,
                    // so any node type can be a slide, another photo story included.
                    return renderer::render_vop_node_with_ctx(child, store, theme, scope, ctx,
                                                              child_cx);
                });
        });
    register_map_studios();
    // The library: the way back over a drilled-down list, collection covers over its items, its
    // month sections and its photos as tiles; the editorial story lies over the shell. The library's own filter reads the photos' briefs,
    // which the explorer keeps with its other facts.
    renderer::register_node_variant(
        "hox-list", "",
        {.list_banner = render_drill_back_banner,
         .draws_item_strips =
             [](const VopJsonNode& list, runtime::PageView store) {
                 // A list draws cover strips exactly when a cover corpus is found for it, so the
                 // answer can differ from list to list.
                 return cover_corpus_of(list, store) != nullptr;
             },
         .item_strip = render_collection_cover_strip,
         .entry_brief = KelPhotoItem::brief_of,
         .list_filter = filter_and_sort_ostrivel_entries,
         .section_heading = library_section_heading});
    // The height is given by layout and index alone, so it is known before a tile is built.
    renderer::register_node_variant("view", "app-photo-tile", {.tile_height = library_tile_height});
    renderer::register_node_variant("app-shell", "", {.shell_layer = render_editorial_story_modal});
    install_store_hooks();
}

}  // namespace ostrivel_studios

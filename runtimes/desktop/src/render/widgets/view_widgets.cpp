// The widget table of the view: which whole `variant` draws which widget, and when.

#include "render/widgets/view_widgets.hpp"
#include "runtime/prop_reader.hpp"

#include "render/renderer/view_hooks.hpp"

namespace renderer {
namespace {

// A node without a child list counts as having no children.
std::size_t child_count(const VopJsonNode& node) {
    return node.children ? node.children->size() : 0;
}

// A widget that needs at least `min_children` children; with fewer the view draws as usual.
ViewWidget needing(std::size_t min_children, WidgetRenderer* render) {
    // Returning nothing hands the drawing back to the view. The count covers all children in the
    // node, whether or not they are visible, and this check is what lets the widgets dereference
    // `node.children` unguarded.
    return [min_children, render](ViewWidgetCall& c) -> std::optional<ui::Element> {
        if (child_count(c.node) < min_children) return std::nullopt;
        return render(c.node, c.store, c.theme, c.scope, c.ctx, c.cx);
    };
}

// False both when the prop is absent and when it holds something other than an object.
bool has_graph(const VopJsonNode& node, runtime::PageView store) {
    const auto* graph = runtime::PropReader(node, store).json("graph");
    return graph && graph->is_object();
}

}  // namespace

// Entries are assigned by variant name, so registering again replaces an entry instead of adding a
// second one.
void register_view_widgets() {
    auto& table = view_hooks().widgets;
    table["cover-flow"] = needing(1, render_cover_flow);
    table["media-gallery"] = needing(0, render_media_gallery);
    table["timber-cabinet"] = needing(0, render_timber_cabinet);
    // Two is a hard minimum, because render_before_after reads the first two children without
    // checking.
    table["before-after"] = needing(2, render_before_after);
    // Takes over the view's partly built container by move, so `c.base` must not be used after
    // this call. It has no child minimum and never falls back.
    table["book-spine-card"] = [](ViewWidgetCall& c) -> std::optional<ui::Element> {
        return render_book_spine_card(std::move(c.base), c.node, c.store, c.theme, c.scope, c.ctx,
                                      c.cx);
    };
    table["native-article-reader"] = needing(0, render_native_article_reader);
    // No wrapper is needed here: render_reel itself returns nothing when the view should draw as
    // usual.
    table["vertical-video-feed"] = [](ViewWidgetCall& c) {
        return render_reel(c.node, c.store, c.theme, c.scope, c.ctx, c.cx);
    };
    table["camera-roll"] = needing(0, render_camera_roll);
    table["kindle-reader"] = needing(0, render_kindle_reader);
    table["flipboard-pager"] = needing(1, render_flipboard_pager);
    table["book-spread"] = needing(1, render_book_spread);
    table["holo-card"] = needing(0, render_holo_card);
    table["metal-card-pass"] = needing(0, render_metal_card_pass);
    table["ontology-graph"] = [](ViewWidgetCall& c) -> std::optional<ui::Element> {
        if (!has_graph(c.node, c.store)) return std::nullopt;
        return render_ontology_graph(c.node, c.store, c.theme, c.scope, c.ctx, c.cx);
    };
    // The slideshow and the card stack below pick a child by index from the list, so an empty list
    // must be turned away here.
    table["immersive-slideshow"] = needing(1, render_immersive_slideshow);
    table["swipe-card-stack"] = needing(1, render_swipe_card_stack);
    table["editorial-timeline"] = needing(0, render_editorial_timeline);
}

}  // namespace renderer

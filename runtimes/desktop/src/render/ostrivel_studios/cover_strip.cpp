/*
 * Draws the cover photos of one collection entry as a strip in one of three layouts. The list's
 * corpus object supplies the style, and collection_entry_cover_urls supplies the URLs. Both are
 * checked before any element is built, so a caller gets either a strip with at least one cover or
 * nothing.
 */
#include "render/ostrivel_studios/cover_strip.hpp"

#include "render/ostrivel_studios/covers.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_view_tables.hpp"

namespace ostrivel_studios {

std::optional<ui::Element> render_collection_cover_strip(const VopJsonNode& list,
                                                         const HoxEntry& entry,
                                                         runtime::PageView store,
                                                         const VopTheme& theme) {
    const auto* spec = cover_corpus_of(list, store);
    if (!spec) return std::nullopt;
    const auto urls = collection_entry_cover_urls(list, entry, store);
    if (urls.empty()) return std::nullopt;
    // A missing style, or one that is not text, leaves the pointer null and falls through to the
    // mosaic, as an unknown style does.
    const auto* style_value = spec->find("style");
    const auto* style = style_value ? style_value->if_string() : nullptr;
    const std::uint32_t bg = theme.surface_muted;
    const std::uint32_t glyph = theme.text_muted;
    ui::Element box = ui::div().w_full().rounded(theme.radius_sm).overflow_hidden().mb(6);
    // One cover fills the strip; front() is valid because an empty list has already returned.
    if (style && *style == "hero") {
        return std::move(box).h(110).child(
            render_cached_thumb(urls.front(), store.view_tables().images(),
                                store.view_tables().image_sizes(), bg, 110, glyph, true));
    }
    if (style && *style == "camera-grid") {
        // One thumbnail per URL, side by side, so an entry with two covers gets two cells.
        box = std::move(box).flex_row().h(88).gap(2);
        for (const auto& url : urls)
            box.children.push_back(render_cached_thumb(url, store.view_tables().images(),
                                                       store.view_tables().image_sizes(), bg, 88,
                                                       glyph, false));
        return box;
    }
    return std::move(box).child(render_mosaic_thumbs(
        urls, store.view_tables().images(), store.view_tables().image_sizes(), bg, 108, glyph));
}

}  // namespace ostrivel_studios

/*
 * Turns image URLs into picture boxes of a given height and builds the frame that chart panels
 * start from. A thumb is tried as an inline SVG first, then looked up in the shared size and image
 * tables, and becomes a glyph on the background colour when neither yields a picture. The mosaic
 * is three such thumbs in one row. No fetch starts here, so a picture missing from the table stays
 * a placeholder until a later render finds it.
 */
#include "render/ostrivel_studios/thumbs.hpp"

#include <optional>

#include "ui/svg/svg_raster.hpp"
#include "runtime/image_table.hpp"
#include "runtime/unicode_text.hpp"

namespace ostrivel_studios {
namespace {

using ui::rgb;

// SVG pictures are drawn whole; photos fill their box unless cropping would lose too much (a
// tiny side, or a panorama or tall strip beyond 3.2 : 1).
ui::ImageFit thumb_fit(std::string_view key,
                       std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
    // Lowercased first, so that "plan.SVG" matches as well.
    const std::string lower = runtime::ascii_lower(key);
    if ((lower.size() >= 18 && lower.starts_with("data:image/svg+xml")) ||
        (lower.size() >= 4 && lower.ends_with(".svg")))
        return ui::ImageFit::Contain;
    // An image of unknown size fills its box. Catching zero sides here also keeps the division
    // below from dividing by zero.
    if (!size || size->first == 0 || size->second == 0) return ui::ImageFit::Cover;
    if (size->first < 161 || size->second < 161) return ui::ImageFit::Contain;
    // 3000 x 1000 gives 3.0 and fills the box, 4000 x 1000 gives 4.0 and is drawn whole. The lower
    // bound is a little stricter: 400 x 1200 gives 0.33 and is drawn whole too.
    const float ratio = static_cast<float>(size->first) / static_cast<float>(size->second);
    return ratio >= 0.35f && ratio <= 3.2f ? ui::ImageFit::Cover : ui::ImageFit::Contain;
}

// With `fill` the box takes its parent's full width. Otherwise it takes an equal share of a flex
// row: the zero basis and zero minimum width keep its content from widening that share.
ui::Element sized(ui::Element box, bool fill) {
    if (fill) return std::move(box).w_full();
    return std::move(box).flex_1().basis(ui::Length::pct(0)).min_w(0);
}

}  // namespace

ui::Element render_cached_thumb(std::string_view url, const ImageTable& images,
                                const ImageSizeTable& sizes, std::uint32_t background, float height,
                                std::uint32_t glyph, bool fill) {
    // The trimmed text is the key for both tables, so spaces around a URL do not cause a miss.
    const std::string_view key = runtime::trim_unicode_whitespace(url);
    ui::ImageRef image;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    ui::ImageFit fit = ui::ImageFit::Contain;
    // An inline SVG skips the tables and leaves `size` empty; thumb_fit still draws it whole
    // because it goes by the key's prefix.
    if (auto svg = ui::render_svg_data_uri(key)) {
        image = svg->image;
    } else if (!key.empty()) {
        const std::string k(key);
        // One lock at a time: the media fetches write both tables from background tasks.
        size = sizes.with([&](const auto& t) {
            auto it = t.find(k);
            return it != t.end() ? std::optional(it->second) : std::nullopt;
        });
        // The tables are read separately, so an image can turn up while its size is still unknown;
        // thumb_fit then lets it fill the box.
        image = images.with([&](const auto& t) { return t.find(k); });
    }
    if (image) fit = thumb_fit(key, size);
    ui::Element box = ui::div().h(height).bg(rgb(background));
    if (!image) {
        return sized(std::move(box).flex().items_center().justify_center().child(
                         ui::text("▣").text_size(11).text_color(rgb(glyph))),
                     fill);
    }
    return sized(std::move(box).overflow_hidden().child(ui::img(std::move(image), fit).size_full()),
                 fill);
}

// Missing pictures repeat the last one given: URLs a and b show as a, b, b, and a single URL fills
// all three tiles. An empty list shows three placeholders.
ui::Element render_mosaic_thumbs(std::span<const std::string> urls, const ImageTable& images,
                                 const ImageSizeTable& sizes, std::uint32_t background,
                                 float height, std::uint32_t glyph) {
    // Static, so the references below have a string to bind to when the list is empty.
    static const std::string kNone;
    const std::string& first = urls.empty() ? kNone : urls[0];
    const std::string& second = urls.size() > 1 ? urls[1] : first;
    const std::string& third = urls.size() > 2 ? urls[2] : second;
    // The two stacked tiles and the 2 px gap between them add up to the full height: 120 gives 59
    // + 2 + 59.
    const float half = (height - 2) * 0.5f;
    return ui::div()
        .flex_row()
        .w_full()
        .h(height)
        .gap(2)
        .overflow_hidden()
        .child(
            ui::div()
                .flex()
                .w(ui::Length::pct(62))
                .h_full()
                .child(render_cached_thumb(first, images, sizes, background, height, glyph, true)))
        .child(
            ui::div()
                .flex_col()
                .flex_1()
                .basis(ui::Length::pct(0))
                .h_full()
                .gap(2)
                .child(render_cached_thumb(second, images, sizes, background, half, glyph, true))
                .child(render_cached_thumb(third, images, sizes, background, half, glyph, true)));
}

// Returns the frame with only its header row. Callers append their content to `children` and set
// the corner radius themselves, as the privacy panel does.
ui::Element build_chart_panel_shell(std::string_view title, std::string_view subtitle,
                                    const VopTheme& theme) {
    return ui::div()
        .flex_col()
        .w_full()
        .p(12)
        .gap(8)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        // In a narrow panel the note goes below the title, and wraps there if it must.
        .child(ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_start()
                   .justify_between()
                   .gap_x(12)
                   .gap_y(4)
                   .w_full()
                   .child(ui::div()
                              .grow(1)
                              .shrink(1)
                              .basis(ui::Length::px(160))
                              .min_w(0)
                              .text_size(12)
                              .font_weight(600)
                              .text_color(rgb(theme.text))
                              .run(title))
                   .child(ui::div()
                              .min_w(0)
                              .font_family(theme.font_mono)
                              .text_size(10.5f)
                              .text_color(rgb(theme.text_muted))
                              .run(subtitle)));
}

}  // namespace ostrivel_studios

/*
 * Decides what a media node shows and draws it: a QR code, an icon, an avatar, a picture or a
 * symbol. render_media reads the props once, passes QR codes, icons and generated or initials
 * avatars to their own renderers, and sends a non-empty source to image. That tries an inline SVG
 * first and then the pictures held by the store. When neither gives a picture, it draws a failure
 * panel or a placeholder. One ImageBox carries the sizes through all of these paths.
 */
#include "render/renderer/media.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "render/renderer/context_flags.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/hox_parts.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/media_sources.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_raster.hpp"

namespace renderer {

namespace {

using runtime::trim_unicode_whitespace;

// The context's entry can only say yes: any other media kind, or no entry at all, leaves the
// decision to the file extension.
bool is_video_source(std::string_view source, const core::JsonObject& ctx) {
    if (const auto* entry = ctx.find("entry"); entry && entry->is_object()) {
        const auto* content = entry->find("content");
        const auto* kind = content && content->is_object() ? content->find("mediaKind") : nullptr;
        if (kind && kind->is_string() && kind->as_string() == "video") return true;
    }
    auto lower = runtime::ascii_lower(source);
    // The extension is searched for anywhere in the lower-cased text, so an address with a query,
    // such as "clip.MP4?x=1", is recognised.
    for (std::string_view ext : {".mov", ".mp4", ".webm"}) {
        if (lower.find(ext) != std::string::npos) return true;
    }
    return false;
}

// Sizes of one image drawing, decided before the picture is known to be loaded.
struct ImageBox {
    std::optional<float> width;
    // Serves as the base of the height calculation when no width is set.
    std::optional<float> max_width;
    std::optional<float> height;
    bool full_height = false;
    bool in_row = false;
};

// Height is the parent's when full_height is set, else the `height` asked for, else the computed
// one. A set width is fixed and does not shrink; without it a picture in a row shares the space
// from 180 up, and elsewhere it fills the width.
ui::Element sized(ui::Element e, const ImageBox& box, float computed_height) {
    if (box.full_height) {
        e.h_full();
    } else {
        e.h(box.height.value_or(computed_height));
    }
    if (box.width) return std::move(e).w(*box.width).shrink(0);
    if (box.in_row) return std::move(e).flex_1().min_w(180);
    return std::move(e).w_full();
}

// What stands in for a picture not shown is its `height` tall, else its parent's height; in a
// column it takes only what the siblings leave, so a fixed bar beside it keeps its own height.
void stand_in_height(ui::Element& frame, const ImageBox& box) {
    if (box.height) {
        frame.h(*box.height);
        return;
    }
    frame.h_full();
    // Left out in a row, where growing would act on the width and not on the height.
    if (!box.in_row) frame.grow(1).shrink(1).basis(ui::Length::pct(0));
}

// The names with no symbol of their own, among them the default "file", get the diamond.
ui::Element glyph(const MediaProps& props, const VopTheme& theme) {
    const std::string_view name = props.glyph_name;
    std::string_view symbol = "◆";
    if (name == "lock") {
        symbol = "🔒";
    } else if (name == "image") {
        symbol = "🖼";
    } else if (name == "folder") {
        symbol = "📁";
    }
    return ui::text(symbol).text_size(16).text_color(ui::Color::rgb(theme.text_muted));
}

// A picture that could not be fetched or shown: why, in the page's language, with Sign in when
// that is what is missing and Retry, in the picture's place.
ui::Element failed_picture(const RenderInput& call, const std::string& key,
                           const runtime::LoadFailure& failure, const ImageBox& box) {
    const std::string_view locale = call.store.page_session().locale();
    auto frame = ui::div().overflow_hidden();
    // A set width is kept, so the panel is as wide as the picture would have been.
    if (box.width) {
        frame.w(*box.width).shrink(0);
    } else {
        frame.w_full();
    }
    stand_in_height(frame, box);
    // The retry handler captures the key under which the failure was found, so Retry names the
    // same source that failed.
    return std::move(frame)
        .flex_row()
        .items_center()
        .justify_center()
        .bg(ui::Color::rgb(call.theme.surface_muted))
        // At most the picture's width, so the words wrap inside its box.
        .child(hox_load_failure(
                   call.theme, call.cx, call.node.id,
                   runtime::describe_load_failure(failure, ui_text("this picture", locale), locale),
                   locale, [key](ListHost& h) { h.vop_retry_media(key); })
                   .max_w(ui::Length::pct(100)));
}

ui::Element not_loaded(const RenderInput& call, const MediaProps& props, std::string_view source,
                       const ImageBox& box) {
    // The node's `alt` replaces the loading words; whichever is used goes through template
    // expansion.
    auto alt = props.alt;
    std::string caption =
        call.expand(alt ? *alt : ui_text("Loading image…", call.store.page_session().locale()));
    auto frame = ui::div().w_full().overflow_hidden();
    stand_in_height(frame, box);
    // A video gets a dark panel with a play mark, in fixed colours that do not follow the theme.
    // Other sources get the theme's muted colours.
    if (is_video_source(source, call.ctx)) {
        auto play = ui::div()
                        .flex_row()
                        .size(38)
                        .rounded(999)
                        .bg(ui::Color::rgba(0x38bdf833))
                        .border(1, ui::Color::rgb(0x38bdf8))
                        .items_center()
                        .justify_center()
                        .child(ui::text("▶").text_size(14).text_color(ui::Color::rgb(0xf8fafc)));
        return std::move(frame)
            .flex_col()
            .px(10)
            .gap(8)
            .items_center()
            .justify_center()
            .bg(ui::Color::rgb(0x0f172a))
            .text_color(ui::Color::rgb(0xe2e8f0))
            .child(std::move(play))
            .child(ui::text(caption).text_size(10.5f).text_color(ui::Color::rgb(0xcbd5e1)));
    }
    return std::move(frame)
        .flex_row()
        .px(8)
        .items_center()
        .justify_center()
        .bg(ui::Color::rgb(call.theme.surface_muted))
        .child(
            ui::text(caption).text_size(10.5f).text_color(ui::Color::rgb(call.theme.text_muted)));
}

ui::Element image(const RenderInput& call, const MediaProps& props, std::string_view source) {
    const auto& node = call.node;
    ImageBox box;
    box.width = props.width;
    box.max_width = props.max_width;
    box.height = props.height;
    box.full_height = props.full_height;
    box.in_row = read_context_flags(call.ctx).parent_is_row;
    // The prefix is 18 characters long. What follows it, such as the encoding, is left to the SVG
    // renderer.
    const bool svg_uri = source.size() >= 18 && source.starts_with("data:image/svg+xml");

    // An SVG is shown whole by default, while other pictures fill the box and may be cropped. A
    // `fit` other than the two words below keeps that default.
    ui::ImageFit fit = svg_uri ? ui::ImageFit::Contain : ui::ImageFit::Cover;
    if (auto f = props.fit) {
        if (*f == "contain") fit = ui::ImageFit::Contain;
        if (*f == "cover") fit = ui::ImageFit::Cover;
    }

    ui::ImageRef picture;
    // The height that remains when neither the SVG nor the table of sizes supplies one.
    float computed = 260;
    if (svg_uri) {
        if (auto raster = ui::render_svg_data_uri(source)) {
            picture = raster->image;
            float w = raster->width, h = raster->height;
            // The height is raised to at least 1 and the ratio to at least 0.2, so neither this
            // division nor the one by the ratio below can be by zero. With no width, no maximum
            // and no row, the base is h * ratio, and dividing it by the ratio gives back h.
            float ratio = std::max(w / std::max(h, 1.f), 0.2f);
            float base = box.width       ? *box.width
                         : box.max_width ? *box.max_width
                         : box.in_row    ? 340.f
                                         : h * ratio;
            // A set width allows heights down to 16, for small icons. A 400 by 100 SVG has ratio
            // 4: with width 200 it is 50 high, but with only a maximum of 200 the same 50 is
            // raised to 96. Either way 380 is the limit.
            float floor = box.width ? 16.f : 96.f;
            computed = std::min(std::max(floor, base / ratio), 380.f);
        }
    }
    // An inline SVG that could not be drawn also comes here and is looked up like any other
    // source.
    if (!picture) {
        // One text on both sides: what the window fetched is what is looked up here.
        auto key = runtime::media_node_source(call.store, node, call.scope, call.ctx).value_or("");
        picture = hox_image(call.store, key);
        // Failures are consulted only when there is no picture, so a recorded failure does not
        // hide one that has loaded.
        if (!picture) {
            if (auto failure = call.store.file_cache().media_failures().find(key);
                failure != call.store.file_cache().media_failures().end())
                return failed_picture(call, key, failure->second, box);
        } else {
            auto size = call.store.view_tables().image_sizes().with(
                [&](const auto& sizes) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
                    auto it = sizes.find(key);
                    if (it == sizes.end()) return std::nullopt;
                    return it->second;
                });
            // A zero side would make the aspect zero or its division invalid; such a size is
            // ignored and 260 stays.
            if (size && size->first != 0 && size->second != 0) {
                float base = box.width       ? *box.width
                             : box.max_width ? *box.max_width
                             : box.in_row    ? 360.f
                                             : 640.f;
                // A 1600 by 900 picture in a column without a width has base 640 and aspect 1.78,
                // so it becomes 360 high. One of 600 by 1200 would be 1280 high and is cut to 480.
                float aspect = float(size->first) / float(size->second);
                computed = std::clamp(base / aspect, 120.f, 480.f);
            }
        }
    }
    // No picture and no recorded failure: the placeholder is shown.
    if (!picture) return not_loaded(call, props, source, box);

    std::optional<float> radius;
    if (props.border_radius) radius = resolve_css_border_radius(*props.border_radius, call.theme);
    // A radius that is missing or cannot be resolved means square corners, and the image needs no
    // wrapper.
    if (!radius) return sized(ui::img(picture, fit), box, computed);
    // The wrapper takes the size in place of the image and clips it to the rounded corners; the
    // image just fills it.
    return sized(
        ui::div().rounded(*radius).overflow_hidden().child(ui::img(picture, fit).size_full()), box,
        computed);
}

// A `variant` from this list asks for a generated avatar, as does the mere presence of
// `motifMode`.
constexpr std::string_view kDidVariants[] = {"blockies", "runemark", "runemark-v1", "runemark-v2",
                                            "runemark-v3"};

// A CSS pixel length given as text (trimmed, as `parse_css_px` reads it) or a non-negative
// integer taken as pixels.
std::optional<float> css_length(const core::JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* text = value->if_string()) return parse_css_px(trim_unicode_whitespace(*text));
    if (const auto* n = value->if_u64()) return float(*n);
    return std::nullopt;
}

}  // namespace

// The text members may be views into what the reader reads, so the result should be used while the
// node is alive, as render_media does.
MediaProps read_media_props(const runtime::PropReader& read) {
    MediaProps p;
    p.type = read.raw_text("type");
    p.src = read.raw_text("src");
    auto variant = read.raw_text("variant");
    p.did_requested =
        (variant && std::ranges::find(kDidVariants, *variant) != std::end(kDidVariants)) ||
        read.raw_text("motifMode").has_value();
    // Only the presence of `did` matters here, not its content.
    p.did = read.raw_text("did").has_value();
    p.glyph_name = read.raw_text("name").value_or("file");
    p.alt = read.raw_text("alt");
    p.width = css_length(read.json("width"));
    if (auto n = read.index("maxWidth")) p.max_width = float(*n);
    p.height = css_length(read.json("height"));
    // css_length yields pixels, so "100%" is recognised separately. The pixel height is cleared so
    // that full_height and a fixed height are never both set; stand_in_height would otherwise
    // prefer the fixed one.
    if (auto h = read.raw_text("height"); h && trim_unicode_whitespace(*h) == "100%") {
        p.full_height = true;
        p.height.reset();
    }
    p.fit = read.raw_text("fit");
    if (const auto* style = read.object("style"))
        if (const auto* r = style->find("borderRadius"); r && r->is_string())
            p.border_radius = r->as_string();
    return p;
}

ui::Element render_media(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx,
                         const UiCx& cx) {
    const MediaProps props = read_media_props(runtime::PropReader(node, store));
    const auto type = props.type;
    // These two types leave before the source is expanded, as their renderers take the node
    // itself.
    if (type == "qr") return render_media_qr(node, store, theme, scope, ctx);
    if (type == "icon") return render_media_icon(node, store, theme, scope, ctx);

    const RenderInput call{node, store, theme, scope, ctx, cx};
    // The node's own `src` wins over the prop whenever it is present, even if it is empty.
    std::string_view raw = node.src ? std::string_view(*node.src) : props.src.value_or("");
    const std::string source = call.expand(raw);
    const bool did_requested = props.did_requested;
    const bool has_did = did_requested || props.did;

    // The order of the avatar checks matters: no identity at all gives initials, a requested
    // variant gives the generated avatar whatever the source says, and the check after that sees
    // only avatars with a bare `did`.
    if (type == "avatar" && !has_did) {
        return render_initials_avatar(node, store, theme, scope, ctx, source);
    }
    if (did_requested) return render_did_avatar(node, store, theme, scope, ctx);
    // With a bare `did` the picture has precedence, and the generated avatar stands in when the
    // source is blank.
    if (type == "avatar" && runtime::is_blank(source)) {
        return render_did_avatar(node, store, theme, scope, ctx);
    }
    if (!source.empty()) return image(call, props, source);
    return glyph(props, theme);
}

}  // namespace renderer

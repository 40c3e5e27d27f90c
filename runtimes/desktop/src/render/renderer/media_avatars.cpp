// The media node's QR code, icon, initials avatar and DID avatar.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/renderer/context_flags.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/hox_parts.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/renderer/media.hpp"
#include "render/renderer/qr_svg.hpp"
#include "render/runemark/runemark.hpp"
#include "render/vop_icons/vop_icons.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_letter.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/utf8_chars.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_raster.hpp"

namespace renderer {

namespace {

using runtime::trim_unicode_whitespace;

std::string expand(runtime::PageView store, const core::JsonObject& scope,
                   const core::JsonObject& ctx, std::string_view text) {
    return store.resolve_str_with_args(text, scope, ctx);
}

// The first of the keys that is a text prop, expanded.
std::optional<std::string> first_text_expanded(const runtime::PropReader& read,
                                               runtime::PageView store,
                                               const core::JsonObject& scope,
                                               const core::JsonObject& ctx,
                                               std::initializer_list<std::string_view> keys) {
    // The choice falls on the raw text and only then is it expanded, so a prop whose template
    // expands to nothing still wins and the later keys are not tried.
    if (auto text = read.first_raw_text(keys))
        return expand(store, scope, ctx, *text);
    return std::nullopt;
}

// The DID avatar's letter tile indexes this with a hash modulo 6, so the divisor there has to
// change together with the number of colours here.
constexpr std::uint32_t kDidPalette[] = {0x007b6a, 0x2563eb, 0x7c3aed,
                                         0xd97706, 0x059669, 0xdb2777};

}  // namespace

ui::Element render_media_qr(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx) {
    // The first of the keys that holds anything, whatever its kind; a run-time `value` comes first.
    const runtime::PropReader read(node, store);
    const core::JsonValue* value = nullptr;
    for (std::string_view key : {"value", "content", "src"}) {
        if (value != nullptr) break;
        value = read.json(key);
    }
    std::string text;
    // Only a string is treated as a template. A number, boolean, array or object is encoded as its
    // JSON text, and null leaves the text empty, which ends in the placeholder label.
    if (value != nullptr && value->is_string()) {
        text = expand(store, scope, ctx, value->as_string());
    } else if (value != nullptr && !value->is_null()) {
        text = value->to_string();
    }
    // The trim has to come before the "javascript:" test below, because that test looks only at
    // the very start of the text.
    text = std::string(trim_unicode_whitespace(text));

    float size = 160;
    // A whole number wins over pixel text, and text that does not parse keeps 160. The final clamp
    // covers both forms: 20 becomes 48 and 1000 becomes 800.
    if (auto n = read.index("size")) {
        size = float(std::min<std::uint64_t>(*n, 100000));
    } else if (auto s = read.raw_text("size")) {
        if (auto px = parse_css_px(*s)) size = *px;
    }
    size = std::clamp(size, 48.f, 800.f);

    auto box = ui::div()
                   .flex_row()
                   .flex_none()
                   .size(size)
                   .p(12)
                   .items_center()
                   .justify_center()
                   .bg(ui::Color::rgb(0xffffff))
                   .rounded(theme.radius_md)
                   .border(1, ui::Color::rgb(theme.border));
    // A "javascript:" text would be a link a phone camera offers to open.
    const bool refused = runtime::ascii_lower(text).starts_with("javascript:");
    if (!text.empty() && !refused) {
        if (auto svg = qr_svg(text)) {
            if (auto raster = ui::render_svg_raw(*svg)) {
                // The tile's padding of 12 on both sides comes off the picture: 160 leaves 136,
                // and the smallest tile of 48 still leaves 24.
                return std::move(box).child(
                    ui::img(raster->image, ui::ImageFit::Contain).size(size - 24));
            }
        }
    }
    // Empty text, a refused link, text that yields no code and a failed raster all end here, so
    // the tile keeps its size and frame with a label in place of the code.
    return std::move(box).child(
        ui::text("QR").text_size(theme.caption_size).text_color(ui::Color::rgb(0x6b7280)));
}

ui::Element render_media_icon(const VopJsonNode& node, runtime::PageView store,
                              const VopTheme& theme, const core::JsonObject& scope,
                              const core::JsonObject& ctx) {
    const runtime::PropReader read(node, store);
    auto name = first_text_expanded(read, store, scope, ctx, {"content", "name", "icon"});
    std::string icon = name ? std::string(trim_unicode_whitespace(*name)) : std::string();

    const std::string_view variant = read_context_flags(ctx).linkwell_variant.value_or("");
    // The enclosing linkwell variant only sets the default size; the node's own `width`, or else
    // `size`, replaces it. The clamp works on the whole number before the cast, so 4 gives 8 and
    // 500 gives 128.
    float size = variant == "linkwell-status-ring" ? 36.f
                 : variant == "linkwell-result"    ? 64.f
                                                   : 16.f;
    auto given = read.index("width");
    if (!given) given = read.index("size");
    if (given) size = float(std::clamp<std::uint64_t>(*given, 8, 128));

    // The colour is settled in order: `style.color`, then `intent`, then the status ring's accent,
    // then the theme's text colour. Each later source is consulted only while this is still unset.
    std::optional<std::uint32_t> color;
    const auto* style = read.json("style");
    if (style && style->is_object()) {
        const auto* c = style->find("color");
        if (c && c->is_string()) color = resolve_css_color_depth(c->as_string(), theme, 0);
    }
    if (!color) {
        auto intent = read.raw_text("intent");
        // `intent` is an optional, and an empty one compares unequal to every literal, so a node
        // without the prop falls through all the branches.
        if (intent == "error" || intent == "danger") {
            color = theme.danger;
        } else if (intent == "success") {
            color = theme.success;
        } else if (intent == "accent" || intent == "info") {
            color = theme.accent;
        }
    }
    if (!color && variant == "linkwell-status-ring") color = theme.accent;
    if (auto svg = vop_icons::icon_svg(icon, color.value_or(theme.text))) {
        return render_inline_svg_icon(*svg, "", size, size);
    }
    // An icon name that yields no drawing still takes up its square, so the elements beside it do
    // not shift.
    return ui::div().size(size).flex_none();
}

ui::Element render_initials_avatar(const VopJsonNode& node, runtime::PageView store,
                                   const VopTheme& theme, const core::JsonObject& scope,
                                   const core::JsonObject& ctx, std::string_view source) {
    const runtime::PropReader read(node, store);
    std::string image_source;
    // A run-time `src` replaces the source handed in and is expanded here. `source` arrives
    // already expanded, so it is only trimmed. An override that is not a string is ignored.
    if (const auto* src = read.override_value("src");
        src && src->is_string()) {
        image_source = expand(store, scope, ctx, src->as_string());
    } else {
        image_source = std::string(source);
    }
    image_source = std::string(trim_unicode_whitespace(image_source));

    auto name = first_text_expanded(read, store, scope, ctx, {"name", "alt"});
    std::string firsts;
    int kept = 0;
    bool in_word = false;
    const std::string text = name ? std::string(trim_unicode_whitespace(*name)) : std::string();
    // Takes the first character of each of the first two words. With "ada  maria lopez", `in_word`
    // is false at "a" and again at "m", which gives "am" and then "AM"; "l" is skipped because two
    // are kept. The double space does no harm, since a space only resets the flag. A character
    // that does not decode counts as part of a word.
    for (auto ch : runtime::utf8_characters(text)) {
        std::size_t pos = 0;
        auto cp = runtime::decode_utf8_at(ch, pos);
        bool space = cp && runtime::is_unicode_whitespace(*cp);
        if (!space && !in_word && kept < 2) {
            firsts += ch;
            ++kept;
        }
        in_word = !space;
    }
    std::string initials = firsts.empty() ? "?" : runtime::unicode_upper(firsts);

    float size = 40;
    if (auto n = read.index("size")) {
        size = float(std::min<std::uint64_t>(*n, 100000));
    } else if (auto s = read.raw_text("size")) {
        auto t = trim_unicode_whitespace(*s);
        std::string_view digits = t.starts_with('+') ? t.substr(1) : t;
        // Plain digits with an optional leading plus are read as a number, so "+48" gives 48. The
        // limit of nine digits keeps the value below what `std::stoul` can hold, so it cannot
        // throw for overflow.
        if (!digits.empty() && digits.size() <= 9 &&
            std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
            size = float(std::stoul(std::string(digits)));
        } else if (s->size() == 2) {
            // The named sizes are matched on the untrimmed text and exactly as spelled; any other
            // two-character text gives the default of 40.
            size = *s == "xs"   ? 24
                   : *s == "sm" ? 32
                   : *s == "md" ? 40
                   : *s == "lg" ? 56
                   : *s == "xl" ? 80
                                : 40;
        }
    }
    size = std::clamp(size, 12.f, 260.f);

    auto circle = ui::div()
                      .flex_row()
                      .flex_none()
                      .size(size)
                      .rounded(999)
                      .overflow_hidden()
                      .items_center()
                      .justify_center()
                      .bg(ui::Color::rgb(theme.accent_bg));
    // The picture fills the circle, and the clipping set above rounds its corners. With no source,
    // or no picture for it, the initials are drawn in the same circle, so the layout is the same
    // either way.
    if (!image_source.empty()) {
        if (auto picture = hox_image(store, image_source)) {
            return std::move(circle).child(ui::img(picture, ui::ImageFit::Cover).size_full());
        }
    }
    // The letters scale with the circle but never drop below 10: a size of 40 gives 16, while 20
    // would give 8 and is raised to 10.
    return std::move(circle).child(ui::text(initials)
                                       .text_size(std::max(0.4f * size, 10.f))
                                       .font_weight(600)
                                       .text_color(ui::Color::rgb(theme.accent)));
}

ui::Element render_did_avatar(const VopJsonNode& node, runtime::PageView store, const VopTheme&,
                              const core::JsonObject& scope, const core::JsonObject& ctx) {
    const runtime::PropReader read(node, store);
    // Two texts are picked: the drawing is seeded from `seed` or `did` first, while the letter
    // tile prefers `name` or `alt` and falls back to the seed text. A text that expands to blank
    // does not pass on to the next key; the seed then becomes "DID".
    auto did = first_text_expanded(read, store, scope, ctx, {"seed", "did", "name", "alt"});
    std::string did_text = did && !runtime::is_blank(*did) ? *did : std::string("DID");
    auto label_prop = first_text_expanded(read, store, scope, ctx, {"name", "alt"});
    std::string label = label_prop && !runtime::is_blank(*label_prop) ? *label_prop : did_text;

    float size = 32;
    if (auto n = read.index("size"))
        size = float(std::clamp<std::uint64_t>(*n, 16, 260));

    // `motifMode` is read before `variant`, and when it is present `variant` is not looked at. A
    // mode that is not recognised keeps version 3.
    std::string_view mode_text = "v3";
    if (auto m = read.raw_text("motifMode")) {
        mode_text = *m;
    } else if (auto v = read.raw_text("variant")) {
        mode_text = *v;
    }
    auto mode = runemark::RunemarkMode::Version3;
    if (mode_text == "runemark-v1" || mode_text == "v1") {
        mode = runemark::RunemarkMode::Version1;
    } else if (mode_text == "runemark-v2" || mode_text == "v2") {
        mode = runemark::RunemarkMode::Version2;
    } else if (mode_text == "blockies") {
        mode = runemark::RunemarkMode::Blockies;
    }
    // The picture is used only when both the drawing and its raster succeed; otherwise control
    // falls through to the coloured letter tile below.
    if (auto svg = runemark::render_runemark_svg(did_text, mode, size)) {
        if (auto raster = ui::render_svg_raw(*svg)) {
            return ui::img(raster->image, ui::ImageFit::Contain).size(size).flex_none();
        }
    }

    // The hash depends only on the bytes of the seed, so the same identity keeps its colour
    // between renders. "DID" goes 68, 2181, 67679, and 67679 % 6 is 5, the last palette entry.
    // Long seeds wrap around, which is well defined for an unsigned type.
    std::uint64_t h = 0;
    for (unsigned char b : did_text) h = h * 31 + b;
    std::uint32_t colour = kDidPalette[h % 6];
    // The first letter or digit of the label is used, so "@maya" shows "M". A label with neither
    // shows its first character. `first` is a view into `label`, which must outlive it.
    std::string_view first;
    auto chars = runtime::utf8_characters(label);
    for (auto ch : chars) {
        std::size_t pos = 0;
        auto cp = runtime::decode_utf8_at(ch, pos);
        if (cp && runtime::is_letter_or_digit(*cp)) {
            first = ch;
            break;
        }
    }
    if (first.empty() && !chars.empty()) first = chars.front();
    std::string initial = first.empty() ? std::string("D") : runtime::unicode_upper(first);
    return ui::div()
        .flex_row()
        .flex_none()
        .size(size)
        .rounded(999)
        .items_center()
        .justify_center()
        .bg(ui::Color::rgb(colour))
        .child(ui::text(initial)
                   .text_size(std::max(0.42f * size, 10.f))
                   .font_weight(700)
                   .text_color(ui::Color::rgb(0xffffff)));
}

}  // namespace renderer

#include "render/ostrivel_studios/editorial_story_modal.hpp"

#include <string>
#include <vector>

#include "ui/surface/surface.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "render/ostrivel_studios/store_hooks.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"

namespace ostrivel_studios {
namespace {

constexpr float kLargePhoto = 360;
constexpr float kPairPhoto = 260;

// The story paints its own paper or cinema surfaces whatever the page theme is, so that it reads
// as a printed piece over any app.
struct StoryPalette {
    std::uint32_t page, bar, text, muted, border;
};
constexpr StoryPalette kLightPaper{0xfafaf9, 0xffffff, 0x0f172a, 0x64748b, 0xe2e8f0};
constexpr StoryPalette kDarkCinema{0x090d16, 0x111827, 0xf8fafc, 0x94a3b8, 0x1e293b};

// A key of the wrong JSON type counts as missing.
const std::string* state_text(const core::JsonObject& state, std::string_view key) {
    const auto* value = state.find(key);
    return value ? value->if_string() : nullptr;
}

bool state_flag(const core::JsonObject& state, std::string_view key) {
    const auto* value = state.find(key);
    return value && value->if_bool() != nullptr && value->as_bool();
}

void join_into(std::string& out, std::string_view part, std::string_view separator) {
    if (part.empty()) return;
    if (!out.empty()) out += separator;
    out += part;
}

struct StoryFrame {
    std::string_view shell_id;
    runtime::PageView store;
    const VopTheme& theme;
    const StoryPalette& palette;
    bool safe_share;
    bool light;
    const renderer::UiCx& cx;

    // A bar button that writes one key of the shell's state. The value is fixed when the frame
    // is built, so a toggle clicked twice before the next frame lands on the other setting once.
    ui::Element state_button(std::string id, std::string_view key, bool value, float padding_x,
                             float size, std::uint32_t background, std::uint32_t text,
                             std::string_view label) const {
        return ui::div()
            .with_id(std::move(id))
            .cursor_pointer()
            .px(padding_x)
            .py(5)
            .rounded(theme.radius_sm)
            .bg(rgb(background))
            .border(1, rgb(palette.border))
            .text_size(size)
            .text_color(rgb(text))
            .run(renderer::ui_text(label, store.page_session().locale()))
            .on_click([cx = cx, shell = std::string(shell_id), key = std::string(key), value](
                          const ui::MouseEvent&, ui::EventContext&) {
                cx.with_host(
                    [&](renderer::NodeHost& h) { h.vop_set_node_state(shell, key, value); });
            });
    }

    ui::Element bar() const {
        auto close = state_button("editorial-story-close", state_key::kStoryOpen, false, 12, 12,
                                  palette.page, palette.text, "← Close Story")
                         .font_weight(600);
        auto safe = state_button("editorial-story-safeshare", state_key::kStorySafeShare,
                                 !safe_share, 11, 11.5f, safe_share ? theme.accent : palette.page,
                                 safe_share ? theme.on_accent : palette.text,
                                 safe_share ? "🛡️ Safe-Share: ON (GPS Redacted)"
                                            : "🛡️ Safe-Share: Off (Show GPS)")
                        .font_weight(600);
        auto palette_button =
            state_button("editorial-story-theme", state_key::kStoryLight, !light, 11, 11.5f,
                         palette.page, palette.text, light ? "☾ Dark Cinema" : "☀ Light Paper");
        return ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .w_full()
            .px(20)
            .py(10)
            .bg(rgb(palette.bar))
            .border_widths({0, 0, 1, 0})
            .border_color(rgb(palette.border))
            .child(std::move(close))
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .child(std::move(safe))
                       .child(std::move(palette_button)));
    }

    ui::Element masthead(std::string_view headline, std::string_view subtitle) const {
        return ui::div()
            .flex_col()
            .gap(6)
            .child(ui::div()
                       .font_family(theme.font_mono)
                       .text_size(11)
                       .text_color(rgb(theme.accent))
                       .run(renderer::ui_text(
                           safe_share ? "OSTRIVEL EDITORIAL EDITION · GPS & EXACT VENUE "
                                        "COORDINATES REDACTED"
                                      : "OSTRIVEL EXPOSURE EDITORIAL MONOGRAPH",
                           store.page_session().locale())))
            .child(ui::div()
                       .text_size(28)
                       .font_weight(700)
                       .text_color(rgb(palette.text))
                       .run(headline))
            .child(ui::div().text_size(13.5f).text_color(rgb(palette.muted)).run(subtitle));
    }

    ui::Element block(const KelPhotoItem& photo, float height) const {
        return render_story_photo_block(safe_share, store, theme, palette.muted, photo, height);
    }

    // One large photo, then a pair, in turn; a photo left alone where a pair would come is large.
    void lay_out_photos(ui::Element& body, const std::vector<const KelPhotoItem*>& photos) const {
        std::size_t next = 0;
        for (std::size_t pass = 1; next < photos.size(); ++pass) {
            const std::size_t remaining = photos.size() - next;
            if (pass % 2 == 1 || remaining < 2) {
                body.child(block(*photos[next++], kLargePhoto));
            } else {
                body.child(ui::div()
                               .flex_row()
                               .w_full()
                               .gap(16)
                               .child(block(*photos[next], kPairPhoto))
                               .child(block(*photos[next + 1], kPairPhoto)));
                next += 2;
            }
        }
    }
};

}  // namespace

std::string editorial_story_caption(const KelPhotoItem& photo, bool safe_share,
                                    std::string_view locale) {
    std::string place;
    if (safe_share) {
        place = photo.country.empty()
                    ? std::string(renderer::ui_text("GPS Redacted", locale))
                    : renderer::ui_format("{0} (Exact GPS Stripped)", locale, {photo.country});
    } else {
        for (const std::string* part : {&photo.venue, &photo.city, &photo.country})
            join_into(place, *part, ", ");
    }
    std::string details;
    for (const std::string* part : {&photo.camera_model, &photo.lens_summary, &photo.date})
        join_into(details, *part, " · ");
    std::string caption = std::move(place);
    join_into(caption, details, " — ");
    return caption;
}

ui::Element render_story_photo_block(bool safe_share, runtime::PageView store,
                                     const VopTheme& theme, std::uint32_t caption_color,
                                     const KelPhotoItem& photo, float height) {
    std::string caption = editorial_story_caption(photo, safe_share, store.page_session().locale());
    return ui::div()
        .flex_col()
        .grow(1)
        .shrink(1)
        .basis(ui::Length::pct(0))
        .min_w(0)
        .gap(6)
        .child(render_cached_thumb(photo.thumb_url, store.view_tables().images(),
                                   store.view_tables().image_sizes(), theme.surface_muted, height,
                                   theme.text_muted, true))
        .child(ui::div()
                   .font_family(theme.font_mono)
                   .text_size(11)
                   .text_color(rgb(caption_color))
                   .run(caption.empty() ? photo.file_name : caption));
}

std::optional<ui::Element> render_editorial_story_modal(std::string_view shell_id,
                                                        runtime::PageView store,
                                                        const VopTheme& theme,
                                                        const core::JsonObject& state,
                                                        const renderer::UiCx& cx) {
    if (!state_flag(state, state_key::kStoryOpen)) return std::nullopt;
    const std::vector<KelPhotoItem> corpus = load_photo_corpus(store);
    const std::vector<const KelPhotoItem*> photos = editorial_story_photos(corpus, state);
    if (photos.empty()) return std::nullopt;

    const bool safe_share = state_flag(state, state_key::kStorySafeShare);
    const bool light = state_flag(state, state_key::kStoryLight);
    const StoryFrame frame{shell_id,   store, theme, light ? kLightPaper : kDarkCinema,
                           safe_share, light, cx};
    const std::string* title = state_text(state, state_key::kStoryTitle);
    const std::string* subtitle = state_text(state, state_key::kStorySubtitle);
    const auto text = [&](std::string_view english) {
        return renderer::ui_text(english, store.page_session().locale());
    };
    const std::string_view headline =
        safe_share ? text("Curated Visual Story (Safe-Share Edition)")
                   : (title ? std::string_view(*title) : text("Visual Field Notes"));

    auto body = ui::div()
                    .with_id("editorial-story-scroll")
                    .flex_col()
                    .grow(1)
                    .shrink(1)
                    .basis(ui::Length::pct(0))
                    .min_h(0)
                    .w_full()
                    .overflow_y_scroll()
                    .track_scroll(store.view_tables().scroll_handle_for("editorial-story-scroll"))
                    .px(48)
                    .py(28)
                    .gap(24)
                    .child(frame.masthead(headline,
                                          subtitle ? std::string_view(*subtitle)
                                                   : text("Curated from your sovereign Vaultrin")));
    frame.lay_out_photos(body, photos);

    return ui::div()
        .with_id("editorial-story-modal")
        .absolute()
        .inset(0)
        .flex_col()
        .bg(rgb(frame.palette.page))
        .occlude()
        .role(ui::Role::Dialog)
        .label(headline)
        .modal()
        .on_dismiss([cx = cx, shell = std::string(shell_id)](ui::EventContext&) {
            // As "← Close Story" does.
            cx.with_host([&](renderer::NodeHost& h) {
                h.vop_set_node_state(shell, std::string(state_key::kStoryOpen),
                                     core::JsonValue(false));
            });
        })
        .child(frame.bar())
        .child(std::move(body));
}

}  // namespace ostrivel_studios

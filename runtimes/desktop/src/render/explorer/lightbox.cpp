/*
 * Builds the full-window photo viewer drawn over the page: a top bar, a stage with the current
 * photo between previous and next buttons, and an optional strip of details or thumbnails below.
 * Each render works out afresh which list feeds the viewer, which of its entries is selected, and
 * which loaded image to show. Nothing is kept here between renders. Click, key and dismiss
 * handlers write node state or select a list entry through the host, and a later render reads
 * those values back. The handlers hold copies of what they need, because the source data gathered
 * for a render is gone when it returns.
 */
#include "render/explorer/lightbox.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "render/explorer/hox_list.hpp"
#include "render/renderer/state_keys.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/file_preview.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_list_controls.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/image.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

constexpr std::uint32_t kWhite = 0xF8FAFC;
constexpr std::uint32_t kSlate = 0x94A3B8;
constexpr std::uint32_t kLight = 0xE2E8F0;
constexpr std::uint32_t kEdge = 0x1E293B;
// Eight digits with alpha last, so it goes through Color::rgba, while the six-digit colours above
// go through rgb.
constexpr std::uint32_t kPanel = 0x0F172AEE;
// Six thumbnails before the current one, the current one itself, and six after it. The 6 used for
// the window start in filmstrip has to change together with this.
constexpr std::size_t kStripSpan = 13;

using ui::rgb;

// Base look shared by the bar's controls and the step buttons. Callers chain size, text and
// handlers onto it. The radius is far larger than any of these boxes, which gives fully rounded
// ends.
ui::Element chip() {
    return ui::div().bg(ui::Color::rgba(0x1E293BCC)).border(1, rgb(0x334155)).rounded(999);
}

// Stops the click, then runs `f` on the host.
ui::MouseHandler stop_then(const UiCx& cx, std::function<void(VopHost&)> f) {
    // Both captures are copies, so the handler can run long after the render that made it.
    return [cx, f = std::move(f)](const ui::MouseEvent&, ui::EventContext& e) {
        e.stop_propagation();
        cx.with_host(f);
    };
}

// Click handler that stores one value in a node's state. The value is fixed when the handler is
// built, so a toggle or a zoom step must be computed from the state of the current render.
ui::MouseHandler write_state(const UiCx& cx, std::string id, std::string key,
                             core::JsonValue value) {
    return stop_then(cx, [id = std::move(id), key = std::move(key), value = std::move(value)](
                             NodeHost& h) { h.vop_set_node_state(id, key, value); });
}

// Gives null for a missing key, a value that is not a string, and an empty string alike, so
// callers need one test. The pointer leads into the scope and must not outlive it.
const std::string* non_empty(const core::JsonObject& scope, std::string_view key) {
    const auto* v = scope.find(key);
    const auto* s = v ? v->if_string() : nullptr;
    return s && !s->empty() ? s : nullptr;
}

// What one render knows about the source list.
struct Source {
    // Stays empty when no source list is found, which select_entry tests before it selects.
    std::string list_id;
    EventSteps steps;
    std::vector<HoxEntry> entries;
    // Position in the filtered entries, not in the cached list. It stays 0 when nothing matches
    // the selection, so it is a valid index only when entries is not empty.
    std::size_t index = 0;
};

// Finds the list behind the viewer, then its entries, then the selected position, in that order.
// Each stage may come up empty: without a list or cached files the result has no entries, and the
// viewer then shows "1 / 1" and no step buttons.
Source lightbox_source(const VopJsonNode& node, runtime::PageView store) {
    Source s;
    const VopJsonNode* list = store.find_lightbox_source_list(&node);
    if (!list) return s;
    s.list_id = list->id;
    s.steps = store.collect_list_selection_steps(*list);
    if (auto key = store.list_cache_key(*list))
        if (auto it = store.file_cache().list_cache().find(*key);
            it != store.file_cache().list_cache().end())
            // Filtered as the list is where it is drawn, so the viewer counts and steps through
            // the photos the list shows, whatever the overlay's own place on the page.
            s.entries = runtime::filter_and_sort_list_entries(
                store, *list, store.state_scope_of(*list), it->second);
    // A list that shows only pictures and videos steps through only those.
    if (runtime::PropReader(*list, store).flag("mediaOnly").value_or(false))
        std::erase_if(s.entries, [](const HoxEntry& e) { return !runtime::is_media_entry(e); });
    // Must run after both filters, since the index counts only what is left. With a.jpg, b.txt and
    // c.jpg in a list that has mediaOnly set, a selected c.jpg gets index 1, not 2. A selected
    // path that was filtered out leaves the index at 0.
    if (auto it = store.list_controls().selections().find(s.list_id);
        it != store.list_controls().selections().end())
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            if (s.entries[i].path == it->second) {
                // The first match wins if a path occurs twice.
                s.index = i;
                break;
            }
    return s;
}

// Shared by step buttons, arrow keys and thumbnails, so all of them change the selection in the
// same way. List id, path, steps and arguments are copied out of the source, which does not
// outlive the render.
ui::MouseHandler select_entry(const UiCx& cx, const Source& s, const HoxEntry& entry) {
    return stop_then(cx, [list = s.list_id, path = entry.path, steps = s.steps,
                          args = runtime::build_entry_event_args(entry)](ListHost& h) {
        if (!list.empty()) h.vop_select_item(list, path, steps, args);
    });
}

// A given target must be below the number of entries, as it is used as an index unchecked.
ui::Element step_button(const UiCx& cx, const Source& s, std::optional<std::size_t> target,
                        std::string id, std::string label, std::string_view name) {
    // An empty box of the button's size keeps the stage's three-part row balanced, so the photo
    // stays centred when there is nothing to step to.
    if (!target) return ui::div().w(44).h(44);
    return chip()
        .with_id(std::move(id))
        .cursor_pointer()
        .flex()
        .items_center()
        .justify_center()
        .content_align(ui::Align::Center)
        .w(44)
        .h(44)
        .text_size(22)
        .text_color(rgb(kWhite))
        .label(name)
        .on_click(select_entry(cx, s, s.entries[*target]))
        .child(ui::text(std::move(label)));
}

// Left and right step through the photos as the previous and next buttons do.
ui::KeyHandler step_keys(const UiCx& cx, const Source& s, std::optional<std::size_t> prev,
                         std::optional<std::size_t> next) {
    // Captures by reference, which is fine because it is called only while the returned handler is
    // being built. A missing target gives an empty handler.
    auto select = [&](std::optional<std::size_t> target) {
        return target ? select_entry(cx, s, s.entries[*target]) : ui::MouseHandler{};
    };
    return [to_prev = select(prev), to_next = select(next)](const ui::KeyEvent& k,
                                                            ui::EventContext& e) {
        // Any other key yields an empty handler, so the event is left alone and goes on to whoever
        // else listens.
        const auto& step = k.key == "left" ? to_prev : k.key == "right" ? to_next : ui::MouseHandler{};
        // The click handler ignores its mouse event, so an empty one will do. It still stops
        // propagation, now of the key event.
        if (step) step({}, e);
    };
}

// The image under the first key the table holds, with the size recorded under that key. The
// two tables are locked one after the other, never one inside the other.
struct StageImage {
    ui::ImageRef image;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
};
// Keys are tried in the order given, so callers put the preferred image first. Having no image in
// the table is a normal result, with both fields empty.
StageImage stage_image(runtime::PageView store, const std::vector<std::string>& keys) {
    StageImage out;
    std::string found;
    store.view_tables().images().with([&](const auto& images) {
        for (const auto& key : keys)
            if (auto image = images.find(key)) {
                out.image = std::move(image);
                // Remembered so that the size is read under the same key as the image. A size
                // recorded for another key could belong to a different rendition.
                found = key;
                // Leaves only the lambda, ending the search at the first hit. The function goes on
                // to the size lookup.
                return;
            }
    });
    if (!out.image) return out;
    store.view_tables().image_sizes().with([&](const auto& sizes) {
        if (auto it = sizes.find(found); it != sizes.end()) out.size = it->second;
    });
    return out;
}

// Reads the pixel size from the entry's own content. Both sides must be present, unsigned and
// above zero, otherwise the whole size is dropped and the caller falls back to the raster.
std::optional<std::pair<std::uint32_t, std::uint32_t>> content_size(const HoxEntry* entry) {
    if (!entry || !entry->content) return std::nullopt;
    const auto* w = entry->content->find("width");
    const auto* h = entry->content->find("height");
    if (!w || !h || !w->if_u64() || !h->if_u64() || *w->if_u64() == 0 || *h->if_u64() == 0)
        return std::nullopt;
    // Capped before the cast, since a plain cast wraps: 4294967296 would turn into 0.
    return std::pair{static_cast<std::uint32_t>(std::min<std::uint64_t>(*w->if_u64(), UINT32_MAX)),
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(*h->if_u64(), UINT32_MAX))};
}

// Last resort for the size. A negative side becomes 0, because converting a negative float to an
// unsigned integer is undefined, and lightbox_image_size later raises 0 to 1.
std::pair<std::uint32_t, std::uint32_t> raster_size(const ui::Image& image) {
    const ui::Size natural = image.natural_size();
    return {static_cast<std::uint32_t>(std::max(natural.width, 0.f)),
            static_cast<std::uint32_t>(std::max(natural.height, 0.f))};
}

// Lays out the close button, the mode switch with the photo's info, and the zoom and play
// controls. The zoom must already be clamped to 100 to 300, as the subtraction for zooming out is
// unsigned.
ui::Element top_bar(const VopJsonNode& node, const VopTheme& theme, const core::JsonObject& scope,
                    std::string_view mode, std::uint64_t zoom, bool playing, std::string name,
                    std::string position, const UiCx& cx) {
    auto modes = chip().flex_row().items_center().gap(2).p(2);
    // The first string of each pair is what gets stored and what render_lightbox_overlay compares
    // against, so the two places must agree. A stored mode outside these three leaves no option
    // checked.
    for (auto [value, label] : std::array<std::pair<std::string_view, std::string_view>, 3>{
             {{"pure", "Pure"}, {"meta", "Details"}, {"filmstrip", "Filmstrip"}}}) {
        const bool current = value == mode;
        modes.child(ui::div()
                        .with_id("lb-mode-" + node.id + "-" + std::string(value))
                        .cursor_pointer()
                        .px(10)
                        .py(4)
                        .rounded(999)
                        .bg(current ? rgb(theme.accent) : ui::Color{})
                        .text_size(11.5f)
                        .font_weight(current ? 600 : 400)
                        .text_color(current ? rgb(theme.on_accent) : rgb(kLight))
                        .role(ui::Role::Radio)
                        .checked(current)
                        .on_click(write_state(cx, node.id, std::string(state_key::kViewerMode),
                                              core::JsonValue(std::string(value))))
                        .child(ui::text(std::string(label))));
    }
    auto info = chip().flex_row().items_center().gap(8).px(12).py(5).child(
        ui::text(std::move(name)).text_size(12).font_weight(600).text_color(rgb(kWhite)));
    if (const auto* place = non_empty(scope, "selectedPlace"))
        info.child(ui::text(*place).text_size(11.5f).text_color(rgb(kSlate)));
    info.child(ui::text(std::move(position))
                   .font_family(theme.font_mono)
                   .text_size(11)
                   .text_color(rgb(kSlate)));

    // The target zoom is worked out by the caller. The reference captures are used only during
    // this call, while write_state copies what the click needs.
    auto zoom_button = [&](std::string id, std::string label, std::uint64_t to) {
        return chip()
            .with_id(std::move(id))
            .cursor_pointer()
            .px(9)
            .py(4)
            .text_size(12)
            .text_color(rgb(kWhite))
            .on_click(
                write_state(cx, node.id, std::string(state_key::kZoomPercent), core::JsonValue(to)))
            .child(ui::text(std::move(label)));
    };
    // Steps of 25 stop at the ends: from 110 zooming out gives 85, raised to 100, and from 290
    // zooming in gives 315, cut to 300. At a limit the button stays and writes the same value
    // again.
    auto controls = ui::div()
                        .flex_row()
                        .items_center()
                        .gap(6)
                        .child(zoom_button("lb-zoom-out-" + node.id, "−",
                                           std::max<std::uint64_t>(zoom - 25, 100)))
                        .child(ui::text(std::to_string(zoom) + "%")
                                   .font_family(theme.font_mono)
                                   .text_size(11.5f)
                                   .text_color(rgb(kLight)))
                        .child(zoom_button("lb-zoom-in-" + node.id, "+",
                                           std::min<std::uint64_t>(zoom + 25, 300)))
                        .child(chip()
                                   .with_id("lb-play-" + node.id)
                                   .cursor_pointer()
                                   .px(11)
                                   .py(4.5f)
                                   .text_size(11.5f)
                                   .font_weight(500)
                                   .text_color(rgb(kWhite))
                                   .on_click(write_state(cx, node.id,
                                                         std::string(state_key::kLightboxPlaying),
                                                         core::JsonValue(!playing)))
                                   .child(ui::text(playing ? "⏸ Pause" : "▶ Play")));
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .px(20)
        .py(14)
        .child(chip()
                   .with_id("lb-close-" + node.id)
                   .cursor_pointer()
                   .px(11)
                   .py(5)
                   .text_size(13)
                   .font_weight(600)
                   .text_color(rgb(kWhite))
                   .label("Close")
                   .on_click(write_state(cx, node.id, "open", core::JsonValue(false)))
                   .child(ui::text("✕")))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .gap(12)
                   .child(std::move(modes))
                   .child(std::move(info)))
        .child(std::move(controls));
}

// Shows the camera facts found in the scope, in a fixed order.
ui::Element details_strip(const core::JsonObject& scope, const VopTheme& theme) {
    auto strip = ui::div()
                     .flex_row()
                     .flex_wrap()
                     .items_center()
                     .justify_center()
                     .gap(18)
                     .w_full()
                     .px(24)
                     .py(14)
                     .bg(ui::Color::rgba(kPanel))
                     .border_widths({1, 0, 0, 0})
                     .border_color(rgb(kEdge));
    for (auto [key, label] : std::array<std::pair<std::string_view, std::string_view>, 7>{
             {{"selectedCamera", "Camera"},
              {"selectedLens", "Lens"},
              {"selectedAperture", "Aperture"},
              {"selectedShutter", "Shutter"},
              {"selectedIso", "ISO"},
              {"selectedDate", "Date"},
              {"selectedSize", "Size"}}}) {
        const auto* v = scope.find(key);
        const auto* s = v ? v->if_string() : nullptr;
        // Values of whitespace alone are skipped as well, so no label stands above an empty value.
        // The strip itself is drawn even if all seven are skipped.
        if (!s || runtime::is_blank(*s)) continue;
        strip.child(ui::div()
                        .flex_col()
                        .gap(2)
                        .child(ui::text(std::string(label)).text_size(10).text_color(rgb(0x64748B)))
                        .child(ui::text(*s)
                                   .font_family(theme.font_mono)
                                   .text_size(11.5f)
                                   .text_color(rgb(kWhite))));
    }
    return strip;
}

// Draws only a window of thumbnails around the current photo, so a long list does not create a
// tile for each entry.
ui::Element filmstrip(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                      const Source& s, const UiCx& cx) {
    auto strip = ui::div()
                     .with_id("lb-strip-" + node.id)
                     .role(ui::Role::List)
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .gap(8)
                     .w_full()
                     .px(24)
                     .py(12)
                     .bg(ui::Color::rgba(kPanel))
                     .border_widths({1, 0, 0, 0})
                     .border_color(rgb(kEdge))
                     .overflow_x_scroll();
    // Compared first because the subtraction is unsigned and would wrap for the first six photos.
    // At index 20 of 100 the window is 14 to 26 with the current photo in the middle; at index 2
    // it is 0 to 12.
    const std::size_t start = s.index >= 6 ? s.index - 6 : 0;
    // Near the end of the list the window gets shorter and does not shift back: at index 18 of 20
    // it covers 12 to 19, eight tiles.
    const std::size_t end = std::min(start + kStripSpan, s.entries.size());
    for (std::size_t i = start; i < end; ++i) {
        const HoxEntry& entry = s.entries[i];
        // The id uses the position in the whole list, not in the window, so a photo's tile keeps
        // its id while the window slides.
        auto tile = ui::div()
                        .with_id("lb-thumb-" + node.id + "-" + std::to_string(i))
                        .cursor_pointer()
                        .w(58)
                        .h(58)
                        .shrink(0)
                        .rounded(6)
                        .overflow_hidden()
                        .bg(rgb(kEdge))
                        .border(2, i == s.index ? rgb(theme.accent) : ui::Color{})
                        .role(ui::Role::ListItem)
                        .label(entry.id)
                        .selected(i == s.index)
                        .on_click(select_entry(cx, s, entry));
        // Without a thumbnail key or a loaded image the tile stays a plain square, still labelled
        // and clickable.
        if (const auto* url = runtime::entry_thumbnail_key(entry))
            if (auto image = hox_image(store, *url))
                tile.child(ui::img(std::move(image), ui::ImageFit::Cover).size_full());
        strip.child(std::move(tile));
    }
    return strip;
}

}  // namespace

// Fits a photo into 1160 wide by 680 high in pure mode, or 540 high otherwise, then applies the
// zoom. A 4000 by 3000 photo in pure mode scales by the smaller of 0.29 and 0.227, giving about
// 907 by 680.
std::pair<float, float> lightbox_image_size(std::uint32_t width, std::uint32_t height, bool pure,
                                            std::uint64_t zoom_pct) {
    const float base = pure ? 680 : 540;
    // At least 1 on each side, so an unknown size of 0 cannot divide by zero below.
    const float w = std::max<float>(width, 1);
    const float h = std::max<float>(height, 1);
    // A small photo is drawn as large as the stage, not at its own few pixels.
    const float s = std::min(1160 / w, base / h) * (zoom_pct / 100.f);
    // Each side is limited on its own, so the box can lose the photo's proportions. The example
    // above at zoom 200 would be 1813 by 1360 and becomes 1280 by 980; the caller draws with
    // Contain, which keeps the picture itself undistorted.
    return {std::min(std::max(48.f, s * w), 1280.f), std::min(std::max(48.f, s * h), 980.f)};
}

// Viewer mode, zoom and play state come from the node's own state, while the facts about the
// selected photo come from the scope.
ui::Element render_lightbox_overlay(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& own_state, const UiCx& cx) {
    const auto* mode_value = own_state.find(state_key::kViewerMode);
    const std::string mode =
        mode_value && mode_value->if_string() ? *mode_value->if_string() : std::string("pure");
    // Missing or unreadable zoom means 100, and a stored value out of range is pulled back in,
    // which top_bar relies on.
    std::uint64_t zoom = 100;
    if (const auto* z = own_state.find(state_key::kZoomPercent); z && z->if_u64())
        zoom = std::clamp<std::uint64_t>(*z->if_u64(), 100, 300);
    const auto* play = own_state.find(state_key::kLightboxPlaying);
    const bool playing = play && play->if_bool() && *play->if_bool();

    const Source s = lightbox_source(node, store);
    const std::size_t n = s.entries.size();
    // Null when there are no entries, as the index is then 0 and so is the count. It points into
    // the local source and must not be captured by a handler.
    const HoxEntry* current = s.index < n ? &s.entries[s.index] : nullptr;
    std::string name = "Photo";
    if (const auto* selected = non_empty(scope, "selectedName"))
        name = *selected;
    else if (current)
        name = current->id;
    // Counted from 1 for display, so index 0 of 12 reads "1 / 12".
    std::string position =
        n > 0 ? std::to_string(s.index + 1) + " / " + std::to_string(n) : std::string("1 / 1");

    // The media walk lists these trimmed, so they are looked up trimmed.
    std::vector<std::string> keys;
    // The raw image comes first, then the thumbnail, then the list entry's own thumbnail. Until
    // the raw one is in the table, a smaller rendition stands in for it.
    for (std::string_view key : {"selectedRawUrl", "selectedThumbUrl"})
        if (const auto* url = non_empty(scope, key))
            if (auto t = runtime::trim_unicode_whitespace(*url); !t.empty()) keys.emplace_back(t);
    if (current)
        if (const auto* url = runtime::entry_thumbnail_key(*current)) keys.push_back(*url);
    const StageImage image = stage_image(store, keys);

    const bool pure = mode == "pure";
    ui::Element stage_content;
    if (image.image) {
        auto picture = ui::img(image.image, ui::ImageFit::Contain);
        // A photo is one size however its size is known: recorded, else the entry's, else the
        // decoded raster's, so a photo that arrives without a record is not drawn smaller.
        const auto size = image.size ? *image.size
                                     : content_size(current).value_or(raster_size(*image.image));
        auto [w, h] = lightbox_image_size(size.first, size.second, pure, zoom);
        // A window smaller than the base size still shows the whole photo at zoom 100: the box
        // shrinks to the stage and the picture keeps its proportions inside it.
        picture.w(w).h(h);
        // Above 100 the limits are left off so that the photo can outgrow the stage, whose middle
        // box clips the overflow.
        if (zoom == 100) picture.max_w(ui::Length::pct(100)).max_h(ui::Length::pct(100));
        stage_content = std::move(picture);
    } else {
        // Takes the photo's place with its name while none of the keys has a loaded image. The
        // name is copied, as it is needed again for the bar and the dialog label.
        stage_content = ui::div()
                            .flex()
                            .items_center()
                            .justify_center()
                            .content_align(ui::Align::Center)
                            .w(640)
                            .h(420)
                            .rounded(12)
                            .bg(rgb(0x111827))
                            .border(1, rgb(kEdge))
                            .text_size(13)
                            .text_color(rgb(kSlate))
                            .child(ui::text(name));
    }
    // Both stay unset for an empty list, which turns the buttons into spacers and the arrow keys
    // into no action.
    std::optional<std::size_t> prev, next;
    if (n > 0) {
        // Stepping wraps round: with 5 photos, previous from 0 is 4 and next from 4 is 0. With a
        // single photo both lead back to it.
        prev = s.index == 0 ? n - 1 : s.index - 1;
        next = (s.index + 1) % n;
    }
    auto stage = ui::div()
                     .with_id("lb-stage-" + node.id)
                     .flex_row()
                     .flex_1()
                     .min_h(0)
                     .w_full()
                     .items_center()
                     .justify_between()
                     .px(24)
                     .swallow_clicks()
                     .child(step_button(cx, s, prev, "lb-prev-" + node.id, "‹",
                                        ui_text("Previous", store.page_session().locale())))
                     .child(ui::div()
                                .flex()
                                .flex_1()
                                .self_align(ui::Align::Stretch)
                                .min_w(0)
                                .items_center()
                                .justify_center()
                                .content_align(ui::Align::Center)
                                .overflow_hidden()
                                .child(std::move(stage_content)))
                     .child(step_button(cx, s, next, "lb-next-" + node.id, "›",
                                        ui_text("Next", store.page_session().locale())));

    // Escape-style dismissal and the Close button write the same value, false under "open", so
    // both ways out leave the same state.
    auto root =
        ui::div()
            .with_id("overlay-lightbox-" + node.id)
            .absolute()
            .inset(0)
            .flex_col()
            .bg(ui::Color::rgba(0x05080EF6))
            .deferred(30)
            .role(ui::Role::Dialog)
            .label(name)
            .modal()
            .on_dismiss([cx, id = node.id](ui::EventContext&) {
                cx.with_host(
                    [&](NodeHost& h) { h.vop_set_node_state(id, "open", core::JsonValue(false)); });
            })
            .on_key_down(step_keys(cx, s, prev, next))
            .child(top_bar(node, theme, scope, mode, zoom, playing, name, std::move(position), cx))
            .child(std::move(stage));
    // At most one strip follows the stage, and pure mode has none. Children are stacked in the
    // order added, so this has to come after the stage.
    if (mode == "meta") root.child(details_strip(scope, theme));
    // The count is tested so that an empty list does not leave a bare panel under the stage.
    if (mode == "filmstrip" && n > 0) root.child(filmstrip(node, store, theme, s, cx));
    return root;
}

}  // namespace renderer

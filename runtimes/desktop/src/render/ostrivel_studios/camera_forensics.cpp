/*
 * Groups the photo corpus by the exact camera model each photo names and draws the largest groups
 * as clickable cards. The render function loads the corpus, passes it to group_camera_bodies and
 * turns the first kCards of the ranked groups into cards inside one panel. Each card gets a click
 * handler made from drill steps, which switch the enclosing shell to its library filtered by that
 * model. No state is kept here between calls, so the groups are built anew on each render.
 */
#include "render/ostrivel_studios/camera_forensics.hpp"

#include <map>

#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/ostrivel_studios/studio_texts.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"

namespace ostrivel_studios {
namespace {

constexpr std::size_t kCards = 4;
constexpr std::size_t kThumbsPerBody = 3;

// The index keeps the element ids of one node's cards apart: the first card of node "n1" gets
// "cam-unit-n1-0", the second "cam-unit-n1-1".
ui::Element camera_card(const VopJsonNode& node, const CameraGroup& group, std::size_t index,
                        runtime::PageView store, const VopTheme& theme, const renderer::UiCx& cx) {
    const std::string count = std::to_string(group.count);
    // The origin "cameras" is the view the library's back banner returns to. The kind "camera"
    // with the model as value is what drill_matches later tests against each photo. A body has no
    // single position, so both coordinates stay unset and are written as empty text.
    auto steps = make_drill_steps(
        renderer::enclosing_shell_id(store, node.id), "cameras",
        renderer::ui_text("Cameras", store.page_session().locale()), group.model,
        renderer::ui_format("{0} EXIF-verified frames", store.page_session().locale(), {count}),
        "camera", group.model, std::nullopt, std::nullopt);
    ui::Element thumbs = ui::div().flex_row().w_full().h(72).gap(3).overflow_hidden();
    for (const auto& url : group.thumbnails)
        thumbs.children.push_back(render_cached_thumb(
            url, store.view_tables().images(), store.view_tables().image_sizes(),
            theme.surface_muted, 72, theme.text_muted, false));
    // Taken out of the theme by value, so the hover callback holds its own colour and does not
    // depend on the theme reference when it runs later.
    const ui::Color accent = rgb(theme.accent);
    return ui::div()
        .with_id("cam-unit-" + node.id + "-" + std::to_string(index))
        .flex_col()
        .grow(1)
        .shrink(1)
        .basis(ui::Length::pct(0))
        .min_w(220)
        .p(10)
        .gap(6)
        .rounded(theme.radius_sm)
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .hover([accent](ui::Style& s) {
            s.border_color = {accent, accent, accent, accent};
        })
        .cursor_pointer()
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(ui::div()
                              .text_size(12.5f)
                              .font_weight(600)
                              .text_color(rgb(theme.text))
                              .run(group.model))
                   .child(ui::div()
                              .font_family(theme.font_mono)
                              .text_size(10.5f)
                              .text_color(rgb(theme.accent))
                              .run(studio_texts().format("{0} frames",
                                                         store.page_session().locale(), {count}))))
        // A body whose first photo carries no lens summary says so rather than claiming a check.
        .child(ui::div()
                   .text_size(11)
                   .text_color(rgb(theme.text_muted))
                   .run(group.lens.empty()
                            ? renderer::ui_text("Lens not recorded", store.page_session().locale())
                            : std::string_view(group.lens)))
        .child(std::move(thumbs))
        .on_click(drill_click(cx, node.id, std::move(steps)));
}

}  // namespace

std::vector<CameraGroup> group_camera_bodies(std::span<const KelPhotoItem> photos) {
    std::map<std::string, CameraGroup> by_model;
    for (const auto& photo : photos) {
        // Photos without a model belong to no body: they add to no count and cannot form a group
        // with an empty title.
        if (photo.camera_model.empty()) continue;
        auto [it, created] = by_model.try_emplace(photo.camera_model);
        CameraGroup& group = it->second;
        // Only the photo that creates the group sets the lens, so a later photo with a lens
        // summary does not fill in an empty one.
        if (created) {
            group.model = photo.camera_model;
            group.lens = photo.lens_summary;
        }
        if (group.thumbnails.size() < kThumbsPerBody && !photo.thumb_url.empty())
            group.thumbnails.push_back(photo.thumb_url);
        // Counted outside the thumbnail limit: a body with 10 photos that all have thumbnails ends
        // with a count of 10 and 3 thumbnails.
        ++group.count;
    }
    return rank_by_count(by_model, [](const CameraGroup& g) { return g.count; });
}

ui::Element render_camera_forensics_studio(const VopJsonNode& node, runtime::PageView store,
                                           VopTheme theme, const renderer::UiCx& cx) {
    const std::vector<KelPhotoItem> photos = load_photo_corpus(store);
    const std::vector<CameraGroup> groups = group_camera_bodies(photos);
    if (groups.empty()) return ui::div();
    ui::Element grid = ui::div().flex_row().flex_wrap().w_full().gap(10);
    for (std::size_t i = 0; i < groups.size() && i < kCards; ++i)
        grid.children.push_back(camera_card(node, groups[i], i, store, theme, cx));
    // Counts all bodies, not the cards drawn: with 7 bodies the panel holds 4 cards and its label
    // says 7.
    const std::string bodies = std::to_string(groups.size());
    return build_chart_panel_shell(
               renderer::ui_text("Camera Bodies & Zero-Cloud EXIF Optics Forensics",
                                 store.page_session().locale()),
               studio_texts().format("{0} Distinct Bodies Indexed", store.page_session().locale(),
                                     {bodies}),
               theme)
        .rounded(theme.radius_md)
        .child(std::move(grid));
}

}  // namespace ostrivel_studios

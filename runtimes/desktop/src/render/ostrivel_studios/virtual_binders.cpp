/*
 * Builds binders from the photo corpus and draws the first four as cards under a header with a
 * create button. Rendering loads the corpus, reads the custom binder count from the node's
 * override and passes both to the builder, which lists custom binders, then top cities, then a
 * whole-corpus binder if the list is still empty. The create button writes the next count to the
 * same key, which is how a new binder appears on a later draw. Each card turns its binder into two
 * click actions, one opening a story and one browsing photos.
 */
#include "render/ostrivel_studios/virtual_binders.hpp"

#include <algorithm>
#include <map>

#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"

namespace ostrivel_studios {
namespace {

constexpr std::size_t kCitiesWithBinders = 3;
// The builder may return up to 16 + 3 = 19 binders, of which only the first four are drawn. Custom
// ones come first, so two of them leave room for two cities, and four leave none.
constexpr std::size_t kCardsDrawn = 4;
constexpr std::size_t kCoverPhotos = 3;
constexpr std::uint64_t kCuratedShown = 8;

using PhotoRefs = std::vector<const KelPhotoItem*>;

// The panel's buttons: small rounded pills in the given colours.
ui::Element pill(std::string id, std::string_view label, std::uint32_t background,
                 std::uint32_t text, float size, const VopTheme& theme) {
    // The pill is returned without a click handler; each caller chains its own.
    return ui::div()
        .with_id(std::move(id))
        .cursor_pointer()
        .px(10)
        .py(4.5f)
        .rounded(theme.radius_sm)
        .bg(rgb(background))
        .text_size(size)
        .text_color(rgb(text))
        .run(label);
}

// Copies the URLs of the first three photos in the given order, empty ones included. A shorter
// group gives fewer, and the mosaic repeats the last to fill its places.
std::vector<std::string> cover_of(const PhotoRefs& photos) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::min(kCoverPhotos, photos.size()); ++i)
        out.push_back(photos[i]->thumb_url);
    return out;
}

// Only a non-negative JSON integer counts: 2.0, -1 and "3" give no custom binder.
std::uint64_t custom_binder_count(runtime::PageView store, const VopJsonNode& node) {
    // A missing override and a value of another kind both end as 0. Larger counts are capped, so a
    // stored 20 reads as 16.
    const auto* value = runtime::PropReader(node, store).override_value(state_key::kCustomBinders);
    const auto* count = value ? value->if_u64() : nullptr;
    return count ? std::min(*count, kMaxCustomBinders) : 0;
}

// Opens the editorial story over the workspace shell on the binder; the story's safe-share and
// palette keys keep whatever the reader chose last time.
renderer::EventSteps story_steps(std::string_view shell, const VirtualBinder& binder) {
    return make_story_open_steps(shell, binder.title, binder.tagline, binder.city);
}

renderer::EventSteps browse_steps(std::string_view shell, const VirtualBinder& binder,
                                  std::string_view locale) {
    // A binder with a city drills on kind "city" and that name; custom and whole-corpus binders
    // have no city and drill on "all" with an empty value.
    return make_drill_steps(shell, "albums", renderer::ui_text("Albums & Libraries", locale),
                            binder.title, binder.count_line, binder.city.empty() ? "all" : "city",
                            binder.city, std::nullopt, std::nullopt);
}

ui::Element binder_card(const VopJsonNode& node, const VirtualBinder& binder, std::size_t index,
                        runtime::PageView store, const VopTheme& theme, const renderer::UiCx& cx) {
    // The suffix joins the node id and the card position, which keeps the button ids of one node's
    // cards distinct.
    const std::string suffix = node.id + "-" + std::to_string(index);
    const std::string shell = renderer::enclosing_shell_id(store, node.id);
    auto read = pill("binder-read-" + suffix,
                     renderer::ui_text("📖 Read Story", store.page_session().locale()), theme.text,
                     theme.bg, 11, theme)
                    .font_weight(600)
                    // Every card has the pair: each is read with its binder's title.
                    .label(renderer::ui_format("Read the story of {0}",
                                               store.page_session().locale(), {binder.title}))
                    .on_click(drill_click(cx, node.id, story_steps(shell, binder)));
    auto browse = pill("binder-browse-" + suffix,
                       renderer::ui_text("Browse Photos →", store.page_session().locale()),
                       theme.surface, theme.text, 11, theme)
                      .border(1, rgb(theme.border))
                      .label(renderer::ui_format("Browse the photos of {0}",
                                                 store.page_session().locale(), {binder.title}))
                      .on_click(drill_click(
                          cx, node.id, browse_steps(shell, binder, store.page_session().locale())));
    auto body =
        ui::div()
            .flex_col()
            .p(12)
            .gap(6)
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(ui::div()
                                  .text_size(13.5f)
                                  .font_weight(600)
                                  .text_color(rgb(theme.text))
                                  .run(binder.title))
                       .child(ui::div()
                                  .font_family(theme.font_mono)
                                  .text_size(10.5f)
                                  .text_color(rgb(theme.accent))
                                  .run(binder.count_line)))
            .child(ui::div().text_size(11).text_color(rgb(theme.text_muted)).run(binder.tagline))
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .padding({ui::Length::px(4), ui::Length::px(0), ui::Length::px(0),
                                 ui::Length::px(0)})
                       .child(std::move(read))
                       .child(std::move(browse)));
    // With basis 0 and equal growth, the cards on one line share its width evenly. Four cards and
    // three gaps of 12 need 4 × 260 + 3 × 12 = 1076 across; below that the row wraps.
    return ui::div()
        .flex_col()
        .grow(1)
        .shrink(1)
        .basis(ui::Length::pct(0))
        .min_w(260)
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .overflow_hidden()
        .child(render_mosaic_thumbs(binder.cover_urls, store.view_tables().images(),
                                    store.view_tables().image_sizes(), theme.surface_muted, 132,
                                    theme.text_muted))
        .child(std::move(body));
}

}  // namespace

std::vector<VirtualBinder> build_virtual_binders(std::span<const KelPhotoItem> corpus,
                                                 std::uint64_t custom_count,
                                                 std::string_view locale) {
    // Both groupings hold pointers into `corpus` and keep its order, so covers come from the
    // earliest entries. The binders copy their strings, so no pointer outlives the call.
    PhotoRefs everything;
    everything.reserve(corpus.size());
    std::map<std::string, PhotoRefs> by_city;
    for (const auto& p : corpus) {
        everything.push_back(&p);
        // Photos without a city still count in `everything`. Grouping is by city name alone, so
        // equal names in two countries share one binder.
        if (!p.city.empty()) by_city[p.city].push_back(&p);
    }
    const auto cities = rank_by_count(by_city, [](const PhotoRefs& g) { return g.size(); });

    const auto text = [&](std::string_view english) {
        return std::string(renderer::ui_text(english, locale));
    };
    const auto frames = [&](std::size_t n) { return std::to_string(n) + " " + text("frames"); };
    const std::string story = text("Auto-Curated Exposure Photo Story");
    std::vector<VirtualBinder> out;
    // In English, five photos read "5 curated" and 120 read "8 curated". The custom binders share
    // this line, the tagline and the cover; only the number in the title sets them apart.
    const std::string curated =
        std::to_string(std::min<std::uint64_t>(corpus.size(), kCuratedShown)) + " " +
        text("curated");
    // The cap is applied here as well because the count is a parameter, so a caller need not have
    // limited it.
    for (std::uint64_t n = 1; n <= std::min(custom_count, kMaxCustomBinders); ++n)
        out.push_back({renderer::ui_format("Curated Binder #{0}", locale, {std::to_string(n)}),
                       curated,
                       text("Zero-touch Companion Supplement Envelope (0 B in .photos library)"),
                       cover_of(everything), ""});
    for (std::size_t i = 0; i < std::min(kCitiesWithBinders, cities.size()); ++i) {
        const PhotoRefs& group = cities[i];
        // The ranked list holds groups without their map keys, so city and country are read from
        // the first photo. A group exists only once a photo was added to it, so front() has an
        // element.
        const KelPhotoItem& first = *group.front();
        out.push_back({renderer::ui_format("{0} Field Monograph", locale, {first.city}),
                       frames(group.size()),
                       first.country + " · " + story, cover_of(group), first.city});
    }
    // Reached when there are no custom binders and no photo names a city. An empty corpus gets no
    // binder here, so the result can be empty.
    if (out.empty() && !corpus.empty())
        out.push_back(
            {text("Sovereign Space Monograph"), frames(corpus.size()), story, cover_of(everything), ""});
    return out;
}

ui::Element render_virtual_binders_studio(const VopJsonNode& node, runtime::PageView store,
                                          const VopTheme& theme, const renderer::UiCx& cx) {
    const std::vector<KelPhotoItem> corpus = load_photo_corpus(store);
    const std::uint64_t custom = custom_binder_count(store, node);
    const std::vector<VirtualBinder> binders =
        build_virtual_binders(corpus, custom, store.page_session().locale());

    // The number written comes from this frame: clicks before the next frame add one binder.
    const std::uint64_t next = std::min<std::uint64_t>(custom, kMaxCustomBinders - 1) + 1;
    auto create = pill("create-binder-" + node.id,
                       renderer::ui_text("+ Create Binder", store.page_session().locale()),
                       theme.accent, theme.on_accent, 11.5f, theme)
                      .font_weight(600)
                      .on_click(set_props_click(cx, node.id,
                                                {{std::string(state_key::kCustomBinders), next}}));
    auto cards = ui::div().flex_row().flex_wrap().w_full().gap(12);
    for (std::size_t i = 0; i < std::min(kCardsDrawn, binders.size()); ++i)
        cards.child(binder_card(node, binders[i], i, store, theme, cx));
    // The card and its header are drawn even with no binders, so the create button is still there
    // on an empty corpus.
    return studio_card(theme)
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .w_full()
                   .child(ui::div()
                              .text_size(13)
                              .font_weight(600)
                              .text_color(rgb(theme.text))
                              .run(renderer::ui_text("Virtual Binders & Exposure Editorial Stories",
                                                     store.page_session().locale())))
                   .child(std::move(create)))
        .child(std::move(cards));
}

}  // namespace ostrivel_studios

// The people and sharing hub: the space's photos by year, one share slice or drop-box per click
// through the space's "manage-social-share" action, and the paths the daemon answered with.

#include <functional>
#include <map>

#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {
namespace {

// Counts years that have photos, not calendar years, so gaps between them use up no place.
constexpr std::size_t kShownYears = 6;
constexpr std::size_t kCovers = 3;
constexpr std::uint32_t kDropBoxGreen = 0x10b981;

// A status path worth a line: a text that is not blank, shown as stored.
const std::string* status_path(const core::JsonObject& state, std::string_view key) {
    // The result points into the state object, which must outlive its use. A missing key and a
    // value of another type both give null, the same as a blank text.
    const auto* value = state.find(key);
    const auto* text = value ? value->if_string() : nullptr;
    return text && !runtime::trim_unicode_whitespace(*text).empty() ? text : nullptr;
}

// A photo count as the daemon may write it: a non-negative integer, or decimal digits with at
// most one leading "+" that fit 64 bits. Anything else is no count.
std::optional<std::uint64_t> share_count(const core::JsonObject& state) {
    const auto* value = state.find("lastShareCount");
    if (!value) return std::nullopt;
    // The unsigned reading comes first, so the signed branch below mainly serves to turn negative
    // numbers away.
    if (const auto* n = value->if_u64()) return *n;
    if (const auto* n = value->if_i64()) {
        if (*n >= 0) return static_cast<std::uint64_t>(*n);
        return std::nullopt;
    }
    const auto* text = value->if_string();
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    // One plus sign is dropped: "+12" reads as 12, a lone "+" leaves nothing and is refused, and
    // in "++1" the second plus fails the digit test.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t count = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently into a wrong
        // count. After 1844674407370955161 a final 5 still fits, being the largest 64-bit value,
        // while a final 6 is refused.
        if (count > (UINT64_MAX - d) / 10) return std::nullopt;
        count = count * 10 + d;
    }
    return count;
}

// The steps that copy reply fields into the hub's own state; empty when they do not read.
renderer::EventSteps result_steps(const std::string& node_id, core::JsonObject writes) {
    // A single step that targets the hub's own node and sets the given keys in its state. The
    // render function later reads the same keys back through status_path and share_count, so the
    // names must match on both sides.
    core::JsonArray steps;
    steps.emplace_back(core::JsonObject{
        {"target", node_id},
        {"set", core::JsonObject{{"state", std::move(writes)}}},
    });
    // A list that does not read costs only the status line: the click still sends its action, with
    // no steps to store the reply.
    return VopEventStep::deserialize_list(core::JsonValue(std::move(steps)))
        .value_or(renderer::EventSteps{});
}

// Worked out while rendering and then kept in the click handler, so a click acts on the space that
// was current when the button was drawn.
std::string action_path(runtime::PageView store) {
    return "/spaces/" + runtime::current_space(store.page_session().url_params()) +
           "/.actions/manage-social-share";
}

// A click that sends the hub's action; success writes the reply through the steps, failure
// leaves the state as it is and shows the host's own error toast.
ui::MouseHandler action_click(const renderer::UiCx& cx, std::string path,
                              std::function<core::JsonObject()> make_args,
                              renderer::EventSteps steps) {
    // Everything is captured by value because the handler runs after the render call has returned.
    // make_args is called on each click, so every request gets a freshly built argument object.
    return [cx, path = std::move(path), make_args = std::move(make_args), steps = std::move(steps)](
               const ui::MouseEvent&, ui::EventContext&) {
        cx.with_host([&](renderer::NodeHost& h) {
            h.vop_exec_action(path, core::JsonValue(make_args()), steps, {}, {}, {});
        });
    };
}

// Adds two buttons for one year: the first creates a share slice of its photos, the second opens
// them for browsing. The group must not be empty of meaning to the caller alone: its pointers are
// read here, during the call, and are not kept.
void add_year_buttons(ui::Element& row, const VopJsonNode& node, runtime::PageView store,
                      const VopTheme& theme, const renderer::UiCx& cx, std::size_t index,
                      std::int32_t year, const std::vector<const KelPhotoItem*>& group) {
    const std::string year_text = std::to_string(year);
    const std::string count = std::to_string(group.size());
    // Photos without a relative path are left out of the request, while the number on the button
    // counts the whole group: with 12 photos, two of them without a path, the button says 12 and
    // ten paths are sent.
    core::JsonArray paths;
    for (const KelPhotoItem* p : group)
        if (!p->rel_path.empty()) paths.emplace_back(p->rel_path);
    // The "$result." texts name fields of the action's reply. The count comes from the slice the
    // reply describes, not from the group counted here, so the status line can differ from the
    // button.
    auto steps =
        result_steps(node.id, core::JsonObject{{"lastSharePath", "$result.sharePath"},
                                               {"lastShareCount", "$result.slice.photoCount"}});
    const std::string space = runtime::current_space(store.page_session().url_params());
    // The closure holds copied texts only. The group's pointers lead into the photo list of the
    // running render call, which is gone by the time of a click.
    auto make_args = [space, year_text, paths = std::move(paths)] {
        // The year travels as text inside a one-element list, and the redaction flag is fixed to
        // true for every slice made here. The title is not translated, unlike the button texts.
        return core::JsonObject{
            {"scope", space},
            {"op", "create-share-slice"},
            {"title", "Chronicle · " + year_text},
            {"years", core::JsonArray{core::JsonValue(year_text)}},
            {"itemPaths", paths},
            {"safeShareRedacted", true},
        };
    };
    // The node id separates several hubs and the index separates the years within one. The index
    // is a position, newest first, so a year's ids shift when a newer year appears.
    const std::string suffix = node.id + "-" + std::to_string(index);
    const std::string_view locale = store.page_session().locale();
    row.children.push_back(
        ui::div()
            .with_id("social-yr-" + suffix)
            .cursor_pointer()
            .py(4)
            .px(9)
            .border(1, rgb(theme.border))
            .bg(rgb(theme.surface))
            .font_family(theme.font_mono)
            .text_size(11)
            .font_weight(400)
            .text_color(rgb(theme.text))
            .run(renderer::ui_format("🔗 1-Click Share {0} ({1})", locale, {year_text, count}))
            .on_click(
                action_click(cx, action_path(store), std::move(make_args), std::move(steps))));
    // This button does not go through action_click: it hands the key "year" and the year's text to
    // the drill steps, together with the enclosing shell and the titles to show.
    row.children.push_back(
        ui::div()
            .with_id("social-browse-" + suffix)
            .cursor_pointer()
            .py(4)
            .px(8)
            .border(1, rgb(theme.border))
            .bg(rgb(theme.surface_muted))
            .text_size(11)
            .font_weight(400)
            .text_color(rgb(theme.text_muted))
            .run(renderer::ui_text("Browse →", locale))
            // One a year: read with the chronicle it opens.
            .label(renderer::ui_format(
                "Browse {0}", locale,
                {renderer::ui_format("{0} Chronicle", locale, {year_text})}))
            .on_click(drill_click(
                cx, node.id,
                make_drill_steps(renderer::enclosing_shell_id(store, node.id), "people",
                                 renderer::ui_text("People & Contacts", locale),
                                 renderer::ui_format("{0} Chronicle", locale, {year_text}),
                                 renderer::ui_format("{0} photos", locale, {count}), "year",
                                 year_text, std::nullopt, std::nullopt))));
}

// One colour serves both border and text, which is what tells a share line from a drop-box line.
// The text is shown as given, so any translation is up to the caller.
ui::Element status_line(const std::string& text, ui::Color colour, const VopTheme& theme) {
    return ui::div()
        .p(8)
        .bg(rgb(theme.surface))
        .border(1, colour)
        .font_family(theme.font_mono)
        .text_size(10.5f)
        .text_color(colour)
        .run(text);
}

}  // namespace

// Builds the header and the body separately and joins them in a card at the end, because the body
// is placed differently when there are no photos.
ui::Element render_people_social_hub(const VopJsonNode& node, runtime::PageView store,
                                     const VopTheme& theme, const renderer::UiCx& cx) {
    // Owns the photos for the whole call; the year groups below point into this vector, so it must
    // not grow or be reordered while they are in use.
    const std::vector<KelPhotoItem> photos = load_photo_corpus(store);
    // Kept in a local because the status paths read further down are pointers into it.
    const core::JsonObject state = store.effective_state(node);
    const auto text = [&](std::string_view english) {
        return std::string(renderer::ui_text(english, store.page_session().locale()));
    };

    // The map sorts the years, and each group keeps the corpus order. A photo without a year joins
    // no group and so appears under no button, but it can still serve as a cover.
    std::map<std::int32_t, std::vector<const KelPhotoItem*>> by_year;
    for (const KelPhotoItem& p : photos)
        if (p.year) by_year[*p.year].push_back(&p);

    ui::Element years = ui::div().flex_row().flex_wrap().gap(6);
    std::size_t index = 0;
    // Walks the map backwards for newest first: with photos from each year 2015 to 2024, the
    // buttons run from 2024 down to 2019.
    for (auto it = by_year.rbegin(); it != by_year.rend() && index < kShownYears; ++it, ++index)
        add_year_buttons(years, node, store, theme, cx, index, it->first, it->second);

    ui::Element body =
        ui::div()
            .flex_col()
            .p(12)
            .gap(8)
            .child(ui::div()
                       .text_size(13)
                       .font_weight(600)
                       .text_color(rgb(theme.text))
                       .run(text("Family & Shared Chronicle · Capability Slice Studio")))
            .child(std::move(years));
    // The path alone decides whether the line appears. A readable count of 12 adds " (12 photos)";
    // a missing or unreadable one leaves just the path.
    if (const std::string* share = status_path(state, "lastSharePath")) {
        const auto count = share_count(state);
        body.children.push_back(status_line(
            *share + (count ? renderer::ui_format(" ({0} photos)", store.page_session().locale(),
                                                  {std::to_string(*count)})
                            : std::string()),
            rgb(theme.accent), theme));
    }
    // The drop-box path is a capability URL: it is shown here and nowhere else.
    if (const std::string* drop_box = status_path(state, "lastDropBoxPath"))
        body.children.push_back(status_line(*drop_box, rgb(kDropBoxGreen), theme));

    const std::string space = runtime::current_space(store.page_session().url_params());
    // Needs no year or photo paths, which is why this button sits in the header and works with an
    // empty corpus too.
    auto drop_box_args = [space] {
        return core::JsonObject{
            {"scope", space},
            {"op", "create-drop-box"},
            {"title", "Classmates Reunion Drop-Box"},
        };
    };
    ui::Element header =
        ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .w_full()
            .child(ui::div()
                       .flex_col()
                       .gap(2)
                       .child(ui::div()
                                  .text_size(14)
                                  .font_weight(600)
                                  .text_color(rgb(theme.text))
                                  .run(text(
                                      "People, Contacts & 1-Click Zero-Upload Capability Sharing")))
                       .child(ui::div()
                                  .text_size(11.5f)
                                  .text_color(rgb(theme.text_muted))
                                  .run(text("Slice by Person + Year · Zero Duplicate Uploads · "
                                            "Safe-Share GPS Stripping · Accountless Reunion "
                                            "Drop-Box"))))
            .child(ui::div()
                       .with_id("social-dropbox-" + node.id)
                       .cursor_pointer()
                       .py(5.5f)
                       .px(11)
                       .rounded(theme.radius_sm)
                       .bg(rgb(theme.accent))
                       .text_size(11.5f)
                       .font_weight(600)
                       .text_color(rgb(theme.on_accent))
                       .run(text("+ Secret Drop-Box URL"))
                       .on_click(action_click(
                           cx, action_path(store), std::move(drop_box_args),
                           result_steps(node.id, core::JsonObject{{"lastDropBoxPath",
                                                                   "$result.dropBoxPath"}}))));

    ui::Element root = studio_card(theme).child(std::move(header));
    // Without photos there is no cover strip or frame, but the body still goes in, so earlier
    // share and drop-box paths remain visible.
    if (photos.empty()) return std::move(root).child(std::move(body));
    // The first photos in corpus order, whatever their year; a corpus of two gives two covers.
    std::vector<std::string> covers;
    for (std::size_t i = 0; i < photos.size() && i < kCovers; ++i)
        covers.push_back(photos[i].thumb_url);
    // The root is moved into the result here, so nothing may use it afterwards.
    return std::move(root).child(
        ui::div()
            .flex_col()
            .w_full()
            .rounded(theme.radius_sm)
            .bg(rgb(theme.surface_muted))
            .border(1, rgb(theme.border))
            .overflow_hidden()
            .child(render_mosaic_thumbs(covers, store.view_tables().images(),
                                        store.view_tables().image_sizes(), theme.surface_muted, 128,
                                        theme.text_muted))
            .child(std::move(body)));
}

}  // namespace ostrivel_studios

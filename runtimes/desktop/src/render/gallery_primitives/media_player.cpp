// The media player card: a stage (album art and a record disc for audio, a poster or a play
// circle for video), the title with a badge, the artist, play button, scrub bar and time label,
// and up to ten track rows. Nothing plays: the play state, progress and active track are values
// the card shows and its clicks write as per-node overrides.

#include <cmath>

#include "core/decimal_text.hpp"
#include "render/gallery_primitives/gallery.hpp"
#include "render/gallery_primitives/state_keys.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"

namespace gallery_primitives {
namespace {

using ui::Color;

// Caps only the rows drawn. The active track is clamped to the full array, so index 12 of 20
// tracks still supplies the title, artist and cover.
constexpr std::size_t kMaxTrackRows = 10;
// Used when no source gives a number, and also when the number found is not finite.
constexpr double kDefaultProgress = 34;

// The card's own clicks write an override, which wins over the state; the page's prop comes last.
bool read_playing(const runtime::PropReader& props, const core::JsonObject& state) {
    // An override that is a bool or a text settles the answer here: the text "true" means playing
    // and other text means paused. An override of another kind is passed over, and the state is
    // asked next.
    if (const auto* o = props.override_value("playing")) {
        if (const bool* b = o->if_bool()) return *b;
        if (const auto* s = o->if_string()) return *s == "true";
    }
    // A state value that is not a bool is ignored, so the page's prop still gets its turn.
    if (const auto* v = state.find(state_key::kPlaying); v && v->is_bool()) return v->as_bool();
    // With no usable value in the three places the card starts paused.
    return props.flag("playing").value_or(false);
}

float read_progress(const runtime::PropReader& props, const core::JsonObject& state) {
    // Stays empty until a source yields a number, so each later source is tried only when the
    // earlier ones gave nothing.
    std::optional<double> p;
    if (const auto* o = props.override_value("progress")) {
        if (o->is_number())
            p = o->as_f64();
        else if (const auto* s = o->if_string())
            p = core::read_decimal(*s);
    }
    // State and prop must hold real JSON numbers; only the override may be a text that is read as
    // a decimal.
    if (!p)
        if (const auto* v = state.find(state_key::kProgress); v && v->is_number()) p = v->as_f64();
    if (!p)
        if (const auto* v = props.own_value("progress"); v && v->is_number()) p = v->as_f64();
    double value = p.value_or(kDefaultProgress);
    // Must run before the clamp: NaN compares false with both bounds, so std::clamp would hand it
    // through to the bar's width. An infinity also ends at 34 here rather than at a bound.
    if (!std::isfinite(value)) value = kDefaultProgress;
    // Keeps a sliver of the bar visible at the low end and a gap at the high end: 0 is drawn as 4,
    // 100 as 98.
    return static_cast<float>(std::clamp(value, 4.0, 98.0));
}

// Each scrub click steps 18 forward and wraps, never below 12.
double next_progress(float progress) {
    // The fraction is dropped first. From 34 a click gives 52, then 70, then 88; after that 106 %
    // 92 = 14. From 80, 98 % 92 = 6, which the next line lifts to 12. Results lie between 12 and
    // 91, inside the 4 to 98 range read_progress allows, so a stored step is read back unchanged.
    auto n = (static_cast<std::int64_t>(progress) + 18) % 92;
    return static_cast<double>(n < 13 ? 12 : n);
}

// The first key of a track pair that is present decides; a value that is no text gives nothing.
const std::string* track_pair(const core::JsonValue* item, std::string_view first,
                              std::string_view second) {
    // A null item or one that is no object gives null, so callers can pass the active track
    // without checking that there is one. The pointer returned points into the item's own JSON and
    // is good only as long as that item is.
    const auto* object = item ? item->if_object() : nullptr;
    if (!object) return nullptr;
    const auto* v = object->find(first);
    if (!v) v = object->find(second);
    return v ? v->if_string() : nullptr;
}

ui::Edges<ui::Length> top_padding(float px) {
    // The other three sides are set to zero explicitly, because the edges are handed over as a
    // complete set.
    const auto zero = ui::Length::px(0);
    return {ui::Length::px(px), zero, zero, zero};
}

ui::Element circle(float size) {
    // A radius of 999 exceeds half of the sizes used here (28, 52 and 88), which turns the square
    // into a full circle. The flex centring places the single child, a glyph or a dot, in its
    // middle.
    return ui::div().flex().items_center().justify_center().size(size).rounded(999);
}

}  // namespace

ui::Element render_media_player(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                const core::JsonObject& scope, const core::JsonObject& ctx,
                                const renderer::UiCx& cx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, cx};
    // Resolves track texts against the same scope and context the node is drawn with. It captures
    // by reference, so it is for use during this call and must not be kept in a click handler.
    auto expand = [&](const std::string& t) { return store.resolve_str_with_args(t, scope, ctx); };
    // Held as a local for the whole call, since the lookups below take pointers into it.
    const core::JsonObject state = store.effective_state(node);

    const bool playing = read_playing(in.read, state);
    const float progress = read_progress(in.read, state);
    // Fixed at render time from the progress being drawn; the scrub handler later writes this
    // value as it is.
    const double scrub_target = next_progress(progress);

    // `tracks` of another kind hides the list; `chapters` is read only without a `tracks` key.
    const core::JsonArray* tracks = nullptr;
    if (const auto* t = in.json("tracks"))
        tracks = t->if_array();
    else if (const auto* c = in.json("chapters"))
        tracks = c->if_array();
    std::size_t requested = 0;
    // activeTrack comes first because it is the key the track rows write when clicked; activeIndex
    // and the state value count only when it yields no index.
    if (auto i = in.index("activeTrack"))
        requested = *i;
    else if (auto j = in.index("activeIndex"))
        requested = *j;
    else if (const auto* v = state.find(state_key::kTrackIndex); v && v->if_u64())
        requested = *v->if_u64();
    // Stays empty when there are no tracks, which is different from index 0: no row is then marked
    // and the node's own props fill the card.
    std::optional<std::size_t> shown;
    const core::JsonValue* active = nullptr;
    if (tracks && !tracks->empty()) {
        // The check for an empty list must come first, as size() - 1 would wrap around on zero. A
        // request past the end picks the last track: 12 with three tracks gives 2.
        shown = std::min(requested, tracks->size() - 1);
        // An entry that is no object leaves active null, so title, artist, duration and source
        // fall back to the node's props while its row is still marked as the current one.
        if ((*tracks)[*shown].is_object()) active = &(*tracks)[*shown];
    }

    std::string title = "Media Player";
    // The same order holds for the four values below: the active track's pair, then the node's
    // prop, then a default where there is one. Track texts are expanded here because they come
    // straight from the JSON.
    if (const auto* t = track_pair(active, "title", "label"))
        title = expand(*t);
    else if (auto p = in.text("title"))
        title = *p;
    std::optional<std::string> artist;
    if (const auto* a = track_pair(active, "artist", "subtitle"))
        artist = expand(*a);
    else
        artist = in.text("artist");
    std::string duration = "04:10";
    // Unlike title and artist, a track's duration is shown as written, without expansion.
    if (const auto* d = track_pair(active, "duration", "time"))
        duration = *d;
    else if (auto p = in.text("duration"))
        duration = *p;
    std::optional<std::string> source;
    // A track is asked for cover before poster, the node for poster before cover.
    if (const auto* c = track_pair(active, "cover", "poster"))
        source = expand(*c);
    else
        source = in.text("poster").or_else([&] { return in.text("cover"); });
    const auto badge = in.text("badge");
    const std::string mode = in.text("mode").value_or("music");
    // The mode is compared without regard to ASCII case, so "Podcast" counts as audio; a mode
    // outside these three gets the video stage.
    const std::string mode_key = runtime::ascii_lower(mode);
    const bool audio = mode_key == "music" || mode_key == "audio" || mode_key == "podcast";
    const auto layout = in.text("layout");
    // The dock layout wins over the mode: 104 px for audio and video alike, which still leaves
    // room for the 96 px cover. Otherwise audio gets 142 and video 228. The layout name is matched
    // exactly, case included.
    const float stage_height = layout && *layout == "dock" ? 104.f : audio ? 142.f : 228.f;

    // Without a source, or when the lookup gives a reference that tests false, the stage draws its
    // placeholder: a note tile for audio, the bare play circle for video.
    ui::ImageRef image;
    if (source) {
        const std::string key(runtime::trim_unicode_whitespace(*source));
        image =
            store.view_tables().images().with([&](const auto& table) { return table.find(key); });
    }

    const std::string& id = node.id;
    // Captures copies, since the click comes after this function has returned. It writes the
    // opposite of the state that was drawn, so the card must be rendered again before a second
    // click can switch back.
    auto toggle = [cx, id, playing](const ui::MouseEvent&, ui::EventContext& ev) {
        // Keeps a click on the player from also triggering a click handler on an element around
        // the card.
        ev.stop_propagation();
        cx.with_host([&](renderer::NodeHost& h) {
            h.vop_set_node_prop(id, "playing", core::JsonValue(!playing));
        });
    };
    const char* glyph = playing ? "❚❚" : "▶";

    // Element ids carry the node id so that several players on one page stay distinct. The stage
    // is positioned relative because the play circle is laid over the poster with absolute
    // placement.
    auto stage = ui::div()
                     .with_id("mp-stage-" + id)
                     .cursor_pointer()
                     .relative()
                     .flex()
                     .items_center()
                     .justify_center()
                     .w_full()
                     .h(stage_height)
                     .shrink(0)
                     .bg(Color::rgb(0x0b1120))
                     .overflow_hidden()
                     .on_click(toggle);
    // Builds a new element on each call. It has no handler of its own; the toggle sits on the
    // stage around it.
    auto play_circle = [&] {
        return circle(52)
            .shrink(0)
            .bg(Color::rgb(theme.accent))
            .text_size(18)
            .text_color(Color::rgb(theme.on_accent))
            .child(ui::text(glyph));
    };
    if (audio) {
        // The builder calls change the element in place, so the branches below can go on styling
        // it without assigning the result.
        auto cover = ui::div().size(96).shrink(0).rounded(8).border(1, Color::rgb(0x334155));
        if (image)
            cover.overflow_hidden().child(ui::img(image, ui::ImageFit::Cover).size_full());
        else
            cover.flex()
                .items_center()
                .justify_center()
                .bg(Color::rgb(0x1e293b))
                .text_size(26)
                .text_color(Color::rgb(theme.accent))
                .child(ui::text("♪"));
        // The negative margin pulls the disc 26 px over the cover, so the pair takes 96 + 88 - 26
        // = 158 px. The rim takes the accent colour while playing.
        auto disc = circle(88)
                        .ml(-26)
                        .shrink(0)
                        .bg(Color::rgb(0x09090b))
                        .border(2, Color::rgb(playing ? theme.accent : 0x334155))
                        .child(ui::div().size(26).rounded(999).bg(Color::rgb(theme.accent)));
        stage.child(ui::div()
                        .flex_row()
                        .items_center()
                        .gap(0)
                        .child(std::move(cover))
                        .child(std::move(disc)));
    } else if (image) {
        // The image is added before the circle so that the circle is painted on top of it.
        stage.child(ui::img(image, ui::ImageFit::Cover).size_full())
            .child(play_circle().absolute());
    } else {
        stage.child(play_circle());
    }

    auto title_row = ui::div().flex_row().items_center().justify_between().gap(8).child(
        ui::text(title).text_size(14).font_weight(600).text_color(Color::rgb(theme.text)));
    if (badge) title_row.child(pill_badge(*badge, theme.accent_bg, theme.accent));

    // The button shares the stage's toggle. The time label is not computed from the progress: it
    // reads "LIVE / 04:10" while playing and "01:24 / 04:10" when paused, with the duration found
    // above.
    auto controls =
        ui::div()
            .flex_row()
            .items_center()
            .gap(10)
            .padding(top_padding(4))
            .child(circle(28)
                       .with_id("mp-play-" + id)
                       .cursor_pointer()
                       .shrink(0)
                       .bg(Color::rgb(theme.accent))
                       .text_size(11)
                       .text_color(Color::rgb(theme.on_accent))
                       .on_click(toggle)
                       .child(ui::text(glyph)))
            .child(
                ui::div()
                    .with_id("mp-scrub-" + id)
                    .cursor_pointer()
                    .flex_1()
                    .h(6)
                    .rounded(999)
                    .bg(Color::rgb(theme.border))
                    .overflow_hidden()
                    .on_click([cx, id, scrub_target](const ui::MouseEvent&, ui::EventContext& ev) {
                        // The mouse position is not used: wherever the bar is hit, progress moves
                        // to the one precomputed target.
                        ev.stop_propagation();
                        cx.with_host([&](renderer::NodeHost& h) {
                            h.vop_set_node_prop(id, "progress", core::JsonValue(scrub_target));
                        });
                    })
                    .child(ui::div()
                               .w(ui::Length::pct(progress))
                               .h_full()
                               .rounded(999)
                               .bg(Color::rgb(theme.accent))))
            .child(ui::text(std::string(playing ? "LIVE" : "01:24") + " / " + duration)
                       .font_family(theme.font_mono)
                       .text_size(10.5f)
                       .text_color(Color::rgb(theme.text_muted)));

    auto body = ui::div().flex_col().p(14).gap(8).child(std::move(title_row));
    if (artist)
        body.child(ui::text(*artist).text_size(12).text_color(Color::rgb(theme.text_muted)));
    body.child(std::move(controls));
    // Checked again so that an empty list leaves out the dividing line and padding as well as the
    // rows.
    if (tracks && !tracks->empty()) {
        // border sets the colour and an even width; border_widths must follow it to reduce that to
        // a single line along the top.
        auto list = ui::div()
                        .flex_col()
                        .w_full()
                        .padding(top_padding(6))
                        .gap(3)
                        .border(1, Color::rgb(theme.border))
                        .border_widths({1, 0, 0, 0});
        // The index i has three uses: it is the row's id suffix, the value written on click, and,
        // plus one, the number shown, so the first row reads "01".
        for (std::size_t i = 0; i < std::min(tracks->size(), kMaxTrackRows); ++i) {
            const auto& item = (*tracks)[i];
            const bool on = shown && *shown == i;
            const auto* label_text = track_pair(&item, "title", "label");
            const auto* time_text = track_pair(&item, "duration", "time");
            // Numbered from one, so an entry without a text label at index 2 reads "Track 3".
            std::string label = label_text ? expand(*label_text) : "Track " + std::to_string(i + 1);
            list.child(
                ui::div()
                    .with_id("mp-trk-" + id + "-" + std::to_string(i))
                    .cursor_pointer()
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .px(8)
                    .py(5)
                    .rounded(theme.radius_sm)
                    .bg(Color::rgb(on ? theme.accent_bg : theme.surface_muted))
                    .on_click([cx, id, i](const ui::MouseEvent&, ui::EventContext& ev) {
                        ev.stop_propagation();
                        cx.with_host([&](renderer::NodeHost& h) {
                            h.vop_set_node_prop(id, "activeTrack",
                                                core::JsonValue(static_cast<std::uint64_t>(i)));
                        });
                        // Writes true rather than toggling, so choosing a track starts it and
                        // clicking the current track again does not pause it.
                        cx.with_host([&](renderer::NodeHost& h) {
                            h.vop_set_node_prop(id, "playing", core::JsonValue(true));
                        });
                    })
                    .child(ui::div()
                               .flex_row()
                               .items_center()
                               .gap(8)
                               .child(ui::text(spatial_astral::zero_padded(i + 1, 2))
                                          .font_family(theme.font_mono)
                                          .text_size(10)
                                          .text_color(
                                              Color::rgb(on ? theme.accent : theme.text_muted)))
                               .child(ui::text(label)
                                          .text_size(11.5f)
                                          .font_weight(on ? 600 : 400)
                                          .text_color(Color::rgb(on ? theme.accent : theme.text))))
                    .child(ui::text(time_text ? *time_text : std::string())
                               .font_family(theme.font_mono)
                               .text_size(10)
                               .text_color(Color::rgb(theme.text_muted))));
        }
        body.child(std::move(list));
    }

    return ui::div()
        .flex_col()
        .w_full()
        .rounded(theme.radius_md)
        .bg(Color::rgb(theme.surface))
        .border(1, Color::rgb(theme.border))
        .overflow_hidden()
        .child(std::move(stage))
        .child(std::move(body));
}

}  // namespace gallery_primitives

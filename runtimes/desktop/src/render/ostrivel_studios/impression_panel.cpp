// The local impression panel of a "local-ai-impression" map: one photo's impression composed from
// its metadata props (no image is read, nothing leaves the machine), its tags, and five buttons
// whose per-photo marks live in the node's prop overrides under the photo's path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/ostrivel_studios/drill.hpp"
#include "core/language.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/renderer/render_input.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"

namespace ostrivel_studios {
namespace {

// The photo's metadata as the node's props give it, expanded but not trimmed.
struct PhotoProps {
    // Every field is a plain string in which "" stands for a missing prop, so readers test
    // `empty()`. The marks are compared with `target_path`; the other fields only feed texts,
    // except that `file_name` may stand in for the path.
    std::string target_path, file_name, place, city, country, camera, lens, date;
};

// Fills the struct from the props once per render; every helper below works from this copy and
// does not read the node's props itself.
PhotoProps read_photo_props(const renderer::RenderInput& in) {
    // The initialisers follow the declaration order of the fields. All of them are strings, so a
    // swapped pair would still compile and put, say, the lens where the camera belongs.
    PhotoProps p{in.text("targetPath").value_or(""), in.text("fileName").value_or(""),
                 in.text("place").value_or(""),      in.text("city").value_or(""),
                 in.text("country").value_or(""),    in.text("camera").value_or(""),
                 in.text("lens").value_or(""),       in.text("date").value_or("")};
    // Without a path the file name identifies the photo, and without either a constant key does.
    // An empty path could not carry a mark: "" is what the toggles write to unmark, and
    // `marked_for` rejects it.
    if (p.target_path.empty())
        p.target_path = p.file_name.empty() ? std::string(state_key::kSelectedPhoto) : p.file_name;
    return p;
}

// Joins the parts from the narrowest to the widest and skips the empty ones: no place, city
// "Lisbon" and country "Portugal" give "Lisbon, Portugal". With nothing known the result is "",
// which the callers test for.
std::string location_text(const PhotoProps& p) {
    std::string out;
    for (const std::string* part : {&p.place, &p.city, &p.country}) {
        if (part->empty()) continue;
        // The separator waits until something has been written, so a missing place leaves no
        // leading comma.
        if (!out.empty()) out += ", ";
        out += *part;
    }
    return out;
}

// A mark counts only for the photo it was made for: the override must hold this exact path.
bool marked_for(runtime::PageView store, const VopJsonNode& node, std::string_view key,
                std::string_view target_path) {
    // A missing override and an empty one both mean unmarked. Since the stored value is a path
    // rather than a flag, a node that moves on to another photo shows it unmarked with no reset,
    // and marking that photo replaces the earlier mark under the same key.
    const std::string* text = override_text(store, node, key);
    return text && !text->empty() && *text == target_path;
}

// The first word of the text between Unicode white space; empty when it holds none.
std::string_view first_word(std::string_view text) {
    // Trimming first matters: with a leading space the loop would stop at once and return an empty
    // word for text that does hold one.
    text = runtime::trim_unicode_whitespace(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // `decode_utf8_at` moves `pos` past the character, so its first byte is remembered here
        // and the space itself stays out of the result: "Field One" stops with `start` at 5 and
        // returns "Field". The view points into the caller's text.
        const std::size_t start = pos;
        const auto c = runtime::decode_utf8_at(text, pos);
        // Bytes that do not decode are no white space, so they stay part of the word and the scan
        // goes on.
        if (c && runtime::is_unicode_whitespace(*c)) return text.substr(0, start);
    }
    return text;
}

// Before the analysis mark is set only the fixed notice appears, whatever the props hold.
// Afterwards the sentence grows clause by clause: location "Lisbon, Portugal", camera "Field One"
// and lens "35mm" read "Natural light composition captured in Lisbon, Portugal on Field One
// (35mm)."
std::string impression_text(bool analysed, const PhotoProps& p, std::string_view location,
                            std::string_view locale) {
    using renderer::ui_format;
    if (!analysed)
        return std::string(renderer::ui_text(
            "100% on-device vision (<=448px JPEG · 0 bytes sent to cloud).", locale));
    std::string out(renderer::ui_text("Natural light composition", locale));
    // Each clause brings its own leading space in the message, so an omitted one leaves no gap.
    // The clauses are independent: a lens is shown even when no camera is known.
    if (!location.empty()) out += ui_format(" captured in {0}", locale, {location});
    if (!p.camera.empty()) out += ui_format(" on {0}", locale, {p.camera});
    if (!p.lens.empty()) out += ui_format(" ({0})", locale, {p.lens});
    // The full stop is added last and by language, because the clauses before it vary and none of
    // them can carry it.
    return out + (core::language_of(locale) == core::Language::zh ? "。" : ".");
}

// City, country and camera each give at most one lower-case tag, in that order, and the fixed tag
// closes the list, so the result has one to four entries and is never empty. City "Lisbon" with
// camera "Field One" gives "lisbon", "field", "on-device-vision".
std::vector<std::string> impression_tags(const PhotoProps& p) {
    std::vector<std::string> tags;
    if (!p.city.empty()) tags.push_back(runtime::unicode_lower(p.city));
    if (!p.country.empty()) tags.push_back(runtime::unicode_lower(p.country));
    if (!p.camera.empty()) {
        const std::string_view word = first_word(p.camera);
        // The props are not trimmed, so a camera of white space only passes the `empty()` test
        // above and yields no word; the generic tag covers that case.
        tags.push_back(word.empty() ? std::string("camera") : runtime::unicode_lower(word));
    }
    tags.emplace_back("on-device-vision");
    return tags;
}

// The city wins over the file name, and the generic title is the last resort. The file name is
// used as it is, without translation.
std::string story_title(const PhotoProps& p, std::string_view locale) {
    if (!p.city.empty()) return renderer::ui_format("{0} Field Monograph", locale, {p.city});
    return p.file_name.empty() ? std::string(renderer::ui_text("Visual Field Notes", locale))
                               : p.file_name;
}

// The date goes in exactly as the prop spells it; it is neither parsed nor reformatted for the
// locale.
std::string story_subtitle(const PhotoProps& p, std::string_view locale) {
    return p.date.empty()
               ? std::string(renderer::ui_text("Curated from your sovereign Vaultrin", locale))
               : renderer::ui_format("Captured {0}", locale, {p.date});
}

// The bordered 10.5 px box of the tag chips and of the second row's buttons.
ui::Element outlined_button(const std::string& id, std::string_view label, float py,
                            std::uint32_t colour, const VopTheme& theme) {
    // No click handler is attached here: the tag chip and the second row's buttons each add their
    // own to the returned element.
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .px(6)
        .py(py)
        .rounded(4)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .text_size(10.5f)
        .text_color(rgb(colour))
        .run(label);
}

ui::Element tag_chip(const std::string& node_id, std::string_view shell, const std::string& id,
                     std::string_view tag, const VopTheme& theme, const renderer::UiCx& cx) {
    // The "#" belongs to the label only; the search gets the bare tag. One click sets both the
    // view and the query of the enclosing shell, so the library opens already filtered.
    return outlined_button(id, "#" + std::string(tag), 2, theme.accent, theme)
        .on_click(drill_click(cx, node_id,
                              make_shell_state_steps(
                                  shell, {{"view", "library"}, {"searchQuery", tag}})));
}

// "Safe-Share" only marks the photo: no clean copy is made and nothing is stripped, so the pill
// must not suggest that the original became safe to share.
ui::Element safe_share_pill(const PhotoProps& p, const VopTheme& theme, std::string_view locale) {
    const std::string_view name =
        p.file_name.empty() ? renderer::ui_text("frame", locale) : std::string_view(p.file_name);
    return ui::div()
        .px(8)
        .py(4)
        .rounded(4)
        .bg(rgb(theme.surface))
        .text_size(10.5f)
        .text_color(rgb(theme.accent))
        .run(renderer::ui_format("🛡️ Safe-Share marked for {0} · no clean copy has been made",
                                 locale, {name}));
}

// Only the local text extract is made here; nothing checks the landmark's provenance, and the
// card says so.
ui::Element plaque_card(const PhotoProps& p, std::string_view location, const VopTheme& theme,
                        std::string_view locale) {
    const auto text = [&](std::string_view english) { return renderer::ui_text(english, locale); };
    // The heading falls back from the location to the file name and then to a translated default,
    // so it is not left blank when the photo has no metadata. The view copies nothing; the strings
    // behind it belong to the caller and outlive this call.
    std::string_view landmark = location;
    if (landmark.empty()) landmark = p.file_name;
    if (landmark.empty()) landmark = text("Landmark Specimen");
    return ui::div()
        .flex_col()
        .w_full()
        .p(9)
        .gap(5)
        .rounded(4)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.accent))
        .child(ui::div()
                   .font_family(theme.font_mono)
                   .text_size(9.5f)
                   .font_weight(700)
                   .text_color(rgb(theme.accent))
                   .run(text("🏛️ TWO-TIER PLAQUE OCR & CURATORIAL RESEARCH")))
        .child(
            ui::div().text_size(12.5f).font_weight(600).text_color(rgb(theme.text)).run(landmark))
        .child(ui::div()
                   .px(7)
                   .py(5)
                   .bg(rgb(theme.bg))
                   .border(1, rgb(theme.border))
                   .font_family(theme.font_mono)
                   .text_size(10)
                   .text_color(rgb(theme.text_muted))
                   .run(text("Tier-1 Local OCR Plaque Extract · Tier-2 Landmark Provenance "
                             "(unverified)")));
}

// A button of the first row: the two share it equally, labels centred.
ui::Element wide_button(const std::string& id, std::string_view label, bool primary,
                        const VopTheme& theme) {
    // `primary` picks the accent fill with its matching text colour; otherwise the button has the
    // surface fill and the border added below. The caller attaches the click.
    ui::Element button = ui::div()
                             .with_id(id)
                             .cursor_pointer()
                             .flex_1()
                             .py(5.5f)
                             .rounded(theme.radius_sm)
                             .bg(rgb(primary ? theme.accent : theme.surface))
                             .text_size(11)
                             .font_weight(600)
                             .text_color(rgb(primary ? theme.on_accent : theme.text))
                             .text_align(ui::TextAlign::Center)
                             .run(label);
    if (!primary) button.border(1, rgb(theme.border));
    return button;
}

// `flex_1` lets the buttons of the second row share its width, which the tag chips, built from the
// same box, do not do.
ui::Element small_button(const std::string& id, std::string_view label, const VopTheme& theme) {
    return outlined_button(id, label, 4, theme.text, theme).flex_1();
}

}  // namespace

// Keeps no state of its own: each call reads the marks from the overrides and builds the panel
// from them, and the clicks only write overrides or drill steps, so a change shows on the next
// render.
ui::Element render_local_ai_impression_panel(const VopJsonNode& node, runtime::PageView store,
                                             VopTheme theme, const core::JsonObject& scope,
                                             const core::JsonObject& ctx,
                                             const renderer::UiCx& cx) {
    const PhotoProps p = read_photo_props({node, store, theme, scope, ctx, cx});
    const std::string location = location_text(p);
    const std::string& target = p.target_path;
    // All four marks are checked against the same `target` that the buttons below write. Comparing
    // with one string and storing another would leave a button that never appears switched.
    const bool analysed = marked_for(store, node, state_key::kAiAnalyzedPath, target);
    const bool safe_share = marked_for(store, node, state_key::kSafeSharePath, target);
    const bool in_binder = marked_for(store, node, state_key::kBinderAddedPath, target);
    const bool plaque = marked_for(store, node, state_key::kPlaqueScannedPath, target);
    const std::string& id = node.id;
    // The node's id addresses the marks and makes the element ids distinct, while the shell's id
    // is where the tag and story clicks take effect.
    const std::string shell = renderer::enclosing_shell_id(store, id);
    const std::string_view locale = store.page_session().locale();
    const auto text = [&](std::string_view english) { return renderer::ui_text(english, locale); };

    ui::Element panel = ui::div()
                            .flex_col()
                            .w_full()
                            .p(10)
                            .gap(8)
                            .rounded(theme.radius_sm)
                            .bg(rgb(theme.surface_muted))
                            .border(1, rgb(theme.border))
                            .child(ui::div()
                                       .flex_row()
                                       .items_center()
                                       .justify_between()
                                       .child(ui::div()
                                                  .text_size(11.5f)
                                                  .font_weight(600)
                                                  .text_color(rgb(theme.text))
                                                  .run(text("🔒 AI Impression (Local)")))
                                       .child(ui::div()
                                                  .font_family(theme.font_mono)
                                                  .text_size(10)
                                                  .text_color(rgb(theme.text_muted))
                                                  .run(text("/dev/ai · local"))))
                            .child(ui::div()
                                       .text_size(11.5f)
                                       .text_color(rgb(analysed ? theme.text : theme.text_muted))
                                       .run(impression_text(analysed, p, location, locale)));

    if (analysed) {
        ui::Element row = ui::div().flex_row().flex_wrap().gap(4);
        const std::vector<std::string> tags = impression_tags(p);
        // The index keeps the element ids distinct even when two tags are equal: a city and a
        // country both named "Singapore" give two chips, ending in "-0" and "-1".
        for (std::size_t i = 0; i < tags.size(); ++i)
            row.children.push_back(
                tag_chip(id, shell, "ai-tag-" + id + "-" + std::to_string(i), tags[i], theme, cx));
        panel.children.push_back(std::move(row));
    }
    // The pill and the card depend on their own marks only, so either can show before the photo
    // has been analysed.
    if (safe_share) panel.children.push_back(safe_share_pill(p, theme, locale));
    if (plaque) panel.children.push_back(plaque_card(p, location, theme, locale));

    // Each toggle writes what this frame showed switched: the path to mark, "" to unmark.
    auto toggle = [&](std::string_view key, bool on) {
        return set_props_click(cx, id, {{std::string(key), core::JsonValue(on ? "" : target)}});
    };
    // The first button is no toggle: it writes the path on every click, so pressing "✓ Vision
    // Ready" again leaves the photo analysed. The plaque button beside it does switch back.
    panel.children.push_back(
        ui::div()
            .flex_row()
            .w_full()
            .gap(5)
            .child(wide_button("ai-run-" + id, text(analysed ? "✓ Vision Ready" : "✨ Local AI"),
                               true, theme)
                       .on_click(set_props_click(
                           cx, id, {{std::string(state_key::kAiAnalyzedPath), target}})))
            .child(wide_button("ai-ocr-" + id,
                               text(plaque ? "✓ Plaque OCR" : "🏛️ Plaque & Research"), false,
                               theme)
                       .on_click(toggle(state_key::kPlaqueScannedPath, plaque))));
    // The binder and "Safe-Share" buttons flip their marks. The story button touches none: it
    // opens the story in the shell with a title, subtitle and city taken from the props, and needs
    // no analysis first.
    panel.children.push_back(
        ui::div()
            .flex_row()
            .flex_wrap()
            .w_full()
            .gap(5)
            .child(
                small_button("ai-binder-" + id, text(in_binder ? "✓ In Binder" : "+ Binder"), theme)
                    .on_click(toggle(state_key::kBinderAddedPath, in_binder)))
            .child(
                small_button("ai-story-" + id, text("📖 Story"), theme)
                    .on_click(drill_click(
                        cx, id,
                        make_story_open_steps(shell, story_title(p, locale), story_subtitle(p, locale), p.city))))
            .child(small_button("ai-safe-" + id, text("🛡️ Safe-Share"), theme)
                       .on_click(toggle(state_key::kSafeSharePath, safe_share))));
    return panel;
}

}  // namespace ostrivel_studios

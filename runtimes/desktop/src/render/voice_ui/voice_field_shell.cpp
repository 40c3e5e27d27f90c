/*
 * Draws a text field with its voice buttons and, beneath them, the recording strip, clip list and
 * status line. render_voice_input chooses a native editor or plain text as the field and hands it
 * to render_voice_field_shell. The shell copies the target's VoiceUi from the store, replaces its
 * clips with those of all input fields, and lets the phase decide what looks active. Clicks leave
 * as voice actions for the field's target, and their effect shows once the store has changed.
 */
#include "render/voice_ui/voice_field_shell.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "render/format_cell/format_cell.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_text_fields.hpp"
#include "render/voice_ui/voice_controls.hpp"
#include "runtime/prop_reader.hpp"
#include "voice/voice_settings.hpp"

namespace voice_ui {

namespace {

using Code = voice::VoiceAction::Code;

using ui::rgb;

// For actions that need only a code; retrying a clip also needs its id and goes through
// VoiceAction::retry_clip.
voice::VoiceAction act(Code code) {
    return voice::VoiceAction{code, {}};
}

using core::is_true;

// Decides how the button row lines up with the field. After the node type and the multiline flag,
// the first of type, inputType and kind that holds a string settles it: type "text" with kind
// "textarea" gives false, because kind is never reached.
bool multi_line(const VopJsonNode& node, runtime::PageView store) {
    if (node.type == "textarea") return true;
    const runtime::PropReader props(node, store);
    if (is_true(props.json("multiline"))) return true;
    for (std::string_view key : {"type", "inputType", "kind"})
        if (const auto* v = props.json(key); v && v->is_string())
            return v->as_string() == "textarea";
    return false;
}

// Every input field's clips, each once, newest first.
std::vector<voice::ClipMeta> input_clips(runtime::PageView store) {
    std::vector<voice::ClipMeta> clips;
    // The same clip can sit in the state of several fields. The first copy met is kept and later
    // ones with its id are skipped.
    std::unordered_set<std::string> seen;
    for (const auto& [key, ui] : store.text_fields().voice_ui()) {
        if (!ui || !key.starts_with("node:")) continue;
        for (const auto& clip : ui->vault)
            if (seen.insert(clip.id).second) clips.push_back(clip);
    }
    // Sorting comes after the merge, since each field adds its own run of clips. Being stable, it
    // leaves clips with equal times in the order they were met.
    std::ranges::stable_sort(clips, std::greater<>{}, &voice::ClipMeta::created_at);
    return clips;
}

ui::Element recording_strip(const VoiceUi& ui, const voice::VoiceTarget& target,
                            const std::string& id, const VopTheme& theme,
                            const renderer::UiCx& cx) {
    auto meter = ui::div().flex_row().items_center().gap(3).flex_1().h(20).min_w(64);
    // All 16 bars are drawn from the newest level alone; their differing heights come from the bar
    // index, not from older levels. With no level yet, each bar stays at its minimum.
    const float level = ui.levels.empty() ? 0.f : ui.levels.back();
    for (std::size_t i = 0; i < 16; ++i)
        meter.child(
            ui::div().w(3).h(field_meter_bar_height(i, level)).rounded(999).bg(rgb(theme.accent)));
    // The strip already shows while the run is starting, but elapsed_ms counts only once it is
    // listening, so the timer reads 0:00 until then.
    const std::string timer =
        ui.phase == voice::kPhaseListening ? field_timer_text(ui.elapsed_ms) : "0:00";
    return ui::div()
        .flex_row()
        .items_center()
        .gap(8)
        .padding({ui::Length::px(4), ui::Length::px(8), ui::Length::px(4), ui::Length::px(8)})
        .rounded(theme.radius_sm)
        .border(1, rgb(theme.border))
        .bg(rgb(theme.bg))
        .child(std::move(meter))
        .child(ui::div()
                   .font_family(theme.font_mono)
                   .text_size(11)
                   .text_color(rgb(theme.text_muted))
                   .child(ui::text(timer)))
        .child(pill("vop-vi-cancel-" + id, target, act(Code::Cancel), "✕", theme, cx))
        .child(pill("vop-vi-confirm-" + id, target, act(Code::Confirm), "✓", theme, cx));
}

// Clips are shared between fields, so the same clip may be listed under several of them at once.
// Row ids therefore join the node id and the clip id to stay distinct.
ui::Element vault_list(const std::vector<voice::ClipMeta>& clips, const voice::VoiceTarget& target,
                       const std::string& id, const VopTheme& theme, const renderer::UiCx& cx) {
    auto list = ui::div()
                    .flex_col()
                    .gap(4)
                    .p(8)
                    .rounded(theme.radius_sm)
                    .border(1, rgb(theme.border))
                    .bg(rgb(theme.bg));
    for (const auto& clip : clips) {
        // Only the button's label depends on the transcript; both labels send the same retry_clip
        // action with the clip's id.
        const bool has_text = !clip.transcript.empty();
        list.child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap(8)
                       .text_size(12)
                       .text_color(rgb(theme.text))
                       .child(ui::div().flex_1().truncate().child(
                           ui::text(vault_row_label(clip.transcript, clip.created_at))))
                       .child(pill("vop-vi-vault-act-" + id + "-" + clip.id, target,
                                   voice::VoiceAction::retry_clip(clip.id),
                                   has_text ? "Insert" : "Retry STT", theme, cx)));
    }
    // Sent for this field's target, although the rows above may come from other fields.
    list.child(ui::div().flex().child(
        pill("vop-vi-vault-clear-" + id, target, act(Code::ClearClips), "Clear clips", theme, cx)));
    return list;
}

}  // namespace

float field_meter_bar_height(std::size_t i, float level) {
    // The remainder steps through 0, 2, 4, 1, 3 and repeats, so neighbouring bars get the uneven
    // factors 0.6, 0.84, 1.08, 0.72 and 0.96.
    const double factor = 0.6 + 0.12 * double((7 * i) % 5);
    const double h = std::round(factor * double(level) * 16.0 + 4.0);
    // Bar 2 at level 0.5 gives 1.08 * 0.5 * 16 + 4 = 12.64, so 13; at level 1 it rounds to 21 and
    // is cut to 20, the meter's height. NaN is tested first because clamp would let it through.
    return float(std::clamp(std::isnan(h) ? 4.0 : h, 4.0, 20.0));
}

// Seconds wrap at 60 but minutes do not turn into hours: 3725000 ms gives 62 minutes and 5
// seconds, "62:05". Part seconds are dropped.
std::string field_timer_text(std::uint64_t captured_ms) {
    const std::uint64_t seconds = (captured_ms / 1000) % 60;
    return std::to_string(captured_ms / 60000) + (seconds < 10 ? ":0" : ":") +
           std::to_string(seconds);
}

// If the time cannot be formatted, the label is just "Clip" and a trailing space.
std::string vault_row_label(std::string_view transcript, std::uint64_t created_at_ms) {
    if (!transcript.empty()) return std::string(transcript);
    return "Clip " + format_cell::format_local_time_12h(created_at_ms).value_or("");
}

ui::Element render_voice_field_shell(const VopJsonNode& node, runtime::PageView store,
                                     const VopTheme& theme, ui::Element field, bool show_submit,
                                     const renderer::UiCx& cx) {
    static const core::JsonObject kNoProps;
    // Passed to all_in_force as storage for the props it returns, so it must live as long as props
    // is used. A null result falls back to the empty object.
    core::JsonObject room;
    const core::JsonObject* shown = runtime::PropReader(node, store).all_in_force(room);
    const core::JsonObject& props = shown ? *shown : kNoProps;
    const core::JsonValue voice_type_default(true);
    const core::JsonValue* voice_value = props.find("voice");
    // A voice-input node has voice on by default, but only when the prop is absent; an explicit
    // value, even false, still goes to normalize.
    if (!voice_value && node.type == "voice-input") voice_value = &voice_type_default;
    const voice::VoiceConfig config = voice::VoiceConfig::normalize(voice_value, props);

    const voice::VoiceTarget target = voice::VoiceTarget::input(node.id);
    // A local copy, so replacing the clips below leaves the stored state alone. A field without
    // voice state keeps the defaults.
    VoiceUi ui;
    if (auto it = store.text_fields().voice_ui().find(target.key());
        it != store.text_fields().voice_ui().end() && it->second)
        ui = *it->second;
    // Must come before the badge, the button and the list, which all read ui.vault and so agree on
    // the same merged clips.
    ui.vault = input_clips(store);
    const bool running = ui.phase == voice::kPhaseStarting || ui.phase == voice::kPhaseListening;
    // Either the prop or the node's effective state is enough to disable. This reaches the live
    // and mic buttons only; clips and submit stay clickable.
    const bool disabled =
        is_true(props.find("disabled")) || is_true(store.effective_state(node).find("disabled"));

    auto buttons = ui::div().flex_row().items_center().gap(4).shrink(0);
    // The clip button appears only when there is something to list, and its badge counts the clips
    // of all input fields, not just this one.
    if (config.enabled && config.vault && !ui.vault.empty())
        buttons.child(ui::div()
                          .relative()
                          .child(vi_btn("vop-vi-vault-" + node.id, target, act(Code::ToggleVault),
                                        icons::kVault, false, false, theme, cx))
                          .child(ui::div()
                                     .absolute()
                                     .top(-3)
                                     .right(-3)
                                     .min_w(16)
                                     .h(16)
                                     .px(3)
                                     .rounded(999)
                                     .bg(rgb(theme.accent))
                                     .text_color(rgb(theme.on_accent))
                                     .font_family(theme.font_mono)
                                     .text_size(10)
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .child(ui::text(std::to_string(ui.vault.size())))));
    // Push mode offers no live button. The button lights up only for a live run, whereas the mic
    // lights up for either kind.
    if (config.enabled && config.mode != voice::VoiceMode::Push)
        buttons.child(vi_btn("vop-vi-live-" + node.id, target, act(Code::Live), icons::kLive,
                             running && ui.live, disabled, theme, cx));
    if (config.enabled)
        buttons.child(vi_btn("vop-vi-mic-" + node.id, target, act(Code::Mic), icons::kMic, running,
                             disabled, theme, cx));
    // Independent of the voice config, so a field with voice switched off can still have its send
    // button.
    if (show_submit)
        buttons.child(ui::div()
                          .with_id("vop-vi-submit-" + node.id)
                          .cursor_pointer()
                          .flex()
                          .items_center()
                          .justify_center()
                          .size(36)
                          .rounded(999)
                          .bg(rgb(theme.accent))
                          .on_click(send_and_bubble(target, act(Code::SubmitNow), cx))
                          .child(icon(icons::kSend, theme.on_accent, "↑", 16, 2.2f)));

    // Beside a multi-line field the buttons sit at the bottom, otherwise at mid-height. The zero
    // minimum width lets the field shrink below its content, while the buttons keep their size.
    auto row = ui::div()
                   .flex_row()
                   .gap(8)
                   .w_full()
                   .items(multi_line(node, store) ? ui::Align::End : ui::Align::Center)
                   .child(ui::div().flex_1().min_w(0).child(std::move(field)))
                   .child(std::move(buttons));
    auto card = ui::div()
                    .flex_col()
                    .w_full()
                    .gap(8)
                    .p(8)
                    .bg(rgb(theme.surface))
                    .border(1, rgb(running ? theme.accent : theme.border))
                    .rounded(theme.radius_md)
                    .child(std::move(row));
    if (running) card.child(recording_strip(ui, target, node.id, theme, cx));
    // An open list that has lost its last clip is not drawn, so no empty box remains.
    if (ui.vault_open && !ui.vault.empty())
        card.child(vault_list(ui.vault, target, node.id, theme, cx));
    if (ui.status)
        card.child(ui::div()
                       .text_size(11.5f)
                       .text_color(rgb(ui.status->error ? theme.danger : theme.text_muted))
                       .child(ui::text(ui.status->text)));
    return card;
}

ui::Element render_voice_input(const VopJsonNode& node, runtime::PageView store,
                               const VopTheme& theme, std::string_view label,
                               std::string_view placeholder, const renderer::UiCx& cx) {
    const runtime::PropReader read(node, store);
    const bool show_transcript = read.flag("showTranscript").value_or(true);
    // The first source that has a value decides, even when it is no text.
    const core::JsonValue* value = nullptr;
    // The lookup runs from the page's own state for the node, through the state in the node
    // itself, to the prop, so a later value overrides the one the node was declared with.
    if (const core::JsonObject* own = store.node_states().own_state(node.id))
        value = own->find("value");
    if (!value && node.state) value = node.state->find("value");
    if (!value) value = read.json("value");
    // A number or null found first yields empty text and does not fall through to a string in a
    // later source.
    const std::string text = value && value->is_string() ? value->as_string() : std::string();

    const auto pad = [](ui::Element e) {
        return std::move(e).padding(
            {ui::Length::px(2), ui::Length::px(4), ui::Length::px(2), ui::Length::px(4)});
    };
    ui::Element field;
    // The store's maps tell which native editor exists for this node: field_inputs means a text
    // area, line_inputs a single-line editor. Both are attached by node id, and an empty label is
    // replaced by the placeholder.
    if (show_transcript && store.text_fields().field_inputs().contains(node.id)) {
        field = pad(ui::div().w_full().min_h(44).text_size(13).text_color(rgb(theme.text)))
                    .flex_row()
                    .items_start()
                    .child(ui::div()
                               .flex_1()
                               .self_align(ui::Align::Stretch)
                               .label(label.empty() ? placeholder : label)
                               .native_child(ui::NativeKind::TextArea, node.id));
    } else if (show_transcript && store.text_fields().line_inputs().contains(node.id)) {
        field =
            pad(ui::div().w_full().text_size(13).text_color(rgb(theme.text)))
                .child(ui::div().w_full().h(21).label(label.empty() ? placeholder : label).native_child(ui::NativeKind::LineEditor, node.id));
    } else {
        // Without an editor the text is drawn directly; when it is empty, the placeholder or the
        // built-in hint takes its place in the muted colour.
        const bool empty = text.empty();
        const std::string shown = !empty                 ? text
                                  : !placeholder.empty() ? std::string(placeholder)
                                                         : std::string("Tap mic to dictate");
        field = pad(ui::div().w_full().text_size(13).text_color(
                        rgb(empty ? theme.text_muted : theme.text)))
                    .child(ui::text(shown));
    }
    // The send button is asked for only when the node handles submit or send; a node without
    // events gets none.
    const bool submit =
        node.events && (node.events->contains("submit") || node.events->contains("send"));
    auto column = ui::div().flex_col().w_full().gap(8);
    if (!label.empty())
        column.child(ui::div().text_size(12).text_color(rgb(theme.text)).child(ui::text(label)));
    return std::move(column).child(
        render_voice_field_shell(node, store, theme, std::move(field), submit, cx));
}

}  // namespace voice_ui

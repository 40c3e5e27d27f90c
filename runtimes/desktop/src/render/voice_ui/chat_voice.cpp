/*
 * Builds the voice controls of a chat composer: the mic and live buttons, the recording bar, and
 * the notices for status and failed clips. The three render functions look up the same per-target
 * voice entry in the page's text fields and return nothing when their part has nothing to show.
 * They only read that entry; clicks carry a voice action for the target, and a later render shows
 * the changed state. Colours are blended from the theme, and most labels are looked up by their
 * English text.
 */
#include "render/voice_ui/chat_voice.hpp"

#include <cmath>
#include <cstdio>

#include "ui/executor.hpp"
#include "voice/text_rules.hpp"
#include "voice/voice_notice.hpp"
#include "voice/voice_settings.hpp"
#include "voice/voice_text.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_text_fields.hpp"
#include "render/voice_ui/voice_controls.hpp"

namespace voice_ui {

namespace {

using Code = voice::VoiceAction::Code;

using ui::rgb;

// p of `a` and the rest of `b`, per channel, halves rounded away from zero.
std::uint32_t mix(std::uint32_t a, float p, std::uint32_t b) {
    return renderer::blend_rgb(a, b, p);
}

// The chat's voice notes in the voice's language (voice::copy::language_of), from the catalogues'
// [voice_ui] section.
std::string_view voice_ui_text(std::string_view english, std::string_view locale) {
    // Fetched once on first use and kept for later calls; the locale is applied per call.
    static const auto section = core::ui_text_section("voice_ui");
    return voice::copy::tr(section, english, locale);
}

// Null when the target has no voice entry yet. The entry stays owned by the store, so the pointer
// is meant for use within one render.
const VoiceUi* entry_of(runtime::PageView store, const voice::VoiceTarget& target) {
    auto it = store.text_fields().voice_ui().find(target.key());
    return it == store.text_fields().voice_ui().end() ? nullptr : it->second.get();
}

// The end of every chat control's id: the composer's surface key (an input's node id).
const std::string& id_suffix(const voice::VoiceTarget& target) {
    return target.is_chat() ? target.surface : target.node_id;
}

bool is_false(const core::JsonValue* v) {
    // Only an explicit false counts: a missing value or one of another kind leaves the feature on.
    return v && v->is_bool() && !v->as_bool();
}

// A round 32 px button of the recording bar. `border` is used only when `bordered` is set, so the
// send button passes 0 for it.
ui::Element voice_bar_button(const voice::VoiceTarget& target, std::string id, Code code,
                             std::string_view body, float stroke_width, std::uint32_t background,
                             std::uint32_t icon_colour, bool bordered, std::uint32_t border,
                             bool enabled, const renderer::UiCx& cx) {
    // A disabled button is a plain element without a click action, faded to 0.48. It keeps the
    // same id, so the control is identified alike in both states.
    ui::Element button = enabled ? click(std::move(id), target, voice::VoiceAction{code, {}}, cx)
                                 : ui::div().with_id(id).opacity(0.48f);
    button.flex().items_center().justify_center().shrink(0).size(32).rounded(999).bg(
        rgb(background));
    if (bordered) button.border(1, rgb(border));
    return std::move(button).child(icon(body, icon_colour, "•", 15, stroke_width));
}

// A small text button for the failure notice. The primary one stands out by accent text, a heavier
// weight and a border of 52% border colour and 48% accent.
ui::Element notice_button(const voice::VoiceTarget& target, std::string id,
                          voice::VoiceAction action, std::string_view label, bool primary,
                          const VopTheme& theme, const renderer::UiCx& cx) {
    return click(std::move(id), target, std::move(action), cx)
        .padding({ui::Length::px(2), ui::Length::px(8), ui::Length::px(2), ui::Length::px(8)})
        .rounded(theme.radius_sm)
        .border(1, rgb(primary ? mix(theme.border, 0.52f, theme.accent) : theme.border))
        .bg(rgb(primary ? theme.accent_bg : theme.surface))
        .text_color(rgb(primary ? theme.accent : theme.text_muted))
        .font_weight(primary ? 600 : 400)
        .text_size(11)
        .child(ui::text(label));
}

}  // namespace

// Minutes and seconds, with part seconds cut off: 65000 gives "01:05" and 59999 gives "00:59".
// Minutes do not roll over into hours, so one hour reads "60:00". The buffer has room for the
// minutes of the largest 64-bit value.
std::string chat_timer_text(std::uint64_t captured_ms) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu",
                  static_cast<unsigned long long>(captured_ms / 60000),
                  static_cast<unsigned long long>((captured_ms / 1000) % 60));
    return buf;
}

// Returns nothing when the props turn chat voice off; otherwise a row with the mic and, unless
// switched off, the live button before it.
std::optional<ui::Element> render_chat_mic_buttons(const voice::VoiceTarget& target,
                                                   runtime::PageView store, const VopTheme& theme,
                                                   const core::JsonObject* props,
                                                   const renderer::UiCx& cx) {
    if (!voice::chat_voice_enabled(props)) return std::nullopt;
    const VoiceUi* found = entry_of(store, target);
    // A copy, or a default state when the target has no entry, so the code below needs no null
    // checks.
    const VoiceUi ui = found ? *found : VoiceUi{};
    // Depends on the numeric order of the phase constants: each phase from starting to finishing
    // counts as active, so a new phase value must be placed with this range in mind.
    const bool active = ui.phase >= voice::kPhaseStarting && ui.phase <= voice::kPhaseFinishing;
    const bool live_on = active && ui.live;
    const bool denied = ui.permission_denied;
    const std::uint32_t idle_icon = mix(theme.text, 0.55f, theme.text_muted);
    const ui::Color hover_bg = rgb(mix(theme.surface, 0.91f, theme.text));
    const std::string& suffix = id_suffix(target);
    const std::string& locale = store.page_session().locale();

    // Live is offered by default, also without props. Either `voiceLive` set to false or
    // `voice.mode` equal to "push", in exactly that spelling, removes the button.
    bool show_live = true;
    if (props) {
        if (is_false(props->find("voiceLive"))) show_live = false;
        if (const auto* v = props->find("voice"); v && v->is_object())
            if (const auto* mode = v->find("mode");
                mode && mode->is_string() && mode->as_string() == "push")
                show_live = false;
    }

    auto row = ui::div().flex_row().items_center().gap(2);
    if (show_live)
        row.child(
            click("vop-cb-voice-live-" + suffix, target, voice::VoiceAction{Code::Live, {}}, cx)
                .label(std::string(renderer::ui_text("Live voice", locale)))
                .flex()
                .items_center()
                .justify_center()
                .size(32)
                .rounded(999)
                .bg(rgb(live_on ? mix(theme.surface, 0.86f, theme.success) : theme.surface))
                .hover([hover_bg](ui::Style& s) { s.background = hover_bg; })
                .child(icon(icons::kLive, live_on ? theme.success : idle_icon, "≋", 15, 2)));

    // Start and stop share one id and one Mic action. Just the label and colours change here, so
    // the receiver of the action has to decide by the current phase.
    auto mic = click("vop-cb-mic-" + suffix, target, voice::VoiceAction{Code::Mic, {}}, cx)
                   .label(std::string(
                       renderer::ui_text(active ? "Stop recording" : "Record voice", locale)))
                   .relative()
                   .flex()
                   .items_center()
                   .justify_center()
                   .size(32)
                   .rounded(999)
                   .bg(rgb(active ? theme.danger : theme.surface));
    // Active wins over denied: during a recording the icon takes the background colour to contrast
    // with the red button.
    const std::uint32_t mic_icon = active ? theme.bg : denied ? theme.text_muted : idle_icon;
    mic.child(icon(icons::kMic, mic_icon, "🎤", 17, 2));
    // No hover colour while active, as it would replace the red that marks a recording, nor when
    // permission is denied.
    if (!active && !denied) mic.hover([hover_bg](ui::Style& s) { s.background = hover_bg; });
    if (!active && denied)
        mic.opacity(0.55f).child(
            ui::div().absolute().left(6).right(6).top(15).h(1.5f).bg(rgb(theme.text_muted)));
    row.child(std::move(mic));
    return row;
}

// Returns nothing for a missing entry or the idle phase; in the other phases the bar shows status,
// level meter and buttons.
std::optional<ui::Element> render_chat_voice_bar(const voice::VoiceTarget& target,
                                                 runtime::PageView store, const VopTheme& theme,
                                                 const renderer::UiCx& cx) {
    const VoiceUi* found = entry_of(store, target);
    if (!found || found->phase == voice::kPhaseIdle) return std::nullopt;
    const VoiceUi ui = *found;
    const bool transcribing = ui.phase == voice::kPhaseTranscribing;

    // The first matching case wins, so finishing hides the live wording, and the starting phase
    // reads as listening. These strings are also lookup keys for the catalogue, so rewording one
    // here means changing its entry there.
    std::string_view status = "Listening";
    if (ui.phase == voice::kPhaseFinishing)
        status = "Finishing…";
    else if (transcribing && ui.send_pending)
        status = "Transcribing to send…";
    else if (transcribing)
        status = "Transcribing…";
    else if (ui.live)
        status = "Live listening";
    // Transcribing comes first, so the dot is muted even near the limit; the timer text below
    // turns red near the limit in either case.
    const std::uint32_t status_colour = transcribing    ? theme.text_muted
                                        : ui.near_limit ? theme.danger
                                        : ui.live       ? theme.success
                                                        : theme.accent;

    // The status and the buttons do not shrink, while the meter may go down to zero width and
    // clips its bars, so a narrow bar loses meter space first.
    auto status_group =
        ui::div()
            .flex_row()
            .items_center()
            .gap(6)
            .px(4)
            .shrink(0)
            .text_size(11.5f)
            .child(ui::div().size(8).rounded(999).bg(rgb(status_colour)))
            .child(ui::div()
                       .font_family(theme.font_mono)
                       .font_weight(600)
                       .text_color(rgb(ui.near_limit ? theme.danger : theme.text))
                       .child(ui::text(chat_timer_text(ui.elapsed_ms))))
            .child(ui::div()
                       .text_color(rgb(theme.text_muted))
                       .child(ui::text(voice_ui_text(status, store.page_session().locale()))));

    const std::uint32_t dim = mix(theme.surface, 0.58f, theme.text_muted);
    auto meter = ui::div()
                     .flex_row()
                     .items_center()
                     .justify_between()
                     .gap(2)
                     .flex_1()
                     .min_w(0)
                     .h(28)
                     .px(8)
                     .overflow_hidden();
    // Without levels yet, 32 zeros give a flat row instead of a gap.
    const std::vector<float> levels = ui.levels.empty() ? std::vector<float>(32, 0.f) : ui.levels;
    // At most 32 bars, taken from the front; a shorter list draws fewer, spread over the width.
    for (std::size_t i = 0; i < levels.size() && i < 32; ++i) {
        const float v = levels[i];
        // The resting height, equal to that of level 0 (0.16 of 28 px), so the meter lies flat
        // while transcribing whatever the last levels were.
        float height = 4.48f;
        std::uint32_t colour = dim;
        if (!transcribing) {
            // Maps level 0 to 4.48 px and level 1 to the full 28 px; 0.5 gives 0.58 of 28, or
            // 16.24 px.
            const float h = (v * 0.84f + 0.16f) * 28.f;
            // The NaN test is needed because std::max returns its first argument when that is NaN.
            // The floor of 4 px catches negative levels.
            height = std::isnan(h) ? 4.f : std::max(h, 4.f);
            colour = v > 0.08f ? theme.text : dim;
        }
        meter.child(ui::div().w(2.5f).h(height).rounded(999).bg(rgb(colour)));
    }

    const std::string& suffix = id_suffix(target);
    const std::uint32_t pale = mix(theme.surface, 0.9f, theme.bg);
    // Cancel works in each phase the bar is shown in. Confirm is disabled while transcribing, and
    // send also once a send is pending, which keeps a second click from asking for it again.
    auto buttons = ui::div()
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .shrink(0)
                       .child(voice_bar_button(target, "vop-cb-voice-cancel-" + suffix,
                                               Code::Cancel, icons::kCancel, 2.2f, pale,
                                               theme.text_muted, true, theme.border, true, cx))
                       .child(voice_bar_button(target, "vop-cb-voice-confirm-" + suffix,
                                               Code::Confirm, icons::kConfirm, 2.4f, pale,
                                               theme.text, true, theme.border, !transcribing, cx))
                       .child(voice_bar_button(target, "vop-cb-voice-instant-" + suffix, Code::Send,
                                               icons::kSend, 2.4f, theme.success, theme.bg, false,
                                               0, !transcribing && !ui.send_pending, cx));

    return ui::div()
        .with_id("vop-cb-voice-bar-" + suffix)
        .flex_row()
        .items_center()
        .gap(8)
        .w_full()
        .min_h(40)
        .child(std::move(status_group))
        .child(std::move(meter))
        .child(std::move(buttons));
}

// Shows up to two independent parts, a timed status and the first failed clip, and returns nothing
// if neither is due.
std::optional<ui::Element> render_chat_voice_notices(const voice::VoiceTarget& target,
                                                     runtime::PageView store, const VopTheme& theme,
                                                     const renderer::UiCx& cx) {
    const VoiceUi* ui = entry_of(store, target);
    if (!ui) return std::nullopt;
    // The time is compared only when this runs, so an expired status disappears at the next
    // render; nothing here schedules one. A status without a `notice_at` time is not shown.
    const bool status_due = ui->status && ui->notice_at &&
                            ui::Executor::current().now() - *ui->notice_at < voice::kNoticeShownFor;
    if (!status_due && ui->failures.empty()) return std::nullopt;

    auto root = ui::div().flex_col().gap(6);
    if (status_due)
        root.child(ui::div()
                       .flex()
                       .padding({ui::Length::px(2), ui::Length::px(8), ui::Length::px(2),
                                 ui::Length::px(8)})
                       .rounded(theme.radius_sm)
                       .bg(rgb(mix(theme.surface, 0.9f, theme.danger)))
                       .text_color(rgb(theme.danger))
                       .text_size(11.5f)
                       .child(ui::text(ui->status->text)));
    // Failures have no time limit and stay until the list is empty. Only the front one is shown,
    // so the next appears once that one is removed.
    if (!ui->failures.empty()) {
        const voice::RetainedFailure& failure = ui->failures.front();
        const std::string_view message = voice::take_chars(failure.error, 120);
        const std::string_view locale = store.page_session().locale();
        // An empty error gets the wording without a placeholder, so no colon is left with nothing
        // after it.
        const std::string text =
            message.empty()
                ? std::string(voice_ui_text("Transcription failed", locale))
                : core::ui_fill(voice_ui_text("Transcription failed: {0}", locale), {message});
        // The ids of these two buttons end in the full target key, not in the shorter suffix the
        // other chat controls use.
        const std::string key = target.key();
        // Retry carries the id of the clip shown, whereas discard sends ClearClips without naming
        // a clip. Both sit in their own row, so they wrap together below a long message.
        root.child(
            ui::div()
                .flex_row()
                .flex_wrap()
                .items_center()
                .gap(6)
                .padding(
                    {ui::Length::px(3), ui::Length::px(8), ui::Length::px(3), ui::Length::px(8)})
                .rounded(theme.radius_md)
                .border(1, rgb(mix(theme.border, 0.65f, theme.danger)))
                .bg(rgb(mix(theme.surface, 0.92f, theme.danger)))
                .text_size(11.5f)
                .child(ui::div().text_color(rgb(theme.danger)).child(ui::text(text)))
                .child(ui::div()
                           .flex_row()
                           .gap(4)
                           .child(notice_button(target, "vop-cb-voice-retry-" + key,
                                                voice::VoiceAction::retry_clip(failure.clip_id),
                                                voice_ui_text("Retry", locale), true, theme,
                                                cx))
                           .child(notice_button(
                               target, "vop-cb-voice-discard-" + key,
                               voice::VoiceAction{Code::ClearClips, {}},
                               voice_ui_text("Discard", locale),
                               false, theme, cx))));
    }
    return root;
}

}  // namespace voice_ui

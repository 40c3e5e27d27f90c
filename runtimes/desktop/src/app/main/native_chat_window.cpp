/*
 * Shows chat channels and their messages in a window whose element tree render() builds anew from
 * the members. The constructor, a channel click, the refresh button and a successful post lead to
 * refresh_active_channel, while Enter in the composer and the send button lead to send_composer.
 * Both hand the network call to run_in_background with copies of what it needs, and a second
 * callback writes the result into the members and calls notify(). Messages are kept per channel in
 * messages_, where a missing entry means that no read of that channel has finished yet. Without an
 * identity nothing is read or posted, and the window shows a notice instead.
 */
#include "app/main/native_chat_window.hpp"

#include <QPointer>

#include <algorithm>

#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/language_broadcast.hpp"
#include "app/main/page_window/page_chrome.hpp"
#include "core/language.hpp"
#include "net/chat_client/agent_identity.hpp"
#include "core/vop_theme.hpp"
#include "render/markdown/markdown_render.hpp"
#include "render/chat/chat_surface.hpp"
#include "runtime/unicode_text.hpp"
#include "vop/language_choice.hpp"

namespace app {

using page_window::app_format;
using page_window::app_text;
namespace {

// Handed to the fetch as its limit. There is no paging: a finished read replaces the channel's
// stored list, so the count in the header is that of the last read, not the channel's total.
constexpr std::uint64_t kMessageLimit = 30;

using ui::rgb;

// The boxed, muted text the feed shows in place of messages: once for a missing identity, once for
// a channel with nothing to show.
ui::Element notice(std::string text, float size, const VopTheme& theme) {
    return ui::div()
        .p(16)
        .rounded(8)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .text_size(size)
        .text_color(rgb(theme.text_muted))
        .child(ui::text(text));
}

ui::Element bubble(const chat::ChatMessage& m, const VopTheme& theme, std::string_view locale) {
    // True for any author whose actor_type is exactly "human"; a missing type counts as not human.
    // It picks only the colours of the round badge and is not compared with the local identity.
    const bool mine = m.actor_type && *m.actor_type == "human";
    auto meta =
        ui::div()
            .flex_row()
            .items_center()
            .gap(6)
            .child(ui::div()
                       .size(22)
                       .flex_none()
                       .rounded(999)
                       .flex()
                       .items_center()
                       .justify_center()
                       .bg(rgb(mine ? theme.accent : theme.surface_muted))
                       .text_size(11)
                       .font_weight(700)
                       .text_color(rgb(mine ? theme.on_accent : theme.text))
                       .child(ui::text(renderer::chat_initial(m.author, "?"))))
            .child(ui::text(m.author).text_size(12.5f).font_weight(600).text_color(rgb(theme.text)))
            .child(ui::text("#" + std::to_string(m.seq))
                       .text_size(10.5f)
                       .text_color(rgb(theme.text_muted)));
    // The child is added to meta in place, so the marker follows the message's own number: message
    // 12 answering message 9 reads "#12" and then "↩ #9".
    if (m.reply_to_seq)
        meta.child(ui::div()
                       .py(1)
                       .px(6)
                       .rounded(4)
                       .bg(rgb(theme.surface_muted))
                       .text_size(10)
                       .text_color(rgb(theme.text_muted))
                       .child(ui::text("↩ #" + std::to_string(*m.reply_to_seq))));
    // flex_none keeps a card at its full height in the feed's column, so a long list scrolls
    // instead of squeezing its cards.
    return ui::div()
        .flex_col()
        .flex_none()
        .w_full()
        .p(12)
        .gap(6)
        .rounded(10)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .child(std::move(meta))
        .child(markdown::render_markdown(m.text, theme, locale));
}

// Used by the channel header and by the composer's send button. The id names the element, so each
// button in the window needs one of its own.
ui::Element header_button(std::string id, std::string label, const VopTheme& theme,
                          ui::MouseHandler click) {
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .py(4)
        .px(8)
        .rounded(6)
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .text_size(11.5f)
        .text_color(rgb(theme.text))
        .on_click(std::move(click))
        .child(ui::text(label));
}

}  // namespace

// The base class receives a callback over this before the members below exist, so render must not
// run until construction is over. The identity is read for the given port at this point only: one
// that appears later is not picked up by an open window.
NativeChatWindow::NativeChatWindow(std::string key, std::uint16_t port, bool dark,
                                   CloseHook close_hook)
    : ui::Window([this](ui::Cx&) { return render(); }),
      key_(std::move(key)),
      port_(port),
      dark_(dark),
      close_hook_(std::move(close_hook)),
      identity_(chat::load_local_chat_identity_for_port(port)),
      locale_(vop::start_locale({"en", "zh"}).value_or("en")) {
    // The window speaks the language chosen last, and follows a choice made in a page window.
    language_ = core::language_of(locale_);
    // Both forms of the language change together: locale_ goes to the markdown renderer, while
    // language_ picks the window's own texts. The title is set by hand because render does not
    // touch it.
    page_window::listen_for_language(this, [this](const std::string& locale) {
        locale_ = locale;
        language_ = core::language_of(locale);
        setWindowTitle(QString::fromStdString(title()));
        notify();
    });
    // Without an identity the sidebar still lists three channels. They can be selected, but no
    // read is started for them.
    channels_ =
        identity_ ? identity_->channels : std::vector<std::string>{"KelDesktop", "Kel", "factory"};
    // "KelDesktop" wins wherever it stands in the list, else the first channel is taken: {"Kel",
    // "factory"} starts on "Kel". An identity with no channels leaves active_ empty rather than
    // calling front() on an empty vector.
    active_ = std::ranges::find(channels_, "KelDesktop") != channels_.end()
                  ? std::string("KelDesktop")
                  : (channels_.empty() ? std::string() : channels_.front());
    // Comes last because the read takes its channel from active_ and its credentials from
    // identity_.
    refresh_active_channel();
}

NativeChatWindow::~NativeChatWindow() {
    // The exchange empties the member before the call, so the hook cannot run a second time, and
    // an empty hook is skipped. key_ is still alive here, but the hook gets a reference to it and
    // must copy the key to keep it beyond the window's life.
    if (auto hook = std::exchange(close_hook_, nullptr)) hook(key_);
}

void NativeChatWindow::refresh_active_channel() {
    // Returning before loading_ is set matters: with no read under way, nothing would ever clear
    // the flag.
    if (!identity_) return;
    loading_ = true;
    notify();
    // The channel read is also the key its result is stored under, whatever is active by then.
    page_window::run_in_background(
        this,
        [port = port_, channel = active_, identity = *identity_] {
            // The work uses only the closure's copies, and &identity points at the copy held
            // there. Keep this out of the window: its members may change, or the window may close,
            // while the read runs.
            return chat::fetch_channel_messages_optional_auth(port, channel, &identity,
                                                              kMessageLimit);
        },
        [this, channel = active_](std::optional<std::vector<chat::ChatMessage>> read) {
            // The flag speaks for the active channel only. If the person moves from "Kel" to
            // "factory" during a read, the result for "Kel" is stored, but loading_ stays up for
            // the read of "factory".
            if (channel == active_) loading_ = false;
            // A failed read is stored as an empty list, replacing what was held before. An entry
            // therefore exists after success and failure alike, which takes render out of its
            // "Loading" state, and is why the empty notice names both causes.
            messages_[channel] = read ? std::move(*read) : std::vector<chat::ChatMessage>{};
            notify();
        });
}

void NativeChatWindow::send_composer() {
    // composer_ is null until the first render with an identity. sending_ lets one post run at a
    // time, so a second Enter before the answer does not post the text twice.
    if (!identity_ || !composer_ || sending_) return;
    // Only the trimmed text is posted, and text of nothing but whitespace is dropped without
    // touching an earlier error.
    std::string text(runtime::trim_unicode_whitespace(composer_->text()));
    if (text.empty()) return;
    sending_ = true;
    send_error_.clear();
    notify();
    // The channel is copied into both callbacks, so a switch made during the post changes neither
    // where the message goes nor which channel is compared afterwards.
    page_window::run_in_background(
        this,
        [port = port_, channel = active_, identity = *identity_, text] {
            return chat::post_channel_message(port, channel, &identity, text, std::nullopt);
        },
        [this, channel = active_, sent = composer_->text()](std::expected<void, std::string> posted) {
            // Cleared on both outcomes, or no further message could be sent. The captured sent is
            // the composer's raw text, not the trimmed one: for "hi " the post carries "hi", yet
            // the comparison below still matches the box and clears it.
            sending_ = false;
            if (!posted) {
                // The text is put into words now and stored, so an error already shown keeps its
                // language when another is chosen. It stays until the next send that has text.
                send_error_ = app_format("Not sent: {0}", language_, {posted.error()});
            } else {
                // Only what was sent is cleared: text typed meanwhile stays.
                if (composer_ && composer_->text() == sent) composer_->set_text("");
                // The new message is not added to the list here; it appears when the channel is
                // read again. If another channel is active by now, the read is left to the next
                // click on this one.
                if (channel == active_) refresh_active_channel();
            }
            notify();
        });
}

std::string NativeChatWindow::title() const {
    return std::string(app_text("Channel Chat", language_));
}

ui::Element NativeChatWindow::render() {
    // Built on each render from dark_, so switching the theme takes no more than changing the flag
    // and calling notify().
    const VopTheme theme = VopTheme::from_axes_with_tone(std::nullopt, "blue", std::nullopt, dark_);
    // The handlers below can outlive the window. The pointer turns null when the window is
    // destroyed, so each of them tests it first and then does nothing.
    QPointer<NativeChatWindow> weak(this);
    // Made once and kept, so later renders neither create another editor nor subscribe to Enter
    // again. The id and kind must stay the same as those of the native child in composer_row.
    if (identity_ && !composer_) {
        composer_ = editor("nch-composer", ui::NativeKind::LineEditor);
        composer_subscription_ = composer_->subscribe([weak](const ui::EditorEvent& event) {
            if (weak && event.kind == ui::EditorEvent::Kind::Enter && !event.shift)
                weak->send_composer();
        });
    }
    if (composer_) {
        // Repeated on each render because the theme, the language and the active channel can all
        // have changed since the last one.
        composer_->set_style(page_window::editor_style(theme));
        composer_->set_placeholder(app_format("Message #{0}", language_, {active_}));
    }

    // min_h(0) lets the list become shorter than its content, so that it scrolls inside the
    // sidebar instead of stretching it. The feed below does the same.
    auto list = ui::div()
                    .with_id("native-chat-channels")
                    .flex_col()
                    .grow(1)
                    .shrink(1)
                    .min_h(0)
                    .overflow_y_scroll()
                    .p(8)
                    .gap(3);
    for (const std::string& channel : channels_) {
        // Each row has a border of 1, which on an inactive row takes the background's colour, so
        // selecting a channel does not shift the rows.
        const bool active = channel == active_;
        list.child(ui::div()
                       .with_id("nch-" + channel)
                       .cursor_pointer()
                       .py(6)
                       .px(9)
                       .rounded(7)
                       .border(1, rgb(active ? theme.border : theme.surface_muted))
                       .bg(rgb(active ? theme.surface : theme.surface_muted))
                       .text_size(12.5f)
                       .font_weight(active ? 600 : 400)
                       .text_color(rgb(active ? theme.accent : theme.text))
                       .on_click([weak, channel](const ui::MouseEvent&, ui::EventContext&) {
                           if (!weak) return;
                           // Must come before the refresh, which reads whatever active_ names. A
                           // click on the channel already active simply reads it again.
                           weak->active_ = channel;
                           weak->refresh_active_channel();
                           // Needed without an identity, where the refresh returns before its own
                           // notify() and the new selection would not be drawn.
                           weak->notify();
                       })
                       .child(ui::text("# " + channel)));
    }
    // A fixed width of 184 with flex_none leaves every change in the window's width to the message
    // column. The heading is 44 high like the header on the right, so the two line up.
    auto sidebar = ui::div()
                       .flex_col()
                       .w(184)
                       .flex_none()
                       .h_full()
                       .bg(rgb(theme.surface_muted))
                       .border_widths({0, 1, 0, 0})
                       .border_color(rgb(theme.border))
                       .child(ui::div()
                                  .flex_row()
                                  .h(44)
                                  .flex_none()
                                  .px(12)
                                  .items_center()
                                  .justify_between()
                                  .border_widths({0, 0, 1, 0})
                                  .border_color(rgb(theme.border))
                                  .child(ui::text(title())
                                             .text_size(13)
                                             .font_weight(700)
                                             .text_color(rgb(theme.text)))
                                  .child(ui::div()
                                             .py(1)
                                             .px(5)
                                             .rounded(4)
                                             .bg(rgb(theme.accent))
                                             .text_size(9.5f)
                                             .font_weight(700)
                                             .text_color(rgb(theme.on_accent))
                                             .child(ui::text("Qt"))))
                       .child(std::move(list));

    // find is used rather than operator[], which would insert an empty list and make an unread
    // channel look like one already read.
    auto found = messages_.find(active_);
    const std::size_t count = found == messages_.end() ? 0 : found->second.size();
    auto header =
        ui::div()
            .flex_row()
            .h(44)
            .flex_none()
            .px(16)
            .items_center()
            .justify_between()
            .bg(rgb(theme.surface))
            .border_widths({0, 0, 1, 0})
            .border_color(rgb(theme.border))
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .child(ui::text("# " + active_)
                                  .text_size(14)
                                  .font_weight(700)
                                  .text_color(rgb(theme.text)))
                       .child(ui::text(app_format("{0} messages · Native Metal Markdown",
                                                  language_, {std::to_string(count)}))
                                  .text_size(11)
                                  .text_color(rgb(theme.text_muted))))
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .child(header_button("nch-refresh",
                                            loading_ ? "…" : app_format("↻ Refresh", language_, {}),
                                            theme,
                                            [weak](const ui::MouseEvent&, ui::EventContext&) {
                                                if (weak) weak->refresh_active_channel();
                                            }))
                       .child(header_button("nch-theme", dark_ ? "☾" : "☀", theme,
                                            [weak](const ui::MouseEvent&, ui::EventContext&) {
                                                if (!weak) return;
                                                // The flag belongs to this window alone; the next
                                                // render passes the new theme to the composer as
                                                // well.
                                                weak->dark_ = !weak->dark_;
                                                weak->notify();
                                            })));

    auto feed = ui::div()
                    .with_id("native-chat-feed")
                    .flex_col()
                    .grow(1)
                    .shrink(1)
                    .min_h(0)
                    .overflow_y_scroll()
                    .p(14)
                    .gap(10)
                    .bg(rgb(theme.bg));
    // The order matters: without an identity no read will ever finish, so testing for a missing
    // entry first would show "Loading" for good. After this test a missing entry means the first
    // read is still out.
    if (!identity_) {
        feed.child(
            notice(std::string(app_text("Local ~/.kel/agent-identity.json not found. Run "
                                        "`kel-linux-x64 channel connect` (./dev run does) to "
                                        "authenticate.",
                                        language_)),
                   12.5f, theme));
    } else if (found == messages_.end()) {
        feed.child(ui::div()
                       .p(16)
                       .text_size(12)
                       .text_color(rgb(theme.text_muted))
                       .child(ui::text(app_format("Loading #{0}…", language_, {active_}))));
    } else if (found->second.empty() && !loading_) {
        feed.child(notice(app_format("No messages loaded for #{0} (daemon offline or empty — "
                                     "click ↻ Refresh)",
                                     language_, {active_}),
                          12, theme));
    } else {
        // Also reached during a refresh: messages already held stay on view until the new list
        // replaces them, and an empty list leaves the feed blank rather than claiming there is
        // nothing.
        for (const auto& m : found->second) feed.child(bubble(m, theme, locale_));
    }

    // min_w(0) lets the right column grow narrower than its content, so a wide message cannot push
    // it past the window's edge.
    return ui::div()
        .flex_row()
        .size_full()
        .bg(rgb(theme.bg))
        .child(std::move(sidebar))
        .child(ui::div()
                   .flex_col()
                   .grow(1)
                   .shrink(1)
                   .min_w(0)
                   .h_full()
                   .child(std::move(header))
                   .child(std::move(feed))
                   .child(composer_row(weak, theme)));
}

ui::Element NativeChatWindow::composer_row(const QPointer<NativeChatWindow>& weak,
                                           const VopTheme& theme) const {
    // An empty element stands in for the row, so render can add the result without a test of its
    // own.
    if (!identity_) return ui::div();
    auto row = ui::div()
                   .with_id("nch-composer-row")
                   .flex_col()
                   .flex_none()
                   .gap(6)
                   .px(14)
                   .py(10)
                   .bg(rgb(theme.surface))
                   .border_widths({1, 0, 0, 0})
                   .border_color(rgb(theme.border))
                   .child(ui::div()
                              .flex_row()
                              .items_center()
                              .gap(8)
                              .child(ui::div()
                                         .native_child(ui::NativeKind::LineEditor, "nch-composer")
                                         .label(app_format("Message #{0}", language_, {active_}))
                                         .h(34)
                                         .grow(1)
                                         .shrink(1)
                                         .min_w(0))
                              .child(header_button("nch-send",
                                                   std::string(app_text(
                                                       sending_ ? "Sending…" : "Send", language_)),
                                                   theme,
                                                   [weak](const ui::MouseEvent&, ui::EventContext&) {
                                                       // The button still takes clicks while it reads
                                                       // "Sending…"; send_composer then returns at once.
                                                       if (weak) weak->send_composer();
                                                   })));
    // The row is a column, so the error lies below the input and takes up no space when there is
    // none.
    if (!send_error_.empty())
        row.child(ui::text(send_error_)
                      .with_id("nch-send-error")
                      .text_size(12)
                      .text_color(rgb(0xdc2626)));
    return row;
}

}  // namespace app

// The shared channel surface: header slot, feed of bubbles and composer, as drawn for a chat node
// and for the context chat.

#include "render/chat/chat_surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/markdown/markdown_render.hpp"
#include "render/chat/chat_parts.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/voice_hooks.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_chat_dock.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

using ui::rgb;

// Builds one channel's chat surface as an element tree: a header on top, the scrolling feed in the
// middle and the composer at the bottom, plus small colour and text helpers shared with other chat
// code. Control enters at render_canonical_chat_surface, which works out language and corner
// radius and hands them with the theme to the file-local builders. Messages are looked up by
// channel, while the input editor, element ids and scroll handle go by surface key, so two
// surfaces on one channel show the same lines but keep their own input and scroll position. A
// click on Send goes to the host.
ui::Element plain_header(const std::string& channel, const VopTheme& theme) {
    return chat_header_row(theme, 14)
        .child(ui::text("#" + channel)
                   .font_family(theme.font_mono)
                   .text_size(13)
                   .font_weight(600)
                   .text_color(rgb(theme.text)))
        .child(ui::div()
                   .px(6)
                   .py(1.5f)
                   .rounded(999)
                   .bg(rgb(theme.accent_bg))
                   .text_size(10)
                   .font_weight(600)
                   .text_color(rgb(theme.accent))
                   .child(ui::text("HOX /channels")));
}

// Stands in for the bubbles when the channel has no messages. The text is looked up with its {0}
// still in place and filled afterwards, so one catalogue entry serves every channel; for "ops" the
// English line begins "Connected to `#ops`".
ui::Element empty_feed(const std::string& channel, bool zh, const VopTheme& theme) {
    std::string line = ui_fill(
        chat_surface_text("Connected to `#{0}`. Type a message or use voice input below.", zh),
        {channel});
    return ui::div()
        .flex_col()
        .items_center()
        .justify_center()
        .py(28)
        .px(16)
        .gap(6)
        .text_align(ui::TextAlign::Center)
        .child(ui::text("#" + channel)
                   .font_family(theme.font_mono)
                   .text_size(12)
                   .font_weight(600)
                   .text_color(rgb(theme.text)))
        .child(ui::text(line).text_size(12).text_color(rgb(theme.text_muted)));
}

ui::Element bubble(const std::string& surface_key, std::size_t index, const ChatMessage& line,
                   bool zh, const VopTheme& theme, float radius) {
    // Own lines differ from others only in colour: the avatar, the bubble's fill and its border
    // switch on this flag, while layout and order stay the same.
    const bool mine = line.own;
    auto author_row = ui::div()
                          .flex_row()
                          .items_center()
                          .gap(6)
                          .child(ui::div()
                                     .size(20)
                                     .rounded(999)
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .flex_none()
                                     .bg(rgb(mine ? theme.accent : theme.surface_muted))
                                     .text_size(10)
                                     .font_weight(700)
                                     .text_color(rgb(mine ? theme.on_accent : theme.text))
                                     .child(ui::text(chat_initial(line.author, "A"))))
                          .child(ui::text(line.author)
                                     .text_size(11.5f)
                                     .font_weight(600)
                                     .text_color(rgb(theme.text)));
    // An undelivered line shows the "Not sent" mark even if it also carries a sequence number. A
    // line with neither gets no label, so the author row then ends at the name.
    if (line.undelivered)
        author_row.child(chat_not_sent_mark(zh, theme));
    else if (line.sequence)
        author_row.child(ui::text("#" + std::to_string(*line.sequence))
                             .font_family(theme.font_mono)
                             .text_size(10)
                             .text_color(rgb(theme.text_muted)));
    // The id joins surface key and list position, which keeps it distinct when two surfaces draw
    // the same channel. It follows the position, not the message, so a line that moves in the list
    // gets another id.
    const std::string id = "vop-cb-msg-" + surface_key + "-" + std::to_string(index);
    auto out =
        ui::div()
            .with_id(id)
            .flex_col()
            .flex_none()
            .p(10)
            .gap(5)
            .rounded(radius)
            .bg(rgb(mine ? mix_rgb(theme.accent_bg, 0.55f, theme.surface, 0.45f) : theme.surface))
            .border(1, rgb(mine ? mix_rgb(theme.accent, 0.35f, theme.border, 0.65f) : theme.border))
            .child(std::move(author_row))
            .child(chat_markdown_body(line.text, theme, zh));
    // The undelivered field doubles as flag and text: its presence selects the mark above, its
    // value is the reason shown here. The "-why" suffix keeps this id apart from the bubble's own.
    if (line.undelivered) out.child(chat_not_sent_reason(id + "-why", *line.undelivered, zh, theme));
    return out;
}

ui::Element composer_box(runtime::PageView store, const std::string& surface_key,
                         const std::string& channel, bool zh, const VopTheme& theme, float radius) {
    auto box = ui::div()
                   .flex_1()
                   .min_w(0)
                   .px(10)
                   .py(6)
                   .rounded(radius)
                   .bg(rgb(theme.bg))
                   .border(1, rgb(theme.border));
    // The native line editor is placed only when the store holds a non-null composer under this
    // surface key; a missing entry and a null one both fall through to the placeholder text. The
    // editor is tied to the key, not the channel.
    if (auto it = store.chat_dock().composers().find(surface_key);
        it != store.chat_dock().composers().end() && it->second)
        return box.text_size(13)
            .text_color(rgb(theme.text))
            .child(ui::div().w_full().h(20).label("Message #" + channel).native_child(ui::NativeKind::LineEditor, surface_key));
    std::string placeholder = ui_fill(chat_surface_text("Message #{0}…", zh), {channel});
    return box.text_size(12.5f)
        .text_color(rgb(theme.text_muted))
        .child(ui::text(placeholder).truncate());
}

// Captures key and channel by value because the click comes after this function has returned and
// its reference parameters may be gone. The hover colour is likewise computed now and stored in
// the lambda.
ui::Element send_button(const std::string& surface_key, const std::string& channel, bool dock,
                        bool zh, const VopTheme& theme, float radius, const UiCx& cx) {
    return ui::div()
        .with_id("vop-cb-send-" + surface_key)
        .flex()
        .items_center()
        .justify_center()
        .flex_none()
        .px(12)
        .h(32)
        .rounded(radius)
        .bg(rgb(theme.text))
        .text_size(12)
        .font_weight(600)
        .text_color(rgb(theme.bg))
        .cursor_pointer()
        .hover([c = rgb(mix_rgb(theme.text, 0.88f, theme.bg, 0.12f))](ui::Style& s) {
            s.background = c;
        })
        .on_click([cx, surface_key, channel, dock](const ui::MouseEvent&, ui::EventContext&) {
            cx.with_host([&](ChatHost& h) {
                h.vop_submit_chat_composer(surface_key, channel, dock, nullptr);
            });
        })
        .child(ui::text(std::string(chat_surface_text("Send", zh))));
}

}  // namespace

// Works on the three colour bytes separately and leaves the top byte zero. The weights are not
// normalised, so callers pass pairs that add up to 1 to get a true blend. Bytes 0x00 and 0xFF with
// weights 0.55 and 0.45 give 114.75, which rounds to 115 (0x73).
std::uint32_t mix_rgb(std::uint32_t first, float w1, std::uint32_t second, float w2) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const float a = static_cast<float>((first >> shift) & 0xFF);
        const float b = static_cast<float>((second >> shift) & 0xFF);
        // Rounding comes first because the cast below would cut 114.75 down to 114. The clamp
        // keeps a sum above 255 from spilling into the neighbouring byte: 255 and 128, both at
        // weight 1, give 383 and end as 255.
        const float v = std::clamp(std::round(a * w1 + b * w2), 0.f, 255.f);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

std::string chat_initial(std::string_view author, std::string_view empty) {
    if (author.empty()) return std::string(empty);
    std::size_t pos = 0;
    // Decoding moves pos past the first code point. If it fails or does not advance, the first
    // byte is returned as it is, so a non-empty author always yields something.
    if (!runtime::decode_utf8_at(author, pos) || pos == 0) return std::string(author.substr(0, 1));
    std::string first(author.substr(0, pos));
    // Only a one-byte result can be an ASCII letter. "mia" gives "M", while "élan" keeps its
    // two-byte "é" in lower case.
    if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] -= 'a' - 'A';
    return first;
}

std::string hex_colour(std::uint32_t colour) {
    // Exactly enough for '#', six digits and the terminating null. The mask below keeps it so:
    // with a top byte set, the number would need eight digits and be cut short. 0x00ABCD becomes
    // "#00abcd", zero-padded.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFF);
    return text;
}

bool chat_locale_zh(runtime::PageView store) {
    return store.page_session().language() == core::Language::zh;
}

ui::Element chat_header_row(const VopTheme& theme, float padding_x) {
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .h(42)
        .flex_none()
        .px(padding_x)
        .bg(rgb(theme.surface))
        .border_widths({0, 0, 1, 0})
        .border_color(rgb(theme.border));
}

ui::Element chat_markdown_body(std::string_view text, const VopTheme& theme, bool zh) {
    return markdown::render_markdown(text, theme, zh ? "zh" : "en");
}

std::string_view chat_surface_text(std::string_view english, bool zh) {
    // Built on the first call and kept until the program ends, so later calls skip the section
    // lookup and views into the table stay valid.
    static const auto table = ui_text_section("chat");
    return ui_text_in(table, english, zh ? "zh" : "en");
}

ui::Element chat_not_sent_mark(bool zh, const VopTheme& theme) {
    return ui::text(std::string(chat_surface_text("Not sent", zh)))
        .with_id("vop-chat-not-sent")
        .text_size(10)
        .font_weight(600)
        .text_color(rgb(theme.danger));
}

ui::Element chat_not_sent_reason(const std::string& id, std::string_view why, bool zh,
                                 const VopTheme& theme) {
    return ui::text(ui_fill(chat_surface_text("Reason: {0}", zh), {why}))
        .with_id(id)
        .text_size(11)
        .text_color(rgb(theme.danger));
}

ui::Element render_canonical_chat_surface(const std::string& surface_key,
                                          const std::string& channel,
                                          const std::vector<std::string>& candidate_channels,
                                          bool with_context, runtime::PageView store,
                                          VopTheme theme, const UiCx& cx) {
    const bool zh = chat_locale_zh(store);
    // Bubbles, input box and send button share this radius, which never drops below 8 even if the
    // theme asks for square corners.
    const float radius = std::max(theme.radius_md, 8.f);

    auto root =
        ui::div().flex_col().size_full().min_w(0).min_h(0).bg(rgb(theme.surface)).overflow_hidden();
    root.child(with_context ? render_context_bar(channel, candidate_channels, store, theme, cx)
                            : plain_header(channel, theme));

    auto feed =
        ui::div()
            .with_id("vop-cb-messages-" + surface_key)
            .flex_col()
            .flex_1()
            .min_h(0)
            .overflow_y_scroll()
            .track_scroll(store.view_tables().scroll_handle_for("vop-cb-messages-" + surface_key))
            .p(12)
            .gap(10)
            .bg(rgb(theme.bg));
    auto lines = store.chat_dock().messages().find(channel);
    // A channel unknown to the store and one with an empty list look the same. The end test must
    // come first, since the second test dereferences the iterator.
    if (lines == store.chat_dock().messages().end() || lines->second.empty()) {
        feed.child(empty_feed(channel, zh, theme));
    } else {
        for (std::size_t i = 0; i < lines->second.size(); ++i)
            feed.child(bubble(surface_key, i, lines->second[i], zh, theme, radius));
    }
    root.child(std::move(feed));

    const auto target = voice::VoiceTarget::chat(surface_key, channel, with_context);
    // Holds the chat node's properties for the voice controls. It stays empty for the context
    // chat, and also when no node has this surface key; the call below then receives a null
    // pointer. It is declared out here so that the reader outlives the inner if.
    std::optional<runtime::PropReader> read;
    if (!with_context)
        if (const VopJsonNode* node = store.find_chat_node_by_surface_key(surface_key))
            read.emplace(*node, store);
    auto [mic, bar, notices] = chat_voice_parts(target, store, theme, read ? &*read : nullptr, cx);

    auto composer = ui::div()
                        .flex_col()
                        .flex_none()
                        .w_full()
                        .px(10)
                        .py(8)
                        .gap(6)
                        .bg(rgb(theme.surface))
                        .border_widths({1, 0, 0, 0})
                        .border_color(rgb(theme.border));
    if (with_context) composer.child(render_context_chip_row(store, theme, cx));
    if (notices) composer.child(std::move(*notices));
    auto row = ui::div().flex_row().w_full().child(
        composer_box(store, surface_key, channel, zh, theme, radius));
    // While a voice bar exists, the row holds the input box alone: microphone and send button are
    // left out, and the bar goes beneath the row once that has been added.
    if (!bar) {
        row.items_center().gap(6);
        if (mic) row.child(std::move(*mic));
        row.child(send_button(surface_key, channel, with_context, zh, theme, radius, cx));
    }
    composer.child(std::move(row));
    if (bar) composer.child(std::move(*bar));
    root.child(std::move(composer));
    return root;
}

}  // namespace renderer

// The `chat` node (a frame around the shared channel surface) and the `agent` node (an assistant
// panel with its own feed, greeting, suggestions and composer on channel "agent-{id}").

#include <algorithm>
#include <array>

#include "render/chat/chat_parts.hpp"
#include "render/chat/chat_surface.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/voice_hooks.hpp"
#include "runtime/page_view.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_chat_dock.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "ui/native.hpp"

namespace renderer {
namespace {

using ui::rgb;

// The fields are views and own no text, so the struct is meant for use within one render. Whatever
// has to live longer, such as a prompt kept by a click handler, is copied into a string first.
struct AgentTexts {
    std::string_view greeting;
    std::array<std::string_view, 4> prompts;
    std::string_view placeholder;
    std::string_view waiting;
};

// The agent panel's words in the page's language, from the catalogues' [chat] section.
AgentTexts agent_texts(bool zh) {
    // The English sentence is the lookup key as well as the text, so changing its wording here
    // also changes which catalogue entry is asked for.
    auto tr = [zh](std::string_view english) { return chat_surface_text(english, zh); };
    return {tr("How can I help?"),
            {tr("What can you help with?"), tr("Show me around this workspace"),
             tr("Run a quick skill"), tr("Explain how this app works")},
            tr("Ask anything…"),
            tr("Waiting for the agent's answer…")};
}

// Under the question: that the answer is awaited, or why none came by the deadline.
ui::Element agent_wait_line(const std::string& key, const std::optional<std::string>& gave_up,
                            const AgentTexts& texts, const VopTheme& theme) {
    // An empty `gave_up` means the wait is still on. The two states have different ids, so they
    // count as different elements.
    if (!gave_up)
        return ui::div()
            .with_id("vop-agent-waiting-" + key)
                .flex_none()
            .px(10)
            .py(6)
            .text_size(12.5f)
            .italic()
            .text_color(rgb(theme.text_muted))
            .child(ui::text(texts.waiting));
    return ui::div()
        .with_id("vop-agent-no-answer-" + key)
        .flex_none()
        .p(10)
        .rounded(std::max(theme.radius_md, 8.f))
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .text_size(12.5f)
        .text_color(rgb(theme.text))
        .child(ui::text(*gave_up));
}

// Puts the shared channel surface in a bordered box. The surface is identified by a key from the
// node, while the channel is resolved from the node together with `scope` and `ctx`, so the two
// are separate values.
ui::Element chat_frame(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                       const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx) {
    const std::string key = store.chat_surface_key(node);
    const std::string channel = store.resolve_chat_node_slug(node, scope, ctx);
    // The node's own channel leads the list, followed by two fixed names.
    const std::vector<std::string> offered{channel, "KelDesktop", "general"};
    // Clipping the overflow keeps the surface inside the rounded corners, and the minimum height
    // leaves room for it when the parent gives none.
    return ui::div()
        .flex_col()
        .w_full()
        .min_h(360)
        .rounded(theme.radius_md)
        .border(1, rgb(theme.border))
        .overflow_hidden()
        .child(render_canonical_chat_surface(key, channel, offered, false, store, theme, cx));
}

// Draws one message: author, then the text as markdown, then the reason if it was not delivered.
// The user's own messages differ from the agent's only by the background.
ui::Element agent_bubble(const std::string& key, std::size_t index, const ChatMessage& line,
                         bool zh, const VopTheme& theme) {
    auto author =
        ui::text(line.author).text_size(11.5f).font_weight(600).text_color(rgb(theme.text));
    // The author text is moved into a new row beside the "not sent" mark, and that row then takes
    // its place, so the code below adds `author` the same way in both cases.
    if (line.undelivered)
        author = ui::div()
                     .flex_row()
                     .items_center()
                     .gap(6)
                     .child(std::move(author))
                     .child(chat_not_sent_mark(zh, theme));
    // The id comes from the position in the message list, so it stays with a message as long as
    // nothing is inserted or removed before it. The first message under key "k" gets
    // "vop-agent-msg-k-0", and its failure reason adds "-why".
    const std::string id = "vop-agent-msg-" + key + "-" + std::to_string(index);
    auto out = ui::div()
                   .with_id(id)
                   .flex_col()
                   .flex_none()
                   .p(10)
                   .gap(4)
                   .rounded(std::max(theme.radius_md, 8.f))
                   .bg(rgb(line.own ? theme.accent_bg : theme.surface))
                   .border(1, rgb(theme.border))
                   .child(std::move(author))
                   .child(chat_markdown_body(line.text, theme, zh));
    if (line.undelivered) out.child(chat_not_sent_reason(id + "-why", *line.undelivered, zh, theme));
    return out;
}

// Fills the feed while the channel has no messages: greeting, model name and one pill for each
// prompt. Clicking a pill sends its prompt at once.
ui::Element agent_empty_state(const std::string& key, const std::string& channel,
                              const std::string& model, const AgentTexts& texts,
                              const ui::NativeEditorRef& input, const VopTheme& theme,
                              const UiCx& cx) {
    auto pills = ui::div().flex_col().items_center().gap(8).padding(
        {ui::Length::px(8), ui::Length::px(0), ui::Length::px(0), ui::Length::px(0)});
    for (std::size_t i = 0; i < texts.prompts.size(); ++i) {
        std::string prompt(texts.prompts[i]);
        // A weak reference, so that a pill's click handler does not keep the editor alive after
        // its owner has dropped it.
        std::weak_ptr<ui::NativeEditor> weak_input = input;
        pills.child(ui::div()
                        .with_id("vop-agent-pill-" + key + "-" + std::to_string(i))
                        .px(14)
                        .py(6)
                        .rounded(999)
                        .bg(rgb(theme.surface))
                        .border(1, rgb(theme.border))
                        .text_size(12)
                        .text_color(rgb(theme.text))
                        .cursor_pointer()
                        .on_click([cx, key, channel, prompt, weak_input](const ui::MouseEvent&,
                                                                         ui::EventContext&) {
                            // The host is checked before the editor is touched, so a click that
                            // comes after the host is gone does not leave an unsent prompt in the
                            // input. The text is set before submitting because the submit call
                            // takes the key and channel but not the text.
                            auto host = cx.host.lock();
                            if (!host) return;
                            if (auto editor = weak_input.lock()) editor->set_text(prompt);
                            host->vop_submit_chat_composer(key, channel, false, nullptr);
                        })
                        .child(ui::text(prompt)));
    }
    return ui::div()
        .flex_col()
        .flex_1()
        .items_center()
        .justify_center()
        .gap(6)
        .py(28)
        .child(ui::text(texts.greeting).text_size(18).font_weight(600).text_color(rgb(theme.text)))
        .child(ui::text(model).text_size(12).text_color(rgb(theme.text_muted)))
        .child(std::move(pills));
}

// Builds the feed, which shows either messages or the empty state, and below it the composer card.
// The key ties together the editor, the scroll position and the element ids, while the channel
// selects the messages and the wait state.
ui::Element agent_panel(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const UiCx& cx) {
    const bool zh = store.page_session().language() == core::Language::zh;
    const AgentTexts texts = agent_texts(zh);
    const std::string key = store.chat_surface_key(node);
    // Derived from the node id alone: a node "helper" talks on "agent-helper". Two agent nodes
    // with different ids therefore have separate conversations.
    const std::string channel = "agent-" + node.id;
    // A missing "model" property, or one that is not a string, leaves this default in place.
    std::string model = "balanced";
    if (const auto* m = runtime::PropReader(node, store).json("model"); m && m->is_string())
        model = m->as_string();
    // The editor is looked up, not created. When the store has none for this key, `input` stays
    // null and the card shows the placeholder as plain text.
    ui::NativeEditorRef input;
    if (auto it = store.chat_dock().composers().find(key);
        it != store.chat_dock().composers().end())
        input = it->second;

    // The zero minimum height lets the feed shrink below its content, without which it would grow
    // and not scroll. The scroll handle comes from the store under a fixed name, so the position
    // is not tied to this element, which is rebuilt at each render.
    auto feed = ui::div()
                    .with_id("vop-agent-feed-" + key)
                    .flex_col()
                    .flex_1()
                    .min_h(0)
                    .overflow_y_scroll()
                    .track_scroll(store.view_tables().scroll_handle_for("vop-agent-feed-" + key))
                    .p(16)
                    .gap(12);
    auto lines = store.chat_dock().messages().find(channel);
    // A channel with an empty list is treated like one with no entry.
    if (lines != store.chat_dock().messages().end() && !lines->second.empty()) {
        for (std::size_t i = 0; i < lines->second.size(); ++i)
            feed.child(agent_bubble(key, i, lines->second[i], zh, theme));
        // The entry has three states: absent when no answer is awaited, present without a value
        // while waiting, and present with a value once the wait was given up. In the last case the
        // value is turned into a sentence in the page's locale.
        if (auto wait = store.chat_dock().agent_waits().find(channel);
            wait != store.chat_dock().agent_waits().end())
            feed.child(agent_wait_line(
                key,
                wait->second ? std::optional(runtime::agent_silence_text(
                                   *wait->second, channel, store.page_session().locale()))
                             : std::nullopt,
                texts, theme));
    } else {
        feed.child(agent_empty_state(key, channel, model, texts, input, theme, cx));
    }

    const auto target = voice::VoiceTarget::chat(key, channel, false);
    const runtime::PropReader read(node, store);
    // Each of the three parts is optional and is tested before it is placed.
    auto [mic, bar, notices] = chat_voice_parts(target, store, theme, &read, cx);

    // The card is a column: the row takes its width (a zero basis would take its height).
    auto input_row = ui::div().w_full().min_w(0).px(10).py(6);
    // With an editor present, the card only reserves a box 20 pixels high, and the native line
    // editor is attached to it by key.
    if (input)
        input_row.text_size(13)
            .text_color(rgb(theme.text))
            .child(ui::div().w_full().h(20).label("Message #" + channel).native_child(ui::NativeKind::LineEditor, key));
    else
        input_row.text_size(12.5f)
            .text_color(rgb(theme.text_muted))
            .child(ui::text(texts.placeholder));

    // Children are added from top to bottom: notices if there are any, the input row, then the
    // voice bar or the buttons.
    auto card = ui::div()
                    .flex_col()
                    .gap(8)
                    .p(10)
                    .rounded(std::max(theme.radius_lg, 12.f))
                    .bg(rgb(theme.surface))
                    .border(1, rgb(theme.border));
    if (notices) card.child(std::move(*notices));
    card.child(std::move(input_row));
    // The voice bar takes the place of the whole button row, so neither the microphone nor the
    // send button is shown beside it.
    if (bar) {
        card.child(std::move(*bar));
    } else {
        auto right = ui::div().flex_row().items_center().gap(6);
        if (mic) right.child(std::move(*mic));
        right.child(ui::div()
                        .with_id("vop-agent-send-" + key)
                        .size(28)
                        .flex()
                        .items_center()
                        .justify_center()
                        .rounded(999)
                        .bg(rgb(theme.accent))
                        .text_size(13)
                        .font_weight(700)
                        .text_color(rgb(theme.on_accent))
                        .cursor_pointer()
                        .on_click([cx, key, channel](const ui::MouseEvent&, ui::EventContext&) {
                            // Sends by key and channel, the same call the prompt pills make, but
                            // leaves the editor's text as the user typed it.
                            cx.with_host([&](ChatHost& h) {
                                h.vop_submit_chat_composer(key, channel, false, nullptr);
                            });
                        })
                        .child(ui::text("↑")));
        card.child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(ui::div()
                                  .px(8)
                                  .py(3)
                                  .rounded(std::max(theme.radius_sm, 6.f))
                                  .border(1, rgb(theme.border))
                                  .text_size(11.5f)
                                  .text_color(rgb(theme.text_muted))
                                  .child(ui::text("+")))
                       .child(std::move(right)));
    }

    // The feed takes the free height and the composer keeps its own, so a long conversation
    // scrolls and does not push the input out of the panel.
    return ui::div()
        .flex_col()
        .flex_1()
        .w_full()
        .h_full()
        .min_h(360)
        .overflow_hidden()
        .bg(rgb(theme.bg))
        .child(std::move(feed))
        .child(ui::div().flex_col().p(12).flex_none().child(std::move(card)));
}

}  // namespace

// Serves both node types registered for it. Any type other than "agent" is drawn as a chat.
ui::Element render_chat_primitive(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx) {
    // Named regions: a page with a chat and an agent has two composers with the same voice
    // buttons, told apart by the region they sit in.
    if (node.type == "agent")
        return agent_panel(node, store, theme, cx)
            .role(ui::Role::Group)
            .label(ui_text("Agent", store.page_session().locale()));
    // The label uses the node's "channel" property as read here, while the frame shows the
    // resolved channel, so the two can differ. A missing or empty property falls back to the word
    // for "Chat" in the page's locale.
    const auto channel = runtime::PropReader(node, store).raw_text("channel");
    return chat_frame(node, store, theme, scope, ctx, cx)
        .role(ui::Role::Group)
        .label(channel && !channel->empty() ? std::string(*channel)
                                            : ui_text("Chat", store.page_session().locale()));
}

}  // namespace renderer

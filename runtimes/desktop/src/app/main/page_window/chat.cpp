// Chat composers, the context-chat dock and channel chat: the composers of the page's chat
// surfaces, channel fetches and posts (local or on the mesh peer whose app the window shows), and
// the dock's open, channel, pick-a-block and drag operations.

#include "app/main/page_window/chat.hpp"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "net/auth/daemon_send.hpp"
#include "app/loopback/loopback.hpp"
#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/page_chrome.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"
#include "net/chat_client/agent_identity.hpp"
#include "net/chat_client/channel_chat.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// Passed as the limit of every channel fetch here, local or peer. The search for a late post reads
// with it too, so a late message that such a fetch does not return counts as not found and the
// text is posted again.
constexpr std::uint64_t kReadLimit = 25;
// How long an agent panel waits for the answer to a question, and how often it looks.
constexpr std::chrono::seconds kAgentAnswerDeadline{20};
constexpr std::chrono::milliseconds kAgentPollEvery{1000};

// The channel an agent panel asks its questions on.
bool is_agent_channel(std::string_view channel) {
    // The prefix has six characters, so the length test asks for a name after it: "agent-x" is an
    // agent channel, a bare "agent-" is not.
    return channel.size() > 6 && channel.starts_with("agent-");
}

using ChatLines = std::vector<ChatMessage>;

// The local channel reads and posts go to this port. The page's own daemon_port() serves them only
// as the offline test (0) and for the wording of a failure.
std::uint16_t chat_port() {
    return app::port_from_env("KEL_CHAT_PORT", app::kDefaultChatPort);
}

// A local message is the user's own when a person wrote it or it carries the identity's id.
bool is_own_message(const chat::ChatMessage& m,
                    const std::optional<chat::LocalChatIdentity>& identity) {
    // Without an identity, or with one whose id is empty, only the "human" actor type makes a
    // message the user's own. The test for an empty id keeps a message with an empty author from
    // matching it.
    return m.actor_type == "human" ||
           (identity && !identity->id.empty() && m.author == identity->id);
}

// Lines of a fetch. Peer lines are never the user's.
ChatLines chat_lines(std::vector<chat::ChatMessage> messages,
                     const std::optional<chat::LocalChatIdentity>& identity, bool local) {
    ChatLines lines;
    lines.reserve(messages.size());
    for (auto& m : messages) {
        // Has to run before the moves in the next statement, since is_own_message still reads the
        // author.
        bool mine = local && is_own_message(m, identity);
        lines.push_back(ChatMessage{std::move(m.author), std::move(m.text), mine, m.seq});
    }
    return lines;
}

// A post that failed may still reach the channel: the daemon can store it after the client
// stopped waiting. Sending the same text again while its line is marked undelivered first looks
// for it among the messages newer than the newest the window had before it. Without such a
// message to go by, the text is posted again: an older message of the same text must not pass
// for it.
struct UnsettledPost {
    // The highest sequence number the window held ahead of the undelivered line. Only a message
    // with a strictly greater one can be the late copy.
    std::uint64_t seen_up_to = 0;
};

// Takes the first undelivered own line of exactly this text and the highest sequence number among
// the lines before it. With sequences 7 and 9, then a line without a number, then the undelivered
// line, the result is 9. Lines after the undelivered one do not raise the bound, as the late copy
// could be among them. The result is empty both when no such line exists and when no line before
// it has a number; either way the caller posts without searching.
std::optional<UnsettledPost> unsettled_post(const ChatLines& lines, const std::string& text) {
    auto undelivered = std::ranges::find_if(
        lines, [&](const ChatMessage& m) { return m.own && m.undelivered && m.text == text; });
    std::optional<UnsettledPost> post;
    for (auto it = lines.begin(); it != undelivered; ++it) {
        if (it->sequence && (!post || *it->sequence > post->seen_up_to))
            post = UnsettledPost{*it->sequence};
    }
    // When nothing matched, the loop above ran over the whole list, so its bound says nothing
    // about a failed post and is discarded.
    return undelivered == lines.end() ? std::nullopt : post;
}

// The channel's newest lines on this machine's daemon, read under the local agent identity when
// there is one; none when the read failed.
std::optional<ChatLines> read_local_lines(std::uint16_t port, const std::string& channel) {
    // Does blocking work, so it is called from background work and not on the UI thread. The
    // identity is loaded anew for each read, and the same one decides afterwards which lines are
    // the user's own.
    auto identity = chat::load_local_chat_identity_for_port(port);
    auto messages = chat::fetch_channel_messages_optional_auth(
        port, channel, identity ? &*identity : nullptr, kReadLimit);
    if (!messages) return std::nullopt;
    return chat_lines(std::move(*messages), identity, true);
}

// Tells whether an earlier post that was reported as failed is in the channel after all. A failed
// read answers false, which makes the caller post the text.
bool reached_channel_late(std::uint16_t port, const std::string& channel,
                          const std::optional<chat::LocalChatIdentity>& identity,
                          const std::string& text, const std::optional<std::string>& ref,
                          const UnsettledPost& post) {
    auto messages = chat::fetch_channel_messages_optional_auth(
        port, channel, identity ? &*identity : nullptr, kReadLimit);
    if (!messages) return false;
    // The comparison is with the text as text_with_context builds it from the text and the page
    // reference, not with the bare text the user typed.
    const std::string sent = chat::text_with_context(text, ref);
    return std::ranges::any_of(*messages, [&](const chat::ChatMessage& m) {
        // All three conditions are needed. With a bound of 9, message 9 was already known and
        // cannot be the late copy, while message 10 can, provided its text is equal and it is the
        // user's own and not someone else's identical words.
        return m.seq > post.seen_up_to && m.text == sent && is_own_message(m, identity);
    });
}

}  // namespace

namespace page_window {

// ---- composers ----

void WindowChat::apply_pending_composer_clears() {
    // Empties the composers whose post succeeded. The request carries the text as it stood when it
    // was sent, and a composer is cleared only if it still holds exactly that: after sending "hi",
    // a composer that now reads "hi there" keeps its text.
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    for (const auto& [key, sent] : store.chat_dock().take_composer_clears()) {
        auto it = store.chat_dock().composers().find(key);
        if (it != store.chat_dock().composers().end() && it->second && it->second->text() == sent)
            it->second->set_text("");
    }
}

// Brings composers and subscriptions in line with the chat surfaces of the shown store: those of
// vanished surfaces go first, then each remaining surface gets an editor, an Enter handler, the
// style and the placeholder. It can be called repeatedly, since an existing editor or subscription
// is reused. `window` may be null; then no new editors are made.
void WindowChat::sync_surfaces(ui::Window* window) {
    if (!reach_.stores.shown()) {
        composers_.drop_subscriptions();
        return;
    }
    VopRuntimeStore& store = *reach_.stores.shown();
    const std::vector<ActiveChatSurface> surfaces = store.collect_active_chat_surfaces();
    std::unordered_set<std::string> keys;
    for (const auto& s : surfaces) keys.insert(s.key);
    store.chat_dock().keep_composers(keys);
    composers_.keep_subscriptions(keys);

    const ui::EditorStyle style = page_window::editor_style(renderer::page_theme(store));
    QPointer<PageObject> weak(&reach_.page);
    std::vector<std::string> to_fetch;
    for (const ActiveChatSurface& s : surfaces) {
        // A docked surface is left out here because opening the dock and choosing a channel in it
        // do their own fetch. Other channels are fetched on first sight, not on each sync.
        if (!s.docked && composers_.first_sight_of(s.channel)) to_fetch.push_back(s.channel);
        auto slot = store.chat_dock().composers().find(s.key);
        // A surface without an entry and an entry holding a null editor are treated alike: both
        // get a new editor below.
        ui::NativeEditorRef composer =
            slot != store.chat_dock().composers().end() ? slot->second : nullptr;
        if (!composer) {
            // Without a window no editor can be made, so the surface stays without a composer
            // until a later call brings one. Its first fetch, queued above, still takes place.
            if (!window) continue;
            composer = window->editor(s.key, ui::NativeKind::LineEditor);
            store.chat_dock().attach_composer(s.key, composer);
        }
        // A composer that comes back with its store after a swap is subscribed again.
        if (!composers_.subscribed(s.key)) {
            // Enter and Control+Enter (the platform's Command+Enter) send; Shift+Enter, typing
            // and focus changes do nothing.
            composers_.subscribe(
                s.key, composer->subscribe([this, weak, key = s.key](const ui::EditorEvent& event) {
                    // The page pointer is tested before `this` is used, so an event that arrives
                    // after the page object is gone does nothing. The handler holds just the
                    // surface's key, and the channel is looked up when Enter is pressed.
                    if (weak && event.kind == ui::EditorEvent::Kind::Enter && !event.shift)
                        on_composer_enter(key);
                }));
        }
        // Set on every sync and not only at creation, so that existing composers follow a change
        // of theme or placeholder.
        composer->set_style(style);
        composer->set_placeholder(s.placeholder);
    }
    for (std::string& channel : to_fetch) refresh_channel(std::move(channel));
}

// Collects the surfaces again, so the message goes to the channel the surface has now and not the
// one it had when the handler was subscribed. A surface that is no longer active ignores the key.
void WindowChat::on_composer_enter(const std::string& surface_key) {
    if (!reach_.stores.shown()) return;
    const auto surfaces = reach_.stores.shown()->collect_active_chat_surfaces();
    auto it = std::ranges::find(surfaces, surface_key, &ActiveChatSurface::key);
    if (it == surfaces.end()) return;
    // The voice part decides what Enter means: 0 sends the typed text, 1 confirms the voice chat,
    // and any other value does nothing. submit_composer reads the same values and asks again
    // itself.
    const int action = int(reach_.voice.chat_enter_action_for(it->key, it->channel));
    if (action == 0) {
        submit_composer(it->key, it->channel, it->docked);
    } else if (action == 1) {
        reach_.voice.confirm_chat(it->key, it->channel, it->docked);
    }
}

// Sends a composer's text, or confirms the voice chat in its place. The text is read only after
// the voice part has had its say, and nothing is sent while the surface's previous post is still
// running.
void WindowChat::submit_composer(std::string surface_key, std::string channel, bool dock) {
    // The dock's own surface key counts as the dock even when `dock` is false. This governs the
    // channel fallback and the voice confirmation; the posts below receive `dock` itself, which
    // decides whether a page reference goes along.
    const bool counts_as_dock = dock || surface_key == runtime::state_key::kContextChatDock;
    if (runtime::trim_unicode_whitespace(channel).empty() && counts_as_dock)
        channel = reach_.stores.shown() ? reach_.stores.shown()->active_dock_channel_slug()
                                        : std::string();
    // Asked only after a blank dock channel has been replaced, because the answer is for the
    // surface and channel together.
    const int action = int(reach_.voice.chat_enter_action_for(surface_key, channel));
    if (action == 1) {
        reach_.voice.confirm_chat(surface_key, channel, counts_as_dock);
        return;
    }
    if (action != 0 || !reach_.stores.shown()) return;
    auto it = reach_.stores.shown()->chat_dock().composers().find(surface_key);
    if (it == reach_.stores.shown()->chat_dock().composers().end() || !it->second) return;
    // One post at a time for each composer: the text stays in the editor until the post succeeds,
    // so a second Enter in the meantime would send it twice. The post's result lifts the block.
    if (composers_.post_in_flight(surface_key)) return;
    std::string full = it->second->text();
    std::string trimmed(runtime::trim_unicode_whitespace(full));
    if (trimmed.empty()) {
        if (!reach_.peer()) reach_.redraw();
        return;
    }
    // Keeps the untrimmed text, because the later clear compares it with the editor's content. For
    // "  hi " the channel gets "hi", while the clear looks for "  hi "; with the trimmed text it
    // would never match.
    ComposerClear clear{surface_key, std::move(full)};
    if (reach_.peer()) {
        post_peer_message(std::move(clear), std::move(channel), std::move(trimmed), dock);
        return;
    }
    // The local path adds the user's line at once, hence the redraw right after it. The peer path
    // adds its line when the post has succeeded and redraws then.
    post_and_record_message(std::move(clear), std::move(channel), std::move(trimmed), dock);
    reach_.redraw();
}

// ---- channels ----

std::optional<std::string> WindowChat::dock_context_ref(bool dock) const {
    // Gives the page reference that goes with a dock message, such as "/notes" or, with block b3
    // picked, "/notes#b3". There is none for messages from outside the dock or when the user has
    // detached the page context.
    if (!dock || !reach_.stores.shown() ||
        reach_.stores.shown()->chat_dock().page_context_detached())
        return std::nullopt;
    std::string ref = "/" + reach_.stores.shown()->page_session().current_page();
    if (const auto& block = reach_.stores.shown()->chat_dock().picked_block()) ref += "#" + *block;
    return ref;
}

// Fetches a channel in the background and hands the lines to the store that was shown when the
// fetch began. That store is found again by its id, so a swap in the meantime does not put the
// lines into another store, and a store that is gone gets nothing.
void WindowChat::refresh_channel(std::string channel) {
    if (!reach_.stores.shown()) return;
    const std::uint64_t store_id = *reach_.stores.shown_id();
    auto apply = [this, store_id, channel](std::optional<ChatLines> lines) {
        // A failed read leaves the lines already shown as they are, with no toast.
        if (!lines) return;
        if (VopRuntimeStore* store = reach_.stores.by_id(store_id)) {
            store->chat_dock().receive_lines(channel, std::move(*lines));
        }
        reach_.redraw();
    };
    // The peer is copied into the work, which runs off the UI thread and must not read the
    // window's state. This branch comes before the port test because a peer fetch does not go to
    // the local chat port.
    if (reach_.peer()) {
        page_window::run_in_background(
            &reach_.page,
            [peer = *reach_.peer(), channel]() -> std::optional<ChatLines> {
                auto messages = chat::fetch_peer_channel_messages(peer, channel, kReadLimit);
                if (!messages) return std::nullopt;
                return chat_lines(std::move(*messages), std::nullopt, false);
            },
            std::move(apply));
        return;
    }
    if (reach_.page.daemon_port() == 0) return;
    page_window::run_in_background(
        &reach_.page, [port = chat_port(), channel] { return read_local_lines(port, channel); },
        std::move(apply));
}

// Looks for an agent's answer in a chain: wait a second, read the channel, then schedule the next
// look. The next wait starts only when a read has come back, so the reads of one chain never
// overlap. The chain ends when the store is gone, the channel no longer waits, a newer question
// takes over or the deadline has passed.
void WindowChat::poll_agent_answer(std::string channel, std::uint64_t store_id,
                                   std::chrono::steady_clock::time_point deadline) {
    ui::Executor::current().after(
        &reach_.page, kAgentPollEvery, [this, channel, store_id, deadline] {
            VopRuntimeStore* store = reach_.stores.by_id(store_id);
            // The wait may have ended during the pause, for instance through another fetch of the
            // channel, and then no further read is needed.
            if (!store || !store->chat_dock().agent_waits().contains(channel)) return;
            // A newer question on the channel polls with its own deadline.
            if (auto newest = agent_deadlines_.find(channel);
                newest != agent_deadlines_.end() && newest->second != deadline)
                return;
            page_window::run_in_background(
                &reach_.page,
                [port = chat_port(), channel] { return read_local_lines(port, channel); },
                [this, channel, store_id, deadline](std::optional<ChatLines> lines) {
                    VopRuntimeStore* store = reach_.stores.by_id(store_id);
                    if (!store) return;
                    // Only the outcome of the last read goes into the AgentSilence given below. A
                    // failed read before the deadline is simply followed by another try.
                    const bool read = lines.has_value();
                    if (lines) store->chat_dock().receive_lines(channel, std::move(*lines));
                    if (!store->chat_dock().agent_waits().contains(channel)) {
                        reach_.redraw();
                        return;
                    }
                    // Tested after the read, so one read always finishes at or past the deadline
                    // before the wait is given up. If each read takes 0.2 s, the rounds end at 1.2
                    // s, 2.4 s and so on; the one at 19.2 s schedules another, and the one at 20.4
                    // s gives up.
                    if (ui::Executor::current().now() < deadline) {
                        poll_agent_answer(channel, store_id, deadline);
                        return;
                    }
                    store->chat_dock().give_up_agent_wait(
                        channel, runtime::AgentSilence{int(kAgentAnswerDeadline.count()), !read});
                    reach_.redraw();
                });
        });
}

// Posts to the local daemon and shows the line before the answer is in. `clear` names the composer
// the text came from; without it no composer is blocked or emptied.
void WindowChat::post_and_record_message(std::optional<ComposerClear> clear, std::string channel,
                                         std::string text, bool dock) {
    if (!reach_.stores.shown()) return;
    const std::uint64_t store_id = *reach_.stores.shown_id();
    VopRuntimeStore& store = *reach_.stores.shown();
    // This comes before anything is recorded, so an offline daemon leaves neither a line in the
    // channel nor a blocked composer.
    if (reach_.page.daemon_port() == 0) {
        // Nothing can carry the message: say so and leave the text where the user typed it.
        // The English names the transport's own words, which the Chinese tells plainly.
        constexpr std::string_view kNotSent = "Message not sent: HOX daemon port is offline (0)";
        // Stops the build if the transport's wording for an offline port changes and this
        // sentence, which is also the key for the translation, does not follow.
        static_assert(kNotSent.ends_with(auth::kPortOffline));
        store.show_toast(std::string(app_text(kNotSent, store.page_session().language())), "error");
        reach_.timers.schedule_toast_expiry_in(store_id);
        reach_.redraw();
        return;
    }
    auto ref = dock_context_ref(dock);
    auto lines = store.chat_dock().messages().find(channel);
    // Worked out before append_own_line, so that it rests on the lines left by the earlier
    // attempts and not on the one this attempt adds.
    auto unsettled = lines != store.chat_dock().messages().end()
                         ? unsettled_post(lines->second, text)
                         : std::nullopt;
    store.chat_dock().append_own_line(channel, text);
    // Must be matched by post_ended in the result below, or submit_composer would refuse this
    // surface from then on.
    if (clear) composers_.post_started(clear->surface_key);
    page_window::run_in_background(
        &reach_.page,
        [port = chat_port(), channel, text, ref, unsettled] {
            auto identity = chat::load_local_chat_identity_for_port(port);
            // A late copy counts as a successful post: nothing is sent again, and the composer is
            // cleared and the channel fetched as usual.
            if (unsettled && reached_channel_late(port, channel, identity, text, ref, *unsettled))
                return std::expected<void, std::string>();
            return chat::post_channel_message(port, channel, identity ? &*identity : nullptr, text,
                                              ref);
        },
        [this, store_id, clear = std::move(clear), channel,
         text](std::expected<void, std::string> posted) {
            // Comes before the store is looked up, since the block on the composer has to be
            // lifted even if the store is gone by now.
            if (clear) composers_.post_ended(clear->surface_key);
            VopRuntimeStore* store = reach_.stores.by_id(store_id);
            if (posted) {
                if (store && clear)
                    store->chat_dock().request_composer_clear(clear->surface_key, clear->text);
                if (store && is_agent_channel(channel)) {
                    // The wait and the deadline are both recorded before polling starts, because
                    // each look checks them. The deadline also identifies the chain: replacing it
                    // stops the chain of an earlier question on the channel. The 20 seconds count
                    // from the successful post, not from the key press.
                    store->chat_dock().await_agent_answer(channel);
                    const auto deadline = ui::Executor::current().now() + kAgentAnswerDeadline;
                    agent_deadlines_.insert_or_assign(channel, deadline);
                    poll_agent_answer(channel, store_id, deadline);
                }
                refresh_channel(channel);
            } else if (store) {
                // The optimistic line stays, marked, and the composer keeps the text to retry.
                store->chat_dock().mark_line_undelivered(channel, text, posted.error());
                // The chat listener is the window's daemon's own.
                const auto told =
                    runtime::plain_fault(runtime::FailedAct::Deliver, "#" + channel, posted.error(),
                                         store->page_session().locale(), reach_.page.daemon_port());
                store->show_toast(told.text, "error", told.detail);
                reach_.timers.schedule_toast_expiry_in(store_id);
            }
            reach_.redraw();
        });
}

// Posts to the peer whose app is shown. Unlike the local path, it adds the user's line only after
// success, so a failure leaves no marked line and a retry does not search for a late copy. The
// text stays in the composer after a failure, as no clear is requested. Agent channels start no
// wait here.
void WindowChat::post_peer_message(std::optional<ComposerClear> clear, std::string channel,
                                   std::string text, bool dock) {
    if (!reach_.peer() || !reach_.stores.shown()) return;
    const std::uint64_t store_id = *reach_.stores.shown_id();
    auto ref = dock_context_ref(dock);
    if (clear) composers_.post_started(clear->surface_key);
    page_window::run_in_background(
        &reach_.page,
        [peer = *reach_.peer(), channel, text, ref] {
            return chat::post_peer_channel_message(peer, channel, text, ref);
        },
        [this, store_id, clear = std::move(clear), channel,
         text](std::expected<void, std::string> posted) {
            if (clear) composers_.post_ended(clear->surface_key);
            VopRuntimeStore* store = reach_.stores.by_id(store_id);
            if (posted) {
                if (store) {
                    if (clear)
                        store->chat_dock().request_composer_clear(clear->surface_key, clear->text);
                    store->chat_dock().append_own_line(channel, text);
                }
                refresh_channel(channel);
            } else if (store) {
                // A peer's daemon is not one this program starts.
                const auto told =
                    runtime::plain_fault(runtime::FailedAct::Deliver, "#" + channel, posted.error(),
                                         store->page_session().locale(), 0);
                store->show_toast(told.text, "error", told.detail);
                reach_.timers.schedule_toast_expiry_in(store_id);
            }
            reach_.redraw();
        });
}

// ---- the context-chat dock ----

void WindowChat::toggle_context_chat() {
    if (!reach_.stores.shown()) {
        reach_.voice.sync_vaults();
        reach_.redraw();
        return;
    }
    VopRuntimeStore& store = *reach_.stores.shown();
    // The result is the dock's new state. Closing it ends the dock's voice chat; opening it
    // fetches the channel each time, since sync_surfaces does not fetch for docked surfaces.
    if (!store.chat_dock().toggle_open()) {
        reach_.voice.cancel_dock_chat();
    } else {
        std::string channel = store.active_dock_channel_slug();
        reach_.voice.sync_vaults();
        refresh_channel(std::move(channel));
    }
    reach_.redraw();
}

void WindowChat::select_context_chat_channel(std::string channel) {
    if (reach_.stores.shown()) {
        VopRuntimeStore& store = *reach_.stores.shown();
        // Compared before the selection changes, as the old channel cannot be told afterwards.
        // Choosing the current channel again leaves a voice chat running and only fetches the
        // lines anew.
        const bool differs = store.active_dock_channel_slug() != channel;
        store.chat_dock().select_channel(channel);
        if (differs) {
            reach_.voice.cancel_dock_chat();
            reach_.voice.sync_vaults();
        }
    }
    refresh_channel(std::move(channel));
    reach_.redraw();
}

void WindowChat::toggle_pick_block() {
    if (reach_.stores.shown())
        reach_.stores.shown()->chat_dock().toggle_block_pick(
            reach_.stores.shown()->active_page_root());
    reach_.redraw();
}

void WindowChat::update_drag(float x, float y, float width, float height) {
    // A move that update_panel_drag answers with false costs no redraw.
    if (reach_.stores.shown() &&
        !reach_.stores.shown()->chat_dock().update_panel_drag(x, y, width, height))
        return;
    reach_.redraw();
}

void WindowChat::end_drag() {
    if (reach_.stores.shown()) reach_.stores.shown()->chat_dock().end_panel_drag();
    reach_.redraw();
}

void WindowChat::toggle_channel_menu() {
    if (reach_.stores.shown()) reach_.stores.shown()->chat_dock().toggle_channel_menu();
    reach_.redraw();
}

void WindowChat::toggle_mode_menu() {
    if (reach_.stores.shown()) reach_.stores.shown()->chat_dock().toggle_mode_menu();
    reach_.redraw();
}

void WindowChat::set_mode(std::uint8_t mode) {
    if (reach_.stores.shown()) reach_.stores.shown()->chat_dock().set_panel_mode(mode);
    reach_.redraw();
}

void WindowChat::toggle_page_context() {
    if (reach_.stores.shown()) reach_.stores.shown()->chat_dock().toggle_page_context();
    reach_.redraw();
}

void WindowChat::begin_drag(std::uint8_t kind, float x, float y, float width, float height) {
    // The kind arrives as a plain number, and the cast below would accept any value. Numbers above
    // 4 therefore start no drag and only cause a redraw.
    if (reach_.stores.shown() && kind <= 4) {
        reach_.stores.shown()->chat_dock().begin_panel_drag(static_cast<ChatPanelDrag::Kind>(kind),
                                                            x, y, width, height);
    }
    reach_.redraw();
}

}  // namespace page_window

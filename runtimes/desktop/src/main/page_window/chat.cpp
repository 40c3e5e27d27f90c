// Chat composers, the context-chat dock and channel chat: the composers of the page's chat
// surfaces, channel fetches and posts (local or on the mesh peer whose app the window shows), and
// the dock's open, channel, pick-a-block and drag operations.

#include <QPointer>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "auth/daemon_send.hpp"
#include "main/open_requests.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "main/page_window/page_chrome.hpp"
#include "ui/native.hpp"
#include "ui/window.hpp"
#include "vop_engine/chat_client/agent_identity.hpp"
#include "vop_engine/chat_client/channel_chat.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace {

// The surface key that marks a submit as the dock's own, even when the caller's dock flag is
// false.
constexpr std::string_view kDockKey = "__context_chat_dock__";
// One limit serves both the refresh and the check for a late arrival, so a resend can recognise
// its earlier post only among the messages that one such read returns.
constexpr std::uint64_t kReadLimit = 25;
// Applied when an own line is appended; a refresh replaces the whole list and is bounded by
// kReadLimit instead.
constexpr std::size_t kMaxChatLines = 120;

using ChatLines = std::vector<ChatMessage>;

// Read from the environment on each call. It is a different port from daemon_port_, which the
// methods below only test for zero.
std::uint16_t chat_port() {
    return app::port_from_env("KEL_CHAT_PORT", app::kDefaultChatPort);
}

// The new line has no sequence. That is how it differs from fetched lines, and how a failed post
// later finds the line it has to mark.
void append_own_line(VopRuntimeStore& store, const std::string& channel, const std::string& text) {
    ChatLines& lines = store.chat_messages[channel];
    lines.push_back(ChatMessage{"You", text, true, std::nullopt});
    // Drops the oldest lines first: with 121 lines the range from begin to end minus 120 is one
    // line, the first.
    if (lines.size() > kMaxChatLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxChatLines));
}

// A local message is the user's own when a person wrote it or it carries the identity's id.
bool is_own_message(const chat::ChatMessage& m,
                    const std::optional<chat::LocalChatIdentity>& identity) {
    // An empty identity id is never compared, because it would claim each message that has an
    // empty author.
    return m.actor_type == "human" ||
           (identity && !identity->id.empty() && m.author == identity->id);
}

// Lines of a fetch. Peer lines are never the user's.
ChatLines chat_lines(std::vector<chat::ChatMessage> messages,
                     const std::optional<chat::LocalChatIdentity>& identity, bool local) {
    ChatLines lines;
    lines.reserve(messages.size());
    for (auto& m : messages) {
        // Worked out before the line is built, because the check reads the author that the next
        // statement moves away.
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
    // The highest sequence listed before the undelivered line. Only messages with a greater
    // sequence can be the late post.
    std::uint64_t seen_up_to = 0;
};

std::optional<UnsettledPost> unsettled_post(const ChatLines& lines, const std::string& text) {
    auto undelivered = std::ranges::find_if(
        lines, [&](const ChatMessage& m) { return m.flag && m.undelivered && m.text == text; });
    std::optional<UnsettledPost> post;
    // Takes the maximum, not the last sequence met, so the result does not depend on the order of
    // the lines. When no undelivered line exists the loop runs over the whole list and the return
    // drops what it found.
    for (auto it = lines.begin(); it != undelivered; ++it) {
        if (it->sequence && (!post || *it->sequence > post->seen_up_to))
            post = UnsettledPost{*it->sequence};
    }
    return undelivered == lines.end() ? std::nullopt : post;
}

// Does blocking network work, so it is called from the background task of a post. A failed fetch
// counts as "not there", and the caller then posts the text again.
bool reached_channel_late(std::uint16_t port, const std::string& channel,
                          const std::optional<chat::LocalChatIdentity>& identity,
                          const std::string& text, const std::optional<std::string>& ref,
                          const UnsettledPost& post) {
    auto messages = chat::fetch_channel_messages_optional_auth(
        port, channel, identity ? &*identity : nullptr, kReadLimit);
    if (!messages) return false;
    // The comparison uses the text combined with the context reference of this send, not the bare
    // text that the window's own lines hold.
    const std::string sent = chat::text_with_context(text, ref);
    return std::ranges::any_of(*messages, [&](const chat::ChatMessage& m) {
        // The sequence test is strict: with seen_up_to 9, message 9 was already known before the
        // failed post and does not count, while message 10 does.
        return m.seq > post.seen_up_to && m.text == sent && is_own_message(m, identity);
    });
}

}  // namespace

// ---- composers ----

void NativeVopIrWindow::apply_pending_composer_clears() {
    // Second half of a successful send: the completion of a post queues the sent text under its
    // surface key, and this method empties the composer.
    if (!store_) return;
    VopRuntimeStore& store = *store_.store;
    // Takes the whole map and leaves an empty one, so each clear is tried once. If its composer no
    // longer exists, the clear is simply dropped.
    auto clears = std::exchange(store.chat_composer_clears, {});
    for (const auto& [key, sent] : clears) {
        auto it = store.chat_inputs.find(key);
        // Clears only when the composer still holds exactly what was sent. If the user turned
        // "hello" into "hello again" while the post was under way, the new text stays.
        if (it != store.chat_inputs.end() && it->second && it->second->text() == sent)
            it->second->set_text("");
    }
}

// Brings composers and subscriptions in line with the chat surfaces the page shows now, and can be
// called repeatedly. Existing composers are kept with their text; creating one needs a window.
void NativeVopIrWindow::sync_chat_surfaces(ui::Window* window) {
    if (!store_) {
        chat_input_subscriptions_.clear();
        return;
    }
    VopRuntimeStore& store = *store_.store;
    const std::vector<ActiveChatSurface> surfaces = store.collect_active_chat_surfaces();
    std::unordered_set<std::string> keys;
    for (const auto& s : surfaces) keys.insert(s.key);
    // Composers and subscriptions of surfaces that left the page go together, so a surface that
    // returns under the same key starts with a fresh pair.
    std::erase_if(store.chat_inputs, [&](const auto& e) { return !keys.contains(e.first); });
    std::erase_if(chat_input_subscriptions_,
                  [&](const auto& e) { return !keys.contains(e.first); });

    const ui::EditorStyle style = page_window::editor_style(renderer::page_theme(store));
    // The subscription callbacks can outlive this object; the QPointer turns null when it is
    // destroyed, and the callback then does nothing.
    QPointer<NativeVopIrWindow> weak(this);
    std::vector<std::string> to_fetch;
    for (const ActiveChatSurface& s : surfaces) {
        // insert reports true only for a channel not yet in the set, so two surfaces of one
        // channel, or a repeated sync, cause one fetch. Docked surfaces are left out because
        // opening the dock or choosing its channel fetches for them.
        if (!s.docked && chat_surfaces_seen_.insert(s.channel).second)
            to_fetch.push_back(s.channel);
        ui::NativeEditorRef& composer = store.chat_inputs[s.key];
        if (!composer) {
            // Without a window no editor can be made. The empty slot that operator[] has just
            // added is removed again, and a later call with a window makes the composer.
            if (!window) {
                store.chat_inputs.erase(s.key);
                continue;
            }
            composer = window->editor(s.key, ui::NativeKind::LineEditor);
        }
        // A composer that comes back with its store after a swap is subscribed again.
        if (!chat_input_subscriptions_.contains(s.key)) {
            // Enter and Control+Enter (the platform's Command+Enter) send; Shift+Enter, typing
            // and focus changes do nothing.
            chat_input_subscriptions_[s.key] =
                composer->subscribe([weak, key = s.key](const ui::EditorEvent& event) {
                    if (weak && event.kind == ui::EditorEvent::Kind::Enter && !event.shift)
                        weak->on_composer_enter(key);
                });
        }
        // Set on each pass, not only at creation, so that a changed theme or placeholder reaches
        // composers that already exist.
        composer->set_style(style);
        composer->set_placeholder(s.placeholder);
    }
    for (std::string& channel : to_fetch) refresh_chat_channel(std::move(channel));
}

// The subscription holds only the surface key, so channel and dock state are looked up at the
// moment of the key press. A surface that has gone since is ignored. Action 0 sends the text, 1
// confirms the voice input, and other values do nothing.
void NativeVopIrWindow::on_composer_enter(const std::string& surface_key) {
    if (!store_) return;
    const auto surfaces = store_.store->collect_active_chat_surfaces();
    auto it = std::ranges::find(surfaces, surface_key, &ActiveChatSurface::key);
    if (it == surfaces.end()) return;
    const int action = chat_enter_action_for(it->key, it->channel);
    if (action == 0) {
        vop_submit_chat_composer(it->key, it->channel, it->docked,
                                 qobject_cast<ui::Window*>(parent()));
    } else if (action == 1) {
        voice_confirm_chat(it->key, it->channel, it->docked);
    }
}

// Sends what the composer holds, to the daemon or to the mesh peer. The composer is not emptied
// here: its text goes along as a ComposerClear and is removed only after the post has succeeded.
void NativeVopIrWindow::vop_submit_chat_composer(std::string surface_key, std::string channel,
                                                 bool dock, ui::Window*) {
    const bool counts_as_dock = dock || surface_key == kDockKey;
    // Only the dock has a fallback: a channel that is empty or just whitespace becomes the dock's
    // active channel.
    if (runtime::trim_unicode_whitespace(channel).empty() && counts_as_dock)
        channel = store_ ? store_.store->active_dock_channel_slug() : std::string();
    // Asked with the channel as resolved above, since the fallback may have changed it after the
    // caller looked.
    const int action = chat_enter_action_for(surface_key, channel);
    if (action == 1) {
        voice_confirm_chat(surface_key, channel, counts_as_dock);
        return;
    }
    if (action != 0 || !store_) return;
    auto it = store_.store->chat_inputs.find(surface_key);
    if (it == store_.store->chat_inputs.end() || !it->second) return;
    // A send in flight keeps its text in the composer; a second Enter must not post it again.
    if (chat_posts_in_flight_.contains(surface_key)) return;
    // Two forms are kept: the trimmed one is posted, the full one is what the clear compares with
    // the composer. For "  hi " the channel gets "hi", while the clear must match "  hi " or the
    // composer would never be emptied.
    std::string full = it->second->text();
    std::string trimmed(runtime::trim_unicode_whitespace(full));
    if (trimmed.empty()) {
        if (!peer_target_) request_render();
        return;
    }
    ComposerClear clear{surface_key, std::move(full)};
    if (peer_target_) {
        post_peer_chat_message(std::move(clear), std::move(channel), std::move(trimmed), dock);
        return;
    }
    post_and_record_chat_message(std::move(clear), std::move(channel), std::move(trimmed), dock);
    request_render();
}

// ---- channels ----

std::optional<std::string> NativeVopIrWindow::dock_context_ref(bool dock) const {
    // Context goes only with dock messages, and chat_flag_b switches it off. Page "notes" with
    // picked block "b3" gives "/notes#b3"; without a picked block it is "/notes".
    if (!dock || !store_ || store_.store->chat_flag_b) return std::nullopt;
    std::string ref = "/" + store_.store->current_page;
    if (const auto& block = store_.store->chat_picked_block) ref += "#" + *block;
    return ref;
}

// Fetches in the background and replaces the channel's lines when the result arrives. The target
// store is remembered by id, because the window may show another store, or have dropped this one,
// by then.
void NativeVopIrWindow::refresh_chat_channel(std::string channel) {
    if (!store_) return;
    const std::uint64_t store_id = store_.id;
    auto apply = [this, store_id, channel](std::optional<ChatLines> lines) {
        // A failed fetch leaves the lines as they are, which is different from a fetch that
        // succeeds with no messages.
        if (!lines) return;
        if (VopRuntimeStore* store = store_by_id(store_id)) {
            auto it = store->chat_messages.find(channel);
            // An empty result creates an entry for an unknown channel but never wipes lines
            // already there. A result with messages replaces the whole list, optimistic lines
            // included, so a posted line gives way to its stored copy with a sequence.
            if (!lines->empty() || it == store->chat_messages.end())
                store->chat_messages[channel] = std::move(*lines);
        }
        request_render();
    };
    if (peer_target_) {
        page_window::run_in_background(
            this,
            [peer = *peer_target_, channel]() -> std::optional<ChatLines> {
                auto messages = chat::fetch_peer_channel_messages(peer, channel, kReadLimit);
                if (!messages) return std::nullopt;
                return chat_lines(std::move(*messages), std::nullopt, false);
            },
            std::move(apply));
        return;
    }
    if (daemon_port_ == 0) return;
    page_window::run_in_background(
        this,
        [port = chat_port(), channel]() -> std::optional<ChatLines> {
            // The identity serves twice: it goes with the request, and it decides which of the
            // returned lines are marked as the user's own. Without one the fetch still runs.
            auto identity = chat::load_local_chat_identity_for_port(port);
            auto messages = chat::fetch_channel_messages_optional_auth(
                port, channel, identity ? &*identity : nullptr, kReadLimit);
            if (!messages) return std::nullopt;
            return chat_lines(std::move(*messages), identity, true);
        },
        std::move(apply));
}

// Local post with an optimistic line: the line appears at once, and the completion either
// refreshes the channel or marks the line undelivered. A clear is passed only when the text came
// from a composer; without it there is no composer to lock or empty.
void NativeVopIrWindow::post_and_record_chat_message(std::optional<ComposerClear> clear,
                                                     std::string channel, std::string text,
                                                     bool dock) {
    if (!store_) return;
    const std::uint64_t store_id = store_.id;
    VopRuntimeStore& store = *store_.store;
    if (daemon_port_ == 0) {
        // Nothing can carry the message: say so and leave the text where the user typed it.
        store.toast = PageToast{"Message not sent: " + std::string(auth::kPortOffline), "error",
                                store.env.now()};
        schedule_toast_expiry_in(store_id);
        request_render();
        return;
    }
    auto ref = dock_context_ref(dock);
    // Must run before the new line is appended, since appending may trim the oldest lines, among
    // them the undelivered one or the sequences before it.
    auto unsettled = unsettled_post(store.chat_messages[channel], text);
    append_own_line(store, channel, text);
    // Locks the composer against a second Enter. The completion must release it on success and on
    // failure alike, or that composer could not send again.
    if (clear) chat_posts_in_flight_.insert(clear->surface_key);
    page_window::run_in_background(
        this,
        [port = chat_port(), channel, text, ref, unsettled] {
            auto identity = chat::load_local_chat_identity_for_port(port);
            // The earlier attempt did arrive, so this one reports success without posting. The
            // completion then clears the composer and refreshes as after a normal post.
            if (unsettled && reached_channel_late(port, channel, identity, text, ref, *unsettled))
                return std::expected<void, std::string>();
            return chat::post_channel_message(port, channel, identity ? &*identity : nullptr, text,
                                              ref);
        },
        [this, store_id, clear = std::move(clear), channel,
         text](std::expected<void, std::string> posted) {
            // Released before the store is looked up, so the lock goes away even when the store no
            // longer exists.
            if (clear) chat_posts_in_flight_.erase(clear->surface_key);
            VopRuntimeStore* store = store_by_id(store_id);
            if (posted) {
                // Only queued here; apply_pending_composer_clears compares the text again before
                // it empties the composer.
                if (store && clear) store->chat_composer_clears[clear->surface_key] = clear->text;
                refresh_chat_channel(channel);
            } else if (store) {
                // The optimistic line stays, marked, and the composer keeps the text to retry.
                ChatLines& lines = store->chat_messages[channel];
                // Searches from the newest line back for an own line with no sequence and no mark.
                // With an older "hi" already undelivered and a newer "hi" just failed, the newer
                // one is marked.
                auto line = std::find_if(lines.rbegin(), lines.rend(), [&](const ChatMessage& m) {
                    return m.flag && !m.sequence && !m.undelivered && m.text == text;
                });
                // The stored error is also the mark that unsettled_post looks for when the same
                // text is sent again.
                if (line != lines.rend()) line->undelivered = posted.error();
                store->toast = PageToast{"Message not delivered to #" + channel + ": " + posted.error(),
                                         "error", store->env.now()};
                schedule_toast_expiry_in(store_id);
            }
            request_render();
        });
}

// Unlike the local post, this adds the own line only after the peer has accepted the message. A
// failure therefore leaves no line to mark, just a toast, and the composer keeps its text.
void NativeVopIrWindow::post_peer_chat_message(std::optional<ComposerClear> clear,
                                               std::string channel, std::string text, bool dock) {
    if (!peer_target_ || !store_) return;
    const std::uint64_t store_id = store_.id;
    auto ref = dock_context_ref(dock);
    if (clear) chat_posts_in_flight_.insert(clear->surface_key);
    page_window::run_in_background(
        this,
        [peer = *peer_target_, channel, text, ref] {
            return chat::post_peer_channel_message(peer, channel, text, ref);
        },
        [this, store_id, clear = std::move(clear), channel,
         text](std::expected<void, std::string> posted) {
            if (clear) chat_posts_in_flight_.erase(clear->surface_key);
            VopRuntimeStore* store = store_by_id(store_id);
            if (posted) {
                if (store) {
                    if (clear) store->chat_composer_clears[clear->surface_key] = clear->text;
                    // Keeps the message visible until the refresh below brings the peer's list,
                    // and also if that refresh fails.
                    append_own_line(*store, channel, text);
                }
                refresh_chat_channel(channel);
            } else if (store) {
                store->toast = PageToast{posted.error(), "error", store->env.now()};
                schedule_toast_expiry_in(store_id);
            }
            request_render();
        });
}

// ---- the context-chat dock ----

void NativeVopIrWindow::vop_toggle_context_chat() {
    if (!store_) {
        voice_sync_vaults();
        request_render();
        return;
    }
    VopRuntimeStore& store = *store_.store;
    const bool was_open = store.chat_open;
    store.chat_open = !was_open;
    store.chat_flag_a = false;
    store.chat_channel_picker_open = false;
    // Closing ends what depends on an open panel: a drag, the block pick and the dock's voice
    // input. The channel and the picked block stay for the next opening.
    if (was_open) {
        store.chat_panel_drag.reset();
        store.chat_pick_mode = false;
        voice_cancel_dock_chat();
    } else {
        std::string channel = store.active_dock_channel_slug();
        voice_sync_vaults();
        // Fetched on each opening, because sync_chat_surfaces does not fetch for docked surfaces.
        refresh_chat_channel(std::move(channel));
    }
    request_render();
}

void NativeVopIrWindow::vop_select_context_chat_channel(std::string channel) {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        // Compared before the assignment below, after which the previous channel would be lost.
        // Voice input is cancelled only on a real change, while the fetch at the end also runs
        // when the same channel is chosen again.
        const bool differs = store.active_dock_channel_slug() != channel;
        store.dock_channel = channel;
        store.chat_channel_picker_open = false;
        if (differs) {
            voice_cancel_dock_chat();
            voice_sync_vaults();
        }
    }
    refresh_chat_channel(std::move(channel));
    request_render();
}

// Switching the mode on tries to pick at once: the first child of the page root that has an id,
// else the root itself if it has one. The mode stays on only when neither exists.
void NativeVopIrWindow::vop_toggle_context_chat_pick_block() {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        if (store.chat_pick_mode) {
            store.chat_pick_mode = false;
        } else {
            // Page context has to be on for a pick to matter: dock_context_ref returns nothing
            // while this flag is set.
            store.chat_flag_b = false;
            store.chat_pick_mode = true;
            if (const VopJsonNode* root = store.active_page_root()) {
                const VopJsonNode* block = nullptr;
                if (root->children) {
                    auto it = std::ranges::find_if(
                        *root->children, [](const VopJsonNode& c) { return !c.id.empty(); });
                    if (it != root->children->end()) block = &*it;
                }
                if (!block && !root->id.empty()) block = root;
                if (block) {
                    store.chat_picked_block = block->id;
                    store.chat_pick_mode = false;
                }
            }
        }
    }
    request_render();
}

// Applies one pointer position to the drag that vop_begin_context_chat_drag set up. Each result is
// computed from the values stored at the start, not from the previous step, so skipped positions
// cause no drift.
void NativeVopIrWindow::vop_update_context_chat_drag(float x, float y, float width, float height) {
    if (!store_) {
        request_render();
        return;
    }
    VopRuntimeStore& store = *store_.store;
    if (!store.chat_panel_drag) return;
    // The floor of 360 leaves room for the smallest panel: at 360 a panel 320 wide can still move
    // between x 8 and 32.
    const float W = std::max(width, 360.f);
    const float H = std::max(height, 360.f);
    // The first two slots depend on the kind and must match what the begin method stores. Move and
    // corner keep the pointer's x and y, sidebar and left keep x and the starting width, and
    // bottom keeps y and the starting height.
    const auto& [s, v, x0, y0, w0, h0] = store.chat_panel_drag->values;
    PanelRect& rect = store.chat_panel_rect;
    using Kind = ChatPanelDrag::Kind;
    switch (store.chat_panel_drag->kind) {
        case Kind::Move: {
            const float w = std::clamp(rect.width, 320.f, 760.f);
            const float h = std::clamp(rect.height, 320.f, 820.f);
            // The panel follows the pointer's offset from its start and keeps 8 px to the edges.
            // With W 1000, width 400, start pointer 500 and start x 300, pointer 540 gives 340,
            // while pointer 900 would give 700 and stops at 592.
            rect.x = std::min(std::max(W - w - 8, 8.f), std::max(8.f, x - s + x0));
            rect.y = std::min(std::max(H - h - 8, 8.f), std::max(8.f, y - v + y0));
            break;
        }
        case Kind::SidebarResize: {
            // Leaves 240 px beside the sidebar, but the minimum of 320 wins: W 800 allows 560, W
            // 500 still allows 320. The width grows as the pointer moves left.
            const float limit = std::min(760.f, std::max(320.f, W - 240));
            store.chat_dock_width = std::min(limit, std::max(320.f, v + s - x));
            break;
        }
        case Kind::FloatResizeLeft: {
            // The right edge stays fixed while the left one moves. From x 300 and width 400 the
            // edge is 700; a pointer 50 px further left gives width 450 and x 250.
            const float right = x0 + v;
            const float limit = std::min(760.f, std::max(320.f, right - 8));
            rect.width = std::min(limit, std::max(320.f, v + s - x));
            rect.y = y0;
            rect.x = std::max(8.f, right - rect.width);
            break;
        }
        case Kind::FloatResizeBottom: {
            rect.x = x0;
            rect.y = y0;
            // The height may reach 8 px above the lower edge, between 320 and 820: H 900 and y0
            // 100 allow 792.
            const float limit = std::min(820.f, std::max(320.f, H - y0 - 8));
            rect.height = std::min(limit, std::max(320.f, v + y - s));
            break;
        }
        case Kind::FloatResizeCorner: {
            rect.x = x0;
            rect.y = y0;
            // The top-left corner stays put, so the room is measured from it: W 1000 and x0 300
            // allow a width of 692.
            const float width_limit = std::min(760.f, std::max(320.f, W - x0 - 8));
            const float height_limit = std::min(820.f, std::max(320.f, H - y0 - 8));
            rect.width = std::min(width_limit, std::max(320.f, x - s + w0));
            rect.height = std::min(height_limit, std::max(320.f, y - v + h0));
            break;
        }
    }
    // Resizing the sidebar says nothing about where the floating panel stands, so it does not
    // count as placing it.
    if (store.chat_panel_drag->kind != Kind::SidebarResize) store.chat_panel_moved = true;
    request_render();
}

// The last position and size stay in the store; later updates do nothing until a new drag begins.
void NativeVopIrWindow::vop_end_context_chat_drag() {
    if (store_) store_.store->chat_panel_drag.reset();
    request_render();
}

// This menu and the mode menu exclude each other: opening one closes the other, while closing one
// leaves the other alone.
void NativeVopIrWindow::vop_toggle_context_chat_channel_menu() {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        store.chat_channel_picker_open = !store.chat_channel_picker_open;
        if (store.chat_channel_picker_open) store.chat_flag_a = false;
    }
    request_render();
}

void NativeVopIrWindow::vop_toggle_context_chat_mode_menu() {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        store.chat_flag_a = !store.chat_flag_a;
        if (store.chat_flag_a) store.chat_channel_picker_open = false;
    }
    request_render();
}

// Values above kChatPanelFloating are cut down to it. Choosing a mode also opens the dock and ends
// a drag, whose stored values belong to the earlier layout.
void NativeVopIrWindow::vop_set_context_chat_mode(std::uint8_t mode) {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        store.chat_panel_mode = std::min(mode, kChatPanelFloating);
        store.chat_open = true;
        store.chat_flag_a = false;
        store.chat_panel_drag.reset();
    }
    request_render();
}

void NativeVopIrWindow::vop_toggle_context_chat_page_context() {
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        store.chat_flag_b = !store.chat_flag_b;
        // Turning page context off forgets the picked block too; turning it on again does not
        // bring the block back.
        if (store.chat_flag_b) store.chat_picked_block.reset();
    }
    request_render();
}

// Records the starting values from which the update method computes. Kinds above 4 are turned away
// before the cast to the enum, and both menus close when a drag begins.
void NativeVopIrWindow::vop_begin_context_chat_drag(std::uint8_t kind, float x, float y,
                                                    float width, float height) {
    if (!store_ || kind > 4) {
        request_render();
        return;
    }
    VopRuntimeStore& store = *store_.store;
    store.chat_flag_a = false;
    store.chat_channel_picker_open = false;
    using Kind = ChatPanelDrag::Kind;
    const auto drag_kind = static_cast<Kind>(kind);
    PanelRect& rect = store.chat_panel_rect;
    if (drag_kind == Kind::SidebarResize) {
        // Starts from a width the update itself can produce: a stored 900 starts as 760, so the
        // first movement acts at once. The remaining slots are zero and are not used for this
        // kind.
        store.chat_panel_drag =
            ChatPanelDrag{drag_kind, {x, std::clamp(store.chat_dock_width, 320.f, 760.f)}};
        request_render();
        return;
    }
    // An unplaced window starts where the page frame draws it: 24 px from the bottom-right
    // corner. Writing that place now keeps the window still when the drag begins.
    if (!store.chat_panel_moved) {
        // A window 1200 wide with a panel of 400 gives x 776. A window too small for that falls
        // back to 8.
        rect.x = std::max(8.f, width - rect.width - 24);
        rect.y = std::max(8.f, height - rect.height - 24);
        store.chat_panel_moved = true;
    }
    // Taken after the placement above, so that the stored start is the position the panel is drawn
    // at.
    std::array<float, 6> values{x, y, rect.x, rect.y, rect.width, rect.height};
    if (drag_kind == Kind::FloatResizeLeft) values[1] = rect.width;
    // A bottom drag needs only the vertical pointer and the height, so they take the first two
    // slots; the last two are not read for this kind.
    if (drag_kind == Kind::FloatResizeBottom) values = {y, rect.height, rect.x, rect.y, 0, 0};
    store.chat_panel_drag = ChatPanelDrag{drag_kind, values};
    request_render();
}

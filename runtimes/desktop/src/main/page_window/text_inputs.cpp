// The page's native text inputs: one editor per text field of the page, kept in the store by
// field key and reconciled before every frame, and what typing and Enter do in them.

#include <QPointer>

#include <unordered_set>

#include "main/page_window/drafts.hpp"
#include "main/page_window/field_drafts.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "main/page_window/page_chrome.hpp"
#include "ui/native.hpp"
#include "ui/window.hpp"
#include "voice/voice_target.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/renderer/state_keys.hpp"
#include "vop_engine/runtime/state_keys.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace {

// Drops the subscriptions whose field is no longer wanted.
template <class Subscriptions>
void retire(Subscriptions& subscriptions, const std::unordered_set<std::string>& wanted) {
    // Lines and areas are retired against separate sets, so a field that turns from single-line to
    // multiline loses its old line subscription.
    std::erase_if(subscriptions, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

// A pending clear: only a field that still holds the sent text is emptied.
void clear_if_unchanged(const ui::NativeEditorRef& editor, const std::string& sent) {
    if (editor && editor->text() == sent) editor->set_text("");
}

// Counts code points and not bytes: "né" is three bytes in UTF-8 and counts as 2. The loop has no
// increment of its own and relies on decode_utf8_at moving i forward.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        runtime::decode_utf8_at(text, i);
        ++count;
    }
    return count;
}

}  // namespace

// The subscriptions belong to the store being replaced.
void NativeVopIrWindow::clear_input_subscriptions() {
    input_subscriptions_.clear();
    textarea_subscriptions_.clear();
}

// Brings the editors in line with the page. Pending clears come first, then the wanted fields are
// collected, editors no longer wanted are let go, missing ones are created, and each one gets its
// text and looks. Focus comes last. Without a store only the subscriptions are dropped.
void NativeVopIrWindow::sync_text_inputs(ui::Window& window) {
    if (!store_) {
        clear_input_subscriptions();
        return;
    }
    VopRuntimeStore& store = *store_.store;
    const ui::EditorStyle style = page_window::editor_style(renderer::page_theme(store));

    // The key does not say which kind of field it names, so both are tried and an absent editor is
    // ignored. If "hi" was sent and the field now reads "hi there", the newer text stays.
    for (const auto& [key, sent] : store.take_input_clears()) {
        clear_if_unchanged(store.line_input(key), sent);
        clear_if_unchanged(store.field_input(key), sent);
    }

    std::vector<ActiveTextInputSpec> specs = store.collect_active_input_specs();
    drafts_.reconcile(store, store_.id, draft_page(), specs);
    std::unordered_set<std::string> lines, areas;
    for (const ActiveTextInputSpec& spec : specs) (spec.multiline ? areas : lines).insert(spec.id);
    store.keep_text_inputs(lines, areas);
    retire(input_subscriptions_, lines);
    retire(textarea_subscriptions_, areas);

    // The event callbacks are held outside this object, so they carry a QPointer, which turns null
    // when the window is destroyed.
    QPointer<NativeVopIrWindow> weak(this);
    for (const ActiveTextInputSpec& spec : specs) {
        ui::NativeEditorRef editor =
            spec.multiline ? store.field_input(spec.id) : store.line_input(spec.id);
        // An editor is created and subscribed once per field. On later frames the store finds it
        // under the same id, which keeps its caret and focus.
        if (!editor) {
            editor = window.editor(
                spec.id, spec.multiline ? ui::NativeKind::TextArea : ui::NativeKind::LineEditor);
            store.attach_text_input(spec.id, spec.multiline, editor);
            auto& subscriptions = spec.multiline ? textarea_subscriptions_ : input_subscriptions_;
            subscriptions[spec.id] = editor->subscribe(
                [weak, key = spec.id, multiline = spec.multiline](const ui::EditorEvent& event) {
                    if (!weak) return;
                    if (multiline)
                        weak->handle_textarea_event(key, event);
                    else
                        weak->handle_line_input_event(key, event);
                });
        }
        // Typing writes the node's state at once, so the two differ only when steps (or a
        // send) changed the state; writing only then leaves the caret of a field being typed
        // in where it is. An editor that keeps the text in its own form (a text area turns
        // "\r\n" into "\n") hands that form back, so the next frame finds them equal.
        if (editor->text() != spec.value) {
            editor->set_text(spec.value);
            if (std::string shown = editor->text(); shown != spec.value)
                store.apply_state_write(spec.id, "value", std::move(shown));
        }
        // Applied on every frame, so a change of theme, placeholder, row count or masking reaches
        // editors that already exist.
        editor->set_style(style);
        editor->set_placeholder(spec.placeholder);
        if (spec.multiline) editor->set_rows(spec.rows);
        else editor->set_masked(spec.masked);
    }

    // Placed after the loop so that a field created in this very frame can take the focus. Taking
    // the request removes it from the store, so it is tried once.
    if (std::optional<std::string> key = store.take_focus_request()) {
        if (ui::NativeEditorRef editor = store.line_input(*key)) editor->focus();
    }
}

// Names the page under which typed text is kept as a draft, or nothing when drafts must not be
// kept: in sign-in windows and views, peer and embedded windows, daemon pages and daemon sessions.
// Both the reconciliation and the recording of typing ask here, so they follow the same rule.
std::optional<page_window::DraftPage> NativeVopIrWindow::draft_page() const {
    if (!page_window::drafts().enabled() || !store_ || login_window_ || peer_target_ ||
        embed_parent_)
        return std::nullopt;
    const VopRuntimeStore& store = *store_.store;
    if (store.is_login_view() || store.is_daemon_page() || store.daemon_session())
        return std::nullopt;
    return page_window::DraftPage{app_id_, store.current_page()};
}

// Only text changes matter here, so Enter in a text area sends nothing by this path. The editor is
// looked up again by key because the page may have dropped it since the subscription was made.
void NativeVopIrWindow::handle_textarea_event(const std::string& key,
                                              const ui::EditorEvent& event) {
    if (event.kind != ui::EditorEvent::Kind::TextChanged || !store_) return;
    ui::NativeEditorRef editor = store_.store->field_input(key);
    if (!editor) return;
    record_vop_field_manual_edit(key, editor->text());
    request_render();
}

// Typing is recorded, and a plain Enter submits by kind of field: the new-folder row of a list, a
// voice field, then any field with "send" steps. Shift+Enter does nothing here.
void NativeVopIrWindow::handle_line_input_event(const std::string& key,
                                                const ui::EditorEvent& event) {
    if (!store_) return;
    // Looks up the store and the editor afresh on each call, because the steps run by a send may
    // have replaced either one.
    auto find_editor = [&]() -> ui::NativeEditorRef {
        return store_ ? store_.store->line_input(key) : nullptr;
    };
    ui::NativeEditorRef editor = find_editor();
    if (!editor) return;
    if (event.kind == ui::EditorEvent::Kind::TextChanged) {
        record_vop_field_manual_edit(key, editor->text());
        request_render();
        return;
    }
    if (event.kind != ui::EditorEvent::Kind::Enter || event.shift) return;

    VopRuntimeStore& store = *store_.store;
    if (key.starts_with(runtime::state_key::kListMkdirPrefix)) {
        // What follows the prefix is the id of the list: the prefix plus "docs" gives "docs".
        const std::string list_id = key.substr(runtime::state_key::kListMkdirPrefix.size());
        std::optional<std::string> folder;
        if (const VopJsonNode* list = store.find_node_by_id(list_id))
            folder = store.effective_src(*list);
        if (!folder) {
            // Without the list's folder the new folder would land at the top of the file
            // service; nothing is written and the row stays open with its text.
            store.show_toast("Cannot create a folder: the list shows no folder", "error");
            timers_.schedule_toast_expiry();
            request_render();
            return;
        }
        vop_explorer_submit_mkdir(list_id, std::move(*folder), qobject_cast<ui::Window*>(parent()));
        return;
    }
    if (const VopJsonNode* node = store.find_node_by_id(key); node && node->type == "voice-input") {
        // A voice field submits through the voice controller.
        voice_action(voice::VoiceTarget::input(key),
                     voice::VoiceAction{voice::VoiceAction::Code::SubmitNow, {}});
        return;
    }
    // Only a send that ran as plain steps is cleared here. A started exec carries its own clear
    // request, and a field that was not sent keeps its text. The store is checked again because
    // the steps may have taken it away.
    if (vop_input_send(key, editor->text()) != InputSend::SentAsSteps || !store_) return;
    // Looked up after the send, since a node pointer from before the dispatch may no longer be
    // valid.
    const VopJsonNode* node = store_.store->find_node_by_id(key);
    const core::JsonValue* keep =
        node && node->props ? node->props->find("clearOnSubmit") : nullptr;
    if (keep && *keep == core::JsonValue(false)) return;
    // Editor and state are emptied together, so the next sync finds them equal and does not put
    // the sent text back.
    if (ui::NativeEditorRef current = find_editor()) current->set_text("");
    store_.store->apply_state_write(key, "value", "");
}

// Records one edit as a draft, where the field keeps one, and in the store. The store may name a
// mirror field that shows the same value, and its editor is then given the same text.
void NativeVopIrWindow::record_vop_field_manual_edit(const std::string& key,
                                                     const std::string& text) {
    if (!store_) return;
    VopRuntimeStore& store = *store_.store;
    if (drafts_.keeps(key))
        if (auto page = draft_page()) page_window::drafts().typed(*page, key, text);
    const std::optional<std::string> mirror = store.record_manual_field_edit(key, text);
    if (!mirror) return;
    // Only an editor with different text is written, which leaves its caret alone otherwise. It
    // also ends any echo: a change event from the mirror finds this field already equal.
    for (const ui::NativeEditorRef& editor :
         {store.line_input(*mirror), store.field_input(*mirror)})
        if (editor && editor->text() != text) editor->set_text(text);
}

// Sends a field's text through its "send" event and reports what happened, which decides who
// clears the field. NotSent means nothing was run, SentAsSteps that the steps were dispatched, and
// ExecStarted that an action was begun with the clearing left to its context.
NativeVopIrWindow::InputSend NativeVopIrWindow::vop_input_send(const std::string& key,
                                                               const std::string& text) {
    if (!store_) return InputSend::NotSent;
    VopRuntimeStore& store = *store_.store;
    const VopJsonNode* node = store.find_node_by_id(key);
    if (!node || !node->events) return InputSend::NotSent;
    auto binding_spec = node->events->find("send");
    if (binding_spec == node->events->end()) return InputSend::NotSent;
    std::vector<VopEventStep> steps = binding_spec->second.steps();
    if (steps.empty()) return InputSend::NotSent;

    const core::JsonValue* required = node->props ? node->props->find("required") : nullptr;
    const core::JsonValue* min_length = node->props ? node->props->find("minLength") : nullptr;
    // A missing minLength, or one that is no unsigned number, counts as 0 and sets no limit.
    const std::uint64_t least = min_length && min_length->is_u64() ? *min_length->if_u64() : 0;
    // A limit above 0 also makes the field required. With minLength 3, "né" counts as 2 and is not
    // sent. Without either prop, even an empty text goes out.
    if ((required && *required == core::JsonValue(true)) || least > 0) {
        if (runtime::trim_unicode_whitespace(text).empty()) return InputSend::NotSent;
        if (scalar_count(text) < least) return InputSend::NotSent;
    }
    // Clearing is the default; only an explicit false keeps the text.
    const core::JsonValue* keep = node->props ? node->props->find("clearOnSubmit") : nullptr;
    const bool clear_on_submit = !(keep && *keep == core::JsonValue(false));

    core::JsonObject scope;
    scope.insert_or_assign("value", text);
    // A single exec step anywhere in the list sends the whole list down the exec path; without
    // one, the steps go through the normal event dispatch.
    auto exec_step = std::find_if(steps.begin(), steps.end(),
                                  [](const VopEventStep& step) { return step.exec.has_value(); });
    if (exec_step == steps.end()) {
        vop_dispatch_events(key, std::move(steps), std::move(scope));
        return InputSend::SentAsSteps;
    }
    // Each field has its own exec state, for example "ask:root" for the key "ask". While that
    // state is Connecting, a second Enter is ignored, so one text does not start the action twice.
    const std::string state_key = key + ":root";
    if (auto it = store.exec_states().find(state_key);
        it != store.exec_states().end() && it->second.kind == ActionExecState::Kind::Connecting)
        return InputSend::NotSent;
    auto args = store.resolve_exec_args(exec_step->args, scope);
    // Generated values need the random source; without them the exec must not run.
    if (!args) return InputSend::NotSent;
    // Copied out first, because exec_step points into steps, and steps is handed over whole below.
    std::string path = *exec_step->exec;
    core::JsonObject context = scope;
    context.insert_or_assign(std::string(renderer::state_key::kExecStateKey), state_key);
    // The submitted text goes along with the request so that a field edited while the action runs
    // can be told from one that still holds what was sent.
    core::JsonObject clear;
    clear.insert_or_assign("nodeId", key);
    clear.insert_or_assign("submittedValue", text);
    clear.insert_or_assign("clearOnSubmit", clear_on_submit);
    context.insert_or_assign(std::string(renderer::state_key::kClearInputOnSuccess),
                             std::move(clear));
    vop_exec_action(std::move(path), std::move(*args), {}, {}, std::move(steps),
                    std::move(context));
    return InputSend::ExecStarted;
}

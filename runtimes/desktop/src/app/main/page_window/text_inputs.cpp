/*
 * Matches the native editors of a window to the text fields of its shown store, and turns typing
 * and Enter into state writes, drafts and sends. Each sync applies pending clears, collects the
 * fields the page now has, retires subscriptions of fields that are gone, and creates or updates
 * an editor for each remaining one. Editor events come back by field key and look the store and
 * editor up again, since the shown store can have changed. A line field's Enter creates a folder,
 * submits a voice field or goes through send, whose result decides who empties the field.
 */
#include "app/main/page_window/text_inputs.hpp"

#include <QPointer>

#include <algorithm>
#include <unordered_set>

#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/page_chrome.hpp"
#include "app/main/page_window/timers.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/state_keys.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"
#include "voice/voice_target.hpp"

namespace page_window {

namespace {

// Drops the subscriptions whose field is no longer wanted.
template <class Subscriptions>
void retire(Subscriptions& subscriptions, const std::unordered_set<std::string>& wanted) {
    std::erase_if(subscriptions, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

// A pending clear: only a field that still holds the sent text is emptied.
void clear_if_unchanged(const ui::NativeEditorRef& editor, const std::string& sent) {
    // If "hi" was sent and the field now reads "hi there", the new text stays.
    if (editor && editor->text() == sent) editor->set_text("");
}

// Counts code points rather than bytes, so "é" in its two-byte form counts as 1. The loop ends
// because decode_utf8_at moves `i` on.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        runtime::decode_utf8_at(text, i);
        ++count;
    }
    return count;
}

}  // namespace

void TextInputs::drop_subscriptions() {
    line_subscriptions_.clear();
    area_subscriptions_.clear();
}

// Brings the editors in line with the shown store. An editor is subscribed only when it is created
// here, so a store whose subscriptions were dropped must also have let its editors go before it is
// shown again.
void TextInputs::sync(ui::Window& window) {
    const std::optional<std::uint64_t> store_id = reach_.stores.shown_id();
    VopRuntimeStore* shown = store_id ? reach_.stores.by_id(*store_id) : nullptr;
    if (!shown) {
        drop_subscriptions();
        return;
    }
    VopRuntimeStore& store = *shown;
    const ui::EditorStyle style = editor_style(renderer::page_theme(store));

    // A clear carries only the key, not the kind of field, so both kinds are tried; a missing
    // editor is skipped.
    for (const auto& [key, sent] : store.text_fields().take_input_clears()) {
        clear_if_unchanged(store.text_fields().line_input(key), sent);
        clear_if_unchanged(store.text_fields().field_input(key), sent);
    }

    std::vector<ActiveTextInputSpec> specs = store.collect_active_input_specs();
    drafts_.reconcile(store, *store_id, reach_.draft_page(), specs);
    if (auto unfinished = drafts_.take_unfinished(); unfinished && reach_.check_unfinished)
        reach_.check_unfinished(std::move(*unfinished), [this] { drafts_.unfinished_landed(); });
    // Ids are split by kind so that a field that turns from a single line into a text area drops
    // out of `lines`, loses its old subscription and gets an editor of the new kind.
    std::unordered_set<std::string> lines, areas;
    for (const ActiveTextInputSpec& spec : specs) (spec.multiline ? areas : lines).insert(spec.id);
    store.text_fields().keep_inputs(lines, areas);
    retire(line_subscriptions_, lines);
    retire(area_subscriptions_, areas);

    // The part goes with its window, so the window's being there keeps `this` valid.
    QPointer<PageObject> weak(&reach_.page);
    for (const ActiveTextInputSpec& spec : specs) {
        ui::NativeEditorRef editor = spec.multiline ? store.text_fields().field_input(spec.id)
                                                    : store.text_fields().line_input(spec.id);
        if (!editor) {
            editor = window.editor(
                spec.id, spec.multiline ? ui::NativeKind::TextArea : ui::NativeKind::LineEditor);
            // Attached before the subscription is made, because the event handlers find the editor
            // through the store by its key.
            store.text_fields().attach_input(spec.id, spec.multiline, editor);
            auto& subscriptions = spec.multiline ? area_subscriptions_ : line_subscriptions_;
            subscriptions[spec.id] = editor->subscribe(
                [weak, this, key = spec.id,
                 multiline = spec.multiline](const ui::EditorEvent& event) {
                    if (!weak) return;
                    if (multiline)
                        handle_textarea_event(key, event);
                    else
                        handle_line_input_event(key, event);
                });
        }
        // Typing writes the node's state at once, so the two differ only when steps (or a
        // send) changed the state; writing only then leaves the caret of a field being typed
        // in where it is. An editor that keeps the text in its own form (a text area turns
        // "\r\n" into "\n") hands that form back, so the next frame finds them equal.
        if (editor->text() != spec.value) {
            editor->set_text(spec.value);
            if (std::string shown = editor->text(); shown != spec.value)
                store.node_states().apply_state_write(spec.id, "value", std::move(shown));
        }
        // Set on every sync, not just at creation, so a change of theme, placeholder, rows or
        // masking reaches editors that already exist.
        editor->set_style(style);
        editor->set_placeholder(spec.placeholder);
        if (spec.multiline) editor->set_rows(spec.rows);
        else editor->set_masked(spec.masked);
    }

    // Comes after the loop so that a field whose editor was created in this same pass can take the
    // focus. Only line fields are looked up.
    if (std::optional<std::string> key = store.action_states().take_focus_request()) {
        if (ui::NativeEditorRef editor = store.text_fields().line_input(*key)) editor->focus();
    }
}

// A text area answers only to changed text; Enter in it never sends from here.
void TextInputs::handle_textarea_event(const std::string& key, const ui::EditorEvent& event) {
    VopRuntimeStore* shown = reach_.stores.shown();
    if (event.kind != ui::EditorEvent::Kind::TextChanged || !shown) return;
    ui::NativeEditorRef editor = shown->text_fields().field_input(key);
    if (!editor) return;
    record_manual_edit(key, editor->text());
    reach_.redraw();
}

void TextInputs::handle_line_input_event(const std::string& key, const ui::EditorEvent& event) {
    if (!reach_.stores.shown()) return;
    // Looks in whatever store is shown at the time of the call, so it can be used again after a
    // send that may have swapped the store.
    auto find_editor = [&]() -> ui::NativeEditorRef {
        VopRuntimeStore* shown = reach_.stores.shown();
        return shown ? shown->text_fields().line_input(key) : nullptr;
    };
    ui::NativeEditorRef editor = find_editor();
    if (!editor) return;
    if (event.kind == ui::EditorEvent::Kind::TextChanged) {
        record_manual_edit(key, editor->text());
        reach_.redraw();
        return;
    }
    // Shift+Enter does nothing here.
    if (event.kind != ui::EditorEvent::Kind::Enter || event.shift) return;

    VopRuntimeStore& store = *reach_.stores.shown();
    // The key of a new-folder row is the prefix followed by the list's id, so cutting the prefix
    // off gives the list whose folder the new one goes into.
    if (key.starts_with(runtime::state_key::kListMkdirPrefix)) {
        const std::string list_id = key.substr(runtime::state_key::kListMkdirPrefix.size());
        std::optional<std::string> folder;
        if (const VopJsonNode* list = store.find_node_by_id(list_id))
            folder = store.effective_src(*list);
        if (!folder) {
            // Without the list's folder the new folder would land at the top of the file
            // service; nothing is written and the row stays open with its text.
            store.show_toast(
                std::string(app_text("Cannot create a folder: the list shows no folder",
                                     store.page_session().language())),
                             "error");
            reach_.timers.schedule_toast_expiry();
            reach_.redraw();
            return;
        }
        // The typed name is not passed along, and the field is not emptied here.
        reach_.host.vop_explorer_submit_mkdir(list_id, std::move(*folder),
                                              qobject_cast<ui::Window*>(reach_.page.parent()));
        return;
    }
    if (const VopJsonNode* node = store.find_node_by_id(key); node && node->type == "voice-input") {
        // A voice field submits through the voice controller.
        reach_.host.vop_voice(
            std::make_shared<const voice::VoiceTarget>(voice::VoiceTarget::input(key)),
            std::make_shared<const voice::VoiceAction>(
                voice::VoiceAction{voice::VoiceAction::Code::SubmitNow, {}}),
            qobject_cast<ui::Window*>(reach_.page.parent()));
        return;
    }
    // Only a send that ran as plain steps empties the field at this point. A refused send keeps
    // the text for another try, and a started exec carries its own clear request. The store is
    // checked again because the dispatched steps may have changed what is shown.
    if (send(key, editor->text()) != InputSend::SentAsSteps || !reach_.stores.shown()) return;
    const VopJsonNode* node = reach_.stores.shown()->find_node_by_id(key);
    const core::JsonValue* keep =
        node ? runtime::PropReader(*node, store).json("clearOnSubmit") : nullptr;
    // Only a literal false keeps the text; a missing property or another value lets it be cleared.
    if (keep && *keep == core::JsonValue(false)) return;
    if (ui::NativeEditorRef current = find_editor()) current->set_text("");
    // The state must be emptied along with the editor: sync writes the state's value into an
    // editor that differs from it, so the sent text would reappear.
    reach_.stores.shown()->node_states().apply_state_write(key, "value", "");
}

// Saves the draft where the field keeps one, then records the edit in the store. When the store
// names a mirror field, the same text goes into that field's editor.
void TextInputs::record_manual_edit(const std::string& key, const std::string& text) {
    VopRuntimeStore* shown = reach_.stores.shown();
    if (!shown) return;
    VopRuntimeStore& store = *shown;
    if (drafts_.keeps(key))
        if (auto page = reach_.draft_page()) page_window::drafts().typed(*page, key, text);
    const std::optional<std::string> mirror = store.record_manual_field_edit(key, text);
    if (!mirror) return;
    // The mirror may be of either kind, so both are looked up. An editor that already holds the
    // text is left alone, which also stops two mirrored fields from writing back and forth.
    for (const ui::NativeEditorRef& editor :
         {store.text_fields().line_input(*mirror), store.text_fields().field_input(*mirror)})
        if (editor && editor->text() != text) editor->set_text(text);
}

// Runs the node's "send" binding with the text as `value`. NotSent means nothing was started,
// SentAsSteps that the steps were handed over and the caller clears the field, ExecStarted that
// the clear travels with the exec.
InputSend TextInputs::send(const std::string& key, const std::string& text) {
    VopRuntimeStore* shown = reach_.stores.shown();
    if (!shown) return InputSend::NotSent;
    VopRuntimeStore& store = *shown;
    const VopJsonNode* node = store.find_node_by_id(key);
    if (!node || !node->events) return InputSend::NotSent;
    auto binding_spec = node->events->find("send");
    if (binding_spec == node->events->end()) return InputSend::NotSent;
    std::vector<VopEventStep> steps = binding_spec->second.steps();
    if (steps.empty()) return InputSend::NotSent;

    const runtime::PropReader read(*node, store);
    const core::JsonValue* required = read.json("required");
    const core::JsonValue* min_length = read.json("minLength");
    // A minLength that is not an unsigned integer counts as 0, which sets no minimum.
    const std::uint64_t least = min_length && min_length->is_u64() ? *min_length->if_u64() : 0;
    // Blank text is refused only under one of these two rules; without them even empty text is
    // sent.
    if ((required && *required == core::JsonValue(true)) || least > 0) {
        if (runtime::trim_unicode_whitespace(text).empty()) return InputSend::NotSent;
        // Length is taken from the untrimmed text: with minLength 3, "a b" passes and "ab" is
        // refused.
        if (scalar_count(text) < least) return InputSend::NotSent;
    }
    const core::JsonValue* keep = read.json("clearOnSubmit");
    const bool clear_on_submit = !(keep && *keep == core::JsonValue(false));

    core::JsonObject scope;
    scope.insert_or_assign("value", text);
    // The first step with an exec decides the route, wherever it stands in the list; the whole
    // list is handed on either way.
    auto exec_step = std::find_if(steps.begin(), steps.end(),
                                  [](const VopEventStep& step) { return step.exec.has_value(); });
    if (exec_step == steps.end()) {
        reach_.host.vop_dispatch_events(key, std::move(steps), std::move(scope));
        return InputSend::SentAsSteps;
    }
    // For the key "ask" the state is "ask:root". While that exec is still connecting, a second
    // Enter is refused, so the same send does not start twice.
    const std::string state_key = key + ":root";
    if (auto it = store.action_states().exec_states().find(state_key);
        it != store.action_states().exec_states().end() &&
        it->second.kind == ActionExecState::Kind::Connecting)
        return InputSend::NotSent;
    auto args = store.resolve_exec_args(exec_step->args, scope);
    // Generated values need the random source; without them the exec must not run.
    if (!args) return InputSend::NotSent;
    // Copied out because `exec_step` points into `steps`, which is moved away in the call below.
    std::string path = *exec_step->exec;
    core::JsonObject context = scope;
    context.insert_or_assign(std::string(renderer::state_key::kExecStateKey), state_key);
    core::JsonObject clear;
    clear.insert_or_assign("nodeId", key);
    // The sent text goes along so that a later clear can be compared with what the field holds by
    // then, and spare newer typing.
    clear.insert_or_assign("submittedValue", text);
    clear.insert_or_assign("clearOnSubmit", clear_on_submit);
    context.insert_or_assign(std::string(renderer::state_key::kClearInputOnSuccess),
                             std::move(clear));
    reach_.host.vop_exec_action(std::move(path), std::move(*args), {}, {}, std::move(steps),
                                std::move(context));
    return InputSend::ExecStarted;
}

}  // namespace page_window

// Committing transcripts: finished slots are taken strictly in slot order, joined to the text the
// target held when the run started, and written into the target as its whole text, with the
// node's "change" event. Also the one place where voice reads and writes a target's text and
// runs a target node's steps.

#include <algorithm>

#include "ui/executor.hpp"
#include "ui/native.hpp"
#include "voice/text_rules.hpp"
#include "voice/transcribe.hpp"
#include "voice/voice_text.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace voice_controller {

namespace {

// Only A to Z are lowered, so "English" with n = 2 gives "en".
std::string lower_ascii_prefix(std::string_view text, std::size_t n) {
    std::string out(voice::take_chars(text, n));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Reads an input's text from a state object: a string gives it, any other value the empty text.
std::optional<std::string> value_in(const core::JsonObject* object) {
    // No object or no "value" entry gives nothing, which lets the caller try its next source. A
    // value that is not a string ends the search with empty text.
    if (!object) return std::nullopt;
    const auto* v = object->find("value");
    if (!v) return std::nullopt;
    return v->is_string() ? v->as_string() : std::string();
}

// A missing or malformed binding counts as one without steps.
std::vector<VopEventStep> binding_steps(const core::JsonValue* value) {
    if (!value) return {};
    auto binding = VopEventBinding::deserialize(*value);
    return binding ? binding->steps() : std::vector<VopEventStep>{};
}

}  // namespace

// Merges the hooks of the node's props with those of the step, props first. A path of the step is
// skipped when already listed: props with a and b and a step with b and c give a, b, c.
std::pair<std::vector<VopEventStep>, std::vector<std::string>> extract_voice_exec_hooks(
    const VopEventStep& step, const core::JsonObject* props) {
    std::vector<VopEventStep> apply = binding_steps(props ? props->find("applyResult") : nullptr);
    if (step.apply_result)
        std::ranges::move(binding_steps(&*step.apply_result), std::back_inserter(apply));
    std::vector<std::string> reload;
    if (props)
        if (const auto* list = props->find("reloadOnSuccess"); list && list->is_array())
            for (const auto& entry : list->as_array())
                if (entry.is_string()) reload.push_back(entry.as_string());
    if (step.reload_on_success)
        for (const auto& path : *step.reload_on_success)
            if (std::ranges::find(reload, path) == reload.end()) reload.push_back(path);
    return {std::move(apply), std::move(reload)};
}

// Takes the slots that have become ready, rebuilds the target's whole text from them and, for a
// live chat, goes on to decide what to do with the utterance. It may be called at any time: a run
// that is gone, or one with nothing new, changes nothing.
void VoiceController::voice_commit(std::uint64_t id) {
    VoiceRun* run = find_run(id);
    if (!run) return;
    // The language may be locked from the speech only when none was set: no hint for a chat,
    // "auto" for a node.
    const bool may_lock =
        run->is_chat ? voice::chat_lang_hint(run->props).empty() : run->config.language == "auto";
    if (run->commit_cursor >= run->slots.size()) return;
    bool committed = false;
    std::string latest;
    while (run->commit_cursor < run->slots.size()) {
        SegSlot& slot = run->slots[run->commit_cursor];
        // An unfinished slot holds back all later ones. If slots 0 and 2 are done, only 0 is
        // taken; once 1 finishes, the next call takes 1 and 2.
        if (!slot.done) break;
        ++run->commit_cursor;
        // The cursor has already moved on, so a failed or empty slot is passed for good and cannot
        // block those after it.
        if (!slot.ok || slot.text.empty()) continue;
        // Noise is dropped only at the start of a live chat utterance; after a first real part, a
        // short fragment may belong to the sentence.
        if (run->is_chat && run->live && run->parts.empty() && voice::is_noise_fragment(slot.text))
            continue;
        slot.used = true;
        run->parts.push_back(slot.text);
        run->raws.push_back(slot.raw_text);
        latest = slot.text;
        committed = true;
        // The first lock found stays for the run; while it is empty, each further slot tries
        // again. Only nodes fall back to the slot's reported language, cut to two letters.
        if (may_lock && run->lang_lock.empty()) {
            std::string lock = voice::infer_lang_lock(slot.text);
            if (lock.empty() && !run->is_chat && !slot.language.empty())
                lock = lower_ascii_prefix(slot.language, 2);
            run->lang_lock = std::move(lock);
        }
    }
    // With nothing new the text is not written again, so edits made in the field since the last
    // commit survive this call.
    if (!committed) return;

    // Copied because applying the text can dispatch the node's steps; the run is therefore looked
    // up again by id before its next use.
    const voice::VoiceTarget target = run->target;
    if (run->is_chat) {
        // Built from the text at the run's start plus all parts so far, not from the field, so
        // repeated commits do not add a part twice.
        const std::string value =
            voice::chat_session_value(run->base_text, run->parts).value_or(std::string());
        voice_apply_value(target, value, value, core::JsonValue());
    } else {
        const std::string joined = voice::join_progressive(run->parts);
        // The raw text goes through the same base as the final text, so the two stay comparable.
        const std::string raw_joined = detail::join_with_space(run->raws);
        const std::string value = voice::join_transcript(run->base_text, joined);
        const std::string raw = voice::join_transcript(run->base_text, raw_joined);
        core::JsonObject metadata = voice::dictation_metadata(
            run->config, run->detected_language, run->model, run->polish_model, raw_joined, joined,
            detail::run_elapsed_ms(*run), run->parts.size(), run->live);
        voice_apply_value(target, value, raw, core::JsonValue(std::move(metadata)));
    }

    // What follows is for live chats; a node is finished once its text is applied.
    run = find_run(id);
    if (!run || !run->is_chat || !run->live) return;
    const VopRuntimeStore* store = window_.voice_store();
    // The configured hint wins, then the detected language, then "auto".
    std::string language = voice::chat_lang_hint(run->props);
    if (language.empty()) language = run->detected_language;
    if (language.empty()) language = "auto";
    // The decision is made on what the field really holds, including text from before the run, and
    // not on the parts alone.
    const std::string current = voice_field_value(run->target);
    const std::string trimmed(runtime::trim_unicode_whitespace(current));
    if (trimmed.empty() || !store) return;
    if (voice::is_noise_fragment(trimmed)) {
        // Forgetting the parts lets the next slot start a new utterance, and the field returns to
        // the text it had before the run.
        run->parts.clear();
        run->raws.clear();
        voice_apply_value(run->target, run->base_text, "", core::JsonValue());
        return;
    }
    voice_decide(id, trimmed, latest, std::move(language), run->vad.silence_cut_ms);
}

// Reads the most current source first: an open editor, then the node's own written state, then the
// state and the props in the page's tree. Without a store or a node the text is empty.
std::string VoiceController::voice_field_value(const voice::VoiceTarget& target) const {
    const VopRuntimeStore* store = window_.voice_store();
    if (!store) return {};
    if (target.is_chat()) {
        auto it = store->chat_dock().composers().find(target.surface);
        return it != store->chat_dock().composers().end() && it->second ? it->second->text()
                                                                        : std::string();
    }
    for (const ui::NativeEditorRef& editor : {store->text_fields().line_input(target.node_id),
                                              store->text_fields().field_input(target.node_id)})
        if (editor) return editor->text();
    if (auto v = value_in(store->node_states().own_state(target.node_id))) return *v;
    const VopJsonNode* node = store->find_node_by_id(target.node_id);
    if (!node) return {};
    if (auto v = value_in(node->state ? &*node->state : nullptr)) return *v;
    if (auto v = value_in(node->props ? &*node->props : nullptr)) return *v;
    return {};
}

// Replaces the target's whole text and gives false, with nothing written, when the target is not
// on the page. The checks come before the first write, so a refused call leaves no partial change.
bool VoiceController::voice_apply_value(const voice::VoiceTarget& target, std::string_view value,
                                        std::string_view raw, core::JsonValue dictation) {
    VopRuntimeStore* store = window_.voice_store();
    if (!store) return false;
    if (target.is_chat()) {
        // Composers are found by surface alone, so the channel is checked first; otherwise a
        // transcript could land in the composer of a channel opened later.
        if (target.is_dock()) {
            if (!store->chat_dock().is_open() ||
                store->active_dock_channel_slug() != target.channel)
                return false;
        } else {
            const auto surfaces = store->collect_active_chat_surfaces();
            if (std::ranges::none_of(surfaces, [&](const ActiveChatSurface& s) {
                    return s.key == target.surface && s.channel == target.channel;
                }))
                return false;
        }
        auto it = store->chat_dock().composers().find(target.surface);
        if (it == store->chat_dock().composers().end() || !it->second) return false;
        it->second->set_text(value);
        window_.voice_redraw();
        return true;
    }

    const auto visible = store->collect_visible_voice_field_ids();
    if (!visible.contains(target.node_id)) return false;
    const VopJsonNode* found = store->find_node_by_id(target.node_id);
    if (!found) return false;
    // A copy, so that the state writes and dispatch below do not depend on a pointer into the
    // store's tree.
    const VopJsonNode node = found->clone();

    std::optional<std::string> mirror;
    if (node.props) {
        bool show_transcript = true;
        if (const auto* s = node.props->find("showTranscript"); s && s->is_bool())
            show_transcript = s->as_bool();
        const auto* t = node.props->find("targetInputId");
        if (t && t->is_string() && !t->as_string().empty()) {
            const bool valid = is_valid_target_input(*store, node.id, t->as_string());
            // With the transcript hidden and the named input not valid, there is nowhere to show
            // the text. If it is shown, an invalid input is merely ignored.
            if (!show_transcript && !valid) return false;
            if (valid) mirror = t->as_string();
        }
    }
    // The node receives the text even when it is mirrored, since its state is where the value is
    // kept.
    std::vector<std::string> ids{node.id};
    if (mirror) ids.push_back(*mirror);
    for (const std::string& id : ids) {
        store->node_states().apply_state_write(id, "value", std::string(value));
        // Open editors must be set along with the state, because voice_field_value reads them
        // first and would return the old text.
        for (const ui::NativeEditorRef& editor :
             {store->text_fields().line_input(id), store->text_fields().field_input(id)})
            if (editor) editor->set_text(value);
    }
    const bool has_dictation = !dictation.is_null();
    // Written for the node only, not for the mirrored input. It is passed as a copy here because
    // the event arguments below take the original.
    if (has_dictation) store->node_states().apply_state_write(node.id, "voiceDictation", dictation);

    if (node.events && !node.events->empty()) {
        // Only the node's own change event fires; the mirrored input's does not.
        if (auto it = node.events->find("change"); it != node.events->end()) {
            std::vector<VopEventStep> steps = it->second.steps();
            if (!steps.empty()) {
                core::JsonObject args;
                args.insert_or_assign("value", std::string(value));
                args.insert_or_assign("text", std::string(value));
                // An empty raw text means there is no separate one, so the value stands in for it.
                args.insert_or_assign("rawTranscript", std::string(raw.empty() ? value : raw));
                if (has_dictation) args.insert_or_assign("voiceDictation", std::move(dictation));
                voice_dispatch(node.id, std::move(steps), std::move(args));
            }
        }
    }
    window_.voice_redraw();
    return true;
}

// Sends steps without an exec straight to the window. Otherwise the first exec step has its
// arguments resolved and is run, together with its hooks and the full list of steps.
void VoiceController::voice_dispatch(std::string_view node_id, std::vector<VopEventStep> steps,
                                     core::JsonObject args) {
    auto exec_step =
        std::ranges::find_if(steps, [](const VopEventStep& s) { return s.exec.has_value(); });
    if (exec_step == steps.end()) {
        window_.voice_dispatch_events(std::move(steps), std::move(args));
        return;
    }
    // Cloned because the last call moves the list away while still reading the step's exec.
    const VopEventStep step = exec_step->clone();
    const VopRuntimeStore* store = window_.voice_store();
    if (!store) return;
    core::JsonObject source;
    for (const auto& [key, value] : args)
        if (!key.starts_with("__")) source.insert_or_assign(key, value);
    auto resolved = store->resolve_exec_args(step.args, source);
    // Generated values need the random source; without them the exec must not run.
    if (!resolved) return;
    // If the node has gone in the meantime, the hooks come from the step alone.
    const VopJsonNode* node = store->find_node_by_id(node_id);
    const core::JsonObject* props = node && node->props ? &*node->props : nullptr;
    auto [apply, reload] = extract_voice_exec_hooks(step, props);
    window_.voice_exec_action(*step.exec, std::move(*resolved), std::move(apply), std::move(reload),
                              std::move(steps), std::move(args));
}

}  // namespace voice_controller

/*
 * Keeps the tables behind a page's text fields: editors in two maps split by whether the field is
 * multi-line, the keys typed into, and the sent texts waiting to be cleared. A send runs
 * settle_sent, which moves a key from the edited set to the pending clears; take_input_clears then
 * hands those over as one batch.
 */
#include "runtime/store_text_fields.hpp"

#include <utility>

namespace runtime {

namespace {

ui::NativeEditorRef editor_in(const StrMap<ui::NativeEditorRef>& editors,
                              const std::string& key) {
    auto it = editors.find(key);
    return it == editors.end() ? nullptr : it->second;
}

}  // namespace

ui::NativeEditorRef TextFields::line_input(const std::string& key) const {
    return editor_in(line_inputs_, key);
}

ui::NativeEditorRef TextFields::field_input(const std::string& key) const {
    return editor_in(field_inputs_, key);
}

// Attaching a key again replaces its editor. An entry for the same key in the other map is left
// alone until keep_inputs or release_inputs drops it.
void TextFields::attach_input(std::string key, bool multiline, ui::NativeEditorRef editor) {
    (multiline ? field_inputs_ : line_inputs_).insert_or_assign(std::move(key), std::move(editor));
}

void TextFields::keep_inputs(const StrSet& lines, const StrSet& areas) {
    std::erase_if(line_inputs_, [&](const auto& e) { return !lines.contains(e.first); });
    std::erase_if(field_inputs_, [&](const auto& e) { return !areas.contains(e.first); });
}

void TextFields::release_inputs() {
    field_inputs_.clear();
    line_inputs_.clear();
}

void TextFields::mark_edited(std::string_view key) {
    edited_fields_.insert(std::string(key));
}

void TextFields::settle_sent(std::string_view key, std::string_view sent) {
    synced_text_[std::string(key)] = std::string(sent);
    edited_fields_.erase(std::string(key));
}

StrMap<std::string> TextFields::take_input_clears() {
    // The member is left empty, so each pending clear is handed out once.
    return std::exchange(synced_text_, {});
}

void TextFields::keep_voice_record(std::string key, std::shared_ptr<VoiceUi> record) {
    voice_ui_.insert_or_assign(std::move(key), std::move(record));
}

}  // namespace runtime

#pragma once

// The page's text fields: the native editor of each field on screen, the fields typed into, the
// clears a send asked of the next frame, and the voice controller's records of its targets.
// Plain data changed on the UI thread only; the store owns it and writes the fields' values,
// which are node state.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "runtime/str_tables.hpp"
#include "runtime/ui_handles.hpp"

// Owned by the voice controller, which changes a record in place; the fields only keep it.
struct VoiceUi;

namespace runtime {

class TextFields {
public:
    // ---- read ----
    // The native editor of each single-line field on screen (the lists' search and new-folder
    // rows too), by field key; the page window attaches them before each frame.
    const StrMap<ui::NativeEditorRef>& line_inputs() const { return line_inputs_; }
    // The same for the multi-line fields.
    const StrMap<ui::NativeEditorRef>& field_inputs() const { return field_inputs_; }
    // The editor of one single-line or multi-line field; null when it has none.
    ui::NativeEditorRef line_input(const std::string& key) const;
    ui::NativeEditorRef field_input(const std::string& key) const;
    // Text sent from a field whose send cleared it: the next frame empties the field's editor
    // only while it still holds exactly that text.
    const StrMap<std::string>& synced_text() const { return synced_text_; }
    // Fields typed into since their text was last sent, whose text a bound value does not
    // replace.
    const StrSet& edited_fields() const { return edited_fields_; }
    // The voice controller's record of each voice target, by target key.
    const StrMap<std::shared_ptr<VoiceUi>>& voice_ui() const { return voice_ui_; }

    // ---- change ----
    void attach_input(std::string key, bool multiline, ui::NativeEditorRef editor);
    // Drops the editors of fields no longer on screen: single-line ones not in `lines`,
    // multi-line ones not in `areas`.
    void keep_inputs(const StrSet& lines, const StrSet& areas);
    // Lets go of every field's editor (the page is set aside, or its window goes away).
    void release_inputs();
    // The field was typed into: a bound value no longer replaces its text.
    void mark_edited(std::string_view key);
    // The field's text `sent` went and the field was cleared: its editor empties at the next
    // frame while it still holds that text, and the field counts as untouched again.
    void settle_sent(std::string_view key, std::string_view sent);
    // The pending clears, for the next frame to apply.
    StrMap<std::string> take_input_clears();
    void keep_voice_record(std::string key, std::shared_ptr<VoiceUi> record);

private:
    StrMap<ui::NativeEditorRef> line_inputs_;
    StrMap<ui::NativeEditorRef> field_inputs_;
    StrMap<std::string> synced_text_;
    StrSet edited_fields_;
    StrMap<std::shared_ptr<VoiceUi>> voice_ui_;
};

}  // namespace runtime

#pragma once

// How segment transcripts become the text of a voice target: progressive joining that repairs
// sentence ends put at mid-sentence pauses, spacing by script, filler and noise tests, the values
// of composers and editors after a take or a retry, and the language the voice texts are read in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui_text.hpp"

namespace voice {

std::string join_progressive(const std::vector<std::string>& segments);
// `previous` ends with "." or "。"; gives it unchanged, or without the false sentence end.
std::string reconcile_segment_boundary(std::string_view previous, std::string_view next);
std::string join_transcript(std::string_view existing, std::string_view piece);
// The text ends with `word`, and the word is all of it or follows no ASCII letter, digit or "_".
bool ends_with_ascii_word(std::string_view text, std::string_view word);
// "ja", "zh" or empty.
std::string infer_lang_lock(std::string_view text);

bool is_filler_token(std::string_view token);
bool is_pure_filler(std::string_view text);
bool is_noise_fragment(std::string_view text);

std::optional<std::string> chat_session_value(std::string_view base,
                                              const std::vector<std::string>& segments);
std::string format_take_for_editor(bool chat, std::string_view base,
                                   const std::vector<std::string>& take);
std::string reconstruct_retry_editor_value(bool chat, std::string_view current,
                                           const std::optional<std::string>& base_prefix,
                                           const std::vector<std::string>& old_slot_texts,
                                           const std::vector<std::string>& merged_slot_texts,
                                           const std::vector<std::string>& retry_texts);

namespace copy {

// AD-HOC: the voice notes keep their own language rule, English only for locales starting with
// "en" in any case ("en", "EN-us") and Chinese for every other: they were written Chinese first,
// and a page without a locale (or in a third language) has always read them in Chinese.
core::Language language_of(std::string_view locale);

// `english` in that language from the catalogues' [voice] section.
std::string_view tr(std::string_view english, std::string_view locale);

// The same from the table of another section (the voice notes the renderers draw).
std::string_view tr(std::span<const core::UiTextPair> section, std::string_view english,
                    std::string_view locale);

}  // namespace copy

}  // namespace voice

#pragma once

// How segment transcripts become the text of a voice target: progressive joining that repairs
// sentence ends put at mid-sentence pauses, spacing by script, filler and noise tests, the values
// of composers and editors after a take or a retry, and the bilingual picker of the voice texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct Bilingual {
    std::string_view zh;
    std::string_view en;
};

// English for locales starting with "en" (any case), Chinese otherwise.
std::string_view tr(Bilingual text, std::string_view locale);

}  // namespace copy

}  // namespace voice

/*
 * Walks UTF-8 text by letting the decoder advance a byte position, so a cut falls between decoded
 * characters. The shortened text is a view into the caller's storage.
 */
#include "voice/voice_text.hpp"

#include "runtime/unicode_text.hpp"

namespace voice {

std::string_view take_chars(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken)
        runtime::decode_utf8_at(text, pos);
    return text.substr(0, pos);
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) runtime::decode_utf8_at(text, pos);
    return count;
}

bool is_language_code(std::string_view text) {
    // The byte limit equals a character limit here, since only ASCII passes the loop.
    if (text.empty() || text.size() > 32) return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace voice

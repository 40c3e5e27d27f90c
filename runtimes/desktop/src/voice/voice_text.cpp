#include "voice/voice_text.hpp"

#include "vop_engine/runtime/unicode_text.hpp"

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

}  // namespace voice

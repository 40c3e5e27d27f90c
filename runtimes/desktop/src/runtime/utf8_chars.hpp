#pragma once

#include <string_view>
#include <vector>

#include "runtime/unicode_text.hpp"

namespace runtime {

// The text cut into its UTF-8 characters; an ill-formed byte stands alone. The pieces view
// `text`, which must outlive them.
inline std::vector<std::string_view> utf8_characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        decode_utf8_at(text, pos);
        out.push_back(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace runtime

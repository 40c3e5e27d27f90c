/*
 * Decodes only to find sequence bounds and validity; well-formed bytes are copied through, not
 * re-encoded.
 */
#include "runtime/lossy_utf8.hpp"

#include "runtime/unicode_text.hpp"

namespace runtime {

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        // Must advance pos even on failure, or the loop would never end.
        if (decode_utf8_at(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

}  // namespace runtime

/*
 * Judges paths by their text alone, without touching the disk, so links are not followed here.
 */
#include "runtime/path_confinement.hpp"

#include <algorithm>

namespace runtime {

namespace fs = std::filesystem;

bool is_same_or_below(const fs::path& inner, const fs::path& outer) {
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        // A trailing separator shows up as an empty last component; it names the same directory.
        if (out->empty() && std::next(out) == outer.end()) break;
        if (in == inner.end() || *in != *out) return false;
    }
    return true;
}

bool is_confined_relative_path(std::string_view path, bool reject_dot) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        // std::min turns a missing slash into the end of the text, so the last segment is checked
        // too: in "a/.." start moves to 2, slash becomes 4, and the segment ".." gives false.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, slash - start);
        if (segment == ".." || (reject_dot && segment == ".")) return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace runtime

#pragma once

// What the Qt Widgets peers and the program's generated pages both show, so a yardstick and the
// program draw the same rows and the same markdown: the text of a list row, the markdown of a
// document of N elements, and the window both are measured in.

#include <string>

namespace peer_content {

// Both windows are this size, as the program opens a page by id.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
// The peers' text size in pixels, the program's body text.
constexpr int kTextPixels = 14;

// The one line of row `i` (counted from 1).
inline std::string row_text(int i) {
    return "Row " + std::to_string(i) + ": a line of plain text in a long list";
}

// A document of `n` elements in a repeating run of ten: a heading, five paragraphs and four
// items of a bulleted list. Blocks are parted by a blank line; a list's items stand on lines of
// their own so each run's four items make one list.
inline std::string markdown_source(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const int k = i % 10;
        const std::string number = std::to_string(i + 1);
        if (k == 0) {
            if (i > 0) out += "\n";
            out += "## Section " + std::to_string(i / 10 + 1) + "\n\n";
        } else if (k <= 5) {
            out += "Paragraph " + number +
                   " runs a little longer than a row: it says what the section holds and wraps "
                   "only in a narrow window.\n\n";
        } else {
            out += "- List item " + number + " of the section\n";
        }
    }
    return out;
}

}  // namespace peer_content

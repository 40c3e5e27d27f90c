#pragma once

// A corpus of paragraphs of styled runs for comparing line breaking with headless Chromium: the
// same seed always gives the same paragraphs. Both sides report where each line's first glyph
// is; a paragraph agrees when its height, its lines and those glyphs match.

#include <QJsonValue>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "recording.hpp"
#include "ui/element.hpp"

namespace probe {

struct Paragraph {
    ui::TextStyle style;  // family, size, line height, alignment, nowrap (pre), break_words
    bool preserve = false;  // white space kept as written (pre, or pre-wrap when it wraps)
    float width = 0;
    std::vector<ui::TextRun> runs;
};

std::vector<Paragraph> generate_paragraphs(std::uint64_t seed, int count);

// Every paragraph in one page, each a div as wide as its paragraph, the runs its spans, with
// `script` before </body>.
std::string paragraphs_html(const std::vector<Paragraph>& paragraphs, const std::string& script);

// The script measuring a page of paragraphs: it prints their lines into <pre id="kel-lines">.
extern const char* const kParagraphScript;

struct LineStart {
    int run = 0, offset = 0;  // the first glyph: its run and UTF-16 offset in the run's text
    float x = 0;
    bool operator==(const LineStart&) const = default;
};
struct ParagraphLines {
    float height = 0;
    std::vector<LineStart> lines;  // lines of white space alone are left out
};

ParagraphLines toolkit_lines(const Paragraph& p);
// What kParagraphScript printed; an error unless it holds exactly `expected` paragraphs.
std::expected<std::vector<ParagraphLines>, std::string> read_paragraph_lines(const std::string& json,
                                                                             std::size_t expected);
// Empty when the two agree (height and each first glyph within 1 px), else the first difference.
std::string paragraph_difference(const ParagraphLines& ours, const ParagraphLines& theirs);
// The paragraph as a reader needs it to see the difference: its settings and its runs.
std::string describe(const Paragraph& p);
// The lines as "height: run/offset@x ...".
std::string describe(const ParagraphLines& lines);

// Recordings of the browser's lines: a paragraph's digest is that of everything that decides its
// layout (its description), its answer [height, [[run, offset, x], ...]].
inline constexpr RecordingWords kParagraphWords{"paragraphs", "paragraph", "lines"};
std::string paragraph_digest(const Paragraph& p);
QJsonValue lines_json(const ParagraphLines& lines);
std::expected<ParagraphLines, std::string> lines_from_json(const QJsonValue& v,
                                                           const std::string& name);
// What moved between two recorded answers for one paragraph ("line 2 moved"), empty when nothing.
std::string lines_moved(const QJsonValue& before, const QJsonValue& after);

}  // namespace probe

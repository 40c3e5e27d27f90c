// Code colouring that needs no language: one left-to-right scan per line with a pending plain run.

#include <algorithm>
#include <array>
#include <utility>

#include "render/markdown/markdown_render.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown {
namespace {

// The block is rebuilt every frame: the cap bounds its work.
constexpr std::size_t kMaxLines = 280;
// Lines 2 px apart, as the code rows always were.
constexpr float kLineHeight = 16;

constexpr std::array<std::string_view, 46> kKeywords = {
    "fn",     "if",     "Ok",     "in",     "let",      "mut",      "pub",    "use",
    "mod",    "for",    "new",    "Err",    "row",      "def",      "enum",   "impl",
    "else",   "loop",   "type",   "from",   "true",     "null",     "None",   "Some",
    "page",   "view",   "grid",   "card",   "i18n",     "const",    "trait",  "match",
    "while",  "async",  "await",  "class",  "false",    "state",    "struct", "return",
    "export", "import", "action", "events", "function", "interface"};

struct Palette {
    std::uint32_t number, string, keyword, text, comment;
};

Palette palette_for(const VopTheme& theme) {
    // Compared as an integer, so a light cyan like 0x3FFFFF counts as dark.
    if (theme.bg < 0x404040) return {0xFBBF24, 0x4ADE80, 0xC084FC, theme.text, theme.text_muted};
    return {0xB45309, 0x15803D, 0x7C3AED, theme.text, theme.text_muted};
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_word_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

std::vector<std::string_view> code_lines(std::string_view code) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < code.size() && lines.size() < kMaxLines) {
        std::size_t end = code.find('\n', pos);
        if (end == std::string_view::npos) {
            lines.push_back(code.substr(pos));  // a last line without "\n" keeps any "\r"
            break;
        }
        std::string_view line = code.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

ui::TextRun token_run(std::string_view text, std::uint32_t color) {
    ui::TextRun run;
    run.text = text;
    run.style.color = ui::Color::rgb(color);
    return run;
}

// The line's tokens as runs appended to `code`, plain text between them in one run.
void highlight_line(ui::Element& code, std::string_view line, const Palette& colors) {
    std::string plain;
    auto emit_plain = [&] {
        if (plain.empty()) return;
        code.run(token_run(plain, colors.text));
        plain.clear();
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"' || c == '\'' || c == '`') {
            emit_plain();
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != c) end += line[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, line.size());
            code.run(token_run(line.substr(i, end - i), colors.string));
            i = end;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            emit_plain();
            code.run(token_run(line.substr(i), colors.comment));
            i = line.size();
        } else if (is_ascii_letter(c) || c == '_') {
            std::size_t end = i;
            while (end < line.size() && is_word_char(line[end])) ++end;
            const std::string_view word = line.substr(i, end - i);
            if (std::ranges::find(kKeywords, word) != kKeywords.end()) {
                emit_plain();
                ui::TextRun keyword = token_run(word, colors.keyword);
                keyword.style.weight = 600;
                code.run(std::move(keyword));
            } else {
                plain += word;
            }
            i = end;
        } else if (is_ascii_digit(c)) {
            if (!plain.empty() && is_word_char(plain.back())) {
                plain += c;
                ++i;
                continue;
            }
            emit_plain();
            std::size_t end = i;
            while (end < line.size() && (is_word_char(line[end]) || line[end] == '.')) ++end;
            code.run(token_run(line.substr(i, end - i), colors.number));
            i = end;
        } else {
            plain += c;
            ++i;
        }
    }
    emit_plain();
}

}  // namespace

ui::Element render_highlighted_code(std::string_view code, const VopTheme& theme,
                                    std::string_view locale) {
    const Palette colors = palette_for(theme);
    // Cut before the tokens are found: a line of megabytes would be a run per word.
    std::string kept;
    bool cut = false;
    if (code.size() > ui::kMaxParagraphCharacters) {
        kept.assign(code);
        std::size_t budget = ui::kMaxParagraphCharacters;
        cut = ui::keep_characters(kept, budget) > ui::kMaxParagraphCharacters;
        if (cut) code = kept;
    }
    // One text with the tokens as runs: indentation, runs of spaces and tabs stay as typed, and
    // a line too long for the block wraps where browsers would break it.
    auto text = ui::div()
                    .w_full()
                    .font_family(theme.font_mono)
                    .text_size(11.5f)
                    .line_height_px(kLineHeight)
                    .text_color(ui::Color::rgb(colors.text));
    bool first = true;
    for (std::string_view line : code_lines(code)) {
        if (!std::exchange(first, false)) text.run(token_run("\n", colors.text));
        // The copy is trimmed at its start only: the trimmed text runs to the line's end unless
        // the line ends in white space, which a comment test does not look at.
        const std::string_view rest = runtime::trim_unicode_whitespace(line);
        const std::string_view body =
            rest.empty() ? std::string_view{} : line.substr(std::size_t(rest.data() - line.data()));
        if (body.starts_with("//") || body.starts_with("#"))
            text.run(token_run(line, colors.comment));
        else
            highlight_line(text, line, colors);
    }
    if (cut) text.run(token_run("\n" + paragraph_cut_note(locale), colors.comment));
    return text;
}

}  // namespace markdown

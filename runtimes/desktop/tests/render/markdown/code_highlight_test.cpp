/*
 * Pins how markdown::render_highlighted_code cuts code into coloured runs, which lines it keeps
 * and which palette it picks. The tests build a small theme, render a snippet and mostly compare a
 * compact string that roles() makes from the runs. That helper knows only the light palette, so
 * the tests using it keep the default white background. The palette test reads the run's colour
 * directly instead.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "render/markdown/markdown_render.hpp"

namespace {

constexpr std::uint32_t kText = 0x111111, kMuted = 0x777777;

VopTheme theme(std::uint32_t bg = 0xffffff) {
    VopTheme t;
    t.bg = bg;
    t.text = kText;
    t.text_muted = kMuted;
    t.font_mono = "Menlo";
    return t;
}

// Each run of the text as "text" with a role letter: p plain, c comment, s string, n number,
// k keyword (light palette); a line feed between lines reads "/".
std::string roles(const ui::Element& code) {
    // Colour alone decides the role, except that a keyword must also have weight 600. A run with
    // no colour or an unexpected one reads "?", which makes the comparison fail visibly.
    auto role = [](const ui::TextRun& run) {
        const auto c = run.style.color.value_or(ui::Color{});
        if (c == ui::Color::rgb(kText)) return 'p';
        if (c == ui::Color::rgb(kMuted)) return 'c';
        if (c == ui::Color::rgb(0x15803D)) return 's';
        if (c == ui::Color::rgb(0xB45309)) return 'n';
        if (c == ui::Color::rgb(0x7C3AED) && run.style.weight == 600) return 'k';
        return '?';
    };
    std::string out;
    for (const auto& run : code.runs)
        out += run.text == "\n" ? std::string("/") : std::string(1, role(run)) + "[" + run.text + "]";
    return out;
}

// A "#" starts a comment only as the first thing on a line after its indentation, while "//"
// starts one anywhere, even inside a web address. An unclosed quote runs to the end of the line,
// and keywords respect case: None but not none.
TEST(CodeColouring, TokensOfALine) {
    struct Row {
        std::string_view line;
        std::string_view runs;
    } rows[] = {
        {"let x = 5; // note", "k[let]p[ x = ]n[5]p[; ]c[// note]"},
        {"  # shell comment", "c[  # shell comment]"},
        {"  // whole line", "c[  // whole line]"},
        {"a # not a comment", "p[a # not a comment]"},
        {R"(say "a\"b" ok)", R"(p[say ]s["a\"b"]p[ ok])"},
        {R"('x"y' z)", R"(s['x"y']p[ z])"},
        {R"(print("open)", R"(p[print(]s["open])"},
        {"None none format Some", "k[None]p[ none format ]k[Some]"},
        {"abc123 x_9", "p[abc123 x_9]"},
        {"-5 + 0x1F + 1.5e3 + 1.2.3", "p[-]n[5]p[ + ]n[0x1F]p[ + ]n[1.5e3]p[ + ]n[1.2.3]"},
        {"see http://x.org/a", "p[see http:]c[//x.org/a]"},
        {"    ", "p[    ]"},
        {"`tick` fn", "s[`tick`]p[ ]k[fn]"},
    };
    for (const auto& row : rows) {
        auto code = markdown::render_highlighted_code(row.line, theme());
        EXPECT_TRUE(code.children.empty()) << row.line;
        EXPECT_EQ(roles(code), row.runs) << row.line;
    }
}

TEST(CodeColouring, LinesAndTheirCap) {
    EXPECT_TRUE(markdown::render_highlighted_code("", theme()).runs.empty());
    EXPECT_EQ(roles(markdown::render_highlighted_code("a\n", theme())), "p[a]");
    // The carriage return is dropped and the empty line adds no run of its own, leaving two line
    // feeds in a row.
    auto three = markdown::render_highlighted_code("a\r\n\nb", theme());
    EXPECT_EQ(roles(three), "p[a]//p[b]");
    EXPECT_EQ(three.text(), "a\n\nb");
    auto indented = markdown::render_highlighted_code("def f(x):\n    return x + 1", theme());
    EXPECT_EQ(indented.text(), "def f(x):\n    return x + 1");
    std::string many;
    for (int i = 1; i <= 281; ++i) many += "line" + std::to_string(i) + "\n";
    auto capped = markdown::render_highlighted_code(many, theme());
    EXPECT_TRUE(capped.text().ends_with("\nline280"));
    // 280 kept lines have 279 line feeds between them, so the cut leaves no trailing one.
    EXPECT_EQ(std::ranges::count(capped.text(), '\n'), 279);
    EXPECT_EQ(capped.style.text.family, std::string("Menlo"));
    EXPECT_EQ(capped.style.text.size, 11.5f);
}

// The background is compared as one whole number, not by brightness: 0x3FFFFF counts as dark
// because its red byte is low, while the dimmer 0x404040 counts as light.
TEST(CodeColouring, PaletteByBackgroundAsAnInteger) {
    struct Row {
        std::uint32_t bg;
        std::uint32_t keyword;
    } rows[] = {
        {0x0B1120, 0xC084FC}, {0x404040, 0x7C3AED}, {0x3FFFFF, 0xC084FC}, {0xffffff, 0x7C3AED}};
    for (const auto& row : rows) {
        auto code = markdown::render_highlighted_code("fn", theme(row.bg));
        // Stops the test here if the count is wrong, since the next line indexes the first run.
        ASSERT_EQ(code.runs.size(), 1u);
        EXPECT_EQ(code.runs[0].style.color, ui::Color::rgb(row.keyword)) << std::hex << row.bg;
    }
}

}  // namespace

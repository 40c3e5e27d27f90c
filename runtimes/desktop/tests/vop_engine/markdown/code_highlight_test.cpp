/*
 * Checks how markdown::render_highlighted_code splits code into lines and coloured boxes. The code
 * is rendered with a theme of known colours into a column with one child for each line, and a
 * helper turns such a line back into a short string that the tables can compare. The palette test
 * changes only the background and reads the keyword colour directly.
 */
#include <gtest/gtest.h>

#include "vop_engine/markdown/markdown_render.hpp"

namespace {

// These must differ from each other and from the palette colours tested in roles, or two roles
// would get the same letter.
constexpr std::uint32_t kText = 0x111111, kMuted = 0x777777;

VopTheme theme(std::uint32_t bg = 0xffffff) {
    VopTheme t;
    t.bg = bg;
    t.text = kText;
    t.text_muted = kMuted;
    t.font_mono = "Menlo";
    return t;
}

// Each box of a line as "text" with a role letter: p plain, c comment, s string, n number,
// k keyword (light palette).
std::string roles(const ui::Element& line) {
    auto role = [](const ui::Element& box) {
        const auto c = box.style.text.color.value_or(ui::Color{});
        if (c == ui::Color::rgb(kText)) return 'p';
        if (c == ui::Color::rgb(kMuted)) return 'c';
        if (c == ui::Color::rgb(0x15803D)) return 's';
        if (c == ui::Color::rgb(0xB45309)) return 'n';
        // Colour and weight must both match, so a keyword that lost its weight shows as a question
        // mark and fails the comparison.
        if (c == ui::Color::rgb(0x7C3AED) && box.style.text.weight == 600) return 'k';
        return '?';
    };
    std::string out;
    // A line may hold its text itself instead of in child boxes; it is then written as a single
    // box, in the same notation.
    if (line.has_text()) return std::string(1, role(line)) + "[" + line.text() + "]";
    for (const auto& box : line.children) out += std::string(1, role(box)) + "[" + box.text() + "]";
    return out;
}

TEST(CodeColouring, TokensOfALine) {
    // A # begins a comment only when nothing but blanks stand before it, while // does so in
    // mid-line too, even in a URL. An unclosed string runs to the end of the line, and digits
    // inside a word stay plain.
    struct Row {
        std::string_view line;
        std::string_view boxes;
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
        auto column = markdown::render_highlighted_code(row.line, theme());
        ASSERT_EQ(column.children.size(), 1u) << row.line;
        EXPECT_EQ(roles(column.children[0]), row.boxes) << row.line;
    }
}

TEST(CodeColouring, LinesAndTheirCap) {
    EXPECT_TRUE(markdown::render_highlighted_code("", theme()).children.empty());
    EXPECT_EQ(markdown::render_highlighted_code("a\n", theme()).children.size(), 1u);
    // The carriage return is dropped, and the empty line in the middle keeps its place as a child
    // without boxes.
    auto three = markdown::render_highlighted_code("a\r\n\nb", theme());
    ASSERT_EQ(three.children.size(), 3u);
    EXPECT_TRUE(three.children[1].children.empty());
    EXPECT_EQ(roles(three.children[0]), "p[a]");
    std::string many;
    // One line more than the cap of 280, so line281 is the one cut off.
    for (int i = 1; i <= 281; ++i) many += "line" + std::to_string(i) + "\n";
    auto capped = markdown::render_highlighted_code(many, theme());
    ASSERT_EQ(capped.children.size(), 280u);
    EXPECT_EQ(roles(capped.children.back()), "p[line280]");
    EXPECT_EQ(capped.style.text.family, std::string("Menlo"));
    EXPECT_EQ(capped.style.text.size, 11.5f);
}

TEST(CodeColouring, PaletteByBackgroundAsAnInteger) {
    // The background is compared as one number, not by brightness: 0x3FFFFF is a light colour but
    // lies below 0x404040, so it gets the same keyword colour as the dark 0x0B1120.
    struct Row {
        std::uint32_t bg;
        std::uint32_t keyword;
    } rows[] = {
        {0x0B1120, 0xC084FC}, {0x404040, 0x7C3AED}, {0x3FFFFF, 0xC084FC}, {0xffffff, 0x7C3AED}};
    for (const auto& row : rows) {
        auto column = markdown::render_highlighted_code("fn", theme(row.bg));
        EXPECT_EQ(column.children[0].children[0].style.text.color, ui::Color::rgb(row.keyword))
            << std::hex << row.bg;
    }
}

}  // namespace

/*
 * Parses Markdown samples and compares the flat list of blocks that comes out with expected
 * values. Short samples are printed as text by a visitor and compared with a table of strings, so
 * a failure shows both readings side by side. Long tables are generated instead, and checked in
 * three ways: how many cells are kept, what totals are reported, and whether the quick parse gives
 * the same blocks as the one that reads row by row. The MdParseStats filled by the two parses show
 * how many rows each really read, which equal blocks alone would not reveal.
 */
#include "runtime/markdown_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "runtime/markdown_images.hpp"

namespace {

using markdown::MdBlock;
using markdown::MdSpans;

// A span as "text" with its flags after "/" (b i c m s) and its link after "@".
std::string print_spans(const MdSpans& spans) {
    // Each span prints at least its two quotes, so an empty `out` means that no span has been
    // written yet. The flags come in a fixed order, which gives every combination one spelling:
    // bold and strike together are "/bs", never "/sb". A link is tested for presence and not for
    // content, so a link to an empty address would still print a bare "@".
    std::string out;
    for (const auto& s : spans) {
        if (!out.empty()) out += ' ';
        out += '"' + s.text + '"';
        std::string flags;
        if (s.bold) flags += 'b';
        if (s.italic) flags += 'i';
        if (s.code) flags += 'c';
        if (s.math) flags += 'm';
        if (s.strike) flags += 's';
        if (!flags.empty()) out += '/' + flags;
        if (s.link) out += '@' + *s.link;
    }
    return out;
}

// Joins the cells with "|" inside brackets: a and b print as "[a|b]", and a row without cells
// prints as "[]", so an empty row still shows up in the output.
std::string print_cells(const std::vector<std::string>& cells) {
    std::string out = "[";
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "|" : "") + cells[i];
    return out + "]";
}

// The visitor that `print` hands to std::visit. It needs an overload for each alternative of
// `MdBlock::v`, so a newly added kind of block stops this file from compiling until it can be
// printed here too.
struct Printer {
    std::string operator()(const MdBlock::Heading& b) const {
        return "Heading " + std::to_string(b.level) + ": " + print_spans(b.spans);
    }
    std::string operator()(const MdBlock::Paragraph& b) const {
        return "Paragraph: " + print_spans(b.spans);
    }
    // A marker prints as its number and a full stop, and a missing one as "-". The number 3 at
    // depth 0 gives "ListItem 3. d0: ", a bullet one level in gives "ListItem - d1: ".
    std::string operator()(const MdBlock::ListItem& b) const {
        return "ListItem " + (b.marker ? std::to_string(*b.marker) + "." : std::string("-")) +
               " d" + std::to_string(b.depth) + ": " + print_spans(b.spans);
    }
    std::string operator()(const MdBlock::Quote& b) const {
        std::string out = "Quote:";
        for (const auto& line : b.lines) out += " [" + print_spans(line) + "]";
        return out;
    }
    std::string operator()(const MdBlock::Image& b) const {
        return "Image url=" + b.url + " alt=" + b.alt + " title=" + b.title;
    }
    std::string operator()(const MdBlock::CodeBlock& b) const {
        return "CodeBlock lang=" + b.lang + " code=" + b.code;
    }
    std::string operator()(const MdBlock::Math& b) const { return "Math " + b.latex; }
    std::string operator()(const MdBlock::Mermaid& b) const { return "Mermaid " + b.source; }
    // Prints only the cells that were kept. `columns` and `row_count` are not in the text, so the
    // rows of kFoldRows do not check them; the tests of large tables below do.
    std::string operator()(const MdBlock::Table& b) const {
        std::string out = "Table " + print_cells(b.header) + " rows";
        for (const auto& row : b.rows) out += " " + print_cells(row);
        return out;
    }
    std::string operator()(const MdBlock::Rule&) const { return "Rule"; }
};

// Puts one block after another with a line break between them, and gives an empty string when
// there are no blocks. Code blocks print their own line breaks as they are, so a line of the
// result is not always a block of its own.
std::string print(std::string_view markdown) {
    std::string out;
    for (const auto& block : markdown::parse_markdown_blocks(markdown)) {
        if (!out.empty()) out += '\n';
        out += std::visit(Printer{}, block.v);
    }
    return out;
}

// The Markdown is a string_view so that a row can give its length itself. A sample with a null
// character needs that, since a length taken from a plain literal would end at the null: "a\0b" is
// passed with length 3.
struct FoldRow {
    const char* name;
    std::string_view markdown;
    std::string_view blocks;
};

// Some rows fix an order or a loss that the source does not suggest. An item split by a code fence
// goes on as a second ListItem without its number, so "1." is followed by "-". Code inside a quote
// is listed before the quote's own lines. For an image nested in another's alt text only the inner
// image remains, and the text after it becomes a paragraph.
const FoldRow kFoldRows[] = {
    {"empty", "", ""},
    {"only white space", "  \n\t\n   \n", ""},
    {"heading without text", "#\n", ""},
    {"heading of a no-break space entity", "# &nbsp;", "Heading 1: \"\u00A0\""},
    {"entity joins its neighbours into one run", "a&amp;b", "Paragraph: \"a&b\""},
    {"named entities decode as characters", "&lt;x&gt; &quot;&copy;",
     "Paragraph: \"<x> \"\u00A9\""},
    {"numeric entity zero is the replacement character", "x&#0;y", "Paragraph: \"x\uFFFDy\""},
    {"numeric entities in both bases", "&#65;&#x42;&#X1F600;", "Paragraph: \"AB\U0001F600\""},
    {"setext heading", "Title\n=====", "Heading 1: \"Title\""},
    {"fence language is the first word as written", "```  Diff  extra\n+a\n```",
     "CodeBlock lang=Diff code=+a"},
    {"mermaid fence in any case", "```MerMaid\ngraph TD\n```\n", "Mermaid graph TD"},
    {"latex fence is math", "```LaTeX\nx^2  \n```", "Math x^2"},
    {"indented code has no language", "    let a = 1;\n      b\n\n\n",
     "CodeBlock lang= code=let a = 1;\n  b"},
    {"fence info string entities decode", "```c&#43;&#43;\nx\n```", "CodeBlock lang=c++ code=x"},
    {"ordered list from 3 with a nested bullet list", "3. one\n   - inner\n4. two",
     "ListItem 3. d0: \"one\"\nListItem - d1: \"inner\"\nListItem 4. d0: \"two\""},
    {"paragraphs of one item join", "1. a\n\n   b", "ListItem 1. d0: \"a\" \" \" \"b\""},
    {"code fence splits an item", "1. a\n\n   ```\n   x\n   ```\n\n   b",
     "ListItem 1. d0: \"a\"\nCodeBlock lang= code=x\nListItem - d0: \"b\""},
    {"task item", "- [x] done", "ListItem - d0: \"\u2611 \" \"done\""},
    {"loose task items keep the mark first", "- [ ] a\n\n- [X] b\n",
     "ListItem - d0: \"\u2610 \" \"a\"\nListItem - d0: \"\u2611 \" \"b\""},
    {"image splits a paragraph", "Before ![pic](a.png \"T\") after",
     "Paragraph: \"Before \"\nImage url=a.png alt=pic title=T\nParagraph: \" after\""},
    {"image with an empty destination", "![x]()", ""},
    {"image in a link loses the link", "[![logo](l.png)](https://x.org) text",
     "Image url=l.png alt=logo title=\nParagraph: \" text\""},
    {"image alt keeps code and drops breaks", "![a `b`\nc](p.png)",
     "Image url=p.png alt=a bc title="},
    {"nested image replaces the outer one", "![a ![b](in.png) c](out.png)",
     "Image url=in.png alt=b title=\nParagraph: \" c\""},
    {"nested quote", "> a\n>\n> > b", "Quote: [\"a\"]\nQuote: [\"b\"]"},
    {"quote's code comes before the quote", "> a\n>\n> ```\n> x\n> ```",
     "CodeBlock lang= code=x\nQuote: [\"a\"]"},
    {"in-quote is one flag", "> > b\n>\n> c", "Quote: [\"b\"]\nParagraph: \"c\""},
    {"image in a quote closes the lines before", "> a ![i](i.png) b",
     "Quote: [\"a \"]\nImage url=i.png alt=i title=\nQuote: [\" b\"]"},
    {"list inside a quote", "> - x\n> - y", "ListItem - d0: \"x\"\nListItem - d0: \"y\""},
    {"nested emphasis is one flag", "*a *b* c*", "Paragraph: \"a \"/i \"b\"/i \" c\""},
    {"code in strong is not bold", "**a `b`**", "Paragraph: \"a \"/b \"b\"/c"},
    {"strike", "~~gone~~ kept", "Paragraph: \"gone\"/s \" kept\""},
    {"link runs and math without link", "[a `b` $c$](u)",
     "Paragraph: \"a \"@u \"b\"/c@u \" \"@u \"c\"/m"},
    {"link destination trimmed and decoded", "[x](<a&amp;b>)", "Paragraph: \"x\"@a&b"},
    {"soft break is a plain space run", "one\ntwo", "Paragraph: \"one\" \" \" \"two\""},
    {"hard break is a space run too", "one  \ntwo", "Paragraph: \"one\" \" \" \"two\""},
    {"display math inside a paragraph", "Sum $$x^2$$ end",
     "Paragraph: \"Sum \"\nMath x^2\nParagraph: \" end\""},
    {"display math on its own lines", "$$\n x^2 \n$$", "Math x^2"},
    {"display math in a heading is a math run", "# Area $$r^2$$", "Heading 1: \"Area \" \"r^2\"/m"},
    {"table cells are words only", "| a | b |\n|---|---|\n| plain | **strong** [l](u) `c` $m$ |\n",
     "Table [a|b] rows [plain|strong l c m]"},
    {"table without body rows", "| a | b |\n|---|---|\n", "Table [a|b] rows"},
    {"inline html is dropped", "a <b>bold</b> c", "Paragraph: \"a \" \"bold\" \" c\""},
    {"html block is dropped", "<div>\nhidden\n</div>\n\nshown", "Paragraph: \"shown\""},
    {"rule inside an item comes before its text", "- a\n  ***\n", "Rule\nListItem - d0: \"a\""},
    {"rule", "a\n\n---\n\nb", "Paragraph: \"a\"\nRule\nParagraph: \"b\""},
    {"null character", std::string_view("a\0b", 3), "Paragraph: \"a\uFFFDb\""},
    {"each null character near display math is one replacement character",
     std::string_view("x\0$$a\0b$$\0", 10),
     "Paragraph: \"x\uFFFD\"\nMath a\uFFFDb\nParagraph: \"\uFFFD\""},
    {"no permissive autolinks", "see https://x.org", "Paragraph: \"see https://x.org\""},
};

// The row's name is added to each failure, and EXPECT lets the loop go on, so one run reports all
// the rows that differ.
TEST(MarkdownBlocks, FoldsTheEventStreamIntoFlatBlocks) {
    for (const auto& row : kFoldRows) EXPECT_EQ(print(row.markdown), row.blocks) << row.name;
}

// An address used twice is listed once, at its first place, and spaces around a destination are
// dropped. An empty destination gives no address, and neither does image syntax inside inline or
// fenced code, while an image that serves as a link's text does.
TEST(MarkdownBlocks, ImageUrlsComeFromTheBlocks) {
    struct Row {
        std::string_view markdown;
        std::vector<std::string> urls;
    } rows[] = {
        {"![a](x.png) ![b](x.png)\n\n![c]( y.png )", {"x.png", "y.png"}},
        {"![x]()", {}},
        {"`![a](code.png)` and\n\n```\n![b](fenced.png)\n```", {}},
        {"[![logo](l.png)](https://x.org)", {"l.png"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(markdown::extract_markdown_image_urls(row.markdown), row.urls) << row.markdown;
}

}  // namespace

namespace {

// Every cell of body row r holds the text "r" and its number, and header cell c holds "h" and its
// number. Any one cell therefore tells which row it came from, whichever columns were cut.
std::string markdown_table(std::size_t columns, std::size_t rows) {
    std::string head = "|", rule = "|", text;
    for (std::size_t c = 0; c < columns; ++c) head += " h" + std::to_string(c) + " |", rule += "---|";
    text = head + "\n" + rule + "\n";
    for (std::size_t r = 0; r < rows; ++r) {
        text += "|";
        for (std::size_t c = 0; c < columns; ++c) text += " r" + std::to_string(r) + " |";
        text += "\n";
    }
    return text;
}

// A table keeps the cells it can draw, however large it is, and counts all of them: the first 64
// of each row, and the rows that stay within 8,192 cells with the header's.
TEST(MarkdownBlocks, LargeTablesKeepTheirFirstCellsAndCountTheRest) {
    // The limits in numbers: 64 columns give 8192 / 64 = 128 rows with the header, so 127 body
    // rows. 100 columns are first cut to 64 and keep the same 127. Two columns have room for 4096
    // rows with the header, so 4095 body rows all fit and the 4096th is the first to go. One
    // column keeps 8191.
    struct Case {
        std::size_t columns, rows;
        std::size_t kept_columns, kept_rows;
    } cases[] = {
        {2, 10, 2, 10},     {64, 20000, 64, 127}, {100, 300, 64, 127},
        {2, 4095, 2, 4095}, {2, 4096, 2, 4095},   {1, 9000, 1, 8191},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        const auto blocks = markdown::parse_markdown_blocks(markdown_table(c.columns, c.rows));
        ASSERT_EQ(blocks.size(), 1u);
        const auto* table = std::get_if<MdBlock::Table>(&blocks[0].v);
        ASSERT_NE(table, nullptr);
        // The totals describe the source and the vectors hold what was kept. For 100 x 300 the
        // table reports 100 columns and 300 rows while it holds 64 cells in each of 127 rows.
        EXPECT_EQ(table->columns, c.columns);
        EXPECT_EQ(table->row_count, c.rows);
        EXPECT_EQ(table->header.size(), c.kept_columns);
        ASSERT_EQ(table->rows.size(), c.kept_rows);
        EXPECT_EQ(table->rows.back().size(), c.kept_columns);
        // The last cells show that the front part was kept and not some other choice of the same
        // size: with 127 rows kept, the last one must read "r126".
        EXPECT_EQ(table->rows.back().back(), "r" + std::to_string(c.kept_rows - 1));
        EXPECT_EQ(table->header.back(), "h" + std::to_string(c.kept_columns - 1));
    }
}

// A table as its source may be written: under container marks, with or without outer pipes, with
// either line end, its body rows alike or not.
struct TableSource {
    std::string_view name;
    std::string_view first_prefix, prefix;  // before the header line; before every other line
    // Without them the pipes stand only between cells, and a full row of three reads " r0 | r01 |
    // r02 ".
    bool outer_pipes = true;
    std::string_view line_end = "\n";
    std::size_t columns = 2, rows = 0;
    bool stagger = false;     // every second body row one space further in
    bool bare_cells = false;  // every second body row its one cell's text, without a pipe
};

// Writes the header, the delimiter row and the body, then an empty line and the word "after" with
// no prefix. That last line is outside the table and its container, so a test can see whether
// reading went on at the right place.
std::string table_source(const TableSource& t) {
    const std::string end(t.line_end);
    // The first cell is the bare text and later ones get their column number appended, so row 5
    // reads "r5", "r51", "r52". Only the first cell names the row without doubt, which is why the
    // tests look at `front()`.
    auto line = [&](std::string_view prefix, const std::string& cell_text) {
        std::string out(prefix);
        if (t.outer_pipes) out += '|';
        for (std::size_t c = 0; c < t.columns; ++c) {
            out += ' ' + cell_text + (c ? std::to_string(c) : "") + ' ';
            if (t.outer_pipes || c + 1 < t.columns) out += '|';
        }
        return out + end;
    };
    std::string text = line(t.first_prefix, "h");
    // The delimiter row takes `prefix` and not `first_prefix`. In a list item the header line
    // opens the item with "- ", and everything after it must be indented by two spaces to stay in
    // the same item.
    text += t.prefix;
    if (t.outer_pipes) text += '|';
    for (std::size_t c = 0; c < t.columns; ++c)
        text += (c + 1 < t.columns || t.outer_pipes) ? "---|" : "---";
    text += end;
    for (std::size_t r = 0; r < t.rows; ++r) {
        const std::string cell = "r" + std::to_string(r);
        // Even rows are written in full. Odd rows always have a single cell, whatever the number
        // of columns, so each table mixes full rows with short ones even when neither `stagger`
        // nor `bare_cells` is set.
        if (r % 2 == 0) {
            text += line(t.prefix, cell);
            continue;
        }
        text += std::string(t.prefix) + (t.stagger ? " " : "");
        text += t.bare_cells ? cell + end : (t.outer_pipes ? "| " : "") + cell + " |" + end;
    }
    // The first line end after the body makes a blank line, which ends the table. Without it
    // "after" would directly follow the last row and could be read as one more row.
    return text + end + "after" + end;
}

// Finds tables inside quotes and list items as well, because the blocks are a flat list. The
// pointer leads into `blocks`, so it is good only while that vector lives unchanged; it is null
// when there is no table.
const MdBlock::Table* first_table(const std::vector<MdBlock>& blocks) {
    for (const auto& b : blocks)
        if (const auto* table = std::get_if<MdBlock::Table>(&b.v)) return table;
    return nullptr;
}

// Past the rows a table keeps the parser does not read rows one by one: it counts the rest from
// the source lines and reads on after the table, to the same blocks as reading every row gives.
TEST(MarkdownBlocks, ALongTableIsReadAsFarAsItKeepsAndCountedToItsEnd) {
    // Each table is longer than what it keeps, otherwise no rows would be left to count. The
    // narrowest margin is one column, with 8191 of 9000 rows kept; three columns keep 8192 / 3 - 1
    // = 2729 of 12000.
    const TableSource cases[] = {
        {"64 columns", "", "", true, "\n", 64, 20000},
        {"64 columns of 2,000 rows", "", "", true, "\n", 64, 2000},
        {"one column", "", "", true, "\n", 1, 9000},
        {"without outer pipes", "", "", false, "\n", 3, 12000},
        {"rows indented unevenly", "", "", true, "\n", 64, 20000, true},
        {"rows without pipes", "", "", true, "\n", 64, 20000, false, true},
        {"in a quote", "> ", "> ", true, "\n", 8, 10000, false, true},
        {"in a list item", "- ", "  ", true, "\n", 4, 9000, true},
        {"CR LF line ends", "", "", true, "\r\n", 4, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = table_source(c);
        markdown::MdParseStats read, read_every_row;
        const auto blocks = markdown::parse_markdown_blocks(text, &read);
        EXPECT_EQ(blocks, markdown::parse_markdown_blocks_row_by_row(text, &read_every_row));
        // Confirms that the parse used for comparison did read all the rows. If it took the short
        // way too, equal blocks would prove nothing.
        EXPECT_EQ(read_every_row.table_rows_read, c.rows);
        const auto* table = first_table(blocks);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->row_count, c.rows);
        EXPECT_EQ(table->columns, c.columns);
        // The division rounds down and the header takes one row of the result: 8 columns give 1024
        // - 1 = 1023, 64 columns give 128 - 1 = 127.
        const std::size_t kept = 8192 / std::min<std::size_t>(c.columns, 64) - 1;
        ASSERT_EQ(table->rows.size(), kept);
        // `kept` is odd in all of these cases, so row `kept - 2` is one of the short odd rows and
        // the last row is a full one. The two checks together cover both ways in which
        // `table_source` writes a row.
        EXPECT_EQ(table->rows[kept - 2].front(), "r" + std::to_string(kept - 2));
        EXPECT_EQ(table->rows.back().front(), "r" + std::to_string(kept - 1));
        // A few rows more than are kept may be read before the parser stops: for 64 columns the
        // bound is 127 + 8 = 135 rows out of as many as 20000.
        EXPECT_LE(read.table_rows_read, kept + 8);
        ASSERT_FALSE(blocks.empty());
        // The last block must be the paragraph after the table. A count that ran too far would
        // swallow it, and one that stopped early would leave rows in front of it or in it.
        const auto* after = std::get_if<MdBlock::Paragraph>(&blocks.back().v);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->spans.front().text, "after");
    }
}

// A quoted table whose lines write their marks differently ("> |", ">|", "> >" against ">>") is
// one quote's table all the same, counted past what it keeps.
TEST(MarkdownBlocks, AQuotedTableWhoseMarksAreWrittenDifferentlyIsCountedAsOne) {
    // The first of each pair marks the header, the delimiter row and the even rows, the second
    // marks the odd rows, so the spelling changes on every body line.
    const std::pair<const char*, const char*> marks[] = {{"> ", ">"}, {"> > ", ">>"}, {">  ", "> "}};
    for (const auto& [even, odd] : marks) {
        SCOPED_TRACE(even);
        std::string text = std::string(even) + "| h | i |\n" + even + "|---|---|\n";
        for (int r = 0; r < 20000; ++r)
            text += std::string(r % 2 ? odd : even) + "| r" + std::to_string(r) + " | x |\n";
        text += "\nafter\n";
        markdown::MdParseStats read, read_every_row;
        const auto blocks = markdown::parse_markdown_blocks(text, &read);
        EXPECT_EQ(blocks, markdown::parse_markdown_blocks_row_by_row(text, &read_every_row));
        EXPECT_EQ(read_every_row.table_rows_read, 20000u);
        // Two columns leave room for 4096 rows with the header, so the bound is 4104 of the 20000
        // rows. It fails if a change of marks makes the parser fall back to reading each row.
        EXPECT_LE(read.table_rows_read, 8192u / 2 + 8);
    }
}

// What ends a table ends the rows counted: a list item, a blank line, a break, a lost quote mark.
TEST(MarkdownBlocks, TheRowsCountedEndWhereTheTableEnds) {
    // `end_line` is put into the text exactly as given, with its own marks or without them. The
    // lazy line belongs to a table in a quote but has no ">", and the last case lacks the two
    // spaces that would keep it in the item.
    struct Case {
        std::string_view name, first_prefix, prefix, end_line;
    } cases[] = {
        {"a list item", "", "", "- item | x"},
        {"an ordered item", "", "", "12) item | x"},
        {"a blank line", "", "", "   "},
        {"a thematic break", "", "", " ***"},
        {"a thematic break in a quote", "> ", "> ", "> ___"},
        {"a lazy line after a quote", "> ", "> ", "| lazy |"},
        {"less indentation than a list item's", "- ", "  ", "| out |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Four columns keep 8192 / 4 - 1 = 2047 rows, so an interruption at row 6000 falls well
        // inside the part that is only counted.
        TableSource t{"", c.first_prefix, c.prefix, true, "\n", 4, 9000};
        std::string text = table_source(t);
        // `find` gives the place of the row's first pipe, which comes after the prefix. Going back
        // by the prefix's length puts the new line in front of the whole row; without that it
        // would land between a quote mark and its row.
        text.insert(text.find("| r6000 |") - c.prefix.size(), std::string(c.end_line) + "\n");
        text += std::string(c.prefix) + "| tail |\n";
        markdown::MdParseStats read;
        const auto blocks = markdown::parse_markdown_blocks(text, &read);
        EXPECT_EQ(blocks, markdown::parse_markdown_blocks_row_by_row(text));
        const auto* table = first_table(blocks);
        ASSERT_NE(table, nullptr);
        // Rows 0 to 5999 come before the inserted line, and the interrupting line itself is not
        // one of them.
        EXPECT_EQ(table->row_count, 6000u);
        EXPECT_LT(read.table_rows_read, 9000u);
    }
}

// Long tables of any width under any containers, now and then interrupted by a line of another
// kind, give the same blocks as reading every row does.
TEST(MarkdownBlocks, LongTablesWithStrayLinesReadAsEveryRowIsRead) {
    // One of these begins each line of a generated table. Those that open a list item do so again
    // on every row, and a tab or four spaces can make the lines indented code, so many documents
    // hold something other than one long table. Both parses must still agree on them.
    const char* prefixes[] = {"",   " ",    "  ",  "   ",   "\t",  "> ",  ">", ">  ",
                              ">>", "> > ", "> - ", "- ", "  - ", "1. ", "    "};
    const char* strays[] = {"| a | b |", "a | b",   "|---|---|", "---|---", "| `|` |",
                            "***",       "___",     "- x | y",   "1. x | y", "12) z",
                            "",          "# h | x", "```",       "<div>",    "plain",
                            "| ![i](p.png) |", "[r]: /u", "\\| x", "$$x|y$$", "|:-:|",
                            "x |",       "*",       "+ a"};
    // The fixed seed gives the same sequence of numbers on every run, so a document that fails,
    // named by its number in the trace, can be produced again.
    std::mt19937 random(20261225);
    auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
    int cut = 0;
    for (int doc = 0; doc < 120; ++doc) {
        SCOPED_TRACE(doc);
        std::string text;
        // A value from 500 to 8499, used as a chance of one in that many. It is drawn for the
        // prefix and again for the content of each row, so a document may have several strays or
        // none.
        const unsigned stray_every = 500 + random() % 8000;
        const bool stagger = random() % 2;
        for (unsigned table = 0, tables = 1 + random() % 3; table < tables; ++table) {
            const std::string prefix = pick(prefixes);
            std::string head = prefix, delimiter = prefix;
            // From 1 to 70 columns, so some tables are wider than the 64 cells kept of a row.
            for (unsigned c = 0, columns = 1 + random() % 70; c < columns; ++c) {
                head += "| h ";
                delimiter += "|---";
            }
            text += head + "|\n" + delimiter + "|\n";
            for (unsigned r = 0, rows = 100 + random() % 9000; r < rows; ++r) {
                // Now and then a row gets the prefix of some other container, which may end the
                // table or leave the quote or item it stands in.
                std::string line = random() % stray_every == 0 ? pick(prefixes) : prefix;
                if (stagger && random() % 20 == 0) line += ' ';
                line += random() % stray_every == 0 ? pick(strays)
                                                    : "| r" + std::to_string(r) + " |";
                // About one line in a hundred ends in CR LF, so both line ends occur within a
                // single table.
                text += line + (random() % 100 == 0 ? "\r\n" : "\n");
            }
            text += (random() % 2 ? "\n" : "") + pick(strays) + "\n";
        }
        markdown::MdParseStats read, read_every_row;
        EXPECT_EQ(markdown::parse_markdown_blocks(text, &read),
                  markdown::parse_markdown_blocks_row_by_row(text, &read_every_row));
        if (read.table_rows_read < read_every_row.table_rows_read) ++cut;
    }
    // Equal blocks would also result if the parser never took the short way. More than 30 of the
    // 120 documents must have been read with fewer rows than the full parse needs, or the
    // comparison has tested too little.
    EXPECT_GT(cut, 30) << "the tables were cut";
}

// Lines that only look like the rows of a long table are read whole where they are something
// else, or where the table they belong to starts late among them.
TEST(MarkdownBlocks, LinesThatOnlyLookLikeALongTablesRowsAreReadWhole) {
    std::string fence = "```\n";
    for (int i = 0; i < 20000; ++i) fence += "| x" + std::to_string(i) + " |\n";
    fence += "```\n";
    const auto blocks = markdown::parse_markdown_blocks(fence);
    ASSERT_EQ(blocks.size(), 1u);
    const auto* code = std::get_if<MdBlock::CodeBlock>(&blocks[0].v);
    ASSERT_NE(code, nullptr);
    // 20000 lines of code have 19999 line breaks between them, because the break before the
    // closing fence is not part of the code.
    EXPECT_EQ(std::ranges::count(code->code, '\n'), 19999);
    EXPECT_TRUE(code->code.ends_with("| x19999 |"));

    // Lines of a paragraph with pipes in them, before what would be a table's delimiter row, are
    // one paragraph, every line of it.
    std::string paragraph;
    // The 40 lines have pipes but no delimiter row beneath the first of them, so they open a
    // paragraph. The header and delimiter that follow are then more lines of that paragraph, and
    // so are the 9000 lines after them.
    for (int i = 0; i < 40; ++i) paragraph += "p" + std::to_string(i) + " | q\n";
    paragraph += "| h | i |\n|---|---|\n";
    for (int r = 0; r < 9000; ++r) paragraph += "| r" + std::to_string(r) + " | s |\n";
    const auto read = markdown::parse_markdown_blocks(paragraph);
    ASSERT_EQ(read.size(), 1u);
    const auto* p = std::get_if<MdBlock::Paragraph>(&read[0].v);
    ASSERT_NE(p, nullptr);
    std::string text;
    // Line ends are runs of their own, so the paragraph's text is spread over many spans and has
    // to be joined before it can be counted.
    for (const auto& span : p->spans) text += span.text;
    // The letter r occurs once in each of the 9000 row lines and nowhere else in the text, so
    // counting it counts the lines that survived.
    EXPECT_EQ(std::ranges::count(text, 'r'), 9000);
    EXPECT_TRUE(text.ends_with("| r8999 | s |"));
}

// A picture in a cell the table leaves out is left out with it, and is not fetched.
TEST(MarkdownBlocks, PicturesInCellsATableLeavesOutAreLeftOut) {
    std::string text = "| a | b |\n|---|---|\n";
    // Two columns keep 4095 body rows, numbered 0 to 4094. The pictures stand in the first row,
    // the last one kept, the first one left out and the very last, so a limit that is off by one
    // either way changes the list.
    for (int r = 0; r < 5000; ++r) {
        const std::string cell = r == 0 || r == 4094 || r == 4095 || r == 4999
                                     ? "![p](r" + std::to_string(r) + ".png)"
                                     : "r" + std::to_string(r);
        text += "| " + cell + " | x |\n";
    }
    EXPECT_EQ(markdown::extract_markdown_image_urls(text),
              (std::vector<std::string>{"r0.png", "r4094.png"}));
}

}  // namespace

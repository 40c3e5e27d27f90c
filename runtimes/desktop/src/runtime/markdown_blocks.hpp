#pragma once

// Markdown text as a flat list of blocks with their inline runs: one pass over the CommonMark
// parser's events (tables, strikethrough, task lists and dollar math switched on). The list is
// flat: a list item is one block with a depth, a quote one block of paragraphs, and images, math,
// code, diagrams, tables and rules are blocks of their own wherever they stand in the source.
// Qt-free: the store reads the image URLs of a text before anything is drawn.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace markdown {

// One inline run: text with one style and at most one link target. A code or math run carries no
// style; a math run no link either.
struct MdSpan {
    std::string text;
    std::optional<std::string> link;  // trimmed
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool math = false;  // `text` is TeX source
    bool strike = false;
    bool operator==(const MdSpan&) const = default;
};
using MdSpans = std::vector<MdSpan>;

struct MdBlock {
    struct Heading {
        std::uint8_t level = 1;
        MdSpans spans;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        MdSpans spans;
        bool operator==(const Paragraph&) const = default;
    };
    // One stretch of a list item's text; only the first stretch of an ordered item has a marker.
    struct ListItem {
        std::optional<std::uint64_t> marker;
        MdSpans spans;
        std::uint8_t depth = 0;
        bool operator==(const ListItem&) const = default;
    };
    struct Quote {
        std::vector<MdSpans> lines;  // one entry per paragraph
        bool operator==(const Quote&) const = default;
    };
    struct Image {
        std::string url;  // never empty
        std::string alt;
        std::string title;
        bool operator==(const Image&) const = default;
    };
    struct CodeBlock {
        std::string lang;  // the info string's first word as written
        std::string code;
        bool operator==(const CodeBlock&) const = default;
    };
    struct Math {
        std::string latex;
        bool operator==(const Math&) const = default;
    };
    struct Mermaid {
        std::string source;
        bool operator==(const Mermaid&) const = default;
    };
    // Every cell kept is a text to draw: a table keeps its first kMaxTableColumns cells of each
    // row and as many rows as stay within kMaxTableCells cells, the header's included, and counts
    // the rest, so a table of megabytes costs no more than that to read, hold and draw. A picture
    // in a cell left out gives no Image block.
    struct Table {
        static constexpr std::size_t kMaxTableColumns = 64;
        static constexpr std::size_t kMaxTableCells = 8192;
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
        std::size_t columns = 0;    // cells of its widest row, all of them
        std::size_t row_count = 0;  // rows under the header, all of them
        bool operator==(const Table&) const = default;
    };
    struct Rule {
        bool operator==(const Rule&) const = default;
    };

    std::variant<Heading, Paragraph, ListItem, Quote, Image, CodeBlock, Math, Mermaid, Table, Rule>
        v;
    bool operator==(const MdBlock&) const = default;
};

// What one parse went through: every body row of a table the parser read, also those it did not
// keep. A table's rows past what it keeps are counted from the source lines, not parsed.
struct MdParseStats {
    std::size_t table_rows_read = 0;
};

// The blocks of the text in source order. Never fails: any text gives a list, possibly empty.
std::vector<MdBlock> parse_markdown_blocks(std::string_view text, MdParseStats* stats = nullptr);
// The same blocks, every row of every table read by the parser on the way: slower for a long
// table, and what the count of its rows from the source lines is checked against.
std::vector<MdBlock> parse_markdown_blocks_row_by_row(std::string_view text,
                                                      MdParseStats* stats = nullptr);

}  // namespace markdown

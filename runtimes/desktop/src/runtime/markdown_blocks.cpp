#include "runtime/markdown_blocks.hpp"

#include <md4c-html.h>
#include <md4c.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "core/system_library.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// The one cell of a row standing for the rows cut from a long table; a source holding it is not
// cut.
constexpr std::string_view kCutMark = "kelRowsLeftOutOfTheParse";

std::string trimmed(std::string_view text) {
    return std::string(runtime::trim_unicode_whitespace(text));
}

std::string trimmed_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back over one scalar value: continuation bytes belong to the one before.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        auto c = runtime::decode_utf8_at(text, pos);
        if (!c || pos != end || !runtime::is_unicode_whitespace(*c)) break;
        end = start;
    }
    return std::string(text.substr(0, end));
}

MdSpan plain_run(std::string text, std::optional<std::string> link = std::nullopt) {
    MdSpan span;
    span.text = std::move(text);
    span.link = std::move(link);
    return span;
}

MdSpan math_run(std::string text) {
    MdSpan span = plain_run(std::move(text));
    span.math = true;
    return span;
}

bool is_blank(const MdSpans& spans) {
    return std::ranges::all_of(spans, [](const MdSpan& s) { return runtime::is_blank(s.text); });
}

std::string first_word(std::string_view info) {
    std::string_view rest = runtime::trim_unicode_whitespace(info);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t at = pos;
        auto c = runtime::decode_utf8_at(rest, pos);
        if (c && runtime::is_unicode_whitespace(*c)) return std::string(rest.substr(0, at));
    }
    return std::string(rest);
}

// The fold of the parser's events into blocks. Its quirks are deliberate and kept: in-quote and
// each style are one flag rather than a depth, there is one pending-image slot, an image inside
// a link loses the link, and a quote's other blocks are appended before its `Quote`.
class Fold {
public:
    std::vector<MdBlock> blocks;
    std::size_t rows_read = 0;

    // The rows each marked row of a cut source stands for, in source order.
    explicit Fold(std::span<const std::size_t> cut_rows = {}) : cut_rows_(cut_rows) {}
    // Whether every marked row stood in a table past the rows it keeps, where the rows it stands
    // for would have been counted and nothing more: else the cut changed what the source says.
    bool cuts_held() const { return cuts_held_ && next_cut_ == cut_rows_.size(); }

    void paragraph_start() {
        if (items_.empty()) {
            pending_.clear();
            in_paragraph_ = true;
        } else if (!pending_.empty()) {
            // The paragraphs of one item join into one run list.
            pending_.push_back(plain_run(" "));
        }
    }
    void paragraph_end() {
        if (in_quote_) {
            take_pending_as_quote_line();
        } else if (in_paragraph_) {
            if (!is_blank(pending_)) push(MdBlock::Paragraph{std::move(pending_)});
            pending_.clear();
        }
        in_paragraph_ = false;
    }

    void heading_start(unsigned level) {
        flush_item_spans();
        pending_.clear();
        heading_level_ = static_cast<std::uint8_t>(std::clamp(level, 1u, 6u));
        in_heading_ = true;
    }
    void heading_end() {
        // Headings are not tested for blankness: a heading of a no-break space stays.
        if (in_heading_ && !pending_.empty())
            push(MdBlock::Heading{heading_level_, std::move(pending_)});
        pending_.clear();
        in_heading_ = false;
    }

    void quote_start() {
        flush_item_spans();
        push_quote_lines();
        pending_.clear();
        in_quote_ = true;
    }
    void quote_end() {
        take_pending_as_quote_line();
        push_quote_lines();
        in_quote_ = false;
    }

    void code_start(std::string_view info) {
        flush_item_spans();
        code_.clear();
        code_lang_ = first_word(info);
        in_code_ = true;
    }
    void code_end() {
        std::string code = trimmed_end(code_);
        const std::string lower = runtime::ascii_lower(code_lang_);
        if (lower == "math" || lower == "latex" || lower == "katex")
            push(MdBlock::Math{std::move(code)});
        else if (lower == "mermaid")
            push(MdBlock::Mermaid{std::move(code)});
        else
            push(MdBlock::CodeBlock{std::move(code_lang_), std::move(code)});
        code_lang_.clear();
        in_code_ = false;
    }

    void list_start(std::optional<std::uint64_t> start) {
        flush_item_spans();
        lists_.push_back(start);
    }
    void list_end() {
        if (!lists_.empty()) lists_.pop_back();
    }

    void item_start() {
        flush_item_spans();
        pending_.clear();
        std::optional<std::uint64_t> number;
        if (!lists_.empty() && lists_.back()) {
            number = *lists_.back();
            lists_.back() = *number + 1;
        }
        items_.push_back(number);
    }
    void item_end() {
        flush_item_spans();
        if (!items_.empty()) items_.pop_back();
    }

    void table_start() {
        flush_item_spans();
        header_.clear();
        rows_.clear();
        table_columns_ = table_rows_ = 0;
        in_table_ = true;
    }
    void table_end() {
        push(MdBlock::Table{std::move(header_), std::move(rows_), table_columns_, table_rows_});
        header_.clear();
        rows_.clear();
        in_table_ = false;
    }
    void head_start() {
        row_.clear();
        in_table_head_ = true;
    }
    void head_end() {
        header_ = std::move(row_);
        row_.clear();
        in_table_head_ = false;
    }
    void row_start() {
        row_.clear();
        row_cells_ = 0;
        marked_row_ = false;
    }
    void row_end() {
        table_columns_ = std::max(table_columns_, row_cells_);
        if (in_table_head_) return;
        ++rows_read;
        if (marked_row_)
            table_rows_ += cut_rows_[next_cut_++];
        else if (row_cells_ > 0)
            ++table_rows_;
        if (!row_.empty() && row_kept()) rows_.push_back(std::move(row_));
        row_.clear();
        in_table_head_ = false;
    }
    void cell_start() { cell_.clear(); }
    void cell_end() {
        if (cell_kept()) row_.push_back(trimmed(cell_));
        ++row_cells_;
    }
    // Whether the table keeps the row or the cell being read: the text of the others is not
    // gathered.
    bool row_kept() const {
        const std::size_t shown_columns =
            std::clamp<std::size_t>(table_columns_, 1, MdBlock::Table::kMaxTableColumns);
        return in_table_head_ || (rows_.size() + 2) * shown_columns <= MdBlock::Table::kMaxTableCells;
    }
    bool cell_kept() const { return row_cells_ < MdBlock::Table::kMaxTableColumns && row_kept(); }

    void set_italic(bool on) { italic_ = on; }
    void set_bold(bool on) { bold_ = on; }
    void set_strike(bool on) { strike_ = on; }

    void link_start(std::string_view destination) {
        std::string target = trimmed(destination);
        if (!target.empty()) link_ = std::move(target);
    }
    void link_end() { link_.reset(); }

    void image_start(std::string_view destination, std::string_view title) {
        if (!in_table_ && !in_heading_) close_text_before_image();
        alt_.clear();
        // A picture in a cell the table leaves out is left out with it.
        image_ = PendingImage{trimmed(destination), trimmed(title), in_table_ && !cell_kept()};
    }
    void image_end() {
        if (!image_) return;
        PendingImage image = std::move(*image_);
        image_.reset();
        if (image.url.empty() || image.left_out) return;
        if (in_quote_) push_quote_lines();
        push(MdBlock::Image{std::move(image.url), trimmed(alt_), std::move(image.title)});
    }

    void text(std::string_view text) {
        if (!cut_rows_.empty() && text == kCutMark) mark_row();
        if (image_)
            alt_ += text;
        else if (in_code_)
            code_ += text;
        else if (in_table_) {
            if (cell_kept()) cell_ += text;
        } else {
            MdSpan span = plain_run(std::string(text), link_);
            span.bold = bold_;
            span.italic = italic_;
            span.strike = strike_;
            pending_.push_back(std::move(span));
        }
    }
    void inline_code(std::string_view text) {
        if (image_)
            alt_ += text;
        else if (in_table_) {
            if (cell_kept()) cell_ += text;
        } else {
            MdSpan span = plain_run(std::string(text), link_);
            span.code = true;
            pending_.push_back(std::move(span));
        }
    }
    void inline_math(std::string_view text) {
        if (in_table_) {
            if (cell_kept()) cell_ += text;
        } else {
            pending_.push_back(math_run(std::string(text)));
        }
    }
    void display_math(std::string_view text) {
        std::string latex = trimmed(text);
        if (in_table_) {
            cell_ += latex;
            return;
        }
        if (in_heading_) {
            pending_.push_back(math_run(std::move(latex)));
            return;
        }
        if (!pending_.empty()) {
            if (in_quote_) {
                quote_lines_.push_back(std::move(pending_));
                pending_.clear();
                push_quote_lines();
            } else if (!items_.empty()) {
                flush_item_spans();
            } else if (in_paragraph_) {
                push(MdBlock::Paragraph{std::move(pending_)});
                pending_.clear();
            }
        } else if (in_quote_) {
            push_quote_lines();
        }
        push(MdBlock::Math{std::move(latex)});
    }

    void line_break() {
        if (in_code_)
            code_ += '\n';
        else if (!in_table_ && !image_)
            pending_.push_back(plain_run(" ", link_));
    }
    void rule() { push(MdBlock::Rule{}); }
    void task_mark(bool checked) { pending_.push_back(plain_run(checked ? "\u2611 " : "\u2610 ")); }

private:
    struct PendingImage {
        std::string url;
        std::string title;
        bool left_out = false;
    };

    // The mark is the first cell of a row that stands for cut rows; anywhere else it says the
    // source was cut where it should not have been.
    void mark_row() {
        if (in_table_ && !in_table_head_ && !image_ && row_cells_ == 0 && !marked_row_ &&
            !row_kept() && next_cut_ < cut_rows_.size())
            marked_row_ = true;
        else
            cuts_held_ = false;
    }

    template <class B>
    void push(B block) {
        blocks.push_back(MdBlock{std::move(block)});
    }

    // Moves the pending runs into a list item block; later stretches of the item lose the marker.
    void flush_item_spans() {
        if (items_.empty() || pending_.empty()) return;
        if (!is_blank(pending_)) {
            const std::size_t depth = lists_.empty() ? 0 : lists_.size() - 1;
            push(MdBlock::ListItem{items_.back(), std::move(pending_),
                                   static_cast<std::uint8_t>(std::min<std::size_t>(depth, 255))});
            items_.back().reset();
        }
        pending_.clear();
    }

    void take_pending_as_quote_line() {
        if (!is_blank(pending_)) quote_lines_.push_back(std::move(pending_));
        pending_.clear();
    }

    void push_quote_lines() {
        if (!quote_lines_.empty()) push(MdBlock::Quote{std::move(quote_lines_)});
        quote_lines_.clear();
    }

    // Text before an image becomes its own block, so the picture stands between its paragraphs.
    void close_text_before_image() {
        if (is_blank(pending_)) {
            pending_.clear();
        } else if (in_quote_) {
            quote_lines_.push_back(std::move(pending_));
            pending_.clear();
        } else if (!items_.empty()) {
            flush_item_spans();
        } else if (in_paragraph_) {
            push(MdBlock::Paragraph{std::move(pending_)});
            pending_.clear();
        }
    }

    MdSpans pending_;
    std::vector<MdSpans> quote_lines_;
    std::vector<std::optional<std::uint64_t>> lists_;
    std::vector<std::optional<std::uint64_t>> items_;
    std::string code_, code_lang_;
    std::vector<std::string> header_, row_;
    std::vector<std::vector<std::string>> rows_;
    std::size_t row_cells_ = 0, table_columns_ = 0, table_rows_ = 0;  // all of them, kept or not
    std::string cell_;
    std::optional<std::string> link_;
    std::optional<PendingImage> image_;
    std::string alt_;
    std::uint8_t heading_level_ = 1;
    bool in_heading_ = false, in_quote_ = false, in_paragraph_ = false, in_code_ = false;
    bool in_table_ = false, in_table_head_ = false;
    std::span<const std::size_t> cut_rows_;
    std::size_t next_cut_ = 0;
    bool marked_row_ = false, cuts_held_ = true;
    bool bold_ = false, italic_ = false, strike_ = false;
};

// ---- entities ----

void collect_output(const MD_CHAR* text, MD_SIZE size, void* user) {
    static_cast<std::string*>(user)->append(text, size);
}

std::string numeric_entity(std::string_view entity) {
    // "&#123;" or "&#x7B;"
    std::string_view digits = entity.substr(2, entity.size() - 3);
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    const bool valid = ec == std::errc{} && end == digits.data() + digits.size() && value != 0 &&
                       value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    if (!valid) return std::string(kReplacement);
    std::string out;
    runtime::append_utf8(out, static_cast<char32_t>(value));
    return out;
}

// md4c's HTML renderer is loaded with the first named entity rather than with the program (most
// pages write none); only its header is compiled in.
struct Md4cHtml {
    decltype(&md_html) html = nullptr;
};

const Md4cHtml* md4c_html() {
    return core::load_system_library<Md4cHtml>(
        "libmd4c-html.so.0", "named character references stay as written",
        [](Md4cHtml& lib, auto resolve) { resolve(lib.html, "md_html"); });
}

// A named entity through the HTML renderer's own table: alone it renders as one paragraph of
// its characters, HTML-escaped.
std::string named_entity(std::string_view entity) {
    const Md4cHtml* lib = md4c_html();
    if (lib == nullptr) return std::string(entity);
    std::string html;
    lib->html(entity.data(), static_cast<MD_SIZE>(entity.size()), collect_output, &html, 0, 0);
    std::string_view body = html;
    if (!body.starts_with("<p>") || !body.ends_with("</p>\n")) return std::string(entity);
    body = body.substr(3, body.size() - 3 - 5);
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        static constexpr std::pair<std::string_view, char> kEscapes[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
        bool replaced = false;
        for (const auto& [escape, c] : kEscapes) {
            if (body.substr(i).starts_with(escape)) {
                out += c;
                i += escape.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += body[i++];
    }
    return out;
}

std::string decode_entity(std::string_view entity) {
    if (entity.size() >= 4 && entity[1] == '#') return numeric_entity(entity);
    return named_entity(entity);
}

void append_text_piece(std::string& out, MD_TEXTTYPE type, std::string_view piece) {
    if (type == MD_TEXT_ENTITY)
        out += decode_entity(piece);
    else if (type == MD_TEXT_NULLCHAR)
        out += kReplacement;
    else
        out += piece;
}

std::string attribute_text(const MD_ATTRIBUTE& attr) {
    std::string out;
    if (!attr.text) return out;
    for (int i = 0; attr.substr_offsets[i] < attr.size; ++i) {
        const MD_OFFSET begin = attr.substr_offsets[i];
        const MD_OFFSET end = attr.substr_offsets[i + 1];
        append_text_piece(out, attr.substr_types[i],
                          std::string_view(attr.text + begin, end - begin));
    }
    return out;
}

// ---- the parser's callbacks as the fold's events ----

// md4c reports a few things differently from the event stream the fold reads: a code or math
// span's text arrives in pieces between its start and end, a text run is split at entities, and
// a task item's mark comes with the item rather than before its first inline content (which
// in a loose item follows the paragraph start). The adapter evens that out.
class Adapter {
public:
    explicit Adapter(Fold& fold) : fold_(fold) {}

    int enter_block(MD_BLOCKTYPE type, void* detail) {
        flush_text();
        if (type != MD_BLOCK_P) flush_task_mark();
        switch (type) {
            case MD_BLOCK_QUOTE:
                fold_.quote_start();
                break;
            case MD_BLOCK_UL:
                fold_.list_start(std::nullopt);
                break;
            case MD_BLOCK_OL:
                fold_.list_start(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
                break;
            case MD_BLOCK_LI: {
                fold_.item_start();
                const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                if (li->is_task) task_mark_ = li->task_mark == 'x' || li->task_mark == 'X';
                break;
            }
            case MD_BLOCK_HR:
                fold_.rule();
                break;
            case MD_BLOCK_H:
                fold_.heading_start(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
                break;
            case MD_BLOCK_CODE:
                fold_.code_start(attribute_text(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->info));
                break;
            case MD_BLOCK_P:
                fold_.paragraph_start();
                break;
            case MD_BLOCK_TABLE:
                fold_.table_start();
                break;
            case MD_BLOCK_THEAD:
                fold_.head_start();
                break;
            case MD_BLOCK_TR:
                fold_.row_start();
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                fold_.cell_start();
                break;
            default:
                break;  // the document, table body and raw HTML blocks
        }
        return 0;
    }

    int leave_block(MD_BLOCKTYPE type, void*) {
        flush_text();
        flush_task_mark();
        switch (type) {
            case MD_BLOCK_QUOTE:
                fold_.quote_end();
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                fold_.list_end();
                break;
            case MD_BLOCK_LI:
                fold_.item_end();
                break;
            case MD_BLOCK_H:
                fold_.heading_end();
                break;
            case MD_BLOCK_CODE:
                fold_.code_end();
                break;
            case MD_BLOCK_P:
                fold_.paragraph_end();
                break;
            case MD_BLOCK_TABLE:
                fold_.table_end();
                break;
            case MD_BLOCK_THEAD:
                fold_.head_end();
                break;
            case MD_BLOCK_TR:
                fold_.row_end();
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                fold_.cell_end();
                break;
            default:
                break;
        }
        return 0;
    }

    int enter_span(MD_SPANTYPE type, void* detail) {
        flush_text();
        flush_task_mark();
        switch (type) {
            case MD_SPAN_EM:
                fold_.set_italic(true);
                break;
            case MD_SPAN_STRONG:
                fold_.set_bold(true);
                break;
            case MD_SPAN_DEL:
                fold_.set_strike(true);
                break;
            case MD_SPAN_A:
                fold_.link_start(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
                break;
            case MD_SPAN_IMG: {
                const auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
                fold_.image_start(attribute_text(img->src), attribute_text(img->title));
                break;
            }
            case MD_SPAN_CODE:
            case MD_SPAN_LATEXMATH:
            case MD_SPAN_LATEXMATH_DISPLAY:
                verbatim_.clear();
                in_verbatim_ = true;
                break;
            default:
                break;
        }
        return 0;
    }

    int leave_span(MD_SPANTYPE type, void*) {
        flush_text();
        switch (type) {
            case MD_SPAN_EM:
                fold_.set_italic(false);
                break;
            case MD_SPAN_STRONG:
                fold_.set_bold(false);
                break;
            case MD_SPAN_DEL:
                fold_.set_strike(false);
                break;
            case MD_SPAN_A:
                fold_.link_end();
                break;
            case MD_SPAN_IMG:
                fold_.image_end();
                break;
            case MD_SPAN_CODE:
                fold_.inline_code(take_verbatim());
                break;
            case MD_SPAN_LATEXMATH:
                fold_.inline_math(take_verbatim());
                break;
            case MD_SPAN_LATEXMATH_DISPLAY:
                fold_.display_math(take_verbatim());
                break;
            default:
                break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, std::string_view piece) {
        if (type == MD_TEXT_HTML) {
            // Raw HTML is dropped; the text on either side stays runs of their own.
            if (!in_verbatim_) flush_text();
            return 0;
        }
        if (in_verbatim_) {
            if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR)
                verbatim_ += ' ';
            else
                append_text_piece(verbatim_, type, piece);
            return 0;
        }
        flush_task_mark();
        if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR) {
            flush_text();
            fold_.line_break();
            return 0;
        }
        append_text_piece(text_, type, piece);
        has_text_ = true;
        return 0;
    }

private:
    void flush_text() {
        if (!has_text_) return;
        fold_.text(text_);
        text_.clear();
        has_text_ = false;
    }
    void flush_task_mark() {
        if (!task_mark_) return;
        fold_.task_mark(*task_mark_);
        task_mark_.reset();
    }
    std::string take_verbatim() {
        in_verbatim_ = false;
        return std::exchange(verbatim_, {});
    }

    Fold& fold_;
    std::string text_;
    bool has_text_ = false;
    std::string verbatim_;
    bool in_verbatim_ = false;
    std::optional<bool> task_mark_;  // checked?
};

// ---- the rows of a long table past what it keeps ----

// md4c reads every row of a table before its first event, and then every cell's inlines, however
// many rows the table keeps: 64 x 20,000 cells took it 117 ms. A long run of lines that go on
// with a table is therefore cut where no row can be kept any more, and one marked row stands for
// the cut lines, which the fold counts as rows. The fold checks every mark landed where the cut
// rows would have been counted and nothing else; when one did not, the source is parsed whole.
//
// md4c 0.4.8 takes a line for the next row of a table whenever it follows a row inside the same
// containers and is not blank, before it asks whether the line is a heading, a fence or anything
// else and without asking for a pipe; only a thematic break, a new container (a quote mark or a
// list item) or a lost one ends the table. So a run starts at a table's delimiter row and goes on
// over every line that is not blank, no break and starts no list item, and the lines cut stay in
// the containers of the row before them, which the marked row copies: with quote marks, the same
// marks and indentation; without, at least as much indentation, which keeps every list item open
// that row was in.

struct SourceLine {
    std::string_view text;  // without its end
    std::size_t begin = 0, next = 0;
};

class Lines {
public:
    explicit Lines(std::string_view source)
        : source_(source), has_cr_(source.find('\r') != std::string_view::npos) {}
    // md4c ends a line at LF, CR or CR LF.
    bool next(SourceLine& line) {
        if (at_ >= source_.size()) return false;
        std::size_t end = has_cr_ ? source_.find_first_of("\r\n", at_) : source_.find('\n', at_);
        if (end == std::string_view::npos) end = source_.size();
        std::size_t after = end;
        if (after < source_.size()) {
            ++after;
            if (source_[end] == '\r' && after < source_.size() && source_[after] == '\n') ++after;
        }
        line = {source_.substr(at_, end - at_), at_, after};
        at_ = after;
        return true;
    }

private:
    std::string_view source_;
    bool has_cr_;
    std::size_t at_ = 0;
};

std::string_view container_prefix(std::string_view line) {
    return line.substr(0, std::min(line.find_first_not_of(" \t>"), line.size()));
}

bool quoted(std::string_view prefix) {
    return prefix.find('>') != std::string_view::npos;
}

// The columns of indentation, with md4c's tab stops of four.
std::size_t indentation(std::string_view prefix) {
    std::size_t width = 0;
    for (char c : prefix) width = c == '\t' ? (width / 4 + 1) * 4 : width + 1;
    return width;
}

// Whether two quoted lines' marks put them in the same quotes: as many marks, with the one space after the last mark that belongs to it
// ("> |" and ">|" are one quote's lines). Marks with tabs among them are only the same written
// alike, as their columns depend on where the tabs fall.
// With `indented`, the line's text must also start at least as far in as `ref`'s.
bool same_quotes(std::string_view line, std::string_view ref, bool indented = true) {
    if (line == ref) return true;
    if (line.find('\t') != std::string_view::npos || ref.find('\t') != std::string_view::npos)
        return false;
    auto inside = [](std::string_view prefix) {
        std::string_view after = prefix.substr(prefix.rfind('>') + 1);
        if (!after.empty()) after.remove_prefix(1);
        return after.size();
    };
    return std::ranges::count(line, '>') == std::ranges::count(ref, '>') &&
           (!indented || inside(line) >= inside(ref));
}

// Whether the text after a line's container marks starts a list item: a bullet, or up to nine
// digits with "." or ")", then white space or the line's end.
bool opens_list_item(std::string_view rest) {
    std::size_t mark = 0;
    if (std::string_view("-+*").find(rest.front()) != std::string_view::npos) {
        mark = 1;
    } else {
        while (mark < rest.size() && mark < 10 && rest[mark] >= '0' && rest[mark] <= '9') ++mark;
        if (mark == 0 || mark > 9 || mark >= rest.size() ||
            (rest[mark] != '.' && rest[mark] != ')'))
            return false;
        ++mark;
    }
    return mark == rest.size() || rest[mark] == ' ' || rest[mark] == '\t';
}

// Whether the text after a line's container marks is a thematic break: three or more of one of
// "-", "_" and "*", with nothing else but spaces and tabs.
bool is_break(std::string_view rest) {
    const char mark = rest.front();
    if (mark != '-' && mark != '_' && mark != '*') return false;
    std::size_t marks = 0;
    for (char c : rest) {
        if (c == mark)
            ++marks;
        else if (c != ' ' && c != '\t')
            return false;
    }
    return marks >= 3;
}

// Whether a line may go on with a table's rows: not blank, no break, and starting no list item.
bool goes_on_a_table(std::string_view line, std::string_view prefix) {
    if (prefix.size() >= line.size()) return false;
    const std::string_view rest = line.substr(prefix.size());
    return !opens_list_item(rest) && !is_break(rest);
}

// The cells of a table's delimiter row ("|---|:-:|"), or none for another line.
std::optional<std::size_t> delimiter_cells(std::string_view line) {
    std::string_view rest = line.substr(container_prefix(line).size());
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (rest.find_first_not_of("|-: \t") != std::string_view::npos ||
        rest.find('-') == std::string_view::npos)
        return std::nullopt;
    const std::size_t pipes = std::size_t(std::ranges::count(rest, '|'));
    if (pipes == 0) return std::nullopt;
    return pipes + 1 - (rest.front() == '|') - (rest.back() == '|' && rest.size() > 1);
}

// Rows a table of `cells` columns keeps at most, with a few to spare: the first row past them is
// read, so the mark after it meets a table that keeps nothing more.
std::size_t rows_kept_at_most(std::size_t cells) {
    return MdBlock::Table::kMaxTableCells /
               std::clamp<std::size_t>(cells, 1, MdBlock::Table::kMaxTableColumns) +
           2;
}

struct CutSource {
    std::string text;
    std::vector<std::size_t> rows;  // the lines each mark stands for, in source order
};

std::optional<CutSource> cut_long_tables(std::string_view source) {
    // No table keeps fewer rows than one of the widest it draws: a source of fewer lines than
    // that has nothing to cut.
    const std::size_t shortest = rows_kept_at_most(MdBlock::Table::kMaxTableColumns) + 4;
    if (std::size_t(std::ranges::count(source, '\n')) < shortest &&
        std::size_t(std::ranges::count(source, '\r')) < shortest)
        return std::nullopt;
    if (source.find(kCutMark) != std::string_view::npos) return std::nullopt;

    CutSource cut;
    std::size_t copied = 0;  // source bytes before it are in cut.text or cut away
    struct Run {
        std::string_view prefix;       // of its delimiter row
        std::string_view last_prefix;  // of the line before
        std::size_t lines = 0;         // so far, the delimiter row first
        std::size_t cells = 1;         // of the delimiter row
        std::size_t cut_at = 0;  // line index of the first line cut; 0 for none
        std::size_t cut_begin = 0, end = 0;
        std::string_view mark_prefix;  // of the row before the cut, which the mark copies

        // Whether a line with these marks and indentation goes on with the run.
        bool goes_on(std::string_view line_prefix) const {
            // Before the cut md4c reads every line, so only the quotes must be the same; a line
            // cut must keep every list item the marked row is in open.
            if (quoted(line_prefix) || quoted(prefix))
                return cut_at > 0 ? same_quotes(line_prefix, mark_prefix)
                                  : same_quotes(line_prefix, prefix, false);
            return cut_at == 0 || indentation(line_prefix) >= indentation(mark_prefix);
        }
    };
    std::optional<Run> run;
    auto close = [&] {
        if (!run) return;
        if (run->cut_at > 0 && run->lines - run->cut_at >= 2) {
            cut.text.append(source.substr(copied, run->cut_begin - copied));
            cut.text.append(run->mark_prefix).append("|").append(kCutMark).append("|\n");
            cut.rows.push_back(run->lines - run->cut_at);
            copied = run->end;
        }
        run.reset();
    };

    SourceLine line;
    Lines lines(source);
    while (lines.next(line)) {
        const std::string_view prefix = container_prefix(line.text);
        if (run && (!goes_on_a_table(line.text, prefix) || !run->goes_on(prefix))) close();
        if (!run) {
            if (auto cells = delimiter_cells(line.text)) run = Run{prefix, prefix, 0, *cells};
        }
        if (!run) continue;
        const std::size_t i = run->lines++;
        if (run->cut_at == 0 && i > rows_kept_at_most(run->cells) &&
            (quoted(prefix) ? same_quotes(prefix, run->last_prefix)
                            : indentation(prefix) >= indentation(run->last_prefix))) {
            run->cut_at = i;
            run->cut_begin = line.begin;
            run->mark_prefix = run->last_prefix;
        }
        run->last_prefix = prefix;
        run->end = line.next;
    }
    close();
    if (cut.rows.empty()) return std::nullopt;
    cut.text.append(source.substr(copied));
    return cut;
}

// ---- one parse ----

std::optional<std::vector<MdBlock>> parse_with(std::string_view text,
                                               std::span<const std::size_t> cut_rows,
                                               MdParseStats* stats) {
    Fold fold(cut_rows);
    Adapter adapter(fold);
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags =
        MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_LATEXMATHSPANS;
    // No real piece is longer than the document; one that is would be a length md4c never set.
    struct Context {
        Adapter* adapter;
        MD_SIZE document_size;
    } context{&adapter, static_cast<MD_SIZE>(text.size())};
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
        auto* c = static_cast<Context*>(u);
        if (n > c->document_size) return 0;
        return c->adapter->text(t, std::string_view(s, n));
    };
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        return static_cast<Context*>(u)->adapter->enter_block(t, d);
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        return static_cast<Context*>(u)->adapter->leave_block(t, d);
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
        return static_cast<Context*>(u)->adapter->enter_span(t, d);
    };
    parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) {
        return static_cast<Context*>(u)->adapter->leave_span(t, d);
    };
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &context);
    if (stats) stats->table_rows_read += fold.rows_read;
    if (!fold.cuts_held()) return std::nullopt;
    return std::move(fold.blocks);
}

// md4c 0.4.8 mishandles NUL characters near math spans (found by fuzzing: text pieces whose length
// or place it never set). CommonMark replaces them with U+FFFD anyway, so md4c never sees one.
std::string_view without_nul(std::string_view text, std::string& storage) {
    if (text.find('\0') == std::string_view::npos) return text;
    storage.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\0')
            storage += kReplacement;
        else
            storage += c;
    }
    return storage;
}

}  // namespace

std::vector<MdBlock> parse_markdown_blocks(std::string_view text, MdParseStats* stats) {
    std::string storage;
    text = without_nul(text, storage);
    if (std::optional<CutSource> cut = cut_long_tables(text)) {
        if (auto blocks = parse_with(cut->text, cut->rows, stats)) return std::move(*blocks);
    }
    return std::move(*parse_with(text, {}, stats));
}

std::vector<MdBlock> parse_markdown_blocks_row_by_row(std::string_view text, MdParseStats* stats) {
    std::string storage;
    return std::move(*parse_with(without_nul(text, storage), {}, stats));
}

}  // namespace markdown

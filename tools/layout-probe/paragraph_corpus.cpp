/*
 * Generates a repeatable corpus of styled paragraphs and turns line layouts into forms that can be
 * compared, printed and recorded. One seeded random stream drives the generator, so the order and
 * number of draws decide every later paragraph. The same paragraphs are laid out twice: written as
 * HTML with a script that prints its measurements as JSON, and passed directly to the toolkit.
 * Both results become a height plus the run, offset and x of each line's first visible character.
 * Readers and writers for the recorded form, and a digest of each paragraph's description, let
 * stored browser results stand in for a live browser.
 */
#include "paragraph_corpus.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <random>

#include "ui/text/text.hpp"

namespace probe {

namespace {

// The engine is specified to give the same numbers everywhere; the standard distributions are not.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : g_(seed) {}
    // Takes the remainder of one 64-bit draw, giving 0 to n - 1. n must be above zero, so callers
    // that pass a text length need a text that isn't empty.
    int below(int n) { return int(g_() % std::uint64_t(n)); }
    // Both ends are included: between(12, 32) can return 12 and 32.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // N is deduced from the array, so adding a word to a list changes the remainder taken here.
    // The same seed then gives other paragraphs, and their recordings no longer match.
    template <class T, std::size_t N>
    const T& pick(const T (&options)[N]) {
        return options[below(int(N))];
    }

private:
    std::mt19937_64 g_;
};

const char* const kProseWords[] = {"the",    "layout",   "of",    "a",       "paragraph", "breaks",
                              "lines",  "where",    "words", "between", "styled",    "runs",
                              "keep",   "their",    "spaces", "and",    "links",     "code",
                              "inline", "measured", "Hello", "world",   "quick",     "fox",
                              "jumps",  "over",     "lazy",  "dog",     "2,000",     "42%",
                              "(see",   "above)",   "e.g.",  "well-known", "don't",  "x=1;"};
const char* const kLongWords[] = {"internationalization", "incomprehensibilities",
                             "supercalifragilisticexpialidocious", "Donaudampfschifffahrt"};
const char* const kAddresses[] = {"https://example.org/docs/getting-started/install?lang=en",
                             "http://localhost:4000/api/v1/items/12345",
                             "https://example.com/a/rather/long/path/to/some-document-name.html"};
// The comma and full stop are entries of their own, so punctuation can follow any word. The mixed
// entries put a change of script inside one word, and "Qt6的布局" is Chinese only at its end.
const char* const kChineseWords[] = {"你好世界", "这是一个段落", "中文排版", "文字", "，", "。",
                                "与Chromium比较", "Qt6的布局"};
const char* const kCodeTokens[] = {"int", "x", "=", "42;", "//", "the", "answer", "return", "x + 1;",
                             "if", "(ready)", "{", "}", "def", "f(y):", "\"text\"", "0x1F"};

// Tells whether the first or last character of a word counts as Chinese, so that the caller can
// leave out the space between two such words. There is no upper bound, so the fullwidth comma,
// which starts with 0xEF, counts as well.
bool is_cjk_edge(const std::string& s, bool front) {
    if (s.empty()) return false;
    // CJK characters in UTF-8 start with a byte of 0xE3 to 0xE9; look at the word's edge.
    if (front) return static_cast<unsigned char>(s[0]) >= 0xE3;
    // UTF-8 continuation bytes have the form 10xxxxxx, so this steps back from the last byte to
    // the lead byte of the last character. For "比较" it passes two bytes and stops at the first
    // byte of "较".
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return static_cast<unsigned char>(s[i]) >= 0xE3;
}

// Picks one of nine equally likely outcomes, three of which leave the run in the paragraph's own
// style. Whenever a family is set a size is set too, and prose() relies on this when it reads the
// size to work out padding.
ui::TextRefinement run_style(Draw& d, float base_size, bool code_font) {
    ui::TextRefinement r;
    switch (d.below(9)) {
        case 0: case 1: case 2: break;
        case 3: r.weight = 700; break;
        case 4: r.italic = true; break;
        case 5: r.weight = 700; r.italic = true; break;
        case 6: r.size = float(d.between(12, 32)); break;
        case 7: r.color = ui::Color::rgb(0x1D4ED8); r.underline = true; break;  // a link
        default:
            if (!code_font) r.family = "monospace";
            // Inline code is 2 px smaller than the paragraph but never below 11 px: a base of 16
            // gives 14, and a base of 12 gives 11 rather than 10.
            r.size = std::max(base_size - 2, 11.f);
            break;
    }
    return r;
}

// Words joined by single spaces (none between Chinese words), cut into runs at random: a boundary
// falls before or after a space, or inside a word.
Paragraph prose(Draw& d, Paragraph p) {
    std::vector<std::string> words;
    const int n = d.between(3, 60);
    for (int i = 0; i < n; ++i) {
        // Out of 100: 70 ordinary words, 8 long words, 6 addresses and 16 Chinese entries.
        const int kind = d.below(100);
        words.push_back(kind < 70   ? d.pick(kProseWords)
                        : kind < 78 ? d.pick(kLongWords)
                        : kind < 84 ? d.pick(kAddresses)
                                    : d.pick(kChineseWords));
    }
    std::string text;
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A space is left out between two Chinese edges and before the Chinese comma or full stop.
        // So "fox" then "，" gives "fox，", while "，" then "fox" gives "， fox".
        if (i > 0 && !(is_cjk_edge(words[i - 1], false) && is_cjk_edge(words[i], true)) &&
            words[i] != "，" && words[i] != "。")
            text += ' ';
        text += words[i];
    }
    const int runs = d.between(1, 12);
    for (int i = 1; i < runs; ++i) {
        // A random byte may fall inside a multi-byte character, so the cut moves forward to the
        // next character's start; otherwise both runs would hold broken UTF-8. Cuts at the very
        // start or end are dropped because they would make an empty run.
        std::size_t at = std::size_t(d.below(int(text.size())));
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        if (at > 0 && at < text.size()) cuts.push_back(at);
    }
    std::ranges::sort(cuts);
    // Equal cuts would also make an empty run. Because cuts can be dropped or merged, the
    // paragraph may end up with fewer runs than were drawn.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::size_t from = 0;
    // The end of the text is added after sorting, as the last cut, so the loop below also emits
    // the final piece.
    cuts.push_back(text.size());
    for (std::size_t at : cuts) {
        ui::TextRun r;
        r.text = text.substr(from, at - from);
        r.style = run_style(d, p.style.size, false);
        if (r.style.family) {
            r.background = ui::Color::rgb(0xEEEEEE);
            // Padding is a fifth of the run's own size, in whole pixels: 14 px gives 2.8, rounded
            // to 3. It moves the glyphs after it sideways, so it must reach both engines alike.
            r.padding = std::round(*r.style.size * 0.2f);
        }
        p.runs.push_back(std::move(r));
        from = at;
    }
    return p;
}

// Lines of code tokens with indentation of spaces or tabs and runs of spaces, coloured by token.
Paragraph code(Draw& d, Paragraph p) {
    // Each line gets at least one token, so the text is never empty and the cuts below have a
    // valid range.
    std::string text;
    const int lines = d.between(1, 8);
    for (int l = 0; l < lines; ++l) {
        if (l > 0) text += '\n';
        const int indent = d.below(4);
        for (int i = 0; i < indent; ++i) text += d.chance(50) ? "\t" : "    ";
        const int tokens = d.between(1, 10);
        for (int t = 0; t < tokens; ++t) {
            // Four gaps in five are a single space and the rest are two to five, which shows
            // whether preserved spaces keep their width.
            if (t > 0) text += std::string(std::size_t(d.chance(80) ? 1 : d.between(2, 5)), ' ');
            if (d.chance(10)) text += '\t';
            text += d.pick(kCodeTokens);
        }
    }
    const int runs = d.between(1, 10);
    std::vector<std::size_t> cuts;
    // The tokens and whitespace are all ASCII, so any byte is a character boundary and no
    // adjustment like the one in prose() is needed.
    for (int i = 1; i < runs; ++i) cuts.push_back(std::size_t(d.below(int(text.size()))));
    std::ranges::sort(cuts);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.push_back(text.size());
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        // A cut may be 0, which would give an empty first run; it is skipped here.
        if (at == from) continue;
        ui::TextRun r;
        r.text = text.substr(from, at - from);
        if (d.chance(40)) r.style.color = ui::Color::rgb(0x7C3AED);
        if (d.chance(15)) r.style.weight = 700;
        p.runs.push_back(std::move(r));
        from = at;
    }
    return p;
}

// Writes out the family list the toolkit gives for this style, so the browser is asked for the
// same fonts in the same order.
QString families_css(const ui::TextStyle& s) {
    QStringList quoted;
    for (const QString& f : ui::font_families(s)) quoted << "'" + f + "'";
    return quoted.join(',');
}

QString escape(const std::string& s) {
    return QString::fromStdString(s).toHtmlEscaped();
}

QString color_css(ui::Color c) {
    return QString("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}

const char* align_css(ui::TextAlign a) {
    switch (a) {
        case ui::TextAlign::Center: return "center";
        case ui::TextAlign::Right: return "right";
        default: return "left";
    }
}

}  // namespace

// All paragraphs share one stream, so a paragraph depends on every draw before it. A larger count
// with the same seed only adds paragraphs at the end, while an extra draw anywhere changes what
// follows.
std::vector<Paragraph> generate_paragraphs(std::uint64_t seed, int count) {
    Draw d(seed);
    std::vector<Paragraph> out;
    for (int i = 0; i < count; ++i) {
        Paragraph p;
        p.width = float(d.between(120, 900));
        p.style.size = float(d.between(12, 32));
        p.style.color = ui::Color::rgb(0x000000);
        // Half the paragraphs get a fixed line height of 1.2 to 1.8 times the size, in whole
        // pixels: size 17 with a draw of 15 gives 25.5, rounded to 26. The others are written as
        // "normal" in the HTML.
        if (d.chance(50))
            p.style.line_height = {ui::LineHeightKind::Px,
                                   std::round(p.style.size * float(d.between(12, 18)) / 10)};
        // 0 to 71 is prose, 72 to 85 is code that doesn't wrap, and 86 to 99 is code that wraps.
        const int kind = d.below(100);
        if (kind < 72) {
            if (d.chance(10)) p.style.family = "serif";
            const int align = d.below(100);
            p.style.align = align < 84   ? ui::TextAlign::Left
                            : align < 92 ? ui::TextAlign::Center
                                         : ui::TextAlign::Right;
            p.style.break_words = d.chance(35);
            out.push_back(prose(d, std::move(p)));
        } else {
            p.style.family = "monospace";
            p.preserve = true;
            p.style.nowrap = kind < 86;  // pre, else pre-wrap
            p.style.break_words = !p.style.nowrap && d.chance(35);
            out.push_back(code(d, std::move(p)));
        }
    }
    return out;
}

// Writes one div per paragraph and one span per run, with no whitespace between tags, since it
// could show up as extra spaces. The script takes a span's position among the div's children as
// the run number, so each run needs exactly one span.
std::string paragraphs_html(const std::vector<Paragraph>& paragraphs, const std::string& script) {
    QString out = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>*{box-sizing:border-box}"
        "body{margin:0}.kel-para{margin:0 0 8px 0}</style></head><body>");
    for (const auto& p : paragraphs) {
        const ui::TextStyle& s = p.style;
        QString css = QString("width:%1px;font-family:%2;font-size:%3px;color:%4;text-align:%5;")
                          .arg(double(p.width))
                          .arg(families_css(s))
                          .arg(double(s.size))
                          .arg(color_css(s.color))
                          .arg(align_css(s.align));
        css += s.line_height.kind == ui::LineHeightKind::Px
                   ? QString("line-height:%1px;").arg(double(s.line_height.value))
                   : QString("line-height:normal;");
        css += p.preserve ? (s.nowrap ? "white-space:pre;" : "white-space:pre-wrap;")
                          : "white-space:normal;";
        css += s.break_words ? "overflow-wrap:anywhere;" : "overflow-wrap:normal;";
        out += "<div class=\"kel-para\" style=\"" + css.toHtmlEscaped() + "\">";
        for (const auto& r : p.runs) {
            // The run's changes are laid over a copy of the paragraph style and written out in
            // full. Line height, wrapping and alignment are left to the div.
            ui::TextStyle rs = s;
            r.style.apply_to(rs);
            QString span = QString("font-family:%1;font-size:%2px;font-weight:%3;font-style:%4;"
                                   "color:%5;")
                               .arg(families_css(rs))
                               .arg(double(rs.size))
                               .arg(rs.weight)
                               .arg(rs.italic ? "italic" : "normal")
                               .arg(color_css(rs.color));
            if (rs.underline) span += "text-decoration:underline;";
            if (r.padding > 0) span += QString("padding:0 %1px;").arg(double(r.padding));
            if (r.background.visible()) span += "background:" + color_css(r.background) + ";";
            out += "<span style=\"" + span.toHtmlEscaped() + "\">" + escape(r.text) + "</span>";
        }
        out += "</div>";
    }
    // The script runs as soon as it is parsed and then replaces the body with its results, so it
    // must follow every paragraph.
    out += QString::fromStdString(script) + "</body></html>\n";
    return out.toStdString();
}

// A visible character starts a line when its middle lies below every character seen on the line
// before it: characters of one line share a baseline, so a small one beside a tall one has its
// middle above the tall one's bottom.
const char* const kParagraphScript = R"(<script>
const out=Array.from(document.querySelectorAll('.kel-para')).map(p=>{
const pr=p.getBoundingClientRect();const lines=[];let bottom=-1e9;
Array.from(p.children).forEach((span,run)=>{const t=span.firstChild;if(!t)return;const s=t.data;
for(let i=0;i<s.length;i++){const c=s.charCodeAt(i);const n=(c>=0xD800&&c<0xDC00)?2:1;
if(/\s/.test(s[i])){i+=n-1;continue;}
const r=document.createRange();r.setStart(t,i);r.setEnd(t,i+n);const rs=r.getClientRects();
if(rs.length){const b=rs[0];const mid=(b.top+b.bottom)/2;
if(mid>bottom){lines.push({run:run,offset:i,x:b.left-pr.left});bottom=b.bottom;}
else bottom=Math.max(bottom,b.bottom);}
i+=n-1;}});
return {height:pr.height,lines:lines};});
document.body.innerHTML='<pre id="kel-lines"></pre>';
document.getElementById('kel-lines').textContent=JSON.stringify(out);
</script>)";

// Gives the toolkit's answer in the same terms as the page script. The rectangle starts at 0, so x
// is measured from the paragraph's left edge. Offsets are compared directly with JavaScript string
// indexes, so they must count UTF-16 units: the second character of "你好" is at 1, not 3.
ParagraphLines toolkit_lines(const Paragraph& p) {
    ParagraphLines out;
    out.height = ui::shared_text_measurer().measure(p.runs, p.style, p.width).height;
    for (const ui::TextLineStart& l :
         ui::text_line_starts(p.runs, p.style, ui::Rect{0, 0, p.width, 1e6f}))
        out.lines.push_back({int(l.run), l.offset, l.x});
    return out;
}

std::expected<std::vector<ParagraphLines>, std::string> read_paragraph_lines(const std::string& json,
                                                                             std::size_t expected) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (!doc.isArray())
        return std::unexpected("the page's lines are not a JSON array: " +
                               err.errorString().toStdString());
    // Results are matched to paragraphs by position alone, so a wrong count is refused rather than
    // comparing the wrong pairs.
    if (std::size_t(doc.array().size()) != expected)
        return std::unexpected("the page measured " + std::to_string(doc.array().size()) +
                               " paragraphs of " + std::to_string(expected));
    std::vector<ParagraphLines> out;
    for (const auto& v : doc.array()) {
        ParagraphLines p;
        p.height = float(v.toObject().value("height").toDouble());
        for (const auto& l : v.toObject().value("lines").toArray()) {
            const QJsonObject o = l.toObject();
            p.lines.push_back({o.value("run").toInt(), o.value("offset").toInt(),
                               float(o.value("x").toDouble())});
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Returns the first difference, or an empty string when the layouts agree. Lines are compared
// before the line count, so the message points to where the layouts part and not just to a
// different total.
std::string paragraph_difference(const ParagraphLines& ours, const ParagraphLines& theirs) {
    auto at = [](const LineStart& l) {
        return "run " + std::to_string(l.run) + " offset " + std::to_string(l.offset) + " x " +
               std::to_string(int(std::lround(l.x)));
    };
    const std::size_t n = std::min(ours.lines.size(), theirs.lines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const LineStart &a = ours.lines[i], &b = theirs.lines[i];
        // Run and offset must match exactly, while x may differ by up to and including 1 px. The
        // message rounds x, so 10.6 against 11.7 is a difference though it prints as 11 and 12.
        if (a.run != b.run || a.offset != b.offset || std::abs(a.x - b.x) > 1)
            return "line " + std::to_string(i + 1) + " starts at " + at(a) + ", in chromium at " +
                   at(b);
    }
    if (ours.lines.size() != theirs.lines.size())
        return std::to_string(ours.lines.size()) + " lines, in chromium " +
               std::to_string(theirs.lines.size());
    if (std::abs(ours.height - theirs.height) > 1)
        return "height " + std::to_string(ours.height) + ", in chromium " +
               std::to_string(theirs.height);
    return {};
}

// Describes a paragraph as compact JSON, for printing and as the input of paragraph_digest().
// Adding, removing or renaming a key therefore makes existing recordings count as changed.
// Colours, underline and background are left out, so changing only those keeps the digest.
std::string describe(const Paragraph& p) {
    const ui::TextStyle& s = p.style;
    QJsonArray runs;
    for (const auto& r : p.runs) {
        QJsonObject o{{"text", QString::fromStdString(r.text)}};
        if (r.style.weight) o["weight"] = *r.style.weight;
        if (r.style.italic) o["italic"] = true;
        if (r.style.size) o["size"] = double(*r.style.size);
        if (r.style.family) o["family"] = QString::fromStdString(*r.style.family);
        if (r.padding > 0) o["padding"] = double(r.padding);
        runs.append(o);
    }
    QJsonObject o{{"width", double(p.width)},
                  {"size", double(s.size)},
                  {"family", QString::fromStdString(s.family)},
                  {"line_height", s.line_height.kind == ui::LineHeightKind::Px
                                      ? QJsonValue(double(s.line_height.value))
                                      : QJsonValue("normal")},
                  {"white_space", p.preserve ? (s.nowrap ? "pre" : "pre-wrap") : "normal"},
                  {"break_words", s.break_words},
                  {"align", align_css(s.align)},
                  {"runs", runs}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Prints the rounded height, then run/offset@x for each line: "48: 0/0@0 1/5@0" is 48 px high,
// with the second line starting at offset 5 of run 1.
std::string describe(const ParagraphLines& lines) {
    std::string out = std::to_string(int(std::lround(lines.height))) + ":";
    for (const auto& l : lines.lines)
        out += " " + std::to_string(l.run) + "/" + std::to_string(l.offset) + "@" +
               std::to_string(int(std::lround(l.x)));
    return out;
}

std::string paragraph_digest(const Paragraph& p) {
    return digest_of(describe(p));
}

// Stores positions as bare arrays, [height, [[run, offset, x], ...]], in the order that
// lines_from_json() reads back. The two must change together.
QJsonValue lines_json(const ParagraphLines& lines) {
    QJsonArray starts;
    for (const LineStart& l : lines.lines)
        starts.append(QJsonArray{l.run, l.offset, recorded_number(l.x)});
    return QJsonArray{recorded_number(lines.height), starts};
}

std::expected<ParagraphLines, std::string> lines_from_json(const QJsonValue& v,
                                                           const std::string& name) {
    // A value that isn't an array becomes an empty one here, so the size check below rejects it
    // too.
    const QJsonArray a = v.toArray();
    const auto bad = [&] {
        return std::unexpected(name + ": lines are [height, [[run, offset, x], ...]]");
    };
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isArray()) return bad();
    ParagraphLines out;
    out.height = float(a[0].toDouble());
    for (const auto& l : a[1].toArray()) {
        const QJsonArray t = l.toArray();
        if (t.size() != 3 || !t[0].isDouble() || !t[1].isDouble() || !t[2].isDouble())
            return bad();
        out.lines.push_back({t[0].toInt(), t[1].toInt(), float(t[2].toDouble())});
    }
    return out;
}

// Says what changed between two recordings of a paragraph, or returns an empty string if nothing
// did. Unlike paragraph_difference(), it allows no tolerance in height: 48 against 48.5 is
// reported.
std::string lines_moved(const QJsonValue& before, const QJsonValue& after) {
    auto a = lines_from_json(before, "before"), b = lines_from_json(after, "after");
    if (!a || !b) return "lines unreadable";
    for (std::size_t i = 0; i < std::min(a->lines.size(), b->lines.size()); ++i)
        if (!(a->lines[i] == b->lines[i])) return "line " + std::to_string(i + 1) + " moved";
    if (a->lines.size() != b->lines.size())
        return std::to_string(b->lines.size()) + " lines, were " + std::to_string(a->lines.size());
    if (a->height != b->height) return "height changed";
    return {};
}

}  // namespace probe

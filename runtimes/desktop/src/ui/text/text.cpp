#include "ui/text/text.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_MULTIPLE_MASTERS_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <QColorSpace>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cctype>
#include <climits>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/bounded_cache.hpp"
#include "ui/text/font_files.hpp"
#include "ui/text/generic_fonts.hpp"
#include "ui/measuring_threads.hpp"
#include "ui/image.hpp"
#include "ui/paint_blit.hpp"

namespace ui {

namespace {

constexpr auto kSans = GenericFamily::Sans;
constexpr auto kMono = GenericFamily::Monospace;
constexpr auto kSerif = GenericFamily::Serif;
constexpr auto kSystem = GenericFamily::SystemUi;
// Every font list's fallback for the text its own face lacks (CJK above all).
const QString kCjkFamily = QStringLiteral("Noto Sans CJK SC");

bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\''))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\''))
        s.remove_suffix(1);
    return s;
}

// Whether Qt's font database holds the family, under any of its names; asked once a name.
bool installed(const QString& family) {
    static std::mutex mutex;
    static QHash<QString, bool> known;
    std::lock_guard lock(mutex);
    if (auto it = known.constFind(family); it != known.cend()) return *it;
    if (known.size() > 1000) known.clear();
    return *known.insert(family, QFontDatabase::hasFamily(family));
}

}  // namespace

QString map_font_family(std::string_view family) {
    // The first name of a CSS family list decides.
    std::string_view first = trim_quotes(family.substr(0, family.find(',')));
    if (first.empty()) return generic_family(kSans);
    // Generic names and the platform fonts pages name for them go to the desktop's choice.
    static const struct {
        const char* name;
        GenericFamily installed;
    } table[] = {
        {"system-ui", kSystem},    {"-apple-system", kSystem}, {"BlinkMacSystemFont", kSystem},
        {"sans-serif", kSans},     {"Inter", kSans},          {"SF Pro", kSans},
        {"SF Pro Text", kSans},    {"SF Pro Display", kSans}, {"Helvetica", kSans},
        {"Helvetica Neue", kSans}, {"Arial", kSans},          {"Segoe UI", kSans},
        {"Roboto", kSans},         {"ui-sans-serif", kSans},  {"monospace", kMono},
        {"ui-monospace", kMono},   {"SF Mono", kMono},        {"Menlo", kMono},
        {"Monaco", kMono},         {"Consolas", kMono},       {"JetBrains Mono", kMono},
        {"Fira Code", kMono},      {"Courier New", kMono},    {"serif", kSerif},
        {"ui-serif", kSerif},      {"Georgia", kSerif},       {"Times New Roman", kSerif},
        {"New York", kSerif},
    };
    for (const auto& row : table)
        if (equals_ci(first, row.name)) return generic_family(row.installed);
    // A family installed nowhere here (the themes name another system's faces): Qt would look it
    // up in vain on every new font, sorting every installed font as its fallbacks, and go on to
    // the next family of the list, the face pages then draw with. Naming that face spares both.
    QString named = QString::fromUtf8(first.data(), qsizetype(first.size()));
    if (!installed(named) && installed(kCjkFamily)) return kCjkFamily;
    return named;
}

QStringList font_families(const TextStyle& style) {
    return {map_font_family(style.family), kCjkFamily,
            QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")};
}

QFont font_for(const TextStyle& style) {
    QFont f;
    f.setFamilies(font_families(style));
    f.setPixelSize(std::max(1, int(std::lround(style.size))));
    if (std::abs(style.size - std::round(style.size)) > 0.01f)
        f.setPointSizeF(style.size * 72.0 / 96.0);
    f.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    f.setItalic(style.italic);
    if (style.letter_spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.letter_spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// Browsers round a font's ascent, descent and line gap to whole pixels each; a line of
// `line-height: normal` is their sum, and fallback fonts used on the line can make it taller.
struct FontHeight {
    float ascent = 0, descent = 0;
};

// Qt holds font metrics in 64ths of a pixel, so a metric just under a half (19.49) reads as 19.5;
// browsers, rounding the exact value, go down there.
float whole_pixels(qreal metric) {
    return std::round(float(metric) - 1.f / 128);
}

FontHeight primary_height(const TextStyle& style) {
    QFontMetricsF fm(font_for(style));
    float gap = whole_pixels(fm.leading());
    return {whole_pixels(fm.ascent()) + gap / 2, whole_pixels(fm.descent()) + gap / 2};
}

}  // namespace

float line_height_px(const TextStyle& style) {
    switch (style.line_height.kind) {
        case LineHeightKind::Px:
            return style.line_height.value;
        case LineHeightKind::Multiple:
            return style.line_height.value * style.size;
        case LineHeightKind::Normal:
            break;
    }
    FontHeight h = primary_height(style);
    return h.ascent + h.descent;
}

namespace {

std::atomic<bool> g_paint_caches = true;

std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> serial = 0;
    return ++serial;
}

struct Laid {
    // Never the same for two layouts: what the kept pictures of its lines are found by.
    std::uint64_t serial = next_serial();
    std::unique_ptr<QTextLayout> layout;
    std::vector<float> tops, heights;  // each line box
    std::vector<float> widths;         // each line's advances up to its last visible character
    std::vector<int> breaks;  // where the flow broke lines softly, before separators went in
    float width = 0;
    float first_baseline = 0;
    // The last visible line when it is cut with an ellipsis, laid out on its own; null when none.
    std::unique_ptr<QTextLayout> cut;
    int cut_line = -1;
    // Where each run starts in the laid-out text (line separators included), and its end.
    std::vector<int> run_starts;
    // Each run's part on each line with its pen positions, found on first use: a position costs
    // the engine a walk over the line's items, and hit tests and link boxes ask for all of them.
    struct RunPart {
        std::size_t run;
        int line;
        float x0, x1;
    };
    mutable std::optional<std::vector<RunPart>> parts;

    int lines() const { return int(heights.size()); }
    float height(int shown) const {
        return shown > 0 ? tops[std::size_t(shown - 1)] + heights[std::size_t(shown - 1)] : 0;
    }
};

// An inline picture stands in the text as one private-use character: a letter to the line
// breaking rules, kept on a line with what touches it, drawn transparent and spaced out to the
// picture's width.
constexpr char16_t kInlineObject = 0xE000;

// A run's padding is the same character at each end of its text, spaced out to the padding.
QString run_text(const TextRun& r) {
    if (r.image) return QString(QChar(kInlineObject));
    QString s = QString::fromUtf8(r.text.data(), qsizetype(r.text.size()));
    if (r.padding > 0) {
        s.prepend(QChar(kInlineObject));
        s.append(QChar(kInlineObject));
    }
    return s;
}

// The format of an inline object character `width` wide in `font`, drawn as nothing. No font
// holds the character, so it takes the font's own missing glyph without a search: looking for it
// through every fallback font cost tens of milliseconds the first time each font met it.
QTextCharFormat spacer_format(QFont font, float width) {
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    font.setLetterSpacing(QFont::AbsoluteSpacing,
                          width - QFontMetricsF(font).horizontalAdvance(QChar(kInlineObject)));
    QTextCharFormat fmt;
    fmt.setFont(font);
    fmt.setForeground(Qt::transparent);
    return fmt;
}

QList<QTextLayout::FormatRange> run_formats(const std::vector<TextRun>& runs,
                                            const TextStyle& style) {
    QList<QTextLayout::FormatRange> formats;
    int pos = 0;
    for (const auto& r : runs) {
        const int len = r.image ? 1 : int(run_text(r).size());
        if (!r.style.empty() || r.image || r.padding > 0) {
            TextStyle rs = style;
            r.style.apply_to(rs);
            const QFont font = font_for(rs);
            if (r.image) {
                formats.push_back({pos, len, spacer_format(font, r.image->width)});
            } else {
                QTextCharFormat fmt;
                fmt.setFont(font);
                fmt.setForeground(QColor(rs.color.r, rs.color.g, rs.color.b, rs.color.a));
                if (r.padding > 0) {
                    const QTextCharFormat pad = spacer_format(font, r.padding);
                    formats.push_back({pos, 1, pad});
                    formats.push_back({pos + 1, len - 2, fmt});
                    formats.push_back({pos + len - 1, 1, pad});
                } else {
                    formats.push_back({pos, len, fmt});
                }
            }
        }
        pos += len;
    }
    return formats;
}

// Browsers put tab stops every eight spaces of the text's own font, counted from the line's start.
qreal tab_stop(const QFont& font) {
    return 8 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
}

// What a piece of text (a stretch of one run between two break opportunities) takes on a line: its
// advance, its advance up to its last visible character (white space at a line end hangs), and
// the rounded ascent and descent of the fonts its glyphs come from, fallbacks included.
struct PieceMetrics {
    float advance = 0, visible = 0;
    float ascent = 0, descent = 0;
    bool inked = false;  // holds more than white space
};

std::atomic<std::uint64_t> g_shaped_characters = 0;
std::atomic<std::uint64_t> g_run_positions = 0;
std::atomic<bool> g_compose_pieces = true;
std::atomic<std::uint64_t> g_pieces_composed = 0;
std::atomic<std::uint64_t> g_characters_shaped_alone = 0;

// The fields of a computed style that choose a font, as raw bytes: pieces are remembered by them.
std::string font_key(const TextStyle& s) {
    struct Fields {
        float size;
        std::int32_t weight;
        float letter_spacing;
        std::uint32_t italic, family_size;
    };
    static_assert(sizeof(Fields) == 20, "keys carry no padding");
    const Fields f{s.size, s.weight, s.letter_spacing, std::uint32_t(s.italic),
                   std::uint32_t(s.family.size())};
    std::string key(reinterpret_cast<const char*>(&f), sizeof f);
    return key += s.family;
}

std::atomic<std::uint64_t> g_faces_opened = 0;

// Faces opened ahead for the first thread to ask, with the FreeType library they were opened
// with. A face taken belongs to its taker from then on, but closing it changes its library's
// list of faces, so it is closed under the lock. Never destroyed, nor is the library: a taken face
// may be closed by any thread's end, the process's included.
struct FacesAhead {
    std::mutex mutex;
    std::condition_variable ended;
    bool started = false;
    bool opening = false;
    FT_Library library = nullptr;
    std::vector<std::pair<FaceFile, FT_Face>> faces;
};

FacesAhead& faces_ahead() {
    static auto* ahead = new FacesAhead;
    return *ahead;
}

// The face opened ahead from `file` at `index`, once the opening has ended; null when none was.
FT_Face take_face_ahead(const char* file, int index) {
    FacesAhead& ahead = faces_ahead();
    std::unique_lock lock(ahead.mutex);
    ahead.ended.wait(lock, [&] { return !ahead.opening; });
    for (auto it = ahead.faces.begin(); it != ahead.faces.end(); ++it) {
        if (it->first.index == index && it->first.file == file) {
            const FT_Face face = it->second;
            ahead.faces.erase(it);
            return face;
        }
    }
    return nullptr;
}

void close_face(FT_Face face, bool opened_ahead) {
    if (!opened_ahead) {
        FT_Done_Face(face);  // its sizes with it
        return;
    }
    std::lock_guard lock(faces_ahead().mutex);
    FT_Done_Face(face);
}

// The first faces this thread opened: a start's first page reads a few; a long session's later
// faces are not kept.
constexpr std::size_t kFacesKept = 64;
thread_local std::vector<FaceFile> t_faces_opened_here;

// The languages of a face's script HarfBuzz may shape this process's text in: Qt gives it the
// default language, which it reads from the locale's character type. "C" and "POSIX" name none
// of a face's languages, English at most its own; any other may.
enum class ShapingLanguages { Default, English, Any };
ShapingLanguages shaping_languages() {
    static const ShapingLanguages languages = [] {
        std::string language;
        for (const char* c = std::setlocale(LC_CTYPE, nullptr); c && std::isalnum(*c); ++c)
            language += char(std::tolower(*c));
        if (language.empty() || language == "c" || language == "posix")
            return ShapingLanguages::Default;
        return language == "en" ? ShapingLanguages::English : ShapingLanguages::Any;
    }();
    return languages;
}

// The glyphs a face's shaping may change or move in a piece of horizontal text: every glyph a
// lookup of the features shaping turns on by default can start at, in the languages
// shaping_languages allows of the script HarfBuzz picks from its GSUB and GPOS tables, for Latin text and for text of common characters
// alone (digits, punctuation, spaces). A lookup applies only where its coverage holds the glyph it
// starts at, so in a piece of glyphs none of which is here, each glyph keeps its own advance
// whatever stands beside it. Kerning by pairs (lookups that skip no glyph) is kept apart, asked
// of each pair the piece holds: most Latin glyphs start some pair, few of a row's pairs move.
// Substitutions chained by coverage alone are matched against the piece likewise: a CJK face
// sets a space between ideographs apart, which a space ending a piece never stands between.
// Empty where the face shapes in ways not read here (kern or AAT
// tables, a table it cannot read): then no glyph is known untouched.
// Never changed once read, so one serves every thread's face of the font (its questions read
// the tables through the file's shared mapping, each with a reader of its own).
class ShapingTouches {
public:
    explicit ShapingTouches(FT_Face face) {
        for (FT_ULong tag : {FT_MAKE_TAG('k', 'e', 'r', 'n'), FT_MAKE_TAG('m', 'o', 'r', 'x'),
                             FT_MAKE_TAG('m', 'o', 'r', 't'), FT_MAKE_TAG('k', 'e', 'r', 'x'),
                             FT_MAKE_TAG('t', 'r', 'a', 'k')}) {
            FT_ULong size = 0;
            if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &size) == 0) return;
        }
        touched_.assign(std::size_t(std::max<FT_Long>(face->num_glyphs, 0)), false);
        touched_in_common_ = touched_;
        chain_starts_ = chain_starts_in_common_ = touched_;
        file_ = held_font_file(face);
        if (!read(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 7, 5, 6) ||
            !read(face, FT_MAKE_TAG('G', 'P', 'O', 'S'), 9, 7, 8))
            touched_.clear();
        else
            known_ = true;
        // The file stays held only for the tables asked again that lie in it.
        if ((gsub_.empty() || !own_gsub_.empty()) && (gpos_.empty() || !own_gpos_.empty()))
            file_.reset();
    }
    ShapingTouches(const ShapingTouches&) = delete;
    ShapingTouches& operator=(const ShapingTouches&) = delete;
    // In a piece with a letter, or in one of common characters alone.
    bool untouched(std::uint32_t glyph, bool common_alone) const {
        const std::vector<bool>& touched = common_alone ? touched_in_common_ : touched_;
        return known_ && glyph < touched.size() && !touched[glyph];
    }
    // Whether a chained substitution may start at a glyph that untouched() allows.
    bool starts_chain(std::uint32_t glyph, bool common_alone) const {
        const std::vector<bool>& starts = common_alone ? chain_starts_in_common_ : chain_starts_;
        return glyph < starts.size() && starts[glyph];
    }
    // Whether a chained substitution matches the piece of `glyphs` at `at`.
    bool chain_matches(std::span<const std::uint32_t> glyphs, std::size_t at,
                       bool common_alone) const {
        Bytes t{gsub_};
        for (const std::size_t sub : common_alone ? chains_in_common_ : chains_) {
            const std::size_t back = t.u16(sub + 2);
            const std::size_t input = sub + 4 + 2 * back, in = t.u16(input);
            const std::size_t ahead = input + 2 + 2 * in, after = t.u16(ahead);
            if (at < back || at + in + after > glyphs.size()) continue;
            bool all = true;
            // Backtrack coverages run from the glyph before the input backwards.
            for (std::size_t k = 0; all && k < back; ++k)
                all = coverage_index(t, sub + t.u16(sub + 4 + 2 * k), glyphs[at - 1 - k])
                          .has_value();
            for (std::size_t k = 0; all && k < in; ++k)
                all = coverage_index(t, sub + t.u16(input + 2 + 2 * k), glyphs[at + k]).has_value();
            for (std::size_t k = 0; all && k < after; ++k)
                all = coverage_index(t, sub + t.u16(ahead + 2 + 2 * k), glyphs[at + in + k])
                          .has_value();
            if (all || t.bad) return true;
        }
        return t.bad;
    }
    // Whether kerning moves `second` or `first` standing side by side, as untouched() allows.
    bool pair_moves(std::uint32_t first, std::uint32_t second, bool common_alone) const {
        Bytes t{gpos_};
        for (const std::size_t sub : common_alone ? pairs_in_common_ : pairs_)
            if (pair_moves_in(t, sub, first, second)) return true;
        return t.bad;
    }
    // The bytes of its GSUB and GPOS tables this holds apart from the font file's own mapping.
    std::size_t bytes_copied() const { return own_gsub_.size() + own_gpos_.size(); }

private:
    // Big-endian reads that fail the table, not the process, past its end.
    struct Bytes {
        std::span<const unsigned char> at;
        bool bad = false;
        std::uint32_t u16(std::size_t i) {
            if (i + 2 > at.size()) return bad = true, 0;
            return std::uint32_t(at[i]) << 8 | at[i + 1];
        }
        std::uint32_t u32(std::size_t i) { return u16(i) << 16 | u16(i + 2); }
    };
    // Where the face's table of `size` bytes lies in its file's shared mapping, as FreeType reads
    // it (its first bytes compared); empty where it is not found there.
    std::span<const unsigned char> in_file(FT_Face face, FT_ULong tag, FT_ULong size) const {
        if (!file_ || size == 0) return {};
        Bytes f{*file_};
        std::size_t directory = 0;
        if (f.u32(0) == FT_MAKE_TAG('t', 't', 'c', 'f')) {
            const std::uint32_t index = std::uint32_t(face->face_index & 0xffff);
            if (index >= f.u32(8)) return {};
            directory = f.u32(12 + 4 * std::size_t(index));
        }
        for (std::uint32_t i = 0, n = f.u16(directory + 4); i < n && !f.bad; ++i) {
            const std::size_t record = directory + 12 + 16 * std::size_t(i);
            if (f.u32(record) != tag) continue;
            const std::size_t at = f.u32(record + 8), length = f.u32(record + 12);
            if (f.bad || length != size || at > f.at.size() || length > f.at.size() - at)
                return {};
            std::array<unsigned char, 64> first{};
            FT_ULong compared = std::min<FT_ULong>(size, first.size());
            if (FT_Load_Sfnt_Table(face, tag, 0, first.data(), &compared) != 0 ||
                std::memcmp(first.data(), f.at.data() + at, compared) != 0)
                return {};
            return f.at.subspan(at, length);
        }
        return {};
    }
    // Every feature HarfBuzz applies to left-to-right horizontal text unasked, with the
    // alternates of either direction; the fraction features only wrap a fraction slash, which
    // the pieces asked about never hold.
    static bool default_feature(std::uint32_t tag) {
        static constexpr std::array<const char*, 22> kOn = {
            "abvm", "blwm", "ccmp", "locl", "mark", "mkmk", "rlig", "rvrn", "ltra", "ltrm", "rtla",
            "rtlm", "calt", "clig", "curs", "dist", "kern", "liga", "rclt", "rand", "trak", "Harf"};
        for (const char* on : kOn)
            if (tag == FT_MAKE_TAG(on[0], on[1], on[2], on[3])) return true;
        return tag == FT_MAKE_TAG('B', 'U', 'Z', 'Z');
    }
    // Marks the glyphs the table's lookups start at; false where the table cannot be read. A face
    // without the table shapes nothing by it.
    bool read(FT_Face face, FT_ULong tag, std::uint32_t extension, std::uint32_t context,
              std::uint32_t chained) {
        // GPOS's pair adjustments are kept to be asked of pairs, GSUB's chains by coverage to be
        // matched.
        const bool pairs_apart = tag == FT_MAKE_TAG('G', 'P', 'O', 'S');
        FT_ULong size = 0;
        if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &size) != 0) return true;
        std::vector<unsigned char> copy;
        Bytes t{in_file(face, tag, size)};
        if (t.at.empty()) {
            copy.resize(size);
            if (FT_Load_Sfnt_Table(face, tag, 0, copy.data(), &size) != 0) return false;
            t.at = copy;
        }
        const std::uint32_t version = t.u32(0);
        const std::size_t scripts = t.u16(4), features = t.u16(6), lookups = t.u16(8);
        const auto script_of = [&](std::initializer_list<const char*> tags) -> std::size_t {
            for (const char* tag : tags)
                for (std::uint32_t i = 0, n = t.u16(scripts); i < n && !t.bad; ++i)
                    if (t.u32(scripts + 2 + 6 * i) == FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]))
                        return scripts + t.u16(scripts + 2 + 6 * i + 4);
            return 0;
        };
        // HarfBuzz's choice: the text's own script, else the default ones. Latin text marks both
        // sets, as its leading common characters may be shaped as common ones.
        Apart latin{touched_, pairs_apart ? &pairs_ : nullptr,
                    pairs_apart ? nullptr : &chains_, chain_starts_};
        Apart only_common{touched_in_common_, pairs_apart ? &pairs_in_common_ : nullptr,
                          pairs_apart ? nullptr : &chains_in_common_, chain_starts_in_common_};
        const std::size_t common = script_of({"DFLT", "dflt", "latn"});
        if (!mark_lookups(t, script_of({"latn", "DFLT", "dflt"}), features, lookups, version,
                          extension, context, chained, latin) ||
            !mark_lookups(t, common, features, lookups, version, extension, context, chained,
                          latin) ||
            !mark_lookups(t, common, features, lookups, version, extension, context, chained,
                          only_common))
            return false;
        // Kept only where some subtable is read again from it; a copy's bytes stay where they
        // are as it moves.
        if (pairs_apart ? !pairs_.empty() || !pairs_in_common_.empty()
                        : !chains_.empty() || !chains_in_common_.empty()) {
            (pairs_apart ? gpos_ : gsub_) = t.at;
            (pairs_apart ? own_gpos_ : own_gsub_) = std::move(copy);
        }
        return true;
    }
    // Where a script's lookups go: the glyphs they may start at, or the subtables asked of pairs
    // or matched, with the glyphs those start at.
    struct Apart {
        std::vector<bool>& touched;
        std::vector<std::size_t>* pairs;
        std::vector<std::size_t>* chains;
        std::vector<bool>& chain_starts;
    };
    bool mark_lookups(Bytes& t, std::size_t script, std::size_t features, std::size_t lookups,
                      std::uint32_t version, std::uint32_t extension, std::uint32_t context,
                      std::uint32_t chained, Apart& apart) {
        std::vector<bool>& touched = apart.touched;
        const std::uint32_t lookup_count = t.u16(lookups);
        std::vector<bool> wanted(lookup_count, false);
        auto want_feature = [&](std::uint32_t index, bool required) {
            const std::size_t record = features + 2 + 6 * std::size_t(index);
            if (!required && !default_feature(t.u32(record))) return;
            const std::size_t feature = features + t.u16(record + 4);
            for (std::uint32_t i = 0, n = t.u16(feature + 2); i < n && !t.bad; ++i)
                if (const std::uint32_t l = t.u16(feature + 4 + 2 * i); l < lookup_count)
                    wanted[l] = true;
        };
        auto want_language = [&](std::size_t lang) {
            if (const std::uint32_t req = t.u16(lang + 2); req != 0xFFFF) want_feature(req, true);
            for (std::uint32_t i = 0, n = t.u16(lang + 4); i < n && !t.bad; ++i)
                want_feature(t.u16(lang + 6 + 2 * i), false);
        };
        if (script != 0) {
            if (const std::uint32_t own = t.u16(script); own != 0) want_language(script + own);
            const ShapingLanguages languages = shaping_languages();
            for (std::uint32_t l = 0, m = t.u16(script + 2); l < m && !t.bad; ++l)
                if (languages == ShapingLanguages::Any ||
                    (languages == ShapingLanguages::English &&
                     t.u32(script + 4 + 6 * l) == FT_MAKE_TAG('E', 'N', 'G', ' ')))
                    want_language(script + t.u16(script + 4 + 6 * l + 4));
        }
        // Variations may swap a feature's lookups for others, and a face without the scripts
        // looked for is not read further: any lookup may then apply.
        if (script == 0 || (version >= 0x00010001 && t.u32(10) != 0))
            wanted.assign(lookup_count, true);
        for (std::uint32_t l = 0; l < lookup_count && !t.bad; ++l) {
            if (!wanted[l]) continue;
            const std::size_t lookup = lookups + t.u16(lookups + 2 + 2 * l);
            const std::uint32_t type = t.u16(lookup);
            // A lookup that skips marks or others may pair glyphs apart: not read by pairs.
            const bool skips_nothing = t.u16(lookup + 2) == 0;
            for (std::uint32_t i = 0, n = t.u16(lookup + 4); i < n && !t.bad; ++i) {
                std::size_t sub = lookup + t.u16(lookup + 6 + 2 * i);
                std::uint32_t sub_type = type;
                if (type == extension) {
                    sub_type = t.u16(sub + 2);
                    sub += t.u32(sub + 4);
                }
                if (apart.pairs && skips_nothing && sub_type == 2) {
                    apart.pairs->push_back(sub);
                    continue;
                }
                // Where the coverage of the glyph a subtable starts at is.
                std::size_t coverage = sub + t.u16(sub + 2);
                if (t.u16(sub) == 3 && sub_type == context) {
                    if (t.u16(sub + 2) == 0) continue;
                    coverage = sub + t.u16(sub + 6);
                } else if (t.u16(sub) == 3 && sub_type == chained) {
                    const std::size_t input = sub + 4 + 2 * std::size_t(t.u16(sub + 2));
                    if (t.u16(input) == 0) continue;
                    coverage = sub + t.u16(input + 2);
                    if (apart.chains && skips_nothing) {
                        apart.chains->push_back(sub);
                        mark_coverage(t, coverage, apart.chain_starts);
                        continue;
                    }
                }
                mark_coverage(t, coverage, touched);
            }
        }
        return !t.bad;
    }
    static void mark_coverage(Bytes& t, std::size_t at, std::vector<bool>& touched) {
        auto mark = [&touched](std::uint32_t glyph) {
            if (glyph < touched.size()) touched[glyph] = true;
        };
        const std::uint32_t format = t.u16(at), n = t.u16(at + 2);
        if (format == 1) {
            for (std::uint32_t i = 0; i < n && !t.bad; ++i) mark(t.u16(at + 4 + 2 * i));
        } else if (format == 2) {
            for (std::uint32_t i = 0; i < n && !t.bad; ++i)
                for (std::uint32_t g = t.u16(at + 4 + 6 * i), last = t.u16(at + 6 + 6 * i);
                     g <= last && g < touched.size(); ++g)
                    mark(g);
        } else {
            t.bad = true;
        }
    }
    // The glyph's index in the coverage table at `at`; nullopt for a glyph it does not hold.
    static std::optional<std::uint32_t> coverage_index(Bytes& t, std::size_t at,
                                                       std::uint32_t glyph) {
        const std::uint32_t format = t.u16(at), n = t.u16(at + 2);
        for (std::uint32_t i = 0; i < n && !t.bad; ++i) {
            if (format == 1 && t.u16(at + 4 + 2 * i) == glyph) return i;
            if (format == 2 && t.u16(at + 4 + 6 * i) <= glyph && glyph <= t.u16(at + 6 + 6 * i))
                return t.u16(at + 8 + 6 * i) + glyph - t.u16(at + 4 + 6 * i);
        }
        if (format != 1 && format != 2) t.bad = true;
        return std::nullopt;
    }
    static std::uint32_t class_of(Bytes& t, std::size_t at, std::uint32_t glyph) {
        const std::uint32_t format = t.u16(at);
        if (format == 1) {
            const std::uint32_t start = t.u16(at + 2), n = t.u16(at + 4);
            return glyph >= start && glyph - start < n ? t.u16(at + 6 + 2 * (glyph - start)) : 0;
        }
        if (format != 2) return t.bad = true, 0;
        for (std::uint32_t i = 0, n = t.u16(at + 2); i < n && !t.bad; ++i)
            if (t.u16(at + 4 + 6 * i) <= glyph && glyph <= t.u16(at + 6 + 6 * i))
                return t.u16(at + 8 + 6 * i);
        return 0;
    }
    // Whether the value records at `at` (formats f1 then f2) move anything: a field other than
    // nought, or any device or variation table.
    static bool moves(Bytes& t, std::size_t at, std::uint32_t f1, std::uint32_t f2) {
        for (std::uint32_t fields = std::popcount(f1) + std::popcount(f2), i = 0; i < fields; ++i)
            if (t.u16(at + 2 * i) != 0) return true;
        return t.bad;
    }
    static bool pair_moves_in(Bytes& t, std::size_t sub, std::uint32_t first,
                              std::uint32_t second) {
        const auto index = coverage_index(t, sub + t.u16(sub + 2), first);
        if (!index) return t.bad;
        const std::uint32_t f1 = t.u16(sub + 4), f2 = t.u16(sub + 6);
        const std::size_t record = 2 * std::size_t(std::popcount(f1) + std::popcount(f2));
        if (t.u16(sub) == 1) {
            if (*index >= t.u16(sub + 8)) return true;
            const std::size_t set = sub + t.u16(sub + 10 + 2 * *index);
            for (std::uint32_t i = 0, n = t.u16(set); i < n && !t.bad; ++i) {
                const std::size_t pair = set + 2 + i * (2 + record);
                if (t.u16(pair) == second && moves(t, pair + 2, f1, f2)) return true;
            }
            return t.bad;
        }
        if (t.u16(sub) != 2) return true;
        const std::uint32_t c1 = class_of(t, sub + t.u16(sub + 8), first),
                            c2 = class_of(t, sub + t.u16(sub + 10), second);
        const std::uint32_t count1 = t.u16(sub + 12), count2 = t.u16(sub + 14);
        if (c1 >= count1 || c2 >= count2) return t.bad;
        return moves(t, sub + 16 + (std::size_t(c1) * count2 + c2) * record, f1, f2);
    }
    std::vector<bool> touched_, touched_in_common_;
    std::vector<std::size_t> pairs_, pairs_in_common_;  // pair adjustment subtables, in gpos_
    std::vector<std::size_t> chains_, chains_in_common_;  // chains by coverage, in gsub_
    std::vector<bool> chain_starts_, chain_starts_in_common_;
    // The tables asked again, in the file's mapping (held) or in copies of their own.
    std::shared_ptr<const std::span<const unsigned char>> file_;
    std::span<const unsigned char> gpos_, gsub_;
    std::vector<unsigned char> own_gpos_, own_gsub_;
    bool known_ = false;
};

std::atomic<std::uint64_t> g_shaping_faces_read = 0;
std::atomic<std::uint64_t> g_shaping_bytes_copied = 0;

// Each face's touches, read once for every thread from the first thread's face to ask, by the
// face's file, index and `head` table. Never destroyed, as a thread's faces may outlive static
// objects; a font dropped from the table lives on with the faces holding it.
std::shared_ptr<const ShapingTouches> shared_shaping_touches(const std::string& key,
                                                             FT_Face face) {
    struct Read {
        std::once_flag once;
        std::optional<ShapingTouches> touches;
    };
    struct Fonts {
        std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<Read>> fonts;
    };
    static auto* fonts = new Fonts;
    std::shared_ptr<Read> read;
    {
        std::lock_guard lock(fonts->mutex);
        auto it = fonts->fonts.find(key);
        if (it == fonts->fonts.end()) {
            if (fonts->fonts.size() > 256) fonts->fonts.clear();
            it = fonts->fonts.emplace(key, std::make_shared<Read>()).first;
        }
        read = it->second;
    }
    // Read outside the table's lock, so that threads asking of other fonts meanwhile need not
    // wait; a thread asking of this one waits for its answer.
    std::call_once(read->once, [&] {
        const ShapingTouches& touches = read->touches.emplace(face);
        ++g_shaping_faces_read;
        g_shaping_bytes_copied += touches.bytes_copied();
    });
    return {read, &*read->touches};
}

// A face as FreeType opened it from its file, shared by the points of its design space and the
// sizes asked for; it carries the coordinates last set on it.
struct FreeTypeFace {
    // Tells faces apart for as long as the process runs, as an address may be reused.
    const std::uint64_t serial = next_serial();
    FT_Face face = nullptr;
    bool opened_ahead = false;  // by the library of the faces opened ahead
    std::vector<FT_Var_Axis> axes;  // none for a face that does not vary
    std::vector<FT_Fixed> coords;
    // The size the face's own FreeType size is set to, in 64ths of a pixel; 0 before the first.
    FT_F26Dot6 char_size = 0;
    // Its file and index, and its `head` table: what its shaping touches are shared by.
    std::string file_key;
    // Read from its tables when first asked, or found read for the same font on another thread.
    std::shared_ptr<const ShapingTouches> touches;
    const ShapingTouches& shaping_touches() {
        if (!touches) touches = shared_shaping_touches(file_key, face);
        return *touches;
    }
    FreeTypeFace() = default;
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    ~FreeTypeFace() {
        if (face) close_face(face, opened_ahead);
    }
    // Every size asked of the face is set on its one FreeType size in turn, as its design
    // coordinates are: a size of its own for each text size a page used held the scaler's
    // state (hinting tables and all) for the whole session, a megabyte and more over a few
    // pages, where an advance asked again is found in the kept advances anyway.
    bool set_char_size(FT_F26Dot6 size) {
        if (char_size == size) return true;
        if (FT_Set_Char_Size(face, size, 0, 72, 72) != 0) return (char_size = 0), false;
        char_size = size;
        return true;
    }
};

// A face's glyph advances at one size, as a browser takes them: FreeType's unhinted advances, the
// face's units scaled by a 16.16 factor FreeType rounds from the size (64ths of a pixel over the
// units in an em) and rounded to 16.16 again. At most sizes of a 1000-unit em the factor rounds
// up, so an ideograph of one em is a few hundred-thousandths of a pixel wider than its size and a
// run of them, rounded up to the browser's 64ths of a pixel, a 64th wider than its ems. A variable
// face's advances are those of the point of its design space a weight and size pick, as a browser
// sets its axes: its own weight, normal width, and an optical size of the size drawn.
class FaceAdvances {
public:
    FaceAdvances(std::shared_ptr<FreeTypeFace> face, std::vector<FT_Fixed> coords, float size)
        : face_(std::move(face)),
          coords_(std::move(coords)),
          char_size_(FT_F26Dot6(std::lround(double(size) * 64))) {
        valid_ = face_->set_char_size(char_size_);
    }
    FaceAdvances(const FaceAdvances&) = delete;
    FaceAdvances& operator=(const FaceAdvances&) = delete;
    bool valid() const { return valid_; }
    FreeTypeFace& face() const { return *face_; }
    const std::shared_ptr<FreeTypeFace>& shared_face() const { return face_; }
    // Kept per glyph, as a text asks for few of a face's glyphs: a CJK face has 65,535 and a copy
    // of each advance took 128 KB a face.
    double advance(quint32 glyph) {
        if (auto it = known_.find(glyph); it != known_.end()) return it->second;
        FT_Fixed linear = 0;
        if (!set_coords() || !face_->set_char_size(char_size_) ||
            FT_Get_Advance(face_->face, glyph, FT_LOAD_NO_HINTING, &linear) != 0)
            linear = 0;
        if (known_.size() > 100000) known_.clear();
        return known_.emplace(glyph, double(linear) / 65536).first->second;
    }

private:
    bool set_coords() {
        if (face_->coords == coords_) return true;
        if (FT_Set_Var_Design_Coordinates(face_->face, FT_UInt(coords_.size()), coords_.data()) !=
            0)
            return false;
        face_->coords = coords_;
        return true;
    }
    std::shared_ptr<FreeTypeFace> face_;
    std::vector<FT_Fixed> coords_;  // design coordinates, one per axis; none for a static face
    FT_F26Dot6 char_size_;
    bool valid_ = false;
    std::unordered_map<quint32, double> known_;
};

FT_Library freetype() {
    struct Library {
        FT_Library lib = nullptr;
        Library() {
            if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        }
        ~Library() {
            if (lib) FT_Done_FreeType(lib);
        }
    };
    thread_local Library library;
    return library.lib;
}

// The file and face index fontconfig knows a face by (Qt's font list is fontconfig's), checked
// against the face's `head` table, which holds its version, dates and checksum: two files may name
// the same family and style.
std::shared_ptr<FreeTypeFace> open_face(const QRawFont& raw, const QByteArray& head) {
    auto face = std::make_shared<FreeTypeFace>();
    FT_Library lib = freetype();
    if (!lib || head.isEmpty()) return face;
    const QByteArray family = raw.familyName().toUtf8(), style = raw.styleName().toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    if (!style.isEmpty())
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.constData()));
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, wanted);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    for (int i = 0; found && i < found->nfont && !face->face; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(found->fonts[i], FC_INDEX, 0, &index);
        // A named instance of a variable face is the face at other coordinates, set per weight.
        const char* path = reinterpret_cast<const char*>(file);
        FT_Face opened = take_face_ahead(path, index & 0xffff);
        const bool ahead = opened != nullptr;
        if (!ahead) {
            if (open_font_face(lib, path, index & 0xffff, &opened) != 0) continue;
            ++g_faces_opened;
        }
        FT_ULong size = 0;
        QByteArray own;
        if (FT_Load_Sfnt_Table(opened, FT_MAKE_TAG('h', 'e', 'a', 'd'), 0, nullptr, &size) == 0 &&
            FT_ULong(head.size()) == size) {
            own.resize(qsizetype(size));
            if (FT_Load_Sfnt_Table(opened, FT_MAKE_TAG('h', 'e', 'a', 'd'), 0,
                                   reinterpret_cast<FT_Byte*>(own.data()), &size) != 0)
                own.clear();
        }
        // A font of bitmap strikes has no outlines to scale: its units are no guide.
        if (own == head && FT_IS_SCALABLE(opened)) {
            face->face = opened;
            face->opened_ahead = ahead;
            face->file_key.assign(path).append(1, '\0').append(std::to_string(index & 0xffff));
            face->file_key.append(1, '\0').append(head.constData(), std::size_t(head.size()));
            if (t_faces_opened_here.size() < kFacesKept)
                t_faces_opened_here.push_back({path, index & 0xffff});
        } else {
            close_face(opened, ahead);
        }
    }
    if (found) FcFontSetDestroy(found);
    FT_MM_Var* variation = nullptr;
    if (face->face && FT_HAS_MULTIPLE_MASTERS(face->face) &&
        FT_Get_MM_Var(face->face, &variation) == 0) {
        face->axes.assign(variation->axis, variation->axis + variation->num_axis);
        for (const FT_Var_Axis& axis : face->axes) face->coords.push_back(axis.def);
        // Freed by the library the face was opened with.
        FT_Done_MM_Var(face->face->glyph->library, variation);
    }
    return face;
}

// The design coordinates a browser draws a variable face with at a weight and size.
std::vector<FT_Fixed> design_coords(const FreeTypeFace& face, int weight, float size) {
    std::vector<FT_Fixed> coords;
    coords.reserve(face.axes.size());
    for (const FT_Var_Axis& axis : face.axes) {
        FT_Fixed at = axis.def;
        if (axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't'))
            at = FT_Fixed(weight) * 65536;
        else if (axis.tag == FT_MAKE_TAG('w', 'd', 't', 'h'))
            at = FT_Fixed(100) * 65536;
        else if (axis.tag == FT_MAKE_TAG('o', 'p', 's', 'z'))
            at = FT_Fixed(std::lround(double(size) * 65536));
        coords.push_back(std::clamp(at, axis.minimum, axis.maximum));
    }
    return coords;
}

// A face's advances at each size and point of its design space asked for.
struct AdvancePoint {
    AdvancePoint(std::shared_ptr<FreeTypeFace> face, std::vector<FT_Fixed> at, float size)
        : coords(at), size(size), advances(std::move(face), std::move(at), size) {}
    std::vector<FT_Fixed> coords;
    float size;
    FaceAdvances advances;
};
struct AdvanceFace {
    std::shared_ptr<FreeTypeFace> face;
    std::list<AdvancePoint> points;
};

// The faces opened for their advances on the calling thread, by their names and `head` table.
std::unordered_map<QByteArray, AdvanceFace>& advance_faces() {
    // The library is made before the faces it opens, so that it outlives them at the thread's end.
    freetype();
    thread_local std::unordered_map<QByteArray, AdvanceFace> faces;
    return faces;
}

// The advances of the face a font engine draws with, at the drawn size and the point of its design
// space the engine's weight picks; null for a face without outlines. A face serves many engines (a
// weight it stands in for, a size) and is opened once, from its file: reading its tables out of Qt
// copied them, and telling outlines from bitmaps by copying the outline table took a CJK face's
// 15 MB, some 20 ms each time, before the first page could paint.
FaceAdvances* face_advances(const QRawFont& raw, float size) {
    struct Engine {
        QString family, style;
        int weight;
        QFont::Style slant;
        bool operator==(const Engine&) const = default;
    };
    struct EngineHash {
        std::size_t operator()(const Engine& e) const {
            return qHashMulti(0, e.family, e.style, e.weight, int(e.slant));
        }
    };
    auto& faces = advance_faces();
    thread_local std::unordered_map<Engine, AdvanceFace*, EngineHash> engines;
    Engine engine{raw.familyName(), raw.styleName(), raw.weight(), raw.style()};
    auto it = engines.find(engine);
    if (it == engines.end()) {
        if (engines.size() > 1000) engines.clear(), faces.clear();
        const QByteArray head = raw.fontTable("head");
        const QByteArray name =
            (engine.family + QChar(0) + engine.style + QChar(0)).toUtf8() + head;
        auto known = faces.find(name);
        if (known == faces.end())
            known = faces.emplace(name, AdvanceFace{open_face(raw, head), {}}).first;
        it = engines.emplace(std::move(engine), &known->second).first;
    }
    AdvanceFace& known = *it->second;
    if (!known.face->face) return nullptr;
    std::vector<FT_Fixed> coords = known.face->axes.empty()
                                       ? std::vector<FT_Fixed>{}
                                       : design_coords(*known.face, raw.weight(), size);
    for (AdvancePoint& point : known.points)
        if (point.size == size && point.coords == coords)
            return point.advances.valid() ? &point.advances : nullptr;
    if (known.points.size() > 256) known.points.clear();
    AdvancePoint& point = known.points.emplace_back(known.face, std::move(coords), size);
    return point.advances.valid() ? &point.advances : nullptr;
}

// The weight nearest to `weight` among a family's faces of the slant asked for (or of any
// slant, when it has none of that slant), as Qt picks a face; nullopt for a tie between two.
std::optional<int> nearest_face_weight(const QString& family, int weight, bool italic) {
    const QStringList styles = QFontDatabase::styles(family);
    const bool has_slant = std::ranges::any_of(
        styles, [&](const QString& s) { return QFontDatabase::italic(family, s) == italic; });
    std::optional<int> best;
    bool tie = false;
    for (const QString& s : styles) {
        if (has_slant && QFontDatabase::italic(family, s) != italic) continue;
        const int face = QFontDatabase::weight(family, s);
        if (face < 0 || (best && face == *best)) continue;
        const int d = std::abs(face - weight), best_d = best ? std::abs(*best - weight) : INT_MAX;
        if (d < best_d) {
            best = face;
            tie = false;
        } else if (d == best_d) {
            tie = true;
        }
    }
    if (tie) return std::nullopt;
    return best;
}

}  // namespace

std::optional<double> browser_glyph_advance(const QRawFont& raw, std::uint32_t glyph, float size) {
    FaceAdvances* advances = face_advances(raw, size);
    if (!advances) return std::nullopt;
    return advances->advance(glyph);
}

int landing_weight(const TextStyle& style) {
    const int weight = std::clamp(style.weight, 100, 900);
    thread_local std::unordered_map<std::string, int> known;
    std::string key = style.family;
    key.append({char(weight >> 8), char(weight & 0xff), char(style.italic)});
    if (auto it = known.find(key); it != known.end()) return it->second;
    if (known.size() > 1000) known.clear();
    const QStringList families = font_families(style);
    std::optional<int> landed;
    for (const QString& family : families) {
        if (!installed(family)) continue;
        const auto face = nearest_face_weight(family, weight, style.italic);
        if (!landed) landed = face;
        // Each family of the list must take the same face for both weights.
        if (!face || !landed || nearest_face_weight(family, *landed, style.italic) != face) {
            landed = weight;
            break;
        }
    }
    return known.emplace(std::move(key), landed.value_or(weight)).first->second;
}

namespace {

// Pieces are shaped alone and kept by font and text for the life of the program, as browsers keep
// shaped words: the words of a paragraph mostly repeat, in it and in other texts, and breaking a
// paragraph into lines only adds their advances up. Kerning across a break opportunity or a run
// boundary is lost, as it is in browsers.
std::uint64_t hash_key(std::string_view key);

// Found by the key's hash in a table of slots, each a step from the last: a text of a few words
// looks up a piece per word, and a node-based map spent a division and a pointer chase on each.
class PieceCache {
public:
    PieceMetrics get(const std::string& font, const TextStyle& style, QStringView piece) {
        key_.assign(font);
        key_.append(reinterpret_cast<const char*>(piece.data()),
                    std::size_t(piece.size()) * sizeof(QChar));
        const std::uint64_t hash = hash_key(key_);
        std::size_t mask = slots_.size() - 1;
        if (!slots_.empty())
            for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
                const Entry& e = entries_[slots_[slot] - 1];
                if (e.hash == hash && e.key_size == key_.size() &&
                    std::memcmp(keys_.data() + e.key_at, key_.data(), key_.size()) == 0)
                    return e.metrics;
            }
        const PieceMetrics metrics = shape(font, style, piece);
        // Bounded: a few books' worth of distinct words.
        if (entries_.size() > kMaxPieces) {
            entries_.clear();
            keys_.clear();
            std::ranges::fill(slots_, 0u);
        }
        if (2 * (entries_.size() + 1) > slots_.size()) {
            slots_.assign(std::max<std::size_t>(4096, 2 * slots_.size()), 0);
            mask = slots_.size() - 1;
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                std::size_t at = entries_[i].hash & mask;
                while (slots_[at] != 0) at = (at + 1) & mask;
                slots_[at] = std::uint32_t(i + 1);
            }
        }
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        entries_.push_back({hash, keys_.size(), key_.size(), metrics});
        keys_.append(key_);
        slots_[slot] = std::uint32_t(entries_.size());
        return metrics;
    }

private:
    static PieceMetrics shape(const std::string& font, const TextStyle& style,
                              QStringView piece) {
        g_shaped_characters += std::uint64_t(piece.size());
        int visible = int(piece.size());
        while (visible > 0 && piece[visible - 1].isSpace()) --visible;
        // Shaped at 64 px (the largest size whose glyphs Qt keeps cached) for the kerning and
        // spacing, which scale with the size; each glyph's advance is then taken as a browser
        // takes it at the size Qt draws (whole pixels), from the font's own units: Qt keeps
        // advances in 64ths of a pixel rounded down, which left a long word up to a pixel short
        // and a run of ideographs a hair under its ems, and moved words across lines.
        const float size = drawn_size(font, style);
        if (size <= 0) {
            const Shaped own(piece, font_for(style));
            return {own.x(int(piece.size())), own.x(visible), whole_pixels(own.line.ascent()),
                    whole_pixels(own.line.descent()), visible > 0};
        }
        // Shaped with the weight of the face the text is drawn with: weights that land on one face
        // then share one font engine at this size, which cost a millisecond each to make.
        TextStyle large = style;
        large.size = kShapingSize;
        large.weight = landing_weight(style);
        large.letter_spacing = style.letter_spacing * kShapingSize / size;
        if (auto composed = composed_of_characters(font, large, piece, visible, size))
            return *composed;
        const Shaped shaped(piece, shaping_font(font, large));
        const float scale = size / kShapingSize;
        const Glyphs all = glyphs_of(shaped.layout, size, large.letter_spacing);
        const Glyphs trailing = visible < int(piece.size())
                                    ? white_space(font, large, piece.sliced(visible), size)
                                    : Glyphs{};
        // The line's advance, not the cursor's travel, which is nothing or less for a word
        // written right to left.
        const double advance = shaped.line.horizontalAdvance();
        return {float(advance * scale + all.browser_less_qts),
                float((advance - trailing.qts) * scale + all.browser_less_qts -
                      trailing.browser_less_qts),
                whole_pixels(shaped.line.ascent() * scale),
                whole_pixels(shaped.line.descent() * scale), visible > 0};
    }
    struct Glyphs {
        double browser_less_qts = 0;  // at the drawn size
        double qts = 0;               // Qt's own advances at 64 px, letter spacing included
    };
    // A character shaped alone in a font at 64 px: its one glyph's advances (Qt's shaped and
    // design ones) and the line it makes, where it may stand for itself in a piece; the face it
    // came from. The same at every size the font is drawn.
    struct Alone {
        bool composes = false;       // beside letters
        bool composes_common = false;  // among common characters alone
        std::uint64_t face = 0;
        std::shared_ptr<FreeTypeFace> shaping;  // the face, asked of its pairs
        QRawFont raw;  // the face as Qt shaped with it, asked for its advances at a size
        std::uint32_t glyph = 0;
        double qt = 0, design = 0;
        qreal ascent = 0, descent = 0;
    };
    static constexpr char16_t kFirstComposed = 0x20, kLastComposed = 0x7E;
    static constexpr std::size_t kComposed = kLastComposed - kFirstComposed + 1;
    static constexpr std::size_t kMostComposed = 64;  // characters: a word, not a line
    // A shaping font's characters, and whether kerning moves each pair of them beside letters
    // and among common characters alone (0 not asked yet, 1 it does, 2 it does not; two bits
    // each): asked once, as a pair's subtables take a search each. Kept by the font pieces are
    // shaped with, not by each size drawn: a page's fonts are a few families and weights at many
    // sizes, and the pairs alone took 18 KB a size.
    struct AloneChars {
        static constexpr std::size_t kPairs = 2 * kComposed * kComposed;
        std::array<std::optional<Alone>, kComposed> chars;
        std::array<std::uint8_t, (kPairs + 3) / 4> pairs{};
        unsigned pair(std::size_t i) const { return pairs[i / 4] >> (2 * (i % 4)) & 3u; }
        void set_pair(std::size_t i, unsigned moves) {
            pairs[i / 4] = std::uint8_t(pairs[i / 4] | moves << (2 * (i % 4)));
        }
    };
    // A drawn font's shaping font's characters, and each one's advance in a browser at the size
    // drawn; NaN until asked.
    struct SizedChars {
        AloneChars* chars;
        std::array<double, kComposed> browser;
    };
    static const Alone& alone(const std::string& font, const TextStyle& large, float size,
                              AloneChars& chars, char16_t c) {
        std::optional<Alone>& slot = chars.chars[c - kFirstComposed];
        if (slot) return *slot;
        Alone& a = slot.emplace();
        ++g_characters_shaped_alone;
        const QChar ch(c);
        const Shaped shaped(QStringView(&ch, 1), shaping_font(font, large));
        const QList<QGlyphRun> runs = shaped.layout.glyphRuns();
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1) return a;
        QRawFont raw = runs[0].rawFont();
        const quint32 glyph = runs[0].glyphIndexes()[0];
        // The face is the same at any size; the first size drawn finds it.
        FaceAdvances* advances = face_advances(raw, size);
        if (glyph == 0 || !advances) return a;
        const ShapingTouches& touches = advances->face().shaping_touches();
        // Characters Qt shaped with one engine share one raw font of it.
        for (const std::optional<Alone>& other : chars.chars)
            if (other && other->raw == raw) {
                raw = other->raw;
                break;
            }
        a = {touches.untouched(glyph, false),
             touches.untouched(glyph, true),
             advances->face().serial,
             advances->shared_face(),
             raw,
             glyph,
             shaped.line.horizontalAdvance(),
             raw.advancesForGlyphIndexes({glyph}, QRawFont::UseDesignMetrics)[0].x(),
             shaped.line.ascent(),
             shaped.line.descent()};
        return a;
    }
    // The piece's metrics from its characters shaped alone, where each keeps its own advance
    // beside any other: printable ASCII of one face whose default shaping touches none of their
    // glyphs, with no letter spacing. Every sum is the one its shaping whole gives, in the same
    // order: Qt's advances are whole 64ths, added exactly, and the browser's differences from
    // them go glyph by glyph as glyphs_of adds them. A row's new number then costs no shaping.
    static std::optional<PieceMetrics> composed_of_characters(const std::string& font,
                                                              const TextStyle& large,
                                                              QStringView piece, int visible,
                                                              float size) {
        if (!g_compose_pieces || large.letter_spacing != 0 || piece.size() > qsizetype(kMostComposed))
            return std::nullopt;
        // Without a letter the piece is shaped as common characters, in the face's default
        // script.
        bool common_alone = true;
        for (const QChar c : piece) {
            if (c.unicode() < kFirstComposed || c.unicode() > kLastComposed) return std::nullopt;
            common_alone = common_alone && !c.isLetter();
        }
        // Made after the faces' library, so that the faces it holds close before the library
        // does at the thread's end.
        advance_faces();
        thread_local std::unordered_map<std::string, AloneChars> shaped;
        thread_local std::unordered_map<std::string, SizedChars, KeyHash, std::equal_to<>> known;
        auto it = known.find(std::string_view(font));
        if (it == known.end()) {
            if (known.size() > 1000) known.clear(), shaped.clear();
            SizedChars sized{&shaped[font_key(large)], {}};
            sized.browser.fill(std::numeric_limits<double>::quiet_NaN());
            it = known.emplace(font, sized).first;
        }
        SizedChars& sized = it->second;
        AloneChars& chars = *sized.chars;
        const double scale = size / kShapingSize;  // as glyphs_of takes it
        double qt = 0, browser_less_qts = 0;
        const Alone* first = nullptr;
        const Alone* previous = nullptr;
        char16_t previous_char = 0;
        // The piece's glyphs, for the chains some of them may start.
        std::array<std::uint32_t, kMostComposed> glyphs;
        std::size_t n = 0;
        bool chained = false;
        for (const QChar c : piece) {
            const char16_t u = c.unicode();
            const Alone& a = alone(font, large, size, chars, u);
            if (!(common_alone ? a.composes_common : a.composes) ||
                (first && (a.face != first->face || a.ascent != first->ascent ||
                           a.descent != first->descent)))
                return std::nullopt;
            double& browser = sized.browser[u - kFirstComposed];
            if (std::isnan(browser)) {
                FaceAdvances* advances = face_advances(a.raw, size);
                if (!advances) return std::nullopt;
                browser = advances->advance(a.glyph);
            }
            if (!first) first = &a;
            if (previous) {
                const std::size_t pair =
                    (common_alone ? kComposed * kComposed : 0) +
                    std::size_t(previous_char - kFirstComposed) * kComposed + (u - kFirstComposed);
                unsigned moves = chars.pair(pair);
                if (moves == 0) {
                    moves = a.shaping->shaping_touches().pair_moves(previous->glyph, a.glyph,
                                                                    common_alone)
                                ? 1
                                : 2;
                    chars.set_pair(pair, moves);
                }
                if (moves == 1) return std::nullopt;
            }
            previous = &a;
            previous_char = u;
            glyphs[n++] = a.glyph;
            chained = chained || a.shaping->shaping_touches().starts_chain(a.glyph, common_alone);
            qt += a.qt;
            browser_less_qts += browser - a.design * scale;
        }
        if (!first) return std::nullopt;
        if (chained) {
            const ShapingTouches& touches = first->shaping->shaping_touches();
            for (std::size_t i = 0; i < n; ++i)
                if (touches.starts_chain(glyphs[i], common_alone) &&
                    touches.chain_matches({glyphs.data(), n}, i, common_alone))
                    return std::nullopt;
        }
        g_shaped_characters += std::uint64_t(piece.size());
        ++g_pieces_composed;
        const Glyphs trailing = visible < int(piece.size())
                                    ? white_space(font, large, piece.sliced(visible), size)
                                    : Glyphs{};
        const float fscale = size / kShapingSize;
        return PieceMetrics{
            float(qt * fscale + browser_less_qts),
            float((qt - trailing.qts) * fscale + browser_less_qts - trailing.browser_less_qts),
            whole_pixels(first->ascent * fscale), whole_pixels(first->descent * fscale),
            visible > 0};
    }
    // The glyphs of a piece shaped at 64 px: what they advance at `size` in a browser less what
    // they advance in Qt's shaping scaled to that size, and what they advance in Qt's.
    static Glyphs glyphs_of(const QTextLayout& shaped, float size, float letter_spacing) {
        const double scale = size / kShapingSize;
        Glyphs out;
        for (const QGlyphRun& run : shaped.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            FaceAdvances* advances = face_advances(raw, float(size));
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> qts =
                raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
            for (qsizetype g = 0; g < glyphs.size(); ++g) {
                out.qts += qts[g].x() + letter_spacing;
                // A bitmap font (colour emoji) keeps Qt's advance, with the half 64th each
                // loses on average.
                out.browser_less_qts +=
                    !advances ? scale / 128 : advances->advance(glyphs[g]) - qts[g].x() * scale;
            }
        }
        return out;
    }
    // The glyphs of the white space ending a piece, kept by font: a space is the same glyph
    // whatever word it follows, and most pieces end in one, so they are shaped once, alone,
    // rather than picked out of every piece's glyphs again.
    static Glyphs white_space(const std::string& font, const TextStyle& large, QStringView white,
                              float size) {
        thread_local std::unordered_map<std::string, Glyphs, KeyHash, std::equal_to<>> known;
        thread_local std::string key;
        key.assign(font);
        key.append(reinterpret_cast<const char*>(white.data()),
                   std::size_t(white.size()) * sizeof(QChar));
        if (auto it = known.find(std::string_view(key)); it != known.end()) return it->second;
        if (known.size() > 1000) known.clear();
        const Shaped alone(white, shaping_font(font, large));
        return known.emplace(key, glyphs_of(alone.layout, size, large.letter_spacing))
            .first->second;
    }
    // The font pieces in `font` are shaped with, kept by font: a copy of a kept font shares the
    // engines it found, where a new one looked each up by name again for every piece shaped.
    static const QFont& shaping_font(const std::string& font, const TextStyle& large) {
        thread_local std::unordered_map<std::string, QFont> known;
        if (auto it = known.find(font); it != known.end()) return it->second;
        if (known.size() > 1000) known.clear();
        return known.emplace(font, font_for(large)).first->second;
    }
    // The pixel size Qt draws a font at, kept by font: it rounds a fractional size to whole pixels.
    static float drawn_size(const std::string& font, const TextStyle& style) {
        thread_local std::unordered_map<std::string, float> known;
        if (auto it = known.find(font); it != known.end()) return it->second;
        if (known.size() > 1000) known.clear();
        return known.emplace(font, float(QRawFont::fromFont(font_for(style)).pixelSize()))
            .first->second;
    }
    static constexpr float kShapingSize = 64;
    // A piece laid out on one line, white space included.
    struct Shaped {
        Shaped(QStringView piece, const QFont& font) : layout(piece.toString(), font) {
            QTextOption opt;
            opt.setWrapMode(QTextOption::NoWrap);
            opt.setTextDirection(Qt::LeftToRight);
            opt.setFlags(QTextOption::IncludeTrailingSpaces);
            layout.setTextOption(opt);
            // Its glyphs are read once laid out: without the cache the layout let its shaping go
            // at its end and shaped the piece again for them, half of what a new word cost.
            layout.setCacheEnabled(true);
            layout.beginLayout();
            line = layout.createLine();
            line.setLineWidth(1e9);
            layout.endLayout();
        }
        float x(int pos) const { return float(line.cursorToX(pos) - line.cursorToX(0)); }
        QTextLayout layout;
        QTextLine line;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view k) const {
            return std::hash<std::string_view>{}(k);
        }
    };

public:
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t key_at, key_size;  // in keys_
        PieceMetrics metrics;
    };
    static constexpr std::size_t kMaxPieces = 100000;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // 1 + an entry's index, 0 free; a power of two long
    std::string keys_;                  // every entry's key, end to end
    std::string key_;                   // the key asked for, reused
};

PieceCache& piece_cache() {
    thread_local PieceCache cache;
    return cache;
}

// A box of `line_height` around a font's ascent and descent, the difference shared above and below.
FontHeight leaded(FontHeight font, float line_height) {
    // Browsers give the top the smaller half, to the whole pixel.
    const float above = font.ascent + std::floor((line_height - font.ascent - font.descent) / 2);
    return {above, line_height - above};
}

// primary_height, kept by font: runs are laid out far more often than their fonts change.
FontHeight font_height(const std::string& font, const TextStyle& style) {
    thread_local std::unordered_map<std::string, FontHeight> known;
    if (auto it = known.find(font); it != known.end()) return it->second;
    if (known.size() > 1000) known.clear();
    return known.emplace(font, primary_height(style)).first->second;
}

// AD-HOC: browsers' breaks, not the Unicode line breaking rules alone.
// Where the Unicode rules allow a break at p, browsers keep a path or an address whole: no break
// after a slash or a colon that letters or digits follow ("example.org/docs", "localhost:4000").
// Where Qt's finder misses a break the rules give after a space ("2,000 42", "42; 0x1F"), there
// is one, unless what follows may not start a line (closing marks, stops, slashes). No line
// starts with white space. Padding characters at run ends stand aside for all of these.
bool allows_break(const QString& text, int p, bool finder_allows) {
    int a = p - 1, b = p;
    while (a > 0 && text[a] == QChar(kInlineObject)) --a;
    while (b + 1 < text.size() && text[b] == QChar(kInlineObject)) ++b;
    const QChar before = text[a], after = text[b];
    // White space stays whole at the end of the line it ends, a tab after a space too.
    if (after.isSpace()) return false;
    // A tab is only kept in code, where browsers break after preserved white space whatever
    // follows.
    if (text[p - 1] == QLatin1Char('\t')) return true;
    if (!finder_allows)
        return text[p - 1] == QLatin1Char(' ') && after.category() != QChar::Punctuation_Close &&
               !QStringView(u"!?,.:;/)]}、。，．：；！？").contains(after);
    return !((before == QLatin1Char('/') && after.isLetterOrNumber()) ||
             (before == QLatin1Char(':') && after.isDigit()));
}

// A paragraph broken into lines: where each line starts, its width as browsers count it (advances
// up to its last visible character) and its box.
struct FlowLine {
    int start = 0;
    float width = 0, top = 0, height = 0, baseline = 0;  // baseline: from the line's top
};

// Fullwidth punctuation sits in half of its em square, the other half blank: the CJK commas and
// stops, colons and semicolons, and the fullwidth brackets.
bool fullwidth_punctuation(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x3001) return false;
    if (u == 0x3001 || u == 0x3002 || u == 0xFF0C || u == 0xFF0E || u == 0xFF1A || u == 0xFF1B)
        return true;
    const QChar::Category cat = c.category();
    return (cat == QChar::Punctuation_Open || cat == QChar::Punctuation_Close) &&
           ((u >= 0x3008 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF65));
}

// Two fullwidth punctuation marks side by side share their blank halves, as browsers set them
// ("。，" is one and a half em wide): an opening bracket after another mark loses its blank
// half, any other mark before another one its own.
struct PunctuationTrim {
    int pair = 0;  // where the pair starts in the text
    int at = 0;    // the mark that is narrower
    float amount = 0, letter_spacing = 0;  // half its em; its run's letter spacing less that
};

struct Flow {
    std::vector<FlowLine> lines;
    std::vector<int> breaks;  // where soft breaks start a line, ascending
    std::vector<PunctuationTrim> trims;
    float width = 0;
};

// Breaks `text` (the runs joined, newlines as line separators, run i from run_starts[i]) into lines
// of at most `max_width`: at the break opportunities of the Unicode line breaking rules, as many
// words on a line as their advances fit, a word wider than the line alone on it (or broken between
// letters with `break_words`). Each line box is placed as browsers place it: with `line-height:
// normal` it holds the largest rounded ascent and descent of the fonts on it, otherwise it holds
// the line height about each run's font, centred by half-leading; inline pictures make either
// taller. Linear in the text, with each distinct word shaped once.
class Flower {
public:
    Flower(const QString& text, const std::vector<TextRun>& runs,
           const std::vector<int>& run_starts, const TextStyle& style)
        : text_(text), runs_(runs), run_starts_(run_starts) {
        styles_.reserve(runs.size());
        fonts_.reserve(runs.size());
        for (const auto& r : runs) {
            TextStyle rs = style;
            r.style.apply_to(rs);
            fonts_.push_back(font_key(rs));
            styles_.push_back(std::move(rs));
        }
        if (text.contains(QLatin1Char('\t'))) tab_ = float(tab_stop(font_for(style)));
        for (int i = 0; i + 1 < int(text.size()); ++i) {
            if (!fullwidth_punctuation(text[i]) || !fullwidth_punctuation(text[i + 1])) continue;
            const int at = text[i].category() == QChar::Punctuation_Open ? i + 1 : i;
            const TextStyle& own = styles_[run_at(at)];
            out_.trims.push_back({i, at, own.size / 2, own.letter_spacing - own.size / 2});
        }
        // Kept by font: a list's rows each make a Flower, and reading the font's metrics afresh
        // took a font lookup by name each time.
        const std::string own = font_key(style);
        const FontHeight primary = font_height(own, style);
        if (style.line_height.kind == LineHeightKind::Normal) {
            strut_ascent_ = primary.ascent;
            strut_descent_ = primary.descent;
        } else {
            const FontHeight strut = leaded(primary, line_height_px(style));
            strut_ascent_ = strut.ascent;
            strut_descent_ = strut.descent;
            // Each run is an inline box of the line height around its own font, on the shared
            // baseline: a run in a larger font makes the line taller.
            boxes_.reserve(runs.size());
            for (std::size_t r = 0; r < runs.size(); ++r)
                boxes_.push_back(fonts_[r] == own ? strut
                                                  : leaded(font_height(fonts_[r], styles_[r]),
                                                           line_height_px(styles_[r])));
        }
    }

    Flow flow(float max_width, bool wrap, bool break_words) {
        fits_ = wrap ? std::max(0.f, max_width) + 0.01f : kInfinity;
        break_words_ = break_words;
        // Newlines are found here, not by the line breaking rules: Qt's finder misses some
        // ("x + 1;" then a newline and a tab).
        for (int from = 0;;) {
            const int separator = int(text_.indexOf(QChar::LineSeparator, from));
            const int end = separator < 0 ? int(text_.size()) : separator;
            break_hard_line(from, end);
            if (separator < 0) break;
            from = separator + 1;
            end_line(from, false);
        }
        end_line(int(text_.size()), false);
        return std::move(out_);
    }

private:
    struct Segment {
        float advance = 0, visible = 0;
        float ascent = 0, descent = 0;
        bool inked = false;
    };

    // The segment [from, end) as it would sit with its start at pen position x (tabs depend on it).
    Segment measure(int from, int end, float x) {
        Segment seg;
        auto add = [&](const PieceMetrics& m, bool counts_for_height) {
            if (m.inked) {
                seg.visible = seg.advance + m.visible;
                seg.inked = true;
            }
            seg.advance += m.advance;
            if (counts_for_height) {
                seg.ascent = std::max(seg.ascent, m.ascent);
                seg.descent = std::max(seg.descent, m.descent);
            }
        };
        std::size_t r = run_at(from);
        for (int pos = from; pos < end;) {
            while (run_starts_[r + 1] <= pos) ++r;
            const TextRun& run = runs_[r];
            const int run_end = std::min(end, run_starts_[r + 1]);
            const QChar c = text_[pos];
            if (run.image) {
                const InlineImage& im = *run.image;
                add({im.width, im.width, im.baseline, im.height - im.baseline, true}, true);
                ++pos;
            } else if (padding_at(r, pos) && pos > run_starts_[r]) {
                // The closing padding follows the run's last visible letter: white space before
                // it hangs at a line end as any other does.
                seg.visible = (seg.inked ? seg.visible : 0) + run.padding;
                seg.advance += run.padding;
                seg.inked = true;
                ++pos;
            } else if (padding_at(r, pos)) {
                add({run.padding, run.padding, 0, 0, true}, false);
                ++pos;
            } else if (c == QLatin1Char('\t')) {
                const float at = x + seg.advance;
                const float w = tab_ > 0 ? (std::floor(at / tab_ + 0.001f) + 1) * tab_ - at : 0;
                add({w, 0, 0, 0, false}, false);
                ++pos;
            } else {
                int stop = pos + 1;
                while (stop < run_end && text_[stop] != QLatin1Char('\t') && !padding_at(r, stop))
                    ++stop;
                PieceMetrics m = piece_cache().get(fonts_[r], styles_[r],
                                                   QStringView(text_).mid(pos, stop - pos));
                if (!boxes_.empty()) {
                    m.ascent = boxes_[r].ascent;
                    m.descent = boxes_[r].descent;
                }
                add(m, true);
                pos = stop;
            }
        }
        // Pairs of fullwidth marks wholly in the segment (a break between them leaves both whole).
        auto trim = std::ranges::lower_bound(out_.trims, from, {}, &PunctuationTrim::pair);
        for (; trim != out_.trims.end() && trim->pair + 1 < end; ++trim) {
            seg.advance -= trim->amount;
            seg.visible -= trim->amount;
        }
        return seg;
    }

    bool padding_at(std::size_t r, int pos) const {
        return runs_[r].padding > 0 && (pos == run_starts_[r] || pos == run_starts_[r + 1] - 1);
    }

    // Places the text between two newlines, breaking it where it does not fit.
    void break_hard_line(int from, int end) {
        if (from == end) return;
        // The finder's character attributes, a byte each, on the stack for a line of the usual
        // length rather than allocated for every text measured.
        unsigned char attributes[512];
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text_.constData() + from,
                                   end - from, attributes, sizeof attributes);
        int start = from;
        qsizetype found = finder.toNextBoundary();
        for (int p = from + 1; p <= end; ++p) {
            const bool by_finder = found > 0 && from + found == p;
            if (by_finder) found = finder.toNextBoundary();
            const QChar before = text_[p - 1];
            if (p < end && ((!by_finder && before != QLatin1Char(' ') &&
                             before != QLatin1Char('\t')) ||
                            !allows_break(text_, p, by_finder)))
                continue;
            // The padding closing a run stays with the run's last letters.
            if (p < end && closing_padding_at(p)) {
                ++p;
                while (found > 0 && from + found <= p) found = finder.toNextBoundary();
            }
            place_segment(start, p);
            start = p;
        }
    }

    void place_segment(int start, int p) {
        Segment seg = measure(start, p, x_);
        if (start > line_start_ && x_ + seg.visible > fits_) {
            end_line(start, true);
            seg = measure(start, p, 0);
        }
        if (break_words_ && x_ + seg.visible > fits_)
            place_letters(start, p);
        else
            place(seg);
    }

    bool closing_padding_at(int p) {
        const std::size_t r = run_at(p);
        return runs_[r].padding > 0 && p == run_starts_[r + 1] - 1 && p > run_starts_[r];
    }

    std::size_t run_at(int pos) {
        while (run_ + 1 < runs_.size() && run_starts_[run_ + 1] <= pos) ++run_;
        while (run_ > 0 && run_starts_[run_] > pos) --run_;
        return run_;
    }

    void place(const Segment& seg) {
        if (seg.inked) line_width_ = x_ + seg.visible;
        x_ += seg.advance;
        ascent_ = std::max(ascent_, seg.ascent);
        descent_ = std::max(descent_, seg.descent);
    }

    // A word too wide for any line, placed a letter (grapheme) at a time.
    void place_letters(int from, int end) {
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text_.constData() + from,
                                    end - from);
        // Letters are added up one at a time; near the line's end, where the line breaks and at the
        // word's end, the letters on the line are measured together, so the kerning between them
        // counts as it does in the word drawn whole (measuring every prefix would shape a long
        // word's lines over and over).
        const float near = fits_ - (0.05f * fits_ + 2);
        int start = from;
        float start_x = x_;
        auto place_together = [&](int stop) {
            const Segment together = measure(start, stop, start_x);
            x_ = start_x + together.advance;
            if (together.inked) line_width_ = start_x + together.visible;
        };
        for (int a = from; a < end;) {
            const qsizetype next = letters.toNextBoundary();
            const int b = next > 0 ? from + int(next) : end;
            Segment seg = measure(a, b, x_);
            if (a > line_start_ && seg.inked && x_ + seg.visible > near &&
                start_x + measure(start, b, start_x).visible > fits_) {
                if (a > start) place_together(a);
                end_line(a, true);
                start = a;
                start_x = 0;
                seg = measure(a, b, 0);
            }
            place(seg);
            a = b;
        }
        if (end > start) place_together(end);
    }

    void end_line(int next_start, bool soft) {
        const float ascent = std::max(strut_ascent_, ascent_);
        const float height = ascent + std::max(strut_descent_, descent_);
        out_.lines.push_back({line_start_, line_width_, y_, height, ascent});
        out_.width = std::max(out_.width, line_width_);
        if (soft) out_.breaks.push_back(next_start);
        y_ += height;
        line_start_ = next_start;
        x_ = line_width_ = ascent_ = descent_ = 0;
    }

    const QString& text_;
    const std::vector<TextRun>& runs_;
    const std::vector<int>& run_starts_;
    std::vector<TextStyle> styles_;
    std::vector<std::string> fonts_;
    float tab_ = 0;
    std::vector<FontHeight> boxes_;  // with a fixed line height: each run's box about the baseline
    float strut_ascent_ = 0, strut_descent_ = 0;
    float fits_ = 0;
    bool break_words_ = false;
    std::size_t run_ = 0;
    int line_start_ = 0;
    float x_ = 0, line_width_ = 0, ascent_ = 0, descent_ = 0, y_ = 0;
    Flow out_;
};

// The runs joined as one text (newlines as line separators) and where each run starts in it,
// with its end last.
struct Joined {
    QString text;
    std::vector<int> run_starts;
};

Joined join(const std::vector<TextRun>& runs) {
    Joined j;
    j.run_starts.reserve(runs.size() + 1);
    for (const auto& r : runs) {
        j.run_starts.push_back(int(j.text.size()));
        j.text += run_text(r);
    }
    j.run_starts.push_back(int(j.text.size()));
    j.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return j;
}

Flow flow(const Joined& j, const std::vector<TextRun>& runs, const TextStyle& style,
          float max_width) {
    return Flower(j.text, runs, j.run_starts, style)
        .flow(max_width, !style.nowrap && !std::isinf(max_width), style.break_words);
}

// Where `pos` moves once a line separator went in before each of `at` (ascending); a separator
// at `pos` itself goes before it unless `pos` ends a range.
int shifted(int pos, const std::vector<int>& at, bool range_end) {
    auto before = range_end ? std::lower_bound(at.begin(), at.end(), pos)
                            : std::upper_bound(at.begin(), at.end(), pos);
    return pos + int(before - at.begin());
}

QList<QTextLayout::FormatRange> shifted(QList<QTextLayout::FormatRange> formats,
                                        const std::vector<int>& at) {
    for (auto& f : formats) {
        int start = shifted(f.start, at, false);
        f.length = shifted(f.start + f.length, at, true) - start;
        f.start = start;
    }
    return formats;
}

// Lays the runs out as one paragraph for drawing: broken into lines by `flow`, whose breaks go
// into the text as line separators so that Qt shapes it once, and placed on its line boxes.
Laid lay_out(const std::vector<TextRun>& runs, const TextStyle& style, float max_width) {
    Laid out;
    Joined j = join(runs);
    const Flow f = flow(j, runs, style, max_width);
    QList<QTextLayout::FormatRange> formats = run_formats(runs, style);
    // A narrower mark is drawn with its blank half taken off its advance, unless the pair was
    // broken across lines. Qt merges the range into the run's own.
    for (const PunctuationTrim& t : f.trims) {
        if (std::ranges::binary_search(f.breaks, t.pair + 1)) continue;
        QTextCharFormat narrower;
        narrower.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        narrower.setFontLetterSpacing(t.letter_spacing);
        formats.push_back({t.at, 1, narrower});
    }
    QString text = std::move(j.text);
    out.run_starts = std::move(j.run_starts);
    if (!f.breaks.empty()) {
        QString broken;
        broken.reserve(text.size() + qsizetype(f.breaks.size()));
        int from = 0;
        for (int at : f.breaks) {
            broken.append(QStringView(text).mid(from, at - from)).append(QChar::LineSeparator);
            from = at;
        }
        text = broken.append(QStringView(text).mid(from));
        formats = shifted(std::move(formats), f.breaks);
        for (int& start : out.run_starts) start = shifted(start, f.breaks, false);
        out.run_starts.back() = int(text.size());
    }
    const QFont font = font_for(style);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    // Pages are left to right, as a browser's default direction is; left to Qt, every position
    // asked for would scan the text for its direction, all of it when no letter decides.
    opt.setTextDirection(Qt::LeftToRight);
    if (text.contains(QLatin1Char('\t'))) opt.setTabStopDistance(tab_stop(font));
    out.layout = std::make_unique<QTextLayout>(text, font);
    out.layout->setTextOption(opt);
    out.layout->setFormats(formats);
    out.layout->beginLayout();
    for (QTextLine line = out.layout->createLine(); line.isValid();
         line = out.layout->createLine())
        line.setLineWidth(1e7);
    out.layout->endLayout();
    // Qt makes a line of each separator's end; the flow does too, so the two agree line for line.
    const int lines = std::min(out.layout->lineCount(), int(f.lines.size()));
    for (int i = 0; i < lines; ++i) {
        const FlowLine& fl = f.lines[std::size_t(i)];
        QTextLine line = out.layout->lineAt(i);
        line.setPosition(QPointF(0, fl.top + fl.baseline - line.ascent()));
        out.tops.push_back(fl.top);
        out.heights.push_back(fl.height);
        out.widths.push_back(fl.width);
    }
    out.first_baseline = f.lines.front().baseline;
    out.width = f.width;
    out.breaks = f.breaks;
    return out;
}

// Hands `put` the text and every field that changes how it is laid out, as raw bytes, piece by
// piece: fixed fields go as packed records without padding. The same pieces build a key, hash it
// and compare it with a kept one, so none of the three can leave a field out that another reads.
template <class Put>
void key_pieces(Put&& put, const std::vector<TextRun>& runs, const TextStyle& style,
                float max_width, bool for_paint) {
    struct RunFields {
        std::uint32_t text_size, family_size;
        float size;
        std::int32_t weight;
        float letter_spacing;
        std::uint8_t italic, has_color;
        Color color;
        std::uint16_t boxed;  // 1: an inline picture's box follows, 2: padding follows
    };
    struct StyleFields {
        float size;
        std::int32_t weight;
        float line_height;
        float letter_spacing;
        std::int32_t line_clamp;
        float max_width;
        std::uint8_t italic, line_height_kind, wrapping, ellipsis;
        Color color;
    };
    static_assert(sizeof(RunFields) == 28 && sizeof(StyleFields) == 32, "keys carry no padding");
    auto record = [&put](const auto& v) { put(&v, sizeof v); };
    for (const auto& r : runs) {
        const TextRefinement& rs = r.style;
        const bool colour = for_paint && rs.color.has_value();
        record(RunFields{std::uint32_t(r.text.size()),
                         std::uint32_t(rs.family ? 1 + rs.family->size() : 0),
                         rs.size.value_or(-1.f), rs.weight.value_or(-1),
                         rs.letter_spacing.value_or(-1.f),
                         std::uint8_t(rs.italic ? 1 + *rs.italic : 0), std::uint8_t(colour),
                         colour ? *rs.color : Color{},
                         std::uint16_t((r.image ? 1 : 0) | (r.padding > 0 ? 2 : 0))});
        put(r.text.data(), r.text.size());
        if (rs.family) put(rs.family->data(), rs.family->size());
        if (r.image)
            record(std::array<float, 3>{r.image->width, r.image->height, r.image->baseline});
        if (r.padding > 0) record(r.padding);
    }
    // Runs without their own colour take the style's through their formats: paint keys hold it.
    record(StyleFields{style.size, style.weight, style.line_height.value, style.letter_spacing,
                       style.line_clamp, max_width, std::uint8_t(style.italic),
                       std::uint8_t(style.line_height.kind),
                       std::uint8_t(style.nowrap | style.break_words << 1),
                       std::uint8_t(for_paint && style.ellipsis),
                       for_paint ? style.color : Color{}});
    put(style.family.data(), style.family.size());
}

// The key written over `key`.
void layout_key(std::string& key, const std::vector<TextRun>& runs, const TextStyle& style,
                float max_width, bool for_paint) {
    key.clear();
    key_pieces([&key](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); },
               runs, style, max_width, for_paint);
}

// A key built where it is asked for: on the stack while it fits, which nearly every text's does.
class KeyBuffer {
public:
    // Inline, so that the fixed records are copied as the few words they are.
    [[gnu::always_inline]] void operator()(const void* data, std::size_t n) {
        if (long_.empty() && size_ + n <= sizeof small_) [[likely]] {
            std::memcpy(small_ + size_, data, n);
            size_ += n;
            return;
        }
        spill(data, n);
    }
    std::string_view view() const {
        return long_.empty() ? std::string_view(small_, size_) : std::string_view(long_);
    }

private:
    void spill(const void* data, std::size_t n) {
        if (long_.empty()) long_.assign(small_, size_);
        long_.append(static_cast<const char*>(data), n);
    }

    char small_[256];
    std::size_t size_ = 0;
    std::string long_;
};

// Sixteen bytes at a time in two lanes, then the last bytes and the length; the lanes are mixed
// only at the end. Keys are compared whole once found, so the hash only has to spread them.
std::uint64_t hash_key(std::string_view key) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    const char* p = key.data();
    std::size_t n = key.size();
    auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    std::uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull;
    for (; n >= 16; n -= 16, p += 16) {
        a = (a ^ word(p)) * k;
        b = (b ^ word(p + 8)) * k;
    }
    if (n >= 8) {
        a = (a ^ word(p)) * k;
        b = (b ^ word(p + n - 8)) * k;
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        a = (a ^ (lo | std::uint64_t(hi) << 32)) * k;
    } else if (n > 0) {
        a = (a ^ (unsigned(std::uint8_t(p[0])) | unsigned(std::uint8_t(p[n / 2])) << 8 |
                  unsigned(std::uint8_t(p[n - 1])) << 16)) *
            k;
    }
    std::uint64_t h = a ^ (b << 32 | b >> 32) ^ key.size();
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ h >> 33;
}

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
};

int shown_lines(const Laid& l, const TextStyle& style) {
    return style.line_clamp > 0 ? std::min(l.lines(), style.line_clamp) : l.lines();
}

// Lays out the part of line `i` that fits in `width` with an ellipsis after it, keeping each run's
// font and colour.
std::unique_ptr<QTextLayout> elided_line(const Laid& l, int i, const TextStyle& style,
                                         float width) {
    QTextLine line = l.layout->lineAt(i);
    const QString ellipsis(QChar(0x2026));
    QFontMetricsF fm(font_for(style));
    float room = std::max(0.f, width - float(fm.horizontalAdvance(ellipsis)));
    int start = line.textStart();
    int end = line.textStart() + line.textLength();
    // The widest prefix that fits, by the line's own shaping.
    int fit = line.xToCursor(room, QTextLine::CursorOnCharacter);
    while (fit > start && line.cursorToX(fit) > room + 0.01) --fit;
    fit = std::clamp(fit, start, end);
    QString text = l.layout->text().mid(start, fit - start);
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    auto cut = std::make_unique<QTextLayout>(text + ellipsis, font_for(style));
    QTextOption opt = l.layout->textOption();
    cut->setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    for (auto f : l.layout->formats()) {
        int a = std::max(f.start, start) - start, b = std::min(f.start + f.length, fit) - start;
        if (b > a) formats.push_back({a, b - a, f.format});
    }
    // The ellipsis takes the style of the last character it follows.
    if (!formats.isEmpty() && formats.back().start + formats.back().length == int(text.size()))
        formats.push_back({int(text.size()), 1, formats.back().format});
    cut->setFormats(formats);
    cut->beginLayout();
    QTextLine only = cut->createLine();
    only.setLineWidth(1e7);
    only.setPosition(QPointF(0, line.y() + line.ascent() - only.ascent()));
    cut->endLayout();
    return cut;
}

// Laid-out paragraphs by (runs, style, width), the least recently drawn going first. A full
// window draws a few hundred texts, each at one or two widths; a paragraph laid out weighs about
// 8 KB, so the bound holds a window's texts with room to spare in some 16 MiB. (Emptied at once
// when full, it filled again over a long session, a slow rise and drop of tens of MiB.)
class LaidCache {
public:
    std::shared_ptr<const Laid> find(std::string_view key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.end(), order_, it->second.order);
        it->second.asked = true;
        return it->second.laid;
    }
    void put(const std::string& key, std::shared_ptr<const Laid> laid) {
        if (map_.size() >= kMaxLaidTexts) {
            map_.erase(map_.find(*order_.front()));
            order_.pop_front();
        }
        auto [it, added] = map_.try_emplace(key, Entry{std::move(laid), {}, true});
        if (!added) return;
        // A node's key stays put while the map grows.
        order_.push_back(&it->first);
        it->second.order = std::prev(order_.end());
    }
    std::size_t size() const { return map_.size(); }
    template <class F>
    void for_each(F&& f) const {
        for (const auto& [key, entry] : map_) f(*entry.laid);
    }
    // Lets the paragraphs go that no drawing asked for since the last call.
    void drop_unasked() {
        for (auto it = map_.begin(); it != map_.end();) {
            if (std::exchange(it->second.asked, false)) {
                ++it;
                continue;
            }
            order_.erase(it->second.order);
            it = map_.erase(it);
        }
    }

private:
    struct Entry {
        std::shared_ptr<const Laid> laid;
        std::list<const std::string*>::iterator order;
        bool asked = false;  // since the last drop_unasked
    };
    std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> map_;
    std::list<const std::string*> order_;  // least recently drawn first
};

LaidCache& laid_cache() {
    thread_local LaidCache cache;
    return cache;
}

// What draw_text paints for (runs, style, width): laid out once and kept while pages rebuild.
std::shared_ptr<const Laid> prepared(const std::vector<TextRun>& runs, const TextStyle& style,
                                     float width) {
    LaidCache& cache = laid_cache();
    thread_local std::string key;  // reused: a hit allocates nothing
    if (g_paint_caches) {
        layout_key(key, runs, style, width, true);
        if (auto kept = cache.find(key)) return kept;
    }
    auto l = std::make_shared<Laid>(lay_out(runs, style, width));
    int lines = shown_lines(*l, style);
    for (int i = 0; i < lines; ++i) {
        bool last_visible = i == lines - 1;
        if ((style.ellipsis && l->widths[std::size_t(i)] > width + 0.5) ||
            (last_visible && lines < l->lines())) {
            l->cut = elided_line(*l, i, style, width);
            l->cut_line = i;
            break;
        }
    }
    if (g_paint_caches) cache.put(key, l);
    return l;
}

}  // namespace

KeptText kept_text() {
    KeptText kept{.pieces = piece_cache().size(), .layouts = laid_cache().size()};
    for (const auto& [name, known] : advance_faces()) {
        if (!known.face->face) continue;
        ++kept.faces;
        for (FT_ListNode n = known.face->face->sizes_list.head; n; n = n->next) ++kept.face_sizes;
    }
    laid_cache().for_each([&](const Laid& laid) {
        kept.layout_characters += std::size_t(laid.layout->text().size());
    });
    return kept;
}

void drop_unasked_layouts() {
    laid_cache().drop_unasked();
}

std::uint64_t text_characters_shaped() {
    return g_shaped_characters;
}

void set_composed_pieces(bool on) {
    g_compose_pieces = on;
}

std::uint64_t pieces_composed() {
    return g_pieces_composed;
}

std::uint64_t characters_shaped_alone() {
    return g_characters_shaped_alone;
}

ShapingTablesRead shaping_tables_read() {
    return {g_shaping_faces_read, g_shaping_bytes_copied};
}

std::vector<FaceFile> faces_opened_here() {
    return t_faces_opened_here;
}

std::uint64_t faces_opened_from_files() {
    return g_faces_opened;
}

std::jthread open_faces_ahead(std::function<std::vector<FaceFile>()> list) {
    FacesAhead& ahead = faces_ahead();
    {
        std::lock_guard lock(ahead.mutex);
        if (ahead.started) return {};
        ahead.started = ahead.opening = true;
    }
    auto end_opening = [&ahead] {
        {
            std::lock_guard lock(ahead.mutex);
            ahead.opening = false;
        }
        ahead.ended.notify_all();
    };
    try {
        return std::jthread([list = std::move(list), end_opening] {
            FacesAhead& ahead = faces_ahead();
            // Nothing else uses the library while this thread opens faces with it: takers wait
            // for the opening to end.
            if (FT_Init_FreeType(&ahead.library) == 0) {
                for (const FaceFile& wanted : list()) {
                    FT_Face face = nullptr;
                    if (open_font_face(ahead.library, wanted.file.c_str(), wanted.index, &face) != 0)
                        continue;
                    ++g_faces_opened;
                    std::lock_guard lock(ahead.mutex);
                    ahead.faces.emplace_back(wanted, face);
                }
            }
            end_opening();
        });
    } catch (const std::system_error&) {
        end_opening();
        return {};
    }
}

void let_go_faces_ahead() {
    FacesAhead& ahead = faces_ahead();
    std::unique_lock lock(ahead.mutex);
    ahead.ended.wait(lock, [&] { return !ahead.opening; });
    for (const auto& [file, face] : ahead.faces) FT_Done_Face(face);
    ahead.faces.clear();
}

std::uint64_t run_positions_found() {
    return g_run_positions;
}

void set_paint_caches(bool on) {
    g_paint_caches = on;
}
bool paint_caches() {
    return g_paint_caches;
}

void QtTextMeasurer::index_entries(std::size_t count) {
    slots_.assign(count, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t at = entries_[i].hash & (slots_.size() - 1);
        while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = std::uint32_t(i + 1);
    }
}

bool QtTextMeasurer::keep_page_only(std::size_t over_bytes) {
    if (cache_bytes() <= over_bytes || page_entries_ == entries_.size()) return false;
    std::vector<Entry> entries;
    std::string keys;
    for (const Entry& e : entries_) {
        if (e.page != page_) continue;
        entries.push_back(e);
        entries.back().key_at = keys.size();
        keys.append(keys_, e.key_at, e.key_size);
    }
    // New storage at the size of what stays: the old, grown for the page left, goes whole.
    entries.shrink_to_fit();
    keys.shrink_to_fit();
    entries_ = std::move(entries);
    keys_ = std::move(keys);
    std::vector<std::uint32_t>().swap(slots_);
    std::size_t count = 1024;
    while (count < 2 * (entries_.size() + 1)) count *= 2;
    index_entries(count);
    return true;
}

void QtTextMeasurer::clear() {
    page_entries_ = 0;
    entries_.clear();
    keys_.clear();
    std::ranges::fill(slots_, 0u);
}

std::uint64_t QtTextMeasurer::hash_of(std::string_view key) const {
    return hash_ ? hash_(key) : hash_key(key);
}

const QtTextMeasurer::Entry* QtTextMeasurer::entry_of(std::string_view key,
                                                      std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    if (!slots_.empty())
        for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const Entry& e = entries_[slots_[slot] - 1];
            if (e.hash == hash && e.key_size == key.size() &&
                std::memcmp(keys_.data() + e.key_at, key.data(), key.size()) == 0)
                return &e;
        }
    return nullptr;
}

void QtTextMeasurer::mark_asked(const Entry& e) const {
    if (e.page != page_) e.page = page_, ++page_entries_;
}

const QtTextMeasurer::Measured* QtTextMeasurer::find(std::string_view key,
                                                     std::uint64_t hash) const {
    const Entry* e = entry_of(key, hash);
    if (!e) return nullptr;
    mark_asked(*e);
    return &e->measured;
}

// Reads the runs and the thread's own caches only: any thread may work an answer out.
QtTextMeasurer::Measured QtTextMeasurer::work_out(const std::vector<TextRun>& runs,
                                                  const TextStyle& style, float max_width) {
    const Flow f = flow(join(runs), runs, style, max_width);
    const std::size_t lines =
        style.line_clamp > 0 ? std::min(f.lines.size(), std::size_t(style.line_clamp))
                             : f.lines.size();
    const FlowLine& last = f.lines[lines - 1];
    return {{std::ceil(f.width * 64) / 64, last.top + last.height}, f.lines.front().baseline};
}

const QtTextMeasurer::Measured& QtTextMeasurer::keep(std::string_view key, std::uint64_t hash,
                                                     const Measured& m) {
    // Bounded: pages change, old texts do not come back.
    if (entries_.size() >= kMaxMeasured || keys_.size() + key.size() > kMaxMeasuredKeyBytes) clear();
    if (2 * (entries_.size() + 1) > slots_.size())
        index_entries(std::max<std::size_t>(1024, 2 * slots_.size()));
    std::size_t slot = hash & (slots_.size() - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
    entries_.push_back({hash, keys_.size(), key.size(), m, page_});
    ++page_entries_;
    keys_.append(key);
    slots_[slot] = std::uint32_t(entries_.size());
    return entries_.back().measured;
}

const QtTextMeasurer::Measured& QtTextMeasurer::measured(const std::vector<TextRun>& runs,
                                                         const TextStyle& style, float max_width) {
    KeyBuffer built;
    key_pieces(built, runs, style, max_width, false);
    const std::string_view key = built.view();
    const std::uint64_t hash = hash_of(key);
    if (const Measured* kept = find(key, hash)) return *kept;
    ++worked_out_;
    return keep(key, hash, work_out(runs, style, max_width));
}

bool QtTextMeasurer::would_measure_ahead(std::span<const TextQuery> some) {
    if ((threads_ ? *threads_ : measuring_threads()).helpers() == 0) return false;
    return std::ranges::any_of(some, [this](const TextQuery& q) {
        KeyBuffer built;
        key_pieces(built, *q.runs, *q.style, q.max_width, false);
        return !find(built.view(), hash_of(built.view()));
    });
}

void QtTextMeasurer::measure_ahead(std::span<const TextQuery> queries) {
    if (queries.size() < kMinMeasuredAhead) return;
    MeasuringThreads& threads = threads_ ? *threads_ : measuring_threads();
    if (threads.helpers() == 0) return;
    struct Missing {
        const TextQuery* query;
        std::uint64_t hash;
        std::size_t key_at, key_size;  // in its share's keys
        Measured measured;
    };
    // The texts not kept yet, with their keys end to end, each thread finding those of a share
    // of the queries: building and looking up a long column's keys took as long on the calling
    // thread alone as a third of their measuring. Nothing is kept while they look; the entries
    // found are marked asked for once they are done.
    struct Share {
        std::vector<Missing> missing;
        std::string keys;
        std::vector<const Entry*> kept;
    };
    constexpr std::size_t kShare = 1024;
    std::vector<Share> shares((queries.size() + kShare - 1) / kShare);
    threads.run(shares.size(), [&](std::size_t s) {
        Share& share = shares[s];
        const std::size_t end = std::min(queries.size(), (s + 1) * kShare);
        for (std::size_t i = s * kShare; i < end; ++i) {
            const TextQuery& q = queries[i];
            KeyBuffer built;
            key_pieces(built, *q.runs, *q.style, q.max_width, false);
            const std::string_view key = built.view();
            const std::uint64_t hash = hash_of(key);
            if (const Entry* e = entry_of(key, hash)) {
                share.kept.push_back(e);
                continue;
            }
            share.missing.push_back({&q, hash, share.keys.size(), key.size(), {}});
            share.keys.append(key);
        }
    });
    std::vector<Missing*> missing;
    for (Share& share : shares) {
        for (const Entry* e : share.kept) mark_asked(*e);
        for (Missing& m : share.missing) missing.push_back(&m);
    }
    if (missing.size() < kMinMeasuredAhead) return;
    // In chunks, so that a thread takes its next share a few hundred microseconds apart.
    constexpr std::size_t kChunk = 16;
    threads.run((missing.size() + kChunk - 1) / kChunk, [&missing](std::size_t chunk) {
        const std::size_t end = std::min(missing.size(), (chunk + 1) * kChunk);
        for (std::size_t i = chunk * kChunk; i < end; ++i) {
            const TextQuery& q = *missing[i]->query;
            missing[i]->measured = work_out(*q.runs, *q.style, q.max_width);
        }
    });
    // Kept in the queries' order, as asked one by one.
    for (const Share& share : shares)
        for (const Missing& m : share.missing) {
            const std::string_view key(share.keys.data() + m.key_at, m.key_size);
            if (find(key, m.hash)) continue;  // the same text twice in the batch
            keep(key, m.hash, m.measured);
            ++measured_ahead_;
        }
}

Size QtTextMeasurer::measure(const std::vector<TextRun>& runs, const TextStyle& style,
                             float max_width) {
    return measured(runs, style, max_width).size;
}

float QtTextMeasurer::first_baseline(const std::vector<TextRun>& runs, const TextStyle& style,
                                     float max_width) {
    return measured(runs, style, max_width).baseline;
}

QtTextMeasurer& shared_text_measurer() {
    thread_local QtTextMeasurer m;
    return m;
}

namespace {

// Where line i of `l` starts in a content box of this width, as the alignment puts it.
float line_offset(const Laid& l, int i, const TextStyle& style, float width) {
    const float w = l.widths[std::size_t(i)];
    if (style.align == TextAlign::Center) return std::max(0.f, (width - w) / 2);
    if (style.align == TextAlign::Right) return std::max(0.f, width - w);
    return 0;
}

// Calls `fn(run, line, x0, x1)` for each part of a run drawn on a shown line, in order: x0 and x1
// are pen positions on the line (its white space hanging at a line end left out).
template <class Fn>
void for_each_run_part(const Laid& l, int lines, Fn&& fn) {
    if (!l.parts) {
        auto& parts = l.parts.emplace();
        const QString& text = l.layout->text();
        std::size_t run = 0;
        const std::size_t runs = l.run_starts.empty() ? 0 : l.run_starts.size() - 1;
        for (int i = 0; i < l.lines(); ++i) {
            QTextLine line = l.layout->lineAt(i);
            const int start = line.textStart();
            int end = start + line.textLength();
            while (end > start && text[end - 1].isSpace()) --end;
            while (run < runs && l.run_starts[run + 1] <= start) ++run;
            for (std::size_t r = run; r < runs && l.run_starts[r] < end; ++r) {
                const int a = std::max(l.run_starts[r], start),
                          b = std::min(l.run_starts[r + 1], end);
                if (b <= a) continue;
                g_run_positions += 2;
                parts.push_back({r, i, float(line.cursorToX(a)), float(line.cursorToX(b))});
            }
        }
    }
    for (const Laid::RunPart& part : *l.parts) {
        if (part.line >= lines) break;
        fn(part.run, part.line, part.x0, part.x1);
    }
}

// Whether the run stands for the hovered link: its own element, or one sharing its handlers (the
// words of one link).
bool is_hovered_link(const TextRun& r, const Element* hovered_link) {
    if (!r.link || !hovered_link) return false;
    return r.link.get() == hovered_link ||
           (r.link->handlers && r.link->handlers == hovered_link->handlers);
}

// The runs with the hovered link's hover refinement applied to its runs.
std::vector<TextRun> with_hover(const std::vector<TextRun>& runs, const Element* hovered_link) {
    std::vector<TextRun> out = runs;
    for (auto& r : out) {
        if (!is_hovered_link(r, hovered_link) || !r.link->handlers ||
            !r.link->handlers->hover_style)
            continue;
        Style refined;
        refined.text = r.style;
        refined.background = r.background;
        r.link->handlers->hover_style(refined);
        r.style = std::move(refined.text);
        r.background = refined.background;
    }
    return out;
}

// Adds a box drawn in one colour, joined to the last one where the two meet on a line: the parts
// of runs that read as one (the words of a link) get one background and one underline.
void add_box(std::vector<std::pair<QRectF, QColor>>& boxes, const QRectF& box, const QColor& c) {
    if (!boxes.empty()) {
        auto& [last, colour] = boxes.back();
        if (colour == c && last.top() == box.top() && last.height() == box.height() &&
            std::abs(last.right() - box.left()) < 0.5) {
            last.setRight(box.right());
            return;
        }
    }
    boxes.push_back({box, c});
}

bool hovers_a_run(const std::vector<TextRun>& runs, const Element* hovered_link) {
    return hovered_link && std::ranges::any_of(runs, [&](const TextRun& r) {
               return is_hovered_link(r, hovered_link);
           });
}

}  // namespace

std::vector<RunBox> run_boxes(const std::vector<TextRun>& runs, const TextStyle& style,
                              const Rect& rect) {
    std::shared_ptr<const Laid> l = prepared(runs, style, rect.width);
    std::vector<RunBox> boxes;
    for_each_run_part(*l, shown_lines(*l, style), [&](std::size_t r, int i, float x0, float x1) {
        const float x = rect.x + line_offset(*l, i, style, rect.width) - float(l->layout->lineAt(i).x());
        boxes.push_back({r, Rect{x + x0, rect.y + l->tops[std::size_t(i)], x1 - x0,
                                 l->heights[std::size_t(i)]}});
    });
    return boxes;
}

std::vector<TextLineStart> text_line_starts(const std::vector<TextRun>& runs,
                                            const TextStyle& style, const Rect& rect) {
    std::shared_ptr<const Laid> l = prepared(runs, style, rect.width);
    const QString& text = l->layout->text();
    auto run_of = [&](int pos) {
        return std::size_t(std::ranges::upper_bound(l->run_starts, pos) - l->run_starts.begin() - 1);
    };
    std::vector<TextLineStart> out;
    for (int i = 0; i < shown_lines(*l, style); ++i) {
        QTextLine line = l->layout->lineAt(i);
        const int end = line.textStart() + line.textLength();
        int p = line.textStart();
        while (p < end && (text[p].isSpace() || text[p] == QChar::LineSeparator ||
                           (text[p] == QChar(kInlineObject) && !runs[run_of(p)].image)))
            ++p;
        if (p == end) continue;
        const std::size_t r = run_of(p);
        // The offset in the run's own text leaves out its opening padding and the separators that
        // broke lines inside it (the one before soft break k sits at breaks[k] + k).
        int offset = p - l->run_starts[r] - (runs[r].padding > 0 ? 1 : 0);
        for (std::size_t k = 0; k < l->breaks.size(); ++k) {
            const int at = l->breaks[k] + int(k);
            if (at > l->run_starts[r] && at < p) --offset;
        }
        const float x = rect.x + line_offset(*l, i, style, rect.width) - float(line.x()) +
                        float(line.cursorToX(p));
        out.push_back({r, offset, x, rect.y + l->tops[std::size_t(i)]});
    }
    return out;
}

namespace {

Rect content_box(const Element& el) {
    const Rect& b = el.layout.bounds;
    const Edges<float>& e = el.layout.content_inset;
    return {b.x + e.left, b.y + e.top, b.width - e.left - e.right, b.height - e.top - e.bottom};
}

}  // namespace

bool has_links(const Element& el) {
    return std::ranges::any_of(el.runs, [](const TextRun& r) { return r.link != nullptr; });
}

const Element* link_at(const Element& el, const TextStyle& style, Point p) {
    if (!has_links(el)) return nullptr;
    for (const RunBox& b : run_boxes(el.runs, style, content_box(el)))
        if (b.box.contains(p)) return el.runs[b.run].link.get();
    return nullptr;
}

std::optional<Rect> link_bounds(const Element& el, const TextStyle& style, const Element* link) {
    if (!link || !has_links(el)) return std::nullopt;
    for (const RunBox& b : run_boxes(el.runs, style, content_box(el)))
        if (el.runs[b.run].link.get() == link) return b.box;
    return std::nullopt;
}

std::vector<std::optional<Rect>> link_boxes(const Element& el, const TextStyle& style) {
    std::vector<std::optional<Rect>> out(el.runs.size());
    if (!has_links(el)) return out;
    std::unordered_map<const Element*, Rect> first;
    for (const RunBox& b : run_boxes(el.runs, style, content_box(el)))
        if (const Element* link = el.runs[b.run].link.get()) first.try_emplace(link, b.box);
    for (std::size_t r = 0; r < el.runs.size(); ++r)
        if (auto it = first.find(el.runs[r].link.get()); it != first.end()) out[r] = it->second;
    return out;
}

namespace {

// Lines of text kept as the pixels they leave on one opaque colour, copied where a line is drawn
// again over that colour. Blending a glyph's coverage costs tens of instructions a pixel, and a
// rebuilt page draws the same lines on the same card colours every frame. The pixels follow from
// the line's layout, the pen, where the line falls within its first pixel, the colour under it
// and the target's format; a copy is used only where every pixel the line can touch holds that
// colour, and each pixel of the copy is opaque, so copying writes what drawing would. A line is
// kept the second time it is drawn at rest, so a frame drawn once makes no pictures. A glide's
// frames make none: the places between whole pixels it passes come back only by chance (the first
// frames of notches fall on the few float offsets next to where each starts), and the frame that
// answers the wheel would pay for a screenful of pictures.
class LinePictures {
public:
    // Draws the line of the laid-out paragraph `serial` (its `index`) in `ink` with its
    // layout's origin at `at`, from a kept picture when it can; false: nothing was drawn. The
    // painter's clip is rectangles at most (which the painter cannot tell cheaply), `pixels`
    // where it is known; without `keeps_new` only a picture made before is copied.
    bool draw(QPainter& p, const QTextLine& line, std::uint64_t serial, int index, QPointF at,
              const QColor& ink, const std::optional<QRect>& pixels, bool keeps_new) {
        // Only the thread that paints the windows keeps lines: a settled window drops what that
        // thread kept, and nothing would drop another thread's until the thread ended.
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return false;
        const QImage* target = g_paint_caches ? copy_target(p) : nullptr;
        if (!target) return false;
        const QTransform& t = p.deviceTransform();
        const QPointF device = at + QPointF(t.dx(), t.dy());
        if (!(device.x() >= 0 && device.y() >= 0 && device.x() < 1e6 && device.y() < 1e6))
            return false;  // Qt rounds a glyph's place towards zero, away from a copy's
        const QPoint whole(int(std::floor(device.x())), int(std::floor(device.y())));
        key_.clear();
        const auto put = [this](const auto& v) {
            key_.append(reinterpret_cast<const char*>(&v), sizeof v);
        };
        put(serial);
        put(index);
        put(ink.rgba());
        put(device.x() - whole.x());
        put(device.y() - whole.y());
        put(target->format());
        std::shared_ptr<Kept> kept;
        if (const auto* found = kept_.find(key_)) {
            kept = *found;
        } else {
            if (!keeps_new || seen_.first(key_)) return false;
            kept = std::make_shared<Kept>(probe(p, line, at, ink, whole));
            kept_.put(key_, kept, 0);
        }
        if (!kept->fits) return false;
        const QRect at_target = kept->area.translated(whole);
        const QRect seen =
            at_target & (pixels ? *pixels & target->rect() : clip_bounds(p, *target));
        if (seen.isEmpty()) return true;  // no ink can show
        const QRgb under = pixel(*target, seen.topLeft());
        if (qAlpha(under) != 255 || !holds(*target, seen, under)) return false;
        if (kept->picture.isNull()) {
            if (!keeps_new) return false;
            QImage picture(kept->area.size(), target->format());
            picture.setColorSpace(target->colorSpace());
            picture.fill(under);
            draw_into(picture, p, line, at, ink, at_target.topLeft());
            kept->runs = PixelRuns::over(picture, under);
            kept->picture = std::move(picture);
            kept->under = under;
            kept->space = target->colorSpace();
            kept_.recount(key_, std::size_t(kept->picture.sizeInBytes()) + kept->runs.bytes());
        } else if (kept->under != under || kept->space != target->colorSpace()) {
            return false;  // drawn on another colour, or blended in another colour space
        }
        if (pixels)
            kept->runs.blend(kept->picture, *target, at_target.topLeft(), *pixels);
        else
            p.drawImage(QPointF(at_target.topLeft()) - QPointF(t.dx(), t.dy()), kept->picture);
        return true;
    }

    std::size_t bytes() const { return kept_.bytes(); }
    void clear() {
        kept_.clear();
        seen_.clear();
    }

private:
    struct Kept {
        QRect area;      // where the line can leave ink, from its layout origin's first pixel
        bool fits = true;  // its ink lies within the room looked at for it
        QImage picture;  // the area as the line leaves it on `under`; null until first copied
        PixelRuns runs;  // the picture's, over `under`
        QRgb under = 0;
        QColorSpace space;  // the target's, which glyphs may be blended in
    };

    // Where the line drawn at `at` can leave ink, from the first pixel of its layout's origin
    // (`whole`): drawn on nothing, with room to spare around its box.
    static Kept probe(const QPainter& p, const QTextLine& line, QPointF at, const QColor& color,
                      QPoint whole) {
        const int margin = int(std::ceil(line.height())) + 2;
        const QPoint corner(int(std::floor(line.x())) - margin, int(std::floor(line.y())) - margin);
        QImage room(int(std::ceil(line.naturalTextWidth())) + 2 * margin + 2,
                    int(std::ceil(line.height())) + 2 * margin + 2,
                    QImage::Format_ARGB32_Premultiplied);
        room.fill(0);
        draw_into(room, p, line, at, color, whole + corner);
        const QRect ink = ink_of(room);
        Kept kept;
        kept.area = ink.translated(corner);
        kept.fits = ink.isEmpty() || (ink.left() > 0 && ink.top() > 0 &&
                                      ink.right() < room.width() - 1 &&
                                      ink.bottom() < room.height() - 1);
        return kept;
    }

    static constexpr std::size_t kMaxBytes = 8u * 1024 * 1024;

    // The device pixels the painter may still draw on.
    static QRect clip_bounds(QPainter& p, const QImage& target) {
        QRect r = target.rect();
        if (const QRegion system = p.paintEngine()->systemClip(); !system.isEmpty())
            r &= system.boundingRect();
        if (p.hasClipping()) {
            const QTransform& t = p.deviceTransform();
            r &= p.clipBoundingRect().translated(t.dx(), t.dy()).toAlignedRect();
        }
        return r;
    }

    // Draws the line in `ink` as the painter `like` draws it at `at`, into a picture of the
    // device pixels from `corner` on: with the same points and a transform moved by whole
    // pixels, since Qt places glyphs from the points, and the same places moved by whole pixels
    // may round apart.
    static void draw_into(QImage& picture, const QPainter& like, const QTextLine& line, QPointF at,
                          const QColor& ink, QPoint corner) {
        QPainter pp(&picture);
        pp.setRenderHints(like.renderHints());
        pp.setPen(ink);
        const QTransform& t = like.deviceTransform();
        pp.setTransform(QTransform::fromTranslate(t.dx() - corner.x(), t.dy() - corner.y()));
        line.draw(&pp, at);
    }

    static QRgb pixel(const QImage& image, QPoint at) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(at.y()))[at.x()];
    }

    static QRect ink_of(const QImage& probe) {
        int left = probe.width(), right = -1, top = probe.height(), bottom = -1;
        for (int y = 0; y < probe.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
            for (int x = 0; x < probe.width(); ++x)
                if (row[x] != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        }
        return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    }

    BoundedCache<std::string, std::shared_ptr<Kept>, std::hash<std::string>> kept_{
        2048, kMaxBytes};
    SeenOnce seen_;
    std::string key_;                       // reused: a hit allocates nothing
};

LinePictures& line_pictures() {
    thread_local LinePictures pictures;
    return pictures;
}

}  // namespace

const QImage* copy_target(QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    const QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied &&
        image->format() != QImage::Format_RGB32)
        return nullptr;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        !lands_on_whole_pixels(p.deviceTransform()))
        return nullptr;
    return image;
}

bool lands_on_whole_pixels(const QTransform& t) {
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy());
}

std::size_t kept_line_bytes() {
    return line_pictures().bytes();
}

void drop_kept_lines() {
    line_pictures().clear();
}

void draw_text(QPainter& p, const std::vector<TextRun>& given, const TextStyle& style,
               const Rect& rect, const Element* hovered_link, const CopyClip& copy_clip) {
    std::vector<TextRun> hovered;
    if (hovers_a_run(given, hovered_link)) hovered = with_hover(given, hovered_link);
    const std::vector<TextRun>& runs = hovered.empty() ? given : hovered;
    std::shared_ptr<const Laid> l = prepared(runs, style, rect.width);
    QColor color(style.color.r, style.color.g, style.color.b, style.color.a);
    // Only the pen and, for inline pictures, one hint change, each put back: a saved painter
    // state is a copy of all of it, for every text of every frame. The pen is set only for a
    // line the painter draws: a kept line copied needs none, and setting one makes a pen.
    std::optional<QPen> pen;
    const auto with_pen = [&] {
        if (!pen) pen = p.pen(), p.setPen(color);
    };
    const int lines = shown_lines(*l, style);
    auto origin = [&](int i) {
        return rect.x + line_offset(*l, i, style, rect.width) - float(l->layout->lineAt(i).x());
    };
    // Run backgrounds and decorations follow the runs' extent on each line. Decorations are 1 px
    // lines in the run's colour along the glyphs actually drawn.
    const bool styled_runs = std::ranges::any_of(runs, [](const TextRun& r) {
        return r.background.visible() || r.style.underline || r.style.line_through;
    });
    std::vector<std::pair<QRectF, QColor>> backgrounds, decorations;
    if (styled_runs || style.underline || style.line_through) {
        for_each_run_part(*l, lines, [&](std::size_t r, int i, float x0, float x1) {
            const TextRun& run = runs[r];
            TextStyle rs = style;
            run.style.apply_to(rs);
            if (!run.background.visible() && !rs.underline && !rs.line_through) return;
            QTextLine line = l->layout->lineAt(i);
            float x = origin(i);
            if (i == l->cut_line) {  // drawn from its own layout, cut short with an ellipsis
                x = rect.x - float(line.x());
                x1 = std::min(x1, float(l->cut->lineAt(0).naturalTextWidth()));
                if (x1 <= x0) return;
            }
            const float baseline = rect.y + float(line.y() + line.ascent());
            QFontMetricsF fm(font_for(rs));
            if (run.background.visible()) {  // the run's part takes in its padding
                const QRectF box(x + x0, std::round(baseline - float(fm.ascent())) - 1, x1 - x0,
                                 std::round(float(fm.ascent() + fm.descent())) + 2);
                add_box(backgrounds, box,
                        QColor(run.background.r, run.background.g, run.background.b,
                               run.background.a));
            }
            const QColor ink(rs.color.r, rs.color.g, rs.color.b, rs.color.a);
            if (rs.underline)
                add_box(decorations,
                        QRectF(x + x0, std::round(baseline + std::max(1.0, fm.underlinePos())),
                               x1 - x0, 1),
                        ink);
            if (rs.line_through)
                add_box(decorations,
                        QRectF(x + x0, std::round(baseline - fm.strikeOutPos()), x1 - x0, 1), ink);
        });
    }
    for (const auto& [box, fill] : backgrounds) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.fillPath(path, fill);
    }
    // Run backgrounds lie under the glyphs: the colour there is not one.
    const bool copies = copy_clip.allowed && backgrounds.empty();
    LinePictures& pictures = line_pictures();
    const auto draw_line = [&](const QTextLine& line, int index, QPointF at) {
        if (!copies || !pictures.draw(p, line, l->serial, index, at, color, copy_clip.pixels,
                                      copy_clip.keeps_new)) {
            with_pen();
            line.draw(&p, at);
        }
    };
    for (int i = 0; i < lines; ++i) {
        if (i == l->cut_line) {
            draw_line(l->cut->lineAt(0), -1, QPointF(rect.x, rect.y));  // its own layout
            break;
        }
        draw_line(l->layout->lineAt(i), i, QPointF(origin(i), rect.y));
    }
    for (const auto& [box, ink] : decorations) p.fillRect(box, ink);
    if (std::ranges::any_of(runs, [](const TextRun& r) { return r.image && r.image->image; })) {
        const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for_each_run_part(*l, lines, [&](std::size_t r, int i, float x0, float) {
            const InlineImage* image = runs[r].image.get();
            if (!image || !image->image || i == l->cut_line) return;
            QTextLine line = l->layout->lineAt(i);
            const float baseline = rect.y + float(line.y() + line.ascent());
            draw_picture(p,
                         QRectF(origin(i) + x0, baseline - image->baseline, image->width,
                                image->height),
                         *image->image);
        });
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    if (pen) p.setPen(*pen);
}

}  // namespace ui

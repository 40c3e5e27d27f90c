#pragma once

// Text through Qt: font selection for the families pages name, measurement with a cache, and
// drawing with wrapping, end ellipsis and line clamp. Usable from any thread: every cache here
// belongs to the thread that fills it (the UI thread's serve the windows; a thread drawing a
// picture, a diagram's labels, keeps its own). Its folder holds this and the generic font
// families: the rest of the toolkit measures and draws words through this header alone.

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ui/text_measurer.hpp"

class QImage;
class QPainter;
class QRawFont;
class QTextLayout;
class QTransform;

namespace ui {

// The installed family a page's family name maps to ("Inter" -> a sans family, "ui-monospace"
// -> a monospace family); CJK and emoji glyphs fall back to the Noto families.
QString map_font_family(std::string_view family);
// The family list of a style: its mapped family first, then the CJK, emoji and last-resort
// fallbacks. Conformance pages name the same list so the browser shapes with the same fonts.
QStringList font_families(const TextStyle& style);
QFont font_for(const TextStyle& style);
// The weight of the face the style's weight lands on in every installed family of its list (Qt
// takes the face of the nearest weight: 500 lands on a Regular face where a family has only
// Regular and Bold), or the style's own weight where the families differ or a face is a tie.
int landing_weight(const TextStyle& style);
// A glyph's advance at a whole-pixel size as a browser takes it: the face's own units, at the point
// of a variable face's design space the font's weight and the size pick, scaled with FreeType's
// rounding; nullopt for a face of bitmap strikes, whose units are no guide.
std::optional<double> browser_glyph_advance(const QRawFont& raw, std::uint32_t glyph, float size);
// Pixel height of one line in the style.
float line_height_px(const TextStyle& style);

}  // namespace ui
namespace runtime {
class WorkerPool;
}  // namespace runtime
namespace ui {
using MeasuringThreads = runtime::WorkerPool;  // ui/measuring_threads.hpp

class QtTextMeasurer final : public TextMeasurer {
public:
    // The hash its keys are found by: its own unless given (a test makes every key collide).
    using KeyHash = std::uint64_t (*)(std::string_view key);
    // `threads`: where texts measured ahead are worked out; the program's unless given.
    explicit QtTextMeasurer(KeyHash hash = nullptr, MeasuringThreads* threads = nullptr)
        : hash_(hash), threads_(threads) {}
    Size measure(const std::vector<TextRun>& runs, const TextStyle& style,
                 float max_width) override;
    float first_baseline(const std::vector<TextRun>& runs, const TextStyle& style,
                         float max_width) override;
    // Works out the answers not kept yet on the measuring threads, when there are enough of them
    // to share (kMinMeasuredAhead), and keeps them as measure would have.
    void measure_ahead(std::span<const TextQuery> queries) override;
    bool would_measure_ahead(std::span<const TextQuery> some) override;
    static constexpr std::size_t kMinMeasuredAhead = 256;
    // Answers worked out where they were asked for, and those worked out ahead, since the start.
    std::size_t worked_out() const { return worked_out_; }
    std::size_t measured_ahead() const { return measured_ahead_; }
    std::size_t cache_size() const { return entries_.size(); }
    // Bytes its kept keys and answers take.
    std::size_t cache_bytes() const {
        return keys_.capacity() + entries_.capacity() * sizeof(Entry) +
               slots_.capacity() * sizeof(std::uint32_t);
    }
    void clear();
    // A window shows another page: the answers asked for from now on are its own.
    void begin_page() {
        ++page_;
        page_entries_ = 0;
    }
    // Once the page shown has settled: where the answers kept take more than `over_bytes` (a long
    // page left), those the page shown did not ask for since begin_page go, so a page of fifty
    // rows does not keep a hundred thousand rows' answers for the rest of the session. Below it
    // everything stays, and a page visited again finds its answers. True when any went.
    bool keep_page_only(std::size_t over_bytes);
    // What the measurer keeps after a long page was left, by that rule.
    static constexpr std::size_t kKeptPastPageBytes = std::size_t(4) << 20;

private:
    struct Measured {
        Size size;
        float baseline = 0;
    };
    const Measured& measured(const std::vector<TextRun>& runs, const TextStyle& style,
                             float max_width);
    static Measured work_out(const std::vector<TextRun>& runs, const TextStyle& style,
                             float max_width);
    std::uint64_t hash_of(std::string_view key) const;
    const Measured* find(std::string_view key, std::uint64_t hash) const;
    const Measured& keep(std::string_view key, std::uint64_t hash, const Measured& m);
    // A page rebuilt each frame asks for the same texts again in new runs: a key is built on the
    // stack, found by its hash and compared whole with the kept one, so a hit allocates nothing.
    struct Entry {
        std::uint64_t hash;
        std::size_t key_at, key_size;  // in keys_
        Measured measured;
        mutable std::uint32_t page;  // the page_ it was last asked for in (bookkeeping)
    };
    // The entry kept under the key, not marked asked for: any thread may look while none keeps.
    const Entry* entry_of(std::string_view key, std::uint64_t hash) const;
    void mark_asked(const Entry& e) const;
    // Indexes every entry afresh in `count` slots (a power of two).
    void index_entries(std::size_t count);
    // Bounds on what is kept, past which it starts again empty: a page of 100,000 rows rebuilt
    // with the same rows finds every row's answer kept (each about 150 bytes with its key).
    static constexpr std::size_t kMaxMeasured = std::size_t(1) << 19;
    static constexpr std::size_t kMaxMeasuredKeyBytes = std::size_t(48) << 20;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // 1 + an entry's index, 0 free; a power of two long
    std::string keys_;                  // every entry's key, end to end
    KeyHash hash_;
    MeasuringThreads* threads_;
    std::size_t worked_out_ = 0, measured_ahead_ = 0;
    std::uint32_t page_ = 0;
    // Entries asked for since begin_page; a find marks the page it was asked on.
    mutable std::size_t page_entries_ = 0;
};

// The characters shaped to break paragraphs into lines since the start: each distinct word once
// per font, however often it comes back (a word composed of its characters shaped alone counts).
std::uint64_t text_characters_shaped();
// A word of printable ASCII whose glyphs no default shaping step of their face touches (no
// kerning, ligature or mark of theirs) is composed of its characters shaped alone, to the same
// advances: on by default; off, every word is shaped whole. Tests compare the two.
void set_composed_pieces(bool on);
// The words composed so since the start, on any thread.
std::uint64_t pieces_composed();
// The characters shaped alone to compose words since the start, on any thread: each once a
// thread for the font pieces are shaped with, whatever sizes it is drawn at.
std::uint64_t characters_shaped_alone();
// What composing words read of their faces' GSUB and GPOS tables since the start: the faces read
// (each font once, however many threads measure with it), and the bytes of those tables copied
// to be asked again (none for a face read through its file's shared mapping).
struct ShapingTablesRead {
    std::uint64_t faces = 0;
    std::uint64_t bytes_copied = 0;
};
ShapingTablesRead shaping_tables_read();

// A face as fontconfig names it: its file and its index in the file.
struct FaceFile {
    std::string file;
    int index = 0;
    friend bool operator==(const FaceFile&, const FaceFile&) = default;
};
// The first faces this thread's text read glyph advances from, in the order it opened them.
std::vector<FaceFile> faces_opened_here();
// The faces opened from their files for glyph advances since the start, on any thread; a face
// opened ahead and taken is not counted again.
std::uint64_t faces_opened_from_files();
// Opens the faces `list` gives on a thread of its own, for whichever thread's text first asks for
// each: a large face (a CJK collection) takes about a millisecond to open, reading and checking
// its tables, which the first page's layout otherwise waited for. From this call until the
// opening ends, a thread asking for a face waits for it rather than opening it again. Needs no
// application object; the handle joins the thread. Nothing starts for a second call, or without
// a thread.
[[nodiscard]] std::jthread open_faces_ahead(std::function<std::vector<FaceFile>()> list);
// Closes the faces opened ahead that no thread took (after the opening has ended).
void let_go_faces_ahead();
// How many pen positions of run ends the laid-out paragraphs were asked for since the process
// started: each costs the shaping engine a walk over its line.
std::uint64_t run_positions_found();

// What the calling thread keeps of laid-out text: pieces shaped, paragraphs laid out for drawing
// and the characters those hold, and the faces it read advances from with their FreeType sizes.
inline constexpr std::size_t kMaxLaidTexts = 2048;  // paragraphs kept laid out, per thread
struct KeptText {
    std::size_t pieces = 0, layouts = 0, layout_characters = 0, faces = 0, face_sizes = 0;
};
KeptText kept_text();
// Lets the calling thread's laid-out paragraphs go that no drawing asked for since the last call:
// for a window that has settled, the texts of the views it left. A paragraph drawn again is laid
// out again.
void drop_unasked_layouts();

// The calling thread's measurer: on the UI thread, the one windows and tests share.
QtTextMeasurer& shared_text_measurer();

// Paint caches (laid-out text here, shadow images in paint): on by default. Off, every frame is
// drawn from scratch, pixel for pixel the same; tests compare the two.
void set_paint_caches(bool on);
bool paint_caches();

// Whether kept pictures may stand for drawing on a painter: where its clip is rectangles at most
// (`allowed`), and that clip in device pixels where its edges fall on whole pixels (`pixels`), so
// a picture may be written into the painter's image directly (see PixelRuns). Without
// `keeps_new`, pictures kept already are copied but none is made.
struct CopyClip {
    bool allowed = false;
    std::optional<QRect> pixels;
    bool keeps_new = true;
};

// Draws the runs inside rect (the content box), wrapping, clamping and eliding as the style says,
// with the hover refinement of `hovered_link` on its run. Where `copies` allows, a line drawn
// again over one colour may be copied from the pixels it left there before.
void draw_text(QPainter& p, const std::vector<TextRun>& runs, const TextStyle& style,
               const Rect& rect, const Element* hovered_link = nullptr,
               const CopyClip& copies = {});

// The bytes the kept pictures of lines of text hold, on the calling thread, and letting them go.
std::size_t kept_line_bytes();
void drop_kept_lines();

// Whether the transform moves points by whole pixels only: a picture copied at its size lands
// on the pixels a drawing would.
bool lands_on_whole_pixels(const QTransform& t);
// The image the painter draws on, when a picture copied at its size blends as the painter's own
// drawing does: the raster engine on an image of 32-bit pixels, at full opacity, source-over,
// moved by whole pixels; null otherwise.
const QImage* copy_target(QPainter& p);

// Where the runs are drawn inside rect: one box per run and shown line it appears on, the line's
// height tall, in drawing order.
struct RunBox {
    std::size_t run = 0;
    Rect box;
};
std::vector<RunBox> run_boxes(const std::vector<TextRun>& runs, const TextStyle& style,
                              const Rect& rect);

// Where each shown line's first glyph is drawn inside rect (lines of white space alone left out):
// the run it belongs to, its offset in UTF-16 code units in that run's text, its pen position and
// the line's top.
struct TextLineStart {
    std::size_t run = 0;
    int offset = 0;
    float x = 0, top = 0;
};
std::vector<TextLineStart> text_line_starts(const std::vector<TextRun>& runs,
                                            const TextStyle& style, const Rect& rect);

// Links of a laid-out text element drawn in `style`: the one whose run is under p, and where a
// link's run is drawn on its first line.
bool has_links(const Element& el);
const Element* link_at(const Element& el, const TextStyle& style, Point p);
std::optional<Rect> link_bounds(const Element& el, const TextStyle& style, const Element* link);
// Each run's link box as link_bounds gives it (none for a run without a link or one not shown),
// in one pass over the runs.
std::vector<std::optional<Rect>> link_boxes(const Element& el, const TextStyle& style);

}  // namespace ui

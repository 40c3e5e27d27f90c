#pragma once

// The retained element tree every renderer builds: a box with an optional id, a style, content,
// event handlers and children, plus a fluent builder:
//   ui::div().id("vop-view-x").flex_col().gap(8).p(12).bg(surface).child(ui::text("Hi"))
// Builder methods return Element&& so chains on temporaries move rather than copy.
// Its folder, ui/ itself, holds the base every room of the toolkit reads (this tree, its style,
// geometry and images, focus, the executor, native children) and includes none of the rooms:
// ui/layout, ui/text, ui/paint, ui/svg, ui/decode and, above them all, ui/surface.

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "runtime/ui_handles.hpp"
#include "ui/semantics.hpp"
#include "ui/style.hpp"

class QPainter;

namespace ui {

class EventContext;
class Element;
struct ChildIndex;
struct RowsContinuation;
struct RelativeLengthsIndex;

enum class MouseButton : std::uint8_t { Left, Right, Middle };

struct Modifiers {
    bool shift = false, control = false, alt = false, meta = false;
};

struct MouseEvent {
    Point position;  // window coordinates
    MouseButton button = MouseButton::Left;
    int click_count = 1;
    Modifiers modifiers;
    bool left_held = false;  // moves: the left button is down
};

struct KeyEvent {
    std::string key;   // "enter", "escape", "a", "left", "backspace", ...
    std::string text;  // typed text, if any
    Modifiers modifiers;
};

// A picture standing in a line as one unbreakable box (inline math, inline images): its bottom
// `baseline` px below its top sits on the line's baseline.
struct InlineImage {
    ImageRef image;
    float width = 0, height = 0;
    float baseline = 0;
};

// A styled piece of one text. The runs of an element are laid out as one paragraph: lines break
// across run boundaries and the spaces between runs stay.
struct TextRun {
    std::string text;
    TextRefinement style;
    // Drawn behind the run on each line it spans, `padding` wider than its glyphs on each side.
    Color background;
    // A link: an element of its own standing for the run. It takes the clicks and the hover over
    // the run (its handlers, cursor and hover refinement of text colour and background apply) and
    // `ui::find` reports the run's first line as its bounds.
    std::shared_ptr<const Element> link;
    // An atomic inline box drawn in place of the text, which stays the run's text for readers
    // (a formula's source, a picture's description).
    std::shared_ptr<const InlineImage> image;
    // Room before and after the run in the line (inline code's padding): kept with the run's
    // first and last letters, never a place to break.
    float padding = 0;
};

// The most characters one paragraph lays out. Shaping and line breaking grow with the paragraph,
// and one of megabytes held the window for tens of seconds; whoever builds a paragraph cuts it
// here and says under it what was left out.
inline constexpr std::size_t kMaxParagraphCharacters = 10000;

// Keeps the first `budget` characters (whole code points) of the text and takes them off the
// budget; returns how many characters the text held.
std::size_t keep_characters(std::string& text, std::size_t& budget);

// Cuts the runs after their first kMaxParagraphCharacters characters, an inline picture counting
// as one: runs past the cut are dropped. Returns how many characters the runs held when it cut.
std::optional<std::size_t> cap_paragraph(std::vector<TextRun>& runs);

enum class NativeKind : std::uint8_t { LineEditor, TextArea, WebView };

// A place for a native widget owned by the window, reconciled by key after each layout.
struct NativeSlot {
    NativeKind kind = NativeKind::LineEditor;
    std::string key;
};

using MouseHandler = std::function<void(const MouseEvent&, EventContext&)>;
using KeyHandler = std::function<void(const KeyEvent&, EventContext&)>;
using StyleRefiner = std::function<void(Style&)>;
using Painter = std::function<void(QPainter&, const Rect&)>;

struct DropTarget {
    std::type_index type = typeid(void);
    std::function<void(const std::any&, EventContext&)> on_drop;
};

struct DragSource {
    std::any payload;
    std::function<Element()> ghost;  // the drag image, built when the drag starts
};

struct Handlers {
    MouseHandler click;
    std::vector<std::pair<MouseButton, MouseHandler>> mouse_down, mouse_up;
    MouseHandler mouse_move;  // also outside the element while it holds the capture
    // Releases of a button wherever the pointer is, over the element, elsewhere in the window or
    // outside it: drags that must end however the pointer left their element.
    std::vector<std::pair<MouseButton, MouseHandler>> release_anywhere;
    // Every move the window sees, wherever the pointer is, besides the element holding the
    // capture: the same drags follow a pointer that left their element or the window.
    std::vector<MouseHandler> move_anywhere;
    std::function<void(bool hovered, EventContext&)> hover;
    KeyHandler key_down;
    // AD-HOC: hover and drag-over refinements change paint only, never layout, so hovering never
    // lays the page out again; a browser's :hover may restyle anything.
    StyleRefiner hover_style;
    StyleRefiner drag_over_style;
    std::optional<DragSource> drag;
    std::vector<DropTarget> drops;
    bool focusable = false;
};

// Layout output, written by ui::layout.
struct LayoutBox {
    // What only containers and measured boxes keep comes first, on a cache line of its own, so
    // that the box, its place and its reach, which every box has and a leaf's layout and placing
    // write, share their lines with the children and the front of the style.
    struct CacheEntry {
        float known_w, known_h, avail_w;
        Size result;
        bool valid : 1 = false;
        bool content_width : 1 = false;
        bool height_as_auto : 1 = false;  // measured as if its own height were auto
        bool unclamped_w : 1 = false, unclamped_h : 1 = false;  // without its own limits on that axis
    };
    CacheEntry cache[2];
    // The layout run the entries were measured in (0: none): a run starts with no entry valid
    // without visiting the tree to clear them.
    std::uint64_t cache_run = 0;
    // A flex container's children on its first line as drawn (the top row or the left column,
    // which wrap-reverse makes its last line): indices [begin, end) into the children.
    std::uint32_t first_line_begin = 0, first_line_end = 0;

    Rect bounds;          // border box in window coordinates, after scrolling
    float x = 0, y = 0;   // position relative to the parent's border box, before scrolling
    Size size;            // border box
    Size content;         // extent of the children (scroll range)
    Edges<float> content_inset;  // border plus padding on each side
    Point scroll;         // scroll offset applied to the children
    // Where the box and its subtree can paint: its visual bounds united with its children's reach
    // unless it clips them. A negative width: not known, so painting visits every child.
    Rect reach{0, 0, -1, -1};
    // A long column laid out in part (layout_in_part): its children [rows_from, rows_laid_out)
    // are laid out, the others stand at an estimated place; rows_laid_out is 0 where the last
    // layout laid out all of them.
    std::uint32_t rows_from = 0, rows_laid_out = 0;
};

namespace detail {
// Storage for lists of child elements, kept by the thread that freed it for the next tree it
// builds, up to a bound; beyond that, and for long lists, the heap as usual.
Element* take_children_storage(std::size_t count);
void give_children_storage(Element* storage, std::size_t count) noexcept;
}  // namespace detail

// The bytes of child lists the calling thread keeps now for its next tree.
std::size_t kept_children_bytes() noexcept;
// Lets them go, for a window that has settled: they pay for themselves over the frames of a
// rebuild after rebuild, not while nothing is built. On the thread that builds.
void drop_kept_children() noexcept;

// A tree is rebuilt whole every frame and the old one freed once the new one is set, so the next
// build asks for the same sizes of list the last one gave back. Lists of elements are too large
// for the allocator's per-thread cache, whose slower path took several hundred instructions per
// list built and freed.
struct ChildrenAllocator {
    using value_type = Element;
    template <class U>
    struct rebind {
        static_assert(std::is_same_v<U, Element>, "keeps lists of elements only");
        using other = ChildrenAllocator;
    };
    Element* allocate(std::size_t count) { return detail::take_children_storage(count); }
    void deallocate(Element* storage, std::size_t count) noexcept {
        detail::give_children_storage(storage, count);
    }
    bool operator==(const ChildrenAllocator&) const = default;
};
using Children = std::vector<Element, ChildrenAllocator>;

// The rows of a long column that stand as empty boxes until something needs them: the layout
// builds each row it measures, and whoever reads the whole tree builds the rest first
// (Surface::complete_layout, Surface::complete_build). Its maker keeps what each row is built
// from, and a row built late is the element a build of every row makes, so the rows left may
// stand as boxes of no style: they are neither measured nor drawn until built.
class PendingRows {
public:
    using Builder = std::function<Element(std::size_t row)>;
    PendingRows(std::size_t rows, Builder build);
    // Builds row `i` of `column` where it still stands empty, in the box it stood in; children
    // past its rows are the column's own.
    void build(Element& column, std::size_t i) {
        if (i < built_.size() && !built_[i]) build_now(column, i);
    }
    void build(Element& column, std::size_t begin, std::size_t end);
    std::size_t left() const { return left_; }
    // Whether row `i` stands built (children past the rows are the column's own: built).
    bool built(std::size_t i) const { return i >= built_.size() || built_[i]; }

private:
    void build_now(Element& column, std::size_t i);
    Builder build_;
    std::vector<bool> built_;
    std::size_t left_;
};

// What few elements carry: behind one pointer, read through a shared default where absent.
struct RareContent {
    ImageLayer image;             // image content
    Painter painter;              // custom painting inside the content box
    std::optional<NativeSlot> native;  // a native widget's place
    // A long list of children found by where they reach, and the order they paint in (see
    // ui/paint/paint.hpp); none for a short one. Made as the box is laid out, kept while it scrolls.
    std::shared_ptr<const ChildIndex> children_index;
    // A long column laid out in part: the last layout run that did (see LayoutBox), and the
    // rows the one before it laid out, [rows_from_before, rows_before), which the next lays out
    // again where the view is among them.
    std::uint64_t rows_run = 0;
    std::uint32_t rows_from_before = 0, rows_before = 0;
    // The row that keeps its place as the rows around it are measured, where it stood when the
    // run began (NaN: none), and whether the view stood at the column's end, which it keeps.
    std::uint32_t rows_anchor = 0;
    float rows_anchor_top = std::numeric_limits<float>::quiet_NaN();
    float rows_end_top = std::numeric_limits<float>::quiet_NaN();  // the last row's, likewise
    bool rows_at_end = false;
    // What the layout that left a long column in part knew of the column itself, so that more of
    // its rows can be laid out without laying out the rest of the tree (ui::layout_more_rows).
    std::shared_ptr<RowsContinuation> rows_continuation;
    // A long column whose rows are built as they are needed (see PendingRows).
    core::Boxed<PendingRows> pending_rows;
    // On a root laid out while relative lengths are alive: where its tree holds them, so that
    // the next layout resolves those and does not walk every row (ui/lengths.hpp).
    std::shared_ptr<RelativeLengthsIndex> relative_lengths_index;
};

// Read wherever an element has no rare block; never written.
inline const RareContent kNoRareContent{};

class Element {
public:
    // Layout reads the output, the children, the content, the scroll handle and the front of the
    // style of every box on every pass: they come first and together, so that one visit touches
    // few cache lines. The handlers and the semantics, which painting and the walks after each
    // rebuild read, follow the style's paint fields at its end. What the element owns stands in
    // two runs, from the children to the style's rare block and from the style's text family to
    // the id, so that freeing an element that holds nothing rare reads few cache lines.
    LayoutBox layout;
    Children children;
    std::vector<TextRun> runs;  // text content
    ScrollHandleRef scroll_handle;
    core::Boxed<RareContent> rare;  // null: no image, painter or native widget
    Style style;
    std::shared_ptr<Handlers> handlers;
    std::shared_ptr<Semantics> semantics;
    std::string id;

    // Defined out of line: an element is a large aggregate of vectors, strings and callables, and
    // inlining its moves and destruction into every builder chain multiplies the code each
    // renderer compiles to.
    Element();
    Element(const Element&);
    Element(Element&&) noexcept;
    Element& operator=(const Element&);
    Element& operator=(Element&&) noexcept;
    ~Element();

    const RareContent& rare_or_default() const { return rare ? *rare : kNoRareContent; }
    // Writing makes the block.
    RareContent& rare_mut() { return rare ? *rare : rare.emplace(); }
    const ImageLayer& image() const { return rare_or_default().image; }
    const Painter& painter() const { return rare_or_default().painter; }
    const std::optional<NativeSlot>& native() const { return rare_or_default().native; }
    const ChildIndex* children_index() const { return rare ? rare->children_index.get() : nullptr; }
    std::optional<NativeSlot>& native_mut() { return rare_mut().native; }

    bool has_text() const { return !runs.empty(); }
    std::string text() const;  // all runs joined

    // Identity and content.
    // A string built for the call (most ids and texts are) moves in, where taking a view of it
    // copied its bytes into a second allocation.
    Element&& with_id(std::string_view v) { id = v; return self(); }
    Element&& with_id(std::string&& v) { id = std::move(v); return self(); }
    Element&& with_id(const char* v) { return with_id(std::string_view(v)); }
    Element&& key(std::string_view v) { return with_id(v); }
    Element&& key(std::string&& v) { return with_id(std::move(v)); }
    Element&& key(const char* v) { return with_id(std::string_view(v)); }
    // A temporary child moves straight into place: an element is large, and a copy taken by value
    // first would be moved twice and destroyed once more for every child of every tree built.
    Element&& child(Element&& c) { children.push_back(std::move(c)); return self(); }
    Element&& child(const Element& c) { children.push_back(c); return self(); }
    Element&& children_from(std::vector<Element> cs) {
        children.reserve(children.size() + cs.size());
        for (auto& c : cs) children.push_back(std::move(c));
        return self();
    }
    // Built in place: a run is large, and a temporary moved into the list cost a move and a
    // destruction per text.
    Element&& run(std::string_view t, TextRefinement s = {}) { runs.emplace_back(std::string(t), std::move(s)); return self(); }
    Element&& run(std::string&& t, TextRefinement s = {}) { runs.emplace_back(std::move(t), std::move(s)); return self(); }
    Element&& run(const char* t, TextRefinement s = {}) { return run(std::string_view(t), std::move(s)); }
    Element&& run(TextRun r) { runs.push_back(std::move(r)); return self(); }
    Element&& paint_with(Painter p) { rare_mut().painter = std::move(p); return self(); }
    Element&& native_child(NativeKind k, std::string_view key) { native_mut() = NativeSlot{k, std::string(key)}; return self(); }
    Element&& track_scroll(ScrollHandleRef h) { scroll_handle = std::move(h); return self(); }

    // Display and flex.
    Element&& flex() { style.display = Display::Flex; return self(); }
    Element&& grid() { style.display = Display::Grid; return self(); }
    Element&& block() { style.display = Display::Block; return self(); }
    Element&& hidden() { style.display = Display::None; return self(); }
    Element&& flex_row() { style.display = Display::Flex; style.direction = FlexDirection::Row; return self(); }
    Element&& flex_col() { style.display = Display::Flex; style.direction = FlexDirection::Column; return self(); }
    Element&& direction(FlexDirection d) { style.direction = d; return self(); }
    Element&& flex_wrap() { style.wrap = FlexWrap::Wrap; return self(); }
    Element&& gap(float v) { style.row_gap = style.column_gap = Length::px(v); return self(); }
    Element&& gap_x(float v) { style.column_gap = Length::px(v); return self(); }
    Element&& gap_y(float v) { style.row_gap = Length::px(v); return self(); }
    Element&& justify(Justify j) { style.justify = j; return self(); }
    Element&& justify_center() { return justify(Justify::Center); }
    Element&& justify_between() { return justify(Justify::SpaceBetween); }
    Element&& items(Align a) { style.align_items = a; return self(); }
    Element&& items_center() { return items(Align::Center); }
    Element&& items_start() { return items(Align::Start); }
    Element&& self_align(Align a) { style.align_self = a; return self(); }
    Element&& content_align(Align a) { style.align_content = a; return self(); }
    Element&& grow(float g = 1) { style.grow = g; return self(); }
    Element&& shrink(float s) { style.shrink = s; return self(); }
    Element&& flex_none() { style.grow = 0; style.shrink = 0; return self(); }
    Element&& flex_1() { style.grow = 1; style.shrink = 1; style.basis = Length::px(0); return self(); }
    Element&& basis(Length l) { style.basis = l; style.note_length(LengthSlot::Basis, l); return self(); }

    // Grid.
    // N equal columns, whatever their content.
    Element&& grid_cols(int n) {
        style.display = Display::Grid;
        style.tracks_mut().columns.assign(std::max(n, 1), Track::fr_zero_min(1));
        return self();
    }
    Element&& grid_columns(std::vector<Track> t) { style.display = Display::Grid; style.tracks_mut().columns = std::move(t); return self(); }
    Element&& grid_rows(std::vector<Track> t) { style.tracks_mut().rows = std::move(t); return self(); }
    Element&& col_span(int n) { style.grid_column_mut().span = std::max(n, 1); return self(); }
    Element&& row_span(int n) { style.grid_row_mut().span = std::max(n, 1); return self(); }
    Element&& grid_area(GridPlacement column, GridPlacement row) { style.grid_column_mut() = column; style.grid_row_mut() = row; return self(); }

    // Sizes.
    Element&& w(Length l) { style.width = l; style.note_length(LengthSlot::Width, l); return self(); }
    Element&& h(Length l) { style.height = l; style.note_length(LengthSlot::Height, l); return self(); }
    Element&& w(float px) { return w(Length::px(px)); }
    Element&& h(float px) { return h(Length::px(px)); }
    Element&& size(float px) { return w(px).h(px); }
    Element&& w_full() { return w(Length::pct(100)); }
    Element&& h_full() { return h(Length::pct(100)); }
    Element&& size_full() { return w_full().h_full(); }
    Element&& min_w(Length l) { style.min_width = l; style.note_length(LengthSlot::MinWidth, l); return self(); }
    Element&& min_h(Length l) { style.min_height = l; style.note_length(LengthSlot::MinHeight, l); return self(); }
    Element&& max_w(Length l) { style.max_width = l; style.note_length(LengthSlot::MaxWidth, l); return self(); }
    Element&& max_h(Length l) { style.max_height = l; style.note_length(LengthSlot::MaxHeight, l); return self(); }
    Element&& min_w(float px) { return min_w(Length::px(px)); }
    Element&& min_h(float px) { return min_h(Length::px(px)); }
    Element&& max_w(float px) { return max_w(Length::px(px)); }
    Element&& max_h(float px) { return max_h(Length::px(px)); }
    Element&& aspect_ratio(float r) { style.aspect_ratio = r; return self(); }

    // Spacing.
    Element&& m(Length l) { return margin({l, l, l, l}); }
    Element&& m(float px) { return m(Length::px(px)); }
    Element&& mx(Length l) { style.margin.left = style.margin.right = l; style.note_length(LengthSlot::MarginLeft, l); style.note_length(LengthSlot::MarginRight, l); return self(); }
    Element&& my(Length l) { style.margin.top = style.margin.bottom = l; style.note_length(LengthSlot::MarginTop, l); style.note_length(LengthSlot::MarginBottom, l); return self(); }
    Element&& mx_auto() { return mx(Length::automatic()); }
    Element&& mt(float px) { style.margin.top = Length::px(px); return self(); }
    Element&& mr(float px) { style.margin.right = Length::px(px); return self(); }
    Element&& mb(float px) { style.margin.bottom = Length::px(px); return self(); }
    Element&& ml(float px) { style.margin.left = Length::px(px); return self(); }
    Element&& margin(Edges<Length> e) { style.margin = e; style.note_lengths(LengthSlot::MarginTop, e); return self(); }
    Element&& p(float px) { return padding({Length::px(px), Length::px(px), Length::px(px), Length::px(px)}); }
    Element&& px(float v) { style.padding.left = style.padding.right = Length::px(v); return self(); }
    Element&& py(float v) { style.padding.top = style.padding.bottom = Length::px(v); return self(); }
    Element&& padding(Edges<Length> e) { style.padding = e; style.note_lengths(LengthSlot::PaddingTop, e); return self(); }

    // Positioning and overflow.
    Element&& absolute() { style.position = Position::Absolute; return self(); }
    Element&& relative() { style.position = Position::Relative; return self(); }
    Element&& top(float v) { style.inset_mut().top = Length::px(v); return self(); }
    Element&& right(float v) { style.inset_mut().right = Length::px(v); return self(); }
    Element&& bottom(float v) { style.inset_mut().bottom = Length::px(v); return self(); }
    Element&& left(float v) { style.inset_mut().left = Length::px(v); return self(); }
    Element&& inset(float v) { return top(v).right(v).bottom(v).left(v); }
    Element&& overflow_hidden() { style.overflow_x = style.overflow_y = Overflow::Hidden; return self(); }
    Element&& overflow_clip() { style.overflow_x = style.overflow_y = Overflow::Clip; return self(); }
    Element&& overflow_x_scroll() { style.overflow_x = Overflow::Scroll; return self(); }
    Element&& overflow_y_scroll() { style.overflow_y = Overflow::Scroll; return self(); }
    Element&& z(int v) { style.z_index = v; return self(); }
    Element&& deferred(int priority) { style.deferred_priority = priority; style.occlude = true; return self(); }
    Element&& occlude() { style.occlude = true; return self(); }

    // Paint.
    Element&& bg(Color c) { style.background = c; return self(); }
    Element&& bg_gradient(float angle, std::vector<GradientStop> stops) { style.gradient_mut() = LinearGradient{angle, std::move(stops)}; return self(); }
    Element&& bg_image(ImageRef img, ImageFit fit) { style.background_images_mut().push_back({std::move(img), fit}); return self(); }
    Element&& border(float width, Color c) {
        style.border_width = {width, width, width, width};
        style.border_color = {c, c, c, c};
        return self();
    }
    Element&& border_widths(Edges<float> w) { style.border_width = w; return self(); }
    Element&& border_color(Color c) { style.border_color = {c, c, c, c}; return self(); }
    Element&& rounded(float r) { style.radius = {r, r, r, r}; return self(); }
    Element&& radii(Corners c) { style.radius = c; return self(); }
    Element&& shadow(BoxShadow s) { style.shadows_mut().push_back(s); return self(); }
    // No shadows makes no rare block.
    Element&& shadows(std::vector<BoxShadow> s) {
        if (!s.empty() || style.rare) style.shadows_mut() = std::move(s);
        return self();
    }
    Element&& opacity(float o) { style.opacity = o; return self(); }
    Element&& cursor(Cursor c) { style.cursor = c; return self(); }
    Element&& cursor_pointer() { return cursor(Cursor::Pointer); }

    // Text (inherited by descendants).
    Element&& font_family(std::string_view f) { style.text.family = std::string(f); return self(); }
    Element&& text_size(float px) { style.text.size = px; return self(); }
    Element&& font_weight(int w) { style.text.weight = w; return self(); }
    Element&& italic() { style.text.italic = true; return self(); }
    Element&& underline() { style.text.underline = true; return self(); }
    Element&& line_through() { style.text.line_through = true; return self(); }
    Element&& text_color(Color c) { style.text.color = c; return self(); }
    Element&& line_height_px(float px) { style.text.line_height = LineHeight{LineHeightKind::Px, px}; return self(); }
    Element&& line_height(float multiple) { style.text.line_height = LineHeight{LineHeightKind::Multiple, multiple}; return self(); }
    Element&& letter_spacing(float px) { style.text.letter_spacing = px; return self(); }
    Element&& text_align(TextAlign a) { style.text.align = a; return self(); }
    Element&& nowrap() { style.text.nowrap = true; return self(); }
    Element&& break_words() { style.text.break_words = true; return self(); }
    // One line cut with an ellipsis at the end; the box may shrink below its text.
    Element&& truncate() { style.text.nowrap = true; style.text.ellipsis = true; return overflow_hidden().min_w(0); }
    Element&& line_clamp(int lines) { style.text.line_clamp = lines; return overflow_hidden(); }

    // Events.
    Element&& on_click(MouseHandler h) { handlers_mut().click = std::move(h); return self(); }
    Element&& on_mouse_down(MouseButton b, MouseHandler h) { handlers_mut().mouse_down.emplace_back(b, std::move(h)); return self(); }
    Element&& on_mouse_up(MouseButton b, MouseHandler h) { handlers_mut().mouse_up.emplace_back(b, std::move(h)); return self(); }
    Element&& on_mouse_move(MouseHandler h) { handlers_mut().mouse_move = std::move(h); return self(); }
    Element&& on_release_anywhere(MouseButton b, MouseHandler h) { handlers_mut().release_anywhere.emplace_back(b, std::move(h)); return self(); }
    Element&& on_move_anywhere(MouseHandler h) { handlers_mut().move_anywhere.push_back(std::move(h)); return self(); }
    Element&& on_hover(std::function<void(bool, EventContext&)> h) { handlers_mut().hover = std::move(h); return self(); }
    Element&& on_key_down(KeyHandler h) { handlers_mut().key_down = std::move(h); handlers_mut().focusable = true; return self(); }
    Element&& focusable() { handlers_mut().focusable = true; return self(); }
    Element&& hover(StyleRefiner r) { handlers_mut().hover_style = std::move(r); return self(); }
    Element&& drag_over(StyleRefiner r) { handlers_mut().drag_over_style = std::move(r); return self(); }
    template <class T>
    Element&& on_drag(T payload, std::function<Element()> ghost) {
        handlers_mut().drag = DragSource{std::any(std::move(payload)), std::move(ghost)};
        return self();
    }
    // Accepts drops whose payload is a T; other payloads pass by.
    template <class T>
    Element&& on_drop(std::function<void(const T&, EventContext&)> h) {
        handlers_mut().drops.push_back({typeid(T), [h = std::move(h)](const std::any& a, EventContext& cx) {
                                            h(*std::any_cast<T>(&a), cx);
                                        }});
        return self();
    }

    // Semantics (see ui/semantics.hpp).
    Element&& role(Role r) { semantics_mut().role = r; return self(); }
    // The name read out for the element, in place of its text.
    Element&& label(std::string_view name) { semantics_mut().name = name; return self(); }
    Element&& heading(int level) { semantics_mut().role = Role::Heading; semantics_mut().level = level; return self(); }
    // An image's text alternative.
    Element&& alt(std::string_view text) { semantics_mut().role = Role::Image; semantics_mut().name = text; return self(); }
    Element&& checked(bool v) { semantics_mut().checked = v; return self(); }
    Element&& selected(bool v) { semantics_mut().selected = v; return self(); }
    Element&& expanded(bool v) { semantics_mut().expanded = v; return self(); }
    Element&& disabled(bool v = true) { semantics_mut().disabled = v; return self(); }
    Element&& value_range(double value, double min, double max) {
        auto& s = semantics_mut();
        s.value = value, s.min = min, s.max = max;
        return self();
    }
    Element&& modal() { semantics_mut().modal = true; return self(); }
    Element&& on_dismiss(std::function<void(EventContext&)> f) { semantics_mut().dismiss = std::move(f); return self(); }
    Element&& on_step(std::function<void(int, EventContext&)> f) { semantics_mut().step = std::move(f); return self(); }
    // A click handler that only keeps clicks from reaching what lies behind (a panel over its
    // backdrop): no control, so never focused.
    Element&& swallow_clicks();

private:
    Element&& self() { return std::move(*this); }
    Semantics& semantics_mut() {
        if (!semantics) semantics = std::make_shared<Semantics>();
        return *semantics;
    }
    Handlers& handlers_mut() {
        if (!handlers) handlers = std::make_shared<Handlers>();
        return *handlers;
    }
};

// A box with nothing in it.
inline Element div() { return Element{}; }
// A text leaf with one run. Built in place: returning the builder's result would move the
// element once more.
inline Element text(std::string_view t) {
    Element e;
    e.run(t);
    return e;
}
inline Element text(std::string&& t) {
    Element e;
    e.run(std::move(t));
    return e;
}
inline Element text(const char* t) { return text(std::string_view(t)); }
// An image leaf fitted into its box. Where its width or height is auto the raster's size and
// ratio fill it in; without a raster (null) it lays out at the placeholder size.
Element img(ImageRef image, ImageFit fit = ImageFit::Contain);
// The toolkit's shadow scale (black shadows).
std::vector<BoxShadow> shadow_xs();
std::vector<BoxShadow> shadow_sm();
std::vector<BoxShadow> shadow_md();
std::vector<BoxShadow> shadow_lg();
std::vector<BoxShadow> shadow_xl();

}  // namespace ui

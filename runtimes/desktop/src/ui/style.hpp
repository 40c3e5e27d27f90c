#pragma once

// The style of one element. Qt-free: the layout engine reads it as plain data.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"
#include "core/boxed.hpp"

namespace ui {

struct Length {
    // MaxContent, as a max-height, keeps an item of a flex column no taller than its content;
    // everywhere else it counts as none.
    // The units from Vw on are relative: the layout turns them into pixels against the viewport
    // and the element's font before it sizes anything (ui/lengths.hpp), so the sizing code meets
    // only Auto, Px, Percent and MaxContent, and reads them as it always has. Calc's value is the
    // number of an expression in a table (ui/lengths.hpp), not a float.
    enum class Unit : std::uint8_t { Auto, Px, Percent, MaxContent, Vw, Vh, Vmin, Vmax, Em, Rem, Ch, Calc };
    Unit unit = Unit::Auto;
    float value = 0;

    static constexpr Length px(float v) { return {Unit::Px, v}; }
    static constexpr Length pct(float v) { return {Unit::Percent, v}; }
    static constexpr Length automatic() { return {}; }
    static constexpr Length max_content() { return {Unit::MaxContent, 0}; }
    static constexpr Length vw(float v) { return {Unit::Vw, v}; }
    static constexpr Length vh(float v) { return {Unit::Vh, v}; }
    static constexpr Length vmin(float v) { return {Unit::Vmin, v}; }
    static constexpr Length vmax(float v) { return {Unit::Vmax, v}; }
    static constexpr Length em(float v) { return {Unit::Em, v}; }
    static constexpr Length rem(float v) { return {Unit::Rem, v}; }
    static constexpr Length ch(float v) { return {Unit::Ch, v}; }
    static constexpr Length calc(std::uint32_t expression) {
        return {Unit::Calc, std::bit_cast<float>(expression)};
    }
    std::uint32_t number() const { return std::bit_cast<std::uint32_t>(value); }
    bool is_auto() const { return unit == Unit::Auto; }
    // Needs the layout's viewport or font: kept as written and resolved at each layout.
    bool relative() const { return unit >= Unit::Vw; }
    // Percentages need a definite basis; without one (NaN) they behave as auto.
    std::optional<float> resolve(float basis) const {
        if (unit == Unit::Px) return value;
        if (unit == Unit::Percent && basis == basis) return value * basis / 100.f;
        return std::nullopt;
    }
    bool operator==(const Length&) const = default;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    // 0xRRGGBB, opaque.
    static constexpr Color rgb(std::uint32_t v) {
        return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255};
    }
    // 0xRRGGBBAA.
    static constexpr Color rgba(std::uint32_t v) {
        return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    }
    Color with_alpha(float opacity) const {
        return {r, g, b, std::uint8_t(std::clamp(opacity, 0.f, 1.f) * 255.f + 0.5f)};
    }
    bool visible() const { return a != 0; }
    bool operator==(const Color&) const = default;
};

// The colour constructors as free functions, for the renderers that build many colours from
// theme values.
constexpr Color rgb(std::uint32_t v) { return Color::rgb(v); }
constexpr Color rgba(std::uint32_t v) { return Color::rgba(v); }

enum class Display : std::uint8_t { Flex, Grid, Block, None };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// Start and End are flex-start and flex-end: they follow a flex container's direction and
// wrap-reverse. WritingStart and WritingEnd are start/end/self-start/self-end: the edges of the
// left-to-right, top-to-bottom writing mode whatever the container's direction. Left and Right
// are physical; on a vertical axis both behave as WritingStart.
// Normal (and stretch) packs flex items at the start; in a grid, auto tracks stretch.
enum class Justify : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly, Normal, WritingStart, WritingEnd, Left, Right };
// Auto is only meaningful for align-self (inherit align-items); Stretch for align-content means
// grow the lines (or the auto tracks of a grid).
enum class Align : std::uint8_t { Auto, Start, End, Center, Stretch, Baseline, SpaceBetween, SpaceAround, SpaceEvenly, WritingStart, WritingEnd, Left, Right };
// `safe` alignment, per property: a box bigger than its space is aligned to the start edge rather
// than overflowing on both sides or before the start.
struct SafeAlignment {
    bool justify_content : 1 = false;
    bool align_content : 1 = false;
    bool align_items : 1 = false;
    bool align_self : 1 = false;
    bool justify_items : 1 = false;
    bool justify_self : 1 = false;
};
// A `stretch` written in a self-alignment property, apart from `normal`, which Align::Stretch also
// stands for: a grid item with an aspect ratio stretches down its area (and across it while it
// does) only when told to.
struct WrittenStretch {
    bool align_items : 1 = false;
    bool align_self : 1 = false;
    bool justify_items : 1 = false;
    bool justify_self : 1 = false;
};
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
enum class Position : std::uint8_t { Relative, Absolute };
// Hidden and Scroll make the box a scroll container, which lays out apart from its content (no
// automatic minimum, its own formatting context, its baseline within it). Clip only cuts what is
// drawn and hit, and lays out as Visible: a clipped box still holds its content's size.
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll, Clip };
// Whether the overflow lays out as visible (it may still clip what is drawn).
constexpr bool lays_out_visible(Overflow o) {
    return o == Overflow::Visible || o == Overflow::Clip;
}
enum class Cursor : std::uint8_t { Default, Pointer, Text, Grab, Grabbing, Move, NotAllowed, ResizeEW, ResizeNS, ResizeNWSE, Crosshair };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class ImageFit : std::uint8_t { Contain, Cover, Fill };

// One end of a grid track's size: a length, a percentage of the grid's size, a fraction of the
// free space (maximum only), or sized by the content of the track's items.
struct TrackBreadth {
    enum class Kind : std::uint8_t { Px, Percent, Fr, Auto, MinContent, MaxContent };
    Kind kind = Kind::Auto;
    float value = 0;
    bool intrinsic() const {
        return kind == Kind::Auto || kind == Kind::MinContent || kind == Kind::MaxContent;
    }
    bool operator==(const TrackBreadth&) const = default;
};

// A grid track: minmax(min, max). A single breadth is both ends, save that a flexible track's
// minimum is auto. fit-content(limit) is minmax(auto, max-content) whose growth stops at `max`, a
// length or percentage.
struct Track {
    using Kind = TrackBreadth::Kind;
    TrackBreadth min, max;
    bool fit_content = false;
    static constexpr Track px(float v) { return {{Kind::Px, v}, {Kind::Px, v}}; }
    static constexpr Track pct(float v) { return {{Kind::Percent, v}, {Kind::Percent, v}}; }
    static constexpr Track fr(float v) { return {{}, {Kind::Fr, v}}; }
    // minmax(0, Nfr): may shrink below its content.
    static constexpr Track fr_zero_min(float v) { return {{Kind::Px, 0}, {Kind::Fr, v}}; }
    static constexpr Track automatic() { return {}; }
    static constexpr Track min_content() { return {{Kind::MinContent}, {Kind::MinContent}}; }
    static constexpr Track max_content() { return {{Kind::MaxContent}, {Kind::MaxContent}}; }
    static constexpr Track minmax(TrackBreadth lo, TrackBreadth hi) { return {lo, hi}; }
    // `limit`: a Px or Percent breadth.
    static constexpr Track fit(TrackBreadth limit) { return {{}, limit, true}; }
    bool flexible() const { return max.kind == Kind::Fr; }
    bool operator==(const Track&) const = default;
};

// repeat(auto-fill | auto-fit, tracks) in a track list: repeated as often as the grid's size
// allows, inserted before the explicit track `at`. auto-fit collapses the repetitions no item
// ends up in.
struct TrackRepeat {
    enum class Kind : std::uint8_t { None, Fill, Fit };
    Kind kind = Kind::None;
    std::uint16_t at = 0;
    std::vector<Track> tracks;
    bool operator==(const TrackRepeat&) const = default;
};

// Grid placement on one axis: a start line (0 = auto placement) and a span, or an end line that
// gives the span. Lines count from 1; negative ones from the explicit grid's last line (-1).
struct GridPlacement {
    int start = 0;
    int span = 1;
    int end = 0;  // 0: none
    bool operator==(const GridPlacement&) const = default;
};

// A line named in an item's placement: the `nth` line of that name (from the end when negative);
// `nth` 0 is the name alone, which first means the edge of the area of that name.
struct GridLineRef {
    std::string name;
    int nth = 1;
    bool operator==(const GridLineRef&) const = default;
};

// The rarer parts of a grid's template and of an item's placement, kept out of line.
struct GridExtras {
    // Container: auto repeats of its track lists.
    TrackRepeat column_repeat, row_repeat;
    // grid-auto-columns and grid-auto-rows of more than one track: the implicit tracks after the
    // explicit grid take them in order, those before it in reverse, over and over.
    std::vector<Track> auto_columns, auto_rows;
    // The names of each line of the explicit grid from line 1 (no names inside an auto repeat).
    std::vector<std::vector<std::string>> column_line_names, row_line_names;
    // grid-template-areas: each area's lines (from 1, the end lines past it); its edges also
    // name lines "<name>-start" and "<name>-end".
    struct Area {
        std::string name;
        int column_start = 1, column_end = 2, row_start = 1, row_end = 2;
        bool operator==(const Area&) const = default;
    };
    std::vector<Area> areas;
    int area_columns = 0, area_rows = 0;  // the explicit grid the areas' template draws
    // Item: named lines its placement refers to; an empty name leaves that edge to GridPlacement.
    GridLineRef column_start, column_end, row_start, row_end;
    bool operator==(const GridExtras&) const = default;
};

// A grid container's track lists, which only grids carry.
struct GridTracks {
    std::vector<Track> columns, rows;  // grid-template-columns and -rows
    Track auto_rows, auto_columns;     // grid-auto-rows and -columns
};

struct GradientStop {
    Color color;
    float position = 0;  // 0..1 along the gradient line
};

// CSS angle convention: 0 points up, 90 right, 180 down.
struct LinearGradient {
    float angle_deg = 180;
    std::vector<GradientStop> stops;
};

struct BoxShadow {
    Color color;
    float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
};

class Image;  // decoded image, defined with Qt in ui/image.hpp

struct ImageLayer {
    std::shared_ptr<const Image> image;
    ImageFit fit = ImageFit::Cover;
};

enum class LineHeightKind : std::uint8_t { Normal, Px, Multiple };
struct LineHeight {
    LineHeightKind kind = LineHeightKind::Normal;
    float value = 0;
    bool operator==(const LineHeight&) const = default;
};

// Computed text style: every field has a value; children inherit it.
struct TextStyle {
    std::string family;  // empty: the toolkit's default sans family
    float size = 16;
    int weight = 400;
    bool italic = false;
    bool underline = false;     // 1 px lines in the text colour under or through each line
    bool line_through = false;
    Color color = Color::rgb(0x000000);
    LineHeight line_height;
    float letter_spacing = 0;
    TextAlign align = TextAlign::Left;
    bool nowrap = false;
    // overflow-wrap: anywhere: a word wider than its line breaks between two letters instead of
    // overflowing, and the narrowest the text can be is its widest letter.
    bool break_words = false;
    bool ellipsis = false;  // with nowrap: cut the line at the end with an ellipsis
    int line_clamp = 0;     // 0 = unlimited
    bool operator==(const TextStyle&) const = default;
};

// An optional kept in its value's own bytes: one value the field never takes stands for unset,
// so a record of many optional settings is not twice the size of its values. It reads as
// std::optional does.
template <class T>
struct PackedUnset;
template <>
struct PackedUnset<float> {
    // A NaN with a payload no arithmetic makes: a NaN a computation set stays a set value.
    static constexpr std::uint32_t kBits = 0x7fe5'1e75u;
    using Storage = float;
    static constexpr Storage unset() { return std::bit_cast<float>(kBits); }
    static constexpr bool is_set(Storage v) { return std::bit_cast<std::uint32_t>(v) != kBits; }
    static constexpr float load(Storage v) { return v; }
    static constexpr Storage store(float v) { return v; }
};
template <>
struct PackedUnset<int> {
    using Storage = int;
    static constexpr Storage unset() { return std::numeric_limits<int>::min(); }
    static constexpr bool is_set(Storage v) { return v != unset(); }
    static constexpr int load(Storage v) { return v; }
    static constexpr Storage store(int v) { return v; }
};
template <>
struct PackedUnset<bool> {
    using Storage = std::uint8_t;
    static constexpr Storage unset() { return 2; }
    static constexpr bool is_set(Storage v) { return v != 2; }
    static constexpr bool load(Storage v) { return v != 0; }
    static constexpr Storage store(bool v) { return v ? 1 : 0; }
};
// Enumerations and records of one with a spare value in their first byte.
template <class T>
    requires std::is_enum_v<T>
struct PackedUnset<T> {
    using Storage = std::uint8_t;
    static_assert(sizeof(T) == 1);
    static constexpr Storage unset() { return 0xff; }
    static constexpr bool is_set(Storage v) { return v != 0xff; }
    static constexpr T load(Storage v) { return T(v); }
    static constexpr Storage store(T v) { return Storage(v); }
};

template <class T>
class PackedOptional {
    using Unset = PackedUnset<T>;

public:
    using value_type = T;
    constexpr PackedOptional() noexcept : v_(Unset::unset()) {}
    constexpr PackedOptional(std::nullopt_t) noexcept : v_(Unset::unset()) {}
    constexpr PackedOptional(T value) noexcept : v_(Unset::store(value)) {}
    PackedOptional(const std::optional<T>& value) noexcept
        : v_(value ? Unset::store(*value) : Unset::unset()) {}
    PackedOptional& operator=(std::nullopt_t) noexcept { v_ = Unset::unset(); return *this; }
    PackedOptional& operator=(T value) noexcept { v_ = Unset::store(value); return *this; }

    bool has_value() const noexcept { return Unset::is_set(v_); }
    explicit operator bool() const noexcept { return has_value(); }
    T operator*() const noexcept { return Unset::load(v_); }
    T value_or(T fallback) const noexcept { return has_value() ? Unset::load(v_) : fallback; }
    void reset() noexcept { v_ = Unset::unset(); }
    operator std::optional<T>() const { return has_value() ? std::optional<T>(**this) : std::nullopt; }

    friend bool operator==(PackedOptional a, PackedOptional b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(PackedOptional a, std::nullopt_t) { return !a; }
    friend bool operator==(PackedOptional a, T b) { return a && *a == b; }

private:
    typename Unset::Storage v_;
};

// A line height with its unset state in the kind; the bytes between kind and value are written
// too, so that records of these compare as bytes.
template <>
class PackedOptional<LineHeight> {
public:
    using value_type = LineHeight;
    constexpr PackedOptional() noexcept = default;
    constexpr PackedOptional(std::nullopt_t) noexcept {}
    constexpr PackedOptional(LineHeight value) noexcept
        : kind_(std::uint8_t(value.kind)), value_(value.value) {}
    PackedOptional& operator=(std::nullopt_t) noexcept { return *this = PackedOptional(); }
    PackedOptional& operator=(LineHeight value) noexcept { return *this = PackedOptional(value); }

    bool has_value() const noexcept { return kind_ != kUnset; }
    explicit operator bool() const noexcept { return has_value(); }
    LineHeight operator*() const noexcept { return {LineHeightKind(kind_), value_}; }
    // Reads as a pointer to the line height, which is not stored as one.
    struct Arrow {
        LineHeight v;
        const LineHeight* operator->() const noexcept { return &v; }
    };
    Arrow operator->() const noexcept { return {**this}; }
    operator std::optional<LineHeight>() const {
        return has_value() ? std::optional<LineHeight>(**this) : std::nullopt;
    }
    LineHeight value_or(LineHeight fallback) const noexcept { return has_value() ? **this : fallback; }
    void reset() noexcept { *this = PackedOptional(); }

    friend bool operator==(const PackedOptional& a, const PackedOptional& b) {
        return a.kind_ == b.kind_ && (!a || a.value_ == b.value_);
    }
    friend bool operator==(const PackedOptional& a, std::nullopt_t) { return !a; }
    friend bool operator==(const PackedOptional& a, const LineHeight& b) { return a && *a == b; }

private:
    static constexpr std::uint8_t kUnset = 0xff;
    std::uint8_t kind_ = kUnset;
    std::uint8_t zero_[3] = {};
    float value_ = 0;
};

// A colour and whether it is set, every byte written either way.
template <>
class PackedOptional<Color> {
public:
    using value_type = Color;
    constexpr PackedOptional() noexcept = default;
    constexpr PackedOptional(std::nullopt_t) noexcept {}
    constexpr PackedOptional(Color value) noexcept : v_(value), set_(1) {}
    PackedOptional& operator=(std::nullopt_t) noexcept { return *this = PackedOptional(); }
    PackedOptional& operator=(Color value) noexcept { return *this = PackedOptional(value); }

    bool has_value() const noexcept { return set_ != 0; }
    explicit operator bool() const noexcept { return has_value(); }
    Color operator*() const noexcept { return v_; }
    operator std::optional<Color>() const { return set_ ? std::optional<Color>(v_) : std::nullopt; }
    Color value_or(Color fallback) const noexcept { return set_ ? v_ : fallback; }
    void reset() noexcept { *this = PackedOptional(); }

    friend bool operator==(const PackedOptional& a, const PackedOptional& b) = default;
    friend bool operator==(const PackedOptional& a, std::nullopt_t) { return !a; }
    friend bool operator==(const PackedOptional& a, const Color& b) { return a && a.v_ == b; }

private:
    Color v_;
    std::uint8_t set_ = 0;
};

// Text settings an element sets for itself and its descendants; unset fields inherit. Every
// element and every run carries one, mostly empty: the values keep their unset state in their
// own bytes, and the family, which owns memory, is behind a pointer at the end, next to what
// else of the style owns memory.
struct TextRefinement {
    PackedOptional<float> size;
    PackedOptional<float> letter_spacing;
    PackedOptional<int> weight;
    PackedOptional<int> line_clamp;
    PackedOptional<LineHeight> line_height;
    PackedOptional<Color> color;
    PackedOptional<TextAlign> align;
    PackedOptional<bool> italic;
    PackedOptional<bool> underline;  // on a run: under that run only
    PackedOptional<bool> line_through;
    PackedOptional<bool> nowrap;
    PackedOptional<bool> break_words;
    PackedOptional<bool> ellipsis;
    core::Boxed<std::string> family;

    // Layout and painting ask it of every element.
    bool empty() const;
    void apply_to(TextStyle& s) const {
        if (family) s.family = *family;
        if (size) s.size = *size;
        if (weight) s.weight = *weight;
        if (italic) s.italic = *italic;
        if (underline) s.underline = *underline;
        if (line_through) s.line_through = *line_through;
        if (color) s.color = *color;
        if (line_height) s.line_height = *line_height;
        if (letter_spacing) s.letter_spacing = *letter_spacing;
        if (align) s.align = *align;
        if (nowrap) s.nowrap = *nowrap;
        if (break_words) s.break_words = *break_words;
        if (ellipsis) s.ellipsis = *ellipsis;
        if (line_clamp) s.line_clamp = *line_clamp;
    }
};

inline constexpr TextRefinement kNoTextRefinement{};
// The plain settings before the family, every byte of them written whether set or not and no
// padding between them: "nothing set" is one comparison of bytes with a refinement that sets
// nothing.
inline constexpr std::size_t kTextSettingsBytes = offsetof(TextRefinement, ellipsis) + sizeof(PackedOptional<bool>);
static_assert(kTextSettingsBytes == 36, "text settings carry no padding: they compare as bytes");

inline bool TextRefinement::empty() const {
    return !family && std::memcmp(this, &kNoTextRefinement, kTextSettingsBytes) == 0;
}

// Every field of a style that is plain data, apart from the few that own memory: an element moves
// its style at each step of a tree's build, and a base that is trivially copyable moves as one
// block of bytes where member-by-member copying of its enums and optionals took over a hundred
// instructions per move.
struct StyleFields {
    // Layout reads the fields up to the paint group for every box on every pass: they stand
    // together at the front, the one-byte kinds first and then what a flex container reads of
    // each item as it collects them (its size, margins), so that a box's visit touches few cache
    // lines.
    // Box model and layout.
    // AD-HOC: a box is a flex row unless told otherwise, where a browser's is a block.
    Display display = Display::Flex;
    Position position = Position::Relative;
    // AD-HOC: border-box unless told otherwise, where a browser's initial value is content-box.
    BoxSizing box_sizing = BoxSizing::BorderBox;  // what width, height, min and max measure
    Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
    // Flex container and item.
    FlexDirection direction = FlexDirection::Row;
    FlexWrap wrap = FlexWrap::NoWrap;
    Justify justify = Justify::Normal;
    Align align_items = Align::Stretch;
    Align align_self = Align::Auto;
    Align align_content = Align::Stretch;
    SafeAlignment safe;
    WrittenStretch written_stretch;  // a grid item's
    // The pointer's: hit testing and hovering read them with the box.
    bool occlude = false;  // takes the pointer events over its area
    Cursor cursor = Cursor::Default;
    // Placing asks it of every box: with the kinds, it keeps a leaf's placing to the style's front.
    PackedOptional<int> deferred_priority;  // painted above everything, outside clips
    Length width, height;
    Edges<Length> margin{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
    Length min_width, min_height;  // auto: the automatic minimum of flex items, else 0
    Length max_width, max_height;  // auto = none
    Length basis;
    float grow = 0, shrink = 1;
    Edges<Length> padding{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
    Edges<float> border_width;
    PackedOptional<float> aspect_ratio;  // width / height
    Length row_gap = Length::px(0), column_gap = Length::px(0);
    // Grid container and item: beside the gaps, which a grid reads with them.
    bool grid_flow_column = false;
    bool grid_flow_dense = false;  // auto placement fills holes left before it
    Align justify_items = Align::Stretch;
    Align justify_self = Align::Auto;

    // Paint.
    int z_index = 0;
    float opacity = 1;
    Corners radius;
    Color background;
    // Last, and one byte aligned, so that the fields end without tail padding: they copy as one
    // whole block, where GCC copied a padded base through a temporary on the stack.
    Edges<Color> border_color;
};
static_assert(std::is_trivially_copyable_v<StyleFields>);
static_assert(offsetof(StyleFields, border_color) + sizeof(Edges<Color>) == sizeof(StyleFields),
              "StyleFields has tail padding");

// The length fields of a style, by name, for the lengths kept as written.
enum class LengthSlot : std::uint8_t {
    Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight, Basis,
    MarginTop, MarginRight, MarginBottom, MarginLeft,
    PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
    RowGap, ColumnGap,
    InsetTop, InsetRight, InsetBottom, InsetLeft,
};

// A style's relative lengths as written, each with the field it is resolved into. While any is
// alive the layout looks for them before it sizes a tree (ui/lengths.hpp); none alive, it pays
// nothing for them.
struct RelativeLengths {
    struct Source {
        LengthSlot slot;
        Length length;
    };
    std::vector<Source> sources;
    RelativeLengths();
    RelativeLengths(const RelativeLengths&);
    RelativeLengths& operator=(const RelativeLengths&) = delete;
    ~RelativeLengths();
};

// A style's hold on its relative lengths, shared between copies of the style. A copy counts as a
// set of relative lengths made: an element copied into a tree stands where the tree's index of
// them (ui/lengths.hpp) may not look, its counts of children unchanged.
class RelativeLengthsRef {
public:
    RelativeLengthsRef() = default;
    RelativeLengthsRef(const RelativeLengthsRef& other);
    RelativeLengthsRef(RelativeLengthsRef&&) noexcept = default;
    RelativeLengthsRef& operator=(const RelativeLengthsRef& other);
    RelativeLengthsRef& operator=(RelativeLengthsRef&&) noexcept = default;
    RelativeLengthsRef& operator=(std::shared_ptr<const RelativeLengths> p) noexcept {
        p_ = std::move(p);
        return *this;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const RelativeLengths* operator->() const noexcept { return p_.get(); }
    const std::shared_ptr<const RelativeLengths>& shared() const noexcept { return p_; }
    void reset() noexcept { p_.reset(); }

private:
    std::shared_ptr<const RelativeLengths> p_;
};

// The lengths of a style that read a percentage inside an expression, their other units resolved
// by the layout's look at relative lengths: the layout writes each into its field where it knows
// the percentage's basis (ui/lengths.hpp).
struct PercentLengths;

// What few elements set of a style: behind one pointer, so every other element moves and frees a
// smaller style and reads these through a shared default.
struct RareStyle {
    // Offsets of an absolutely placed box.
    Edges<Length> inset{Length::automatic(), Length::automatic(), Length::automatic(), Length::automatic()};
    GridPlacement grid_column, grid_row;
    // A grid container's track lists: none and auto tracks unless set.
    GridTracks tracks;
    std::shared_ptr<const GridExtras> grid_extras;  // null: none
    std::vector<BoxShadow> shadows;
    std::optional<LinearGradient> gradient;
    std::vector<ImageLayer> background_images;
    // The lengths as written where they need the viewport or the font; the layout writes what
    // they come to into the fields they stand for. Shared between copies of a style.
    RelativeLengthsRef relative_lengths;  // null: none
    // Written by the layout, never by a builder: the lengths of this style that read a
    // percentage inside an expression, and whether this box's own gaps or its children's
    // lengths hold any, which its layout writes once it knows its content box.
    std::shared_ptr<const PercentLengths> percent_lengths;  // null: none
    bool percent_lengths_inside = false;
};

// Read wherever a style has no rare block; never written.
inline constinit const RareStyle kNoRareStyle{};

// The rare block's pointer, which a style holds before its plain fields: placing a laid-out box
// asks it for shadows, and first it shares a cache line with the element's own rare block and the
// front of the box fields, where beside the text it would be a line of a leaf nothing else reads.
struct StyleRareBlock {
    // Null: nothing rare set.
    core::Boxed<RareStyle> rare;
};

struct Style : StyleRareBlock, StyleFields {
    // Text (inherited by descendants). Layout and painting read it for every element with the
    // box fields, so it stands first after them; its family, which owns memory, ends the style,
    // beside the element's handlers and id.
    TextRefinement text;

    const RareStyle& rare_or_default() const { return rare ? *rare : kNoRareStyle; }
    // Writing makes the block.
    RareStyle& rare_mut() { return rare ? *rare : rare.emplace(); }

    const Edges<Length>& inset() const { return rare_or_default().inset; }
    Edges<Length>& inset_mut() { return rare_mut().inset; }
    Length& length_mut(LengthSlot slot);
    // Follows each store of a length field by a builder: a relative length is kept as written
    // too, for each layout to resolve, and a plain one replaces what was kept. Most lengths are
    // plain and the style keeps none: that case is one test.
    void note_length(LengthSlot slot, Length l) {
        if (l.relative() || (rare && rare->relative_lengths)) keep_length(slot, l);
    }
    void note_lengths(LengthSlot top, const Edges<Length>& e) {
        if (e.top.relative() || e.right.relative() || e.bottom.relative() || e.left.relative() ||
            (rare && rare->relative_lengths))
            keep_lengths(top, e);
    }
    void keep_length(LengthSlot slot, Length l);
    void keep_lengths(LengthSlot top, const Edges<Length>& e);
    const GridPlacement& grid_column() const { return rare_or_default().grid_column; }
    GridPlacement& grid_column_mut() { return rare_mut().grid_column; }
    const GridPlacement& grid_row() const { return rare_or_default().grid_row; }
    GridPlacement& grid_row_mut() { return rare_mut().grid_row; }
    const GridTracks& tracks() const { return rare_or_default().tracks; }
    GridTracks& tracks_mut() { return rare_mut().tracks; }
    const std::shared_ptr<const GridExtras>& grid_extras() const { return rare_or_default().grid_extras; }
    std::shared_ptr<const GridExtras>& grid_extras_mut() { return rare_mut().grid_extras; }
    const std::vector<BoxShadow>& shadows() const { return rare_or_default().shadows; }
    std::vector<BoxShadow>& shadows_mut() { return rare_mut().shadows; }
    const std::optional<LinearGradient>& gradient() const { return rare_or_default().gradient; }
    std::optional<LinearGradient>& gradient_mut() { return rare_mut().gradient; }
    const std::vector<ImageLayer>& background_images() const { return rare_or_default().background_images; }
    std::vector<ImageLayer>& background_images_mut() { return rare_mut().background_images; }
    // Clearing makes no block.
    void clear_gradient() {
        if (rare) rare->gradient.reset();
    }
    void clear_background_images() {
        if (rare) rare->background_images.clear();
    }
};

}  // namespace ui

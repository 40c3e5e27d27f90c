/*
 * Builds random box trees as JSON objects that hold CSS properties, text and children.
 * generate_trees makes one Generator for each tree from the seed and the tree's index. Its tree()
 * calls container, which draws the box's own style first and then its children, calling itself for
 * nested boxes. A Context goes down with each call and tells a child what kind of box it sits in,
 * which decides the properties it may get. The result hangs on the order of the draws: adding,
 * removing or moving one changes what is drawn after it from the same random stream.
 */
#include "generate.hpp"

#include <QJsonArray>
#include <QString>
#include <initializer_list>

namespace probe {

namespace {

// splitmix64: tiny, and unlike the standard distributions it gives the same numbers everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves by a fixed odd step and wraps modulo 2^64; the lines below scramble a
        // copy, so neighbouring states still give numbers that look unrelated. A change to a
        // constant or a shift gives other trees for the same seeds.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The remainder lies in 0 to n - 1. n must be above zero: 0 would divide by zero, and a
    // negative n would turn into a huge unsigned divisor.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // Both ends are included: between(1, 4) is 1 + below(4), so 1 to 4. With hi below lo there is
    // no valid range to hand to below.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // Uses up one number whatever the answer. below(100) gives 0 to 99, so chance(15) is true for
    // the fifteen values 0 to 14.
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    T pick(std::initializer_list<T> options) {
        // The list must not be empty, since below(0) has no answer. An option listed twice is
        // twice as likely, which container uses to favour flex.
        return options.begin()[below(int(options.size()))];
    }

private:
    std::uint64_t state_;
};

QString px(int v) {
    return QString::number(v) + "px";
}

enum class Kind { Flex, Grid, Block };

// What a child may rely on from the box it sits in.
struct Context {
    Kind kind = Kind::Block;
    bool definite_width = true;  // percentages of the width resolve to the same thing on both sides
    bool positioned = false;     // absolute children find their containing block here
    // A grid's own placement vocabulary its items may use (kGridTracks).
    bool named_lines = false;  // column lines "a", "b", "c"
    bool areas = false;        // areas "h", "s", "m" of grid-template-areas
};

const char* const kWords[] = {"Hello",    "world",  "layout", "of",    "boxes", "and",  "text",
                              "a",        "quick",  "fox",    "jumps", "over",  "lazy", "dog",
                              "Settings", "Photos", "你好",   "世界",  "文字"};

class Generator {
public:
    // Each stream starts from the seed XORed with a different constant, r_ from the seed itself.
    // The four states therefore differ for any seed, and a draw from one stream does not move the
    // others.
    Generator(std::uint64_t seed, std::uint32_t features)
        : r_(seed),
          x_(seed ^ 0x5deece66dULL),
          y_(seed ^ 0xc4ceb9fe1a85ec53ULL),
          z_(seed ^ 0x2545f4914f6cdd1dULL),
          features_(features) {}

    QJsonObject tree() {
        int width = r_.pick({320, 480, 640, 800});
        QJsonObject root = container(0, {Kind::Block, true, false}, /*root=*/true);
        return QJsonObject{{"viewport", QJsonObject{{"width", width}, {"height", 600}}},
                           {"root", root}};
    }

private:
    QString sentence(int words) {
        QString s;
        for (int i = 0; i < words; ++i) {
            QString w = QString::fromUtf8(kWords[r_.below(int(std::size(kWords)))]);
            bool cjk = w.front().unicode() > 0x2e80;
            // A Chinese word loses the space before it half of the time, so "fox" and "世界" become
            // "fox世界" or "fox 世界". The chance is drawn for a Chinese word that is not the first; a
            // Latin word after the first gets its space without a draw.
            if (!s.isEmpty() && !(cjk && r_.chance(50))) s += ' ';
            s += w;
        }
        return s;
    }

    QJsonObject text_leaf(const Context& parent) {
        QJsonObject style;
        if (r_.chance(60)) style["font-size"] = px(r_.pick({12, 14, 16, 24}));
        if (r_.chance(20)) style["padding"] = px(r_.between(1, 8));
        // Runs after the padding above and may replace it. Passing true keeps aspect-ratio off
        // text.
        add_item_style(style, parent, /*text=*/true);
        return QJsonObject{{"style", style}, {"text", sentence(r_.between(1, 8))}};
    }

    QJsonObject empty_leaf(const Context& parent) {
        QJsonObject style;
        style["width"] = px(r_.between(0, 12) * 10);
        style["height"] = px(r_.between(0, 8) * 10);
        // A dropped size is auto. Without a height the box also becomes a candidate for
        // aspect-ratio in add_item_style.
        if (r_.chance(15)) style.remove("width");
        if (r_.chance(15)) style.remove("height");
        add_item_style(style, parent, false);
        return QJsonObject{{"style", style}};
    }

    // Sizes, margins and the properties an item takes from its parent's formatting context.
    void add_item_style(QJsonObject& s, const Context& parent, bool text) {
        if (r_.chance(30)) {
            QString m = r_.pick<QString>(
                {px(r_.between(0, 20)), px(r_.between(-10, 20)) + " " + px(r_.between(0, 20)),
                 "auto", "0 auto", QString::number(r_.between(1, 10)) + "%"});
            // Auto margins in a block centre a box of a smaller width; without one they are 0.
            s["margin"] = m;
        }
        if (r_.chance(20))
            s["padding"] =
                r_.chance(70) ? px(r_.between(1, 12)) : QString::number(r_.between(1, 8)) + "%";
        if (r_.chance(10)) s["border"] = px(r_.between(1, 4)) + " solid #000";
        // chance stands first so that its number is used up even where the parent's width is not
        // definite; the pick is drawn only when both hold. The percentage replaces a px width the
        // caller has set.
        if (r_.chance(15) && parent.definite_width)
            s["width"] = QString::number(r_.pick({25, 33, 50, 100})) + "%";
        // The limits are drawn independently and may cross: a min-width of up to 200px can meet a
        // max-width of 20px. CSS then lets the minimum win, so such boxes test that rule too.
        if (r_.chance(15)) s["min-width"] = px(r_.between(0, 20) * 10);
        if (r_.chance(15)) s["max-width"] = px(r_.between(2, 30) * 10);
        if (r_.chance(10)) s["min-height"] = px(r_.between(0, 10) * 10);
        if (r_.chance(10)) s["max-height"] = px(r_.between(1, 10) * 10);
        if (!text && r_.chance(8) && !s.contains("height"))
            s["aspect-ratio"] = r_.pick<QString>({"1", "2", "16 / 9", "1 / 2"});
        // Removed after the draw instead of tested before it, so r_ has used up the same numbers
        // when the feature is off.
        if (!on(kAspectRatio)) s.remove("aspect-ratio");
        maybe(s, "box-sizing", 12, kBoxSizing, {"content-box"});
        // These keywords are set before the switch, so an align-self or justify-self that r_ draws
        // there replaces them.
        if (parent.kind == Kind::Grid)
            maybe(s, "justify-self", 10, kKeywords,
                  {"left", "right", "safe end", "self-end", "end"});
        if (parent.kind == Kind::Flex)
            maybe(s, "align-self", 8, kKeywords, {"start", "self-end", "safe center", "end"});
        switch (parent.kind) {
            case Kind::Flex:
                if (r_.chance(40)) s["flex-grow"] = r_.between(0, 3);
                if (r_.chance(30)) s["flex-shrink"] = r_.between(0, 3);
                // Without a definite width the 50% entry turns into a second "auto". The list
                // keeps its four entries, so the pick maps the same number to the same place, and
                // auto comes up half of the time.
                if (r_.chance(30))
                    s["flex-basis"] = r_.pick<QString>({"auto", "0", px(r_.between(1, 20) * 10),
                                                        parent.definite_width ? "50%" : "auto"});
                if (r_.chance(15))
                    s["align-self"] = r_.pick<QString>(
                        {"flex-start", "flex-end", "center", "stretch", "baseline"});
                if (!on(kBaseline) && s.value("align-self") == "baseline") s.remove("align-self");
                break;
            case Kind::Grid:
                if (r_.chance(30))
                    s["grid-column"] = r_.pick<QString>({"span 2", "1 / 3", "2", "span 1"});
                if (r_.chance(15)) s["grid-row"] = r_.pick<QString>({"span 2", "1", "2 / 4"});
                if (r_.chance(15))
                    s["align-self"] = r_.pick<QString>({"start", "end", "center", "stretch"});
                if (r_.chance(15))
                    s["justify-self"] = r_.pick<QString>({"start", "end", "center", "stretch"});
                // Comes after the align-self from r_ and replaces it on a hit, so y_ has the last
                // word on a grid item.
                maybe(y_, s, "align-self", 12, kGridBaseline, {"baseline"});
                grid_item_placement(s, parent);
                break;
            case Kind::Block:
                break;
        }
    }

    // Where a grid's item goes by the grid's names, or on lines before its explicit grid.
    void grid_item_placement(QJsonObject& s, const Context& parent) {
        maybe(z_, s, "grid-column", 10, kGridTracks, {"-1 / -3", "-4", "span 2 / -1", "-6 / span 1"});
        maybe(z_, s, "grid-row", 8, kGridTracks, {"-2", "-3 / span 2"});
        // Drawn before the feature or the parent is looked at, so each grid item takes eight
        // numbers from z_ whatever its grid declares: two for each `maybe`, two chances and two
        // picks. No grid drawn here has an area called "nowhere".
        const bool named = z_.chance(35), area = z_.chance(40);
        QString line = z_.pick<QString>({"a", "b / c", "a / span 2", "b", "c / a"});
        QString name = z_.pick<QString>({"h", "s", "m", "nowhere"});
        if (!on(kGridTracks)) return;
        if (parent.named_lines && named) s["grid-column"] = line;
        if (parent.areas && area) {
            // grid-area is a shorthand that sets the row and column lines as well. A QJsonObject
            // keeps its keys sorted and cannot say which property came last, so the longer forms
            // have to go.
            s.remove("grid-column"), s.remove("grid-row");
            s["grid-area"] = name;
        }
    }

    // A grid's track lists and placement, beyond the simple lists of `tracks`: replaces what those
    // drew, so the trees without the feature stay as they were.
    void grid_tracks(QJsonObject& s, Context& ctx) {
        // Decides what happens to the columns: 0 to 24 a plain list, 25 to 44 an auto repeat, 45
        // to 64 named lines, 65 to 84 areas. From 85 on, the columns from `tracks` stay.
        const int form = z_.below(100);
        auto length = [&] { return px(z_.between(2, 12) * 10); };
        QStringList columns;
        // The options are all built before one is picked, so each pass takes five numbers from z_:
        // four lengths and the pick. A braced list is evaluated from left to right, which fixes
        // their order.
        for (int i = 0, n = z_.between(1, 4); i < n; ++i)
            columns << z_.pick<QString>({"minmax(" + length() + ", 1fr)", "fit-content(" + length() + ")",
                                         "min-content", "max-content", "minmax(auto, " + length() + ")",
                                         "minmax(min-content, 2fr)", length(), "1fr", "auto"});
        QString repeat = z_.pick<QString>({"repeat(auto-fill, minmax(" + length() + ", 1fr))",
                                           "repeat(auto-fit, " + length() + ")",
                                           "repeat(auto-fill, " + length() + ")",
                                           "repeat(auto-fit, minmax(" + length() + ", 1fr))"});
        QString rows = z_.pick<QString>({"minmax(20px, auto)", "fit-content(40px) 1fr", "min-content 30px",
                                         "minmax(0, 1fr) max-content"});
        QString auto_rows = z_.pick<QString>({"20px auto", "minmax(10px, auto) 30px", "max-content"});
        QString auto_columns = z_.pick<QString>({"40px", "min-content 50px", "minmax(20px, 1fr)"});
        QString flow = z_.pick<QString>({"dense", "row dense", "column", "column dense"});
        const bool with_rows = z_.chance(40), with_auto = z_.chance(40), with_flow = z_.chance(25);
        // Has to stay below the draws: boxes nested in this grid go on drawing from the same z_,
        // and an earlier return would shift them when the feature is off.
        if (!on(kGridTracks)) return;
        if (form < 25) {
            s["grid-template-columns"] = columns.join(' ');
        } else if (form < 45) {
            s["grid-template-columns"] = repeat;
        } else if (form < 65) {
            s["grid-template-columns"] = "[a] " + columns.value(0) + " [b] 1fr [c] auto";
            ctx.named_lines = true;
        } else if (form < 85) {
            s["grid-template-columns"] = columns.value(0) + " 1fr";
            // Two rows of two cells: h spans the top, s and m share the bottom. The column list
            // above has two tracks to match.
            s["grid-template-areas"] = "\"h h\" \"s m\"";
            ctx.areas = true;
        }
        if (with_rows) s["grid-template-rows"] = rows;
        if (with_auto) s["grid-auto-rows"] = auto_rows, s["grid-auto-columns"] = auto_columns;
        if (with_flow) s["grid-auto-flow"] = flow;
    }

    QString tracks(int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << r_.pick<QString>(
                {px(r_.between(2, 15) * 10), QString::number(r_.between(1, 3)) + "fr", "auto",
                 "minmax(0," + QString::number(r_.between(1, 2)) + "fr)", "25%"});
        return out.join(' ');
    }

    QJsonObject container(int depth, const Context& parent, bool root = false) {
        QJsonObject s;
        // Three of the five entries are flex, so 60% of the picks are flex and 20% each grid and
        // block. ctx is built after the feature check, so the children see the kind the box really
        // has.
        Kind kind = r_.pick({Kind::Flex, Kind::Flex, Kind::Flex, Kind::Grid, Kind::Block});
        if ((kind == Kind::Grid && !on(kGrid)) || (kind == Kind::Block && !on(kBlockFlow)))
            kind = Kind::Flex;
        // Starts from the parent's answer, which stands for an auto width inside a block, since
        // such a box fills its parent. Later, add_item_style may swap a px width for a percentage,
        // but only under a definite parent, so a true here still holds.
        Context ctx{kind, parent.definite_width, false};
        if (root || r_.chance(40)) {
            s["width"] = px(r_.between(10, 60) * 10);
            ctx.definite_width = true;
        } else if (parent.kind != Kind::Block) {
            // An auto width in a flex or grid item comes from content: percentages inside are
            // cyclic.
            ctx.definite_width = false;
        }
        if (r_.chance(30)) s["height"] = px(r_.between(5, 40) * 10);
        if (r_.chance(30)) s["padding"] = px(r_.between(1, 16));
        if (r_.chance(10)) s["border"] = px(r_.between(1, 4)) + " solid #000";
        // The chance stands before `root`, so a root uses up a number here, while at the width
        // above it does not. Swapping the operands would shift the rest of the tree.
        if (r_.chance(25) || root) {
            s["position"] = "relative";
            ctx.positioned = true;
        }
        switch (kind) {
            case Kind::Flex:
                s["display"] = "flex";
                if (r_.chance(60))
                    s["flex-direction"] =
                        r_.pick<QString>({"row", "column", "row-reverse", "column-reverse"});
                if (r_.chance(35))
                    s["flex-wrap"] = r_.pick<QString>({"wrap", "wrap-reverse", "nowrap"});
                if (r_.chance(50))
                    s["gap"] = r_.chance(70) ? px(r_.between(1, 20))
                                             : px(r_.between(1, 20)) + " " + px(r_.between(1, 20));
                if (r_.chance(50))
                    s["justify-content"] =
                        r_.pick<QString>({"flex-start", "flex-end", "center", "space-between",
                                          "space-around", "space-evenly"});
                if (r_.chance(40))
                    s["align-items"] = r_.pick<QString>(
                        {"flex-start", "flex-end", "center", "stretch", "baseline"});
                if (r_.chance(25))
                    s["align-content"] =
                        r_.pick<QString>({"flex-start", "flex-end", "center", "space-between",
                                          "space-around", "stretch"});
                if (!on(kBaseline) && s.value("align-items") == "baseline") s.remove("align-items");
                if (!on(kWrap)) s.remove("flex-wrap");
                if (!on(kReverse) && s.value("flex-wrap") == "wrap-reverse")
                    s["flex-wrap"] = "wrap";
                // "-reverse" has eight characters, so row-reverse becomes row. The kColumn check
                // below matches by prefix and so also drops a column-reverse that is still there.
                if (!on(kReverse) && s.value("flex-direction").toString().endsWith("-reverse"))
                    s["flex-direction"] = s.value("flex-direction").toString().chopped(8);
                if (!on(kColumn) && s.value("flex-direction").toString().startsWith("column"))
                    s.remove("flex-direction");
                maybe(
                    s, "justify-content", 15, kKeywords,
                    {"start", "end", "left", "right", "safe center", "unsafe center", "safe end"});
                maybe(s, "align-items", 10, kKeywords,
                      {"start", "end", "self-start", "self-end", "safe center"});
                maybe(s, "align-content", 8, kKeywords, {"start", "end", "safe center"});
                maybe(s, "column-gap", 10, kPercentGap, {"10%", "5%"});
                break;
            case Kind::Grid:
                s["display"] = "grid";
                s["grid-template-columns"] = tracks(r_.between(1, 4));
                if (r_.chance(30)) s["grid-template-rows"] = tracks(r_.between(1, 3));
                if (r_.chance(50))
                    s["gap"] = r_.chance(70) ? px(r_.between(1, 20))
                                             : px(r_.between(1, 20)) + " " + px(r_.between(1, 20));
                if (r_.chance(25))
                    s["align-items"] = r_.pick<QString>({"start", "end", "center", "stretch"});
                if (r_.chance(25))
                    s["justify-items"] = r_.pick<QString>({"start", "end", "center", "stretch"});
                maybe(s, "justify-content", 35, kGridContent,
                      {"start", "end", "center", "space-between", "space-around", "space-evenly",
                       "stretch"});
                maybe(s, "align-content", 30, kGridContent,
                      {"start", "end", "center", "space-between", "space-around", "space-evenly",
                       "stretch"});
                maybe(s, "row-gap", 15, kPercentGap, {"10%", "5%"});
                maybe(s, "column-gap", 15, kPercentGap, {"10%", "4%"});
                maybe(y_, s, "align-items", 20, kGridBaseline, {"baseline"});
                // Must run before the children are drawn, because it may set named_lines or areas
                // in ctx, and grid items read those to choose their placement.
                grid_tracks(s, ctx);
                break;
            case Kind::Block:
                s["display"] = "block";
                break;
        }
        if (!root) add_item_style(s, parent, false);
        QJsonArray children;
        int n = r_.between(1, depth == 0 ? 5 : 4);
        for (int i = 0; i < n; ++i) {
            int roll = r_.below(100);
            // Containers nest to depth 2. Deeper rolls below 30 fall through to text, which then
            // takes 60% instead of 30%. In flow a tree has at most 1 + 5 + 20 + 80 = 106 boxes.
            if (depth < 2 && roll < 30)
                children.push_back(container(depth + 1, ctx));
            else if (roll < 60) {
                // The leaf is drawn in full and then dropped when text is off, so its siblings get
                // the same numbers from the streams.
                QJsonObject leaf = text_leaf(ctx);
                if (on(kText)) children.push_back(leaf);
            } else {
                children.push_back(empty_leaf(ctx));
            }
        }
        // Asked only of a positioned box, so that the absolute child has its parent as containing
        // block.
        if (ctx.positioned && r_.chance(30)) {
            QJsonObject abs = absolute_child();
            if (on(kAbsolute)) children.push_back(abs);
        }
        return QJsonObject{{"style", s}, {"children", children}};
    }

    // Takes no Context: percentages on an absolute box resolve against the containing block's
    // finished size, so they are not cyclic even where the parent's width comes from content.
    QJsonObject absolute_child() {
        QJsonObject s{{"position", "absolute"}};
        auto inset = [&](const char* side) {
            if (r_.chance(55))
                s[side] = r_.chance(80) ? px(r_.between(0, 40))
                                        : QString::number(r_.between(0, 30)) + "%";
        };
        for (const char* side : {"top", "right", "bottom", "left"}) inset(side);
        if (r_.chance(60)) s["width"] = px(r_.between(2, 20) * 10);
        if (r_.chance(60)) s["height"] = px(r_.between(2, 12) * 10);
        if (r_.chance(20)) s["margin"] = r_.chance(50) ? QString("auto") : px(r_.between(0, 10));
        if (r_.chance(15)) s["max-width"] = px(r_.between(5, 20) * 10);
        if (r_.chance(15)) s["min-height"] = px(r_.between(1, 10) * 10);
        if (r_.chance(10) && !s.contains("height"))
            s["aspect-ratio"] = r_.pick<QString>({"1", "2", "1 / 2"});
        if (r_.chance(30)) return QJsonObject{{"style", s}, {"text", sentence(r_.between(1, 4))}};
        return QJsonObject{{"style", s}};
    }

    bool on(Feature f) const { return (features_ & f) != 0; }

    // The later features: every draw is made whether the feature is on or not.
    void maybe(QJsonObject& s, const char* prop, int percent, Feature f,
               std::initializer_list<QString> options) {
        maybe(x_, s, prop, percent, f, options);
    }
    void maybe(Rng& stream, QJsonObject& s, const char* prop, int percent, Feature f,
               std::initializer_list<QString> options) {
        // Both draws come before the test, so a call takes two numbers from the stream on a hit,
        // on a miss and with the feature off.
        bool hit = stream.chance(percent);
        QString value = stream.pick<QString>(options);
        if (hit && on(f)) s[prop] = value;
    }

    // r_ draws the trees, x_ the later features, y_ the grid baselines and z_ the grid track
    // lists, each leaving the others as they were. y_'s seed also leaves the trees still on seed
    // 53's known-differences list as they were.
    Rng r_, x_, y_, z_;
    std::uint32_t features_;
};

}  // namespace

std::vector<QJsonObject> generate_trees(std::uint64_t seed, int count, std::uint32_t features) {
    std::vector<QJsonObject> out;
    // A negative count gives an empty vector. Without the max it would turn into a huge size and
    // reserve would throw.
    out.reserve(std::size_t(std::max(0, count)));
    // The multiplier keeps seeds apart: with seed + i alone, tree 1 of seed 7 would be tree 0 of
    // seed 8.
    for (int i = 0; i < count; ++i) {
        // Each tree has its own stream, so tree i is the same whatever count asks for.
        Generator g(seed * 0x100000001b3ULL + std::uint64_t(i), features);
        out.push_back(g.tree());
    }
    return out;
}

}  // namespace probe

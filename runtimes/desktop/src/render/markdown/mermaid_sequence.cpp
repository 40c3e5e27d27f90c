// Sequence diagrams: participants in order of mention with their lifelines, then one row per
// message or note, messages 40 apart.

#include <algorithm>
#include <cmath>
#include <map>

#include "render/markdown/mermaid_svg.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown::mermaid {
namespace {

// Reads a sequence diagram's lines into participants and rows, then lays them out and writes the
// SVG. The three readers add to one Diagram, and rows name their participants by index, so those
// stay right as the list grows. Layout needs all the lines read first: columns depend on the
// message texts, and the picture's size on the columns and notes. Horizontal places are settled
// before vertical ones, and drawing then only looks them up. A line that can't be read ends the
// work with its error, and no partial picture is returned.
struct Participant {
    std::string id;
    Label label;
    double x = 0, w = 0;
};

enum class Placement { LeftOf, RightOf, Over };

// One message or one note, kept in source order, which is also the order down the page. Messages
// use dashed and head, notes use placement; from and to are indexes into Diagram::people.
struct Row {
    bool note = false;
    std::size_t from = 0, to = 0;  // a note over two participants spans from..to
    bool dashed = false;
    enum class Head { None, Arrow, Cross } head = Head::Arrow;
    Placement placement = Placement::Over;
    Label text;
};

struct Diagram {
    std::vector<Participant> people;
    std::map<std::string, std::size_t, std::less<>> index;
    std::vector<Row> rows;

    // Gives the index of a participant, adding it on first sight. A later label replaces the shown
    // text but not the column: after "A->>B: hi", "participant A as Alice" renames the first box
    // and leaves it first.
    std::size_t mention(std::string_view id, std::string_view label = {}) {
        // people.size() is read before the push below, so it is exactly the index the new entry
        // will get.
        auto [it, fresh] = index.try_emplace(std::string(id), people.size());
        if (fresh)
            people.push_back({std::string(id), label_text(label.empty() ? id : label)});
        else if (!label.empty())
            people[it->second].label = label_text(label);
        return it->second;
    }
};

// Matches a whole word only: "loop" fits "loop every minute" and a bare "loop", but not
// "looper->>B: hi".
bool starts_with_word(std::string_view line, std::string_view word) {
    return line.starts_with(word) &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

// Splits a line such as "A-->>B: hi": the colon is at 6, the first hyphen before it at 1, and the
// operator "-->>" leaves "A" and "B" on its two sides.
std::expected<void, std::string> read_message(Diagram& d, std::string_view line) {
    struct Op {
        std::string_view text;
        bool dashed;
        Row::Head head;
    };
    // Longer operators first, so "-->>" is not read as "-->".
    static constexpr Op kOps[] = {
        {"-->>", true, Row::Head::Arrow}, {"->>", false, Row::Head::Arrow},
        {"--x", true, Row::Head::Cross},  {"-x", false, Row::Head::Cross},
        {"-->", true, Row::Head::None},   {"->", false, Row::Head::None},
    };
    // The first colon ends the arrow part, so the text after it may hold colons and hyphens of its
    // own without being taken for an arrow.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected("a message needs \": text\"");
    auto arrow_part = line.substr(0, colon);
    auto dash = arrow_part.find('-');
    if (dash == std::string_view::npos)
        return std::unexpected("not a message: " + std::string(line));
    for (const auto& op : kOps) {
        if (!arrow_part.substr(dash).starts_with(op.text)) continue;
        auto from = trim(arrow_part.substr(0, dash));
        auto to = trim(arrow_part.substr(dash + op.text.size()));
        // Activation marks ("->>+B", "->>-B") are read and ignored.
        if (to.starts_with('+') || to.starts_with('-')) to = trim(to.substr(1));
        if (from.empty() || to.empty()) return std::unexpected("a message needs two participants");
        Row row;
        // The sender is mentioned before the receiver, so when both are new the sender gets the
        // column on the left.
        row.from = d.mention(from);
        row.to = d.mention(to);
        row.dashed = op.dashed;
        row.head = op.head;
        row.text = label_text(line.substr(colon + 1));
        d.rows.push_back(std::move(row));
        return {};
    }
    return std::unexpected("unknown message arrow: " + std::string(line));
}

// The caller has already matched "Note" or "note", so four characters can be cut off. Participants
// first named in a note get a column just as those in messages do.
std::expected<void, std::string> read_note(Diagram& d, std::string_view line) {
    auto rest = trim(line.substr(4));
    Row row;
    row.note = true;
    if (rest.starts_with("left of ")) {
        row.placement = Placement::LeftOf;
        rest = rest.substr(8);
    } else if (rest.starts_with("right of ")) {
        row.placement = Placement::RightOf;
        rest = rest.substr(9);
    } else if (rest.starts_with("over ")) {
        // Over is the default placement in Row, so nothing needs setting here.
        rest = rest.substr(5);
    } else {
        return std::unexpected("a note is left of, right of or over a participant");
    }
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::unexpected("a note needs \": text\"");
    auto who = rest.substr(0, colon);
    auto comma = who.find(',');
    if (comma != std::string_view::npos && row.placement != Placement::Over)
        return std::unexpected("only a note over may span two participants");
    auto first = trim(who.substr(0, comma));
    // Without a comma the second participant is the first again, so from equals to and a note over
    // it is centred on one lifeline.
    auto second = comma == std::string_view::npos ? first : trim(who.substr(comma + 1));
    if (first.empty() || second.empty()) return std::unexpected("a note needs a participant");
    row.from = d.mention(first);
    row.to = d.mention(second);
    row.text = label_text(rest.substr(colon + 1));
    d.rows.push_back(std::move(row));
    return {};
}

// In "participant A as Alice" the id is "A" and the label "Alice". Without " as " the whole rest
// is the id and also the label, unless the participant already has one. The return type matches
// the other readers so that the caller tests one result.
std::expected<void, std::string> read_participant(Diagram& d, std::string_view line) {
    auto rest = trim(line.substr(line.find_first_of(" \t")));
    auto as = rest.find(" as ");
    if (as == std::string_view::npos) {
        d.mention(rest);
    } else {
        d.mention(trim(rest.substr(0, as)), trim(rest.substr(as + 4)));
    }
    return {};
}

// kMinGap is the distance between neighbouring lifelines, not between the edges of their boxes.
// The paddings apply to each side of a box.
constexpr double kRowGap = 40, kBoxPadX = 14, kBoxPadY = 9, kMinGap = 150;

}  // namespace

Result sequence_svg(const std::vector<std::string_view>& lines) {
    if (trim(lines.front()) != "sequenceDiagram")
        return std::unexpected("unexpected text after sequenceDiagram");
    Diagram d;
    // Lines starting with these words are skipped whole. Messages inside a loop or alt are still
    // read as ordinary rows, without a frame around them.
    static constexpr std::string_view kIgnored[] = {
        "autonumber", "activate", "deactivate", "loop", "alt", "else", "opt", "par", "and", "end"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        if (std::ranges::any_of(kIgnored, [&](auto w) { return starts_with_word(line, w); }))
            continue;
        // A line that is neither a participant nor a note must be a message, so unknown statements
        // end in read_message's errors.
        std::expected<void, std::string> ok;
        if (starts_with_word(line, "participant") || starts_with_word(line, "actor"))
            ok = read_participant(d, line);
        else if (starts_with_word(line, "Note") || starts_with_word(line, "note"))
            ok = read_note(d, line);
        else
            ok = read_message(d, line);
        if (!ok) return std::unexpected(ok.error());
    }
    if (d.people.empty()) return std::unexpected("the sequence diagram has no participants");

    // Columns: wide enough for the boxes and for the labels of messages between neighbours.
    double box_h = 0;
    // Widths are kept for each participant, but the height is shared, so that the tallest label
    // sets one height for both rows of boxes.
    for (auto& p : d.people) {
        auto t = measure(p.label);
        p.w = t.width + 2 * kBoxPadX;
        box_h = std::max(box_h, t.height + 2 * kBoxPadY);
    }
    // gap[i] is the least distance from lifeline i to the one on its right.
    std::vector<double> gap(d.people.size(), kMinGap);
    for (const auto& r : d.rows) {
        if (r.note) continue;
        auto lo = std::min(r.from, r.to), hi = std::max(r.from, r.to);
        // Only messages between neighbours widen a gap; one that crosses further columns has their
        // whole distance for its text. A message to oneself needs room on its right, where its
        // text begins 44 from the lifeline.
        if (hi == lo + 1) gap[lo] = std::max(gap[lo], measure(r.text).width + 30);
        if (hi == lo && lo < gap.size()) gap[lo] = std::max(gap[lo], measure(r.text).width + 60);
    }
    double x = kMargin + d.people.front().w / 2;
    for (std::size_t i = 0; i < d.people.size(); ++i) {
        auto& p = d.people[i];
        // The second term keeps neighbouring boxes at least 20 apart. Boxes 100 and 260 wide need
        // 180 + 20 = 200 between their centres, which beats the usual 150.
        if (i > 0) x += std::max(gap[i - 1], (d.people[i - 1].w + p.w) / 2 + 20);
        p.x = x;
    }
    double right = 0;
    for (const auto& p : d.people) right = std::max(right, p.x + p.w / 2);
    // Notes beside the outer participants widen the picture.
    double left_extra = 0;
    for (const auto& r : d.rows) {
        if (!r.note) {
            if (r.from == r.to)
                right = std::max(right, d.people[r.from].x + 44 + measure(r.text).width);
            continue;
        }
        // Must agree with the note's width when it is drawn below: the text plus 10 on each side.
        auto w = measure(r.text).width + 2 * 10;
        // A left note's outer edge lies w + 10 left of its lifeline. With the lifeline 50 inside
        // the margin and a note 120 wide, 130 - 50 = 80 is missing, and the whole picture moves
        // right by that much.
        if (r.placement == Placement::LeftOf)
            left_extra = std::max(left_extra, w + 10 - (d.people[r.from].x - kMargin));
        if (r.placement == Placement::RightOf) right = std::max(right, d.people[r.from].x + 10 + w);
        if (r.placement == Placement::Over) right = std::max(right, d.people[r.to].x + w / 2);
    }
    left_extra = std::max(0.0, left_extra);
    // Everyone moves by the same amount, so the gaps worked out above still hold.
    for (auto& p : d.people) p.x += left_extra;
    right += left_extra;

    // Rows below the top boxes: a message takes kRowGap plus its extra label lines; a note its box.
    std::vector<double> row_y;
    double y = kMargin + box_h + 20;
    for (const auto& r : d.rows) {
        auto t = measure(r.text);
        if (r.note) {
            y += 14;
            row_y.push_back(y);
            // Leaves y at the bottom edge of the note, using the same text height plus 12 as the
            // drawing does.
            y += t.height + 12;
        } else {
            // The text stands above its arrow, so the space is added before the place is stored. A
            // text 60 high takes 78 instead of 40, and a message to oneself adds 20 for the height
            // of its loop.
            y += std::max(kRowGap, t.height + 18) + (r.from == r.to ? 20 : 0);
            row_y.push_back(y);
        }
    }
    const double bottom_top = y + 24;
    const double width = right + kMargin, height = bottom_top + box_h + kMargin;

    DiagramDrawing out{svg_open(width, height), {}};
    std::string& svg = out.svg;
    const std::string line_colour(kLine);
    // Lifelines are written first because later SVG shapes paint over earlier ones, so boxes,
    // notes and arrows cover them.
    for (const auto& p : d.people) {
        svg += "<line class=\"lifeline\" x1=\"" + num(p.x) + "\" y1=\"" + num(kMargin + box_h) +
               "\" x2=\"" + num(p.x) + "\" y2=\"" + num(bottom_top) +
               "\" stroke=\"#b3bccb\" stroke-width=\"1\"/>";
    }
    for (double top : {kMargin, bottom_top}) {
        for (const auto& p : d.people) {
            svg += "<g class=\"participant\"><rect x=\"" + num(p.x - p.w / 2) + "\" y=\"" +
                   num(top) + "\" width=\"" + num(p.w) + "\" height=\"" + num(box_h) +
                   "\" rx=\"3\" fill=\"" + std::string(kBoxFill) + "\" stroke=\"" +
                   std::string(kBoxStroke) + "\" stroke-width=\"1.5\"/>";
            text_lines(out, p.label, p.x, top + (box_h - measure(p.label).height) / 2);
            svg += "</g>";
        }
    }
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const auto& r = d.rows[i];
        auto t = measure(r.text);
        if (r.note) {
            const double w = t.width + 20, h = t.height + 12;
            double cx;
            const auto& a = d.people[r.from];
            const auto& b = d.people[r.to];
            double nw = w;
            if (r.placement == Placement::LeftOf)
                cx = a.x - 10 - w / 2;
            else if (r.placement == Placement::RightOf)
                cx = a.x + 10 + w / 2;
            else {
                cx = (a.x + b.x) / 2;
                // A note over two participants reaches 20 past each lifeline: 150 apart gives 190,
                // unless its text needs more.
                nw = std::max(w, std::abs(b.x - a.x) + 40);
            }
            svg += "<g class=\"note\"><rect x=\"" + num(cx - nw / 2) + "\" y=\"" + num(row_y[i]) +
                   "\" width=\"" + num(nw) + "\" height=\"" + num(h) +
                   "\" fill=\"#fff7c2\" stroke=\"#d6b656\" stroke-width=\"1\"/>";
            text_lines(out, r.text, cx, row_y[i] + 6);
            svg += "</g>";
            continue;
        }
        const double ly = row_y[i];
        const double x1 = d.people[r.from].x, x2 = d.people[r.to].x;
        std::string stroke = "stroke=\"" + line_colour + "\" stroke-width=\"1.5\" fill=\"none\"";
        if (r.dashed) stroke += " stroke-dasharray=\"5 4\"";
        svg += "<g class=\"message\">";
        // dir is the way the arrow travels, 1 to the right and -1 to the left; the head is built
        // backwards from its tip with it.
        double tip_x = x2, dir = x2 >= x1 ? 1 : -1, tip_y = ly;
        if (r.from == r.to) {
            // The loop leaves 20 above the row's place, goes 40 to the right, and comes back. Its
            // head therefore points left at the sender's own lifeline, whatever dir was before.
            svg += "<path d=\"M" + num(x1) + " " + num(ly - 20) + " H" + num(x1 + 40) + " V" +
                   num(ly) + " H" + num(x1 + 2) + "\" " + stroke + "/>";
            dir = -1;
            tip_x = x1;
        } else {
            // The line stops 8 short of the tip, inside the 10 long head, so that its thick end
            // doesn't show beyond the point.
            const double end = r.head == Row::Head::Arrow ? tip_x - dir * 8 : tip_x;
            svg += "<line x1=\"" + num(x1) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(end) +
                   "\" y2=\"" + num(ly) + "\" " + stroke + "/>";
        }
        if (r.head == Row::Head::Arrow) {
            svg += "<polygon points=\"" + num(tip_x) + "," + num(tip_y) + " " +
                   num(tip_x - dir * 10) + "," + num(tip_y - 5) + " " + num(tip_x - dir * 10) +
                   "," + num(tip_y + 5) + "\" fill=\"" + line_colour + "\"/>";
        } else if (r.head == Row::Head::Cross) {
            // The cross is centred 6 before the lifeline with arms of 5, so it stays 1 clear of
            // it.
            const double c = tip_x - dir * 6;
            svg += "<path d=\"M" + num(c - 5) + " " + num(tip_y - 5) + " L" + num(c + 5) + " " +
                   num(tip_y + 5) + " M" + num(c - 5) + " " + num(tip_y + 5) + " L" + num(c + 5) +
                   " " + num(tip_y - 5) + "\" stroke=\"" + line_colour + "\" stroke-width=\"2\"/>";
        }
        // Text is placed by its centre: midway between two lifelines, or starting 4 past the
        // loop's right edge. Its bottom is 6 above the line, or above the loop's upper edge.
        const double label_x = r.from == r.to ? x1 + 44 + t.width / 2 : (x1 + x2) / 2;
        const double label_top = (r.from == r.to ? ly - 20 : ly) - 6 - t.height;
        text_lines(out, r.text, label_x, label_top);
        svg += "</g>";
    }
    svg += "</svg>";
    return out;
}

}  // namespace markdown::mermaid

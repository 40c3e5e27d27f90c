#include "layout_audit.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "ui/text/text.hpp"

namespace kel_render {
namespace {

// Half a pixel either way is rounding, a pixel is a hairline border shared by neighbours; more
// than that a person sees.
constexpr float kSlack = 1.5f;

bool has_area(const ui::Rect& r) {
    return r.width > 0.5f && r.height > 0.5f;
}

bool negative_margin(const ui::Style& s) {
    for (const ui::Length& m : {s.margin.top, s.margin.right, s.margin.bottom, s.margin.left})
        if (m.unit != ui::Length::Unit::Auto && m.value < 0) return true;
    return false;
}

// A box that takes part in the flow its parent lays out: shown, with area, neither placed on its
// own (absolute boxes and deferred layers are overlays by design) nor pulled over its neighbour
// on purpose by a negative margin (stacked avatars, overlapping tabs).
bool flows(const ui::Element& e) {
    return e.style.display != ui::Display::None && e.style.opacity > 0.01f &&
           e.style.position != ui::Position::Absolute && !e.style.deferred_priority &&
           !negative_margin(e.style) && has_area(e.layout.bounds);
}

ui::Rect content_box(const ui::Element& e) {
    const ui::Rect& b = e.layout.bounds;
    const auto& in = e.layout.content_inset;
    return {b.x + in.left, b.y + in.top, std::max(0.f, b.width - in.left - in.right),
            std::max(0.f, b.height - in.top - in.bottom)};
}

struct Fault {
    std::string subject;  // the path of the box at fault
    std::string message;
    bool spills = false;
};

// A box that leaves its parent carries its whole subtree with it: what is found inside it is the
// same fault again, so only the outermost is reported.
std::vector<std::string> outermost(const std::vector<Fault>& faults) {
    std::vector<std::string> out;
    for (const Fault& f : faults) {
        const bool inside_another = std::ranges::any_of(faults, [&](const Fault& g) {
            return g.spills && f.subject.size() > g.subject.size() &&
                   f.subject.starts_with(g.subject) && f.subject[g.subject.size()] == '/';
        });
        if (!inside_another) out.push_back(f.message);
    }
    return out;
}

// The end of a path from its last id on: enough to find the box in the printed tree.
std::string short_path(const std::string& path) {
    std::size_t at = path.size();
    while (at != std::string::npos && at > 0) {
        const std::size_t slash = path.rfind('/', at - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (begin < path.size() && path[begin] != '@') return path.substr(begin);
        if (slash == std::string::npos) break;
        at = slash;
    }
    return path;
}

struct Walk {
    std::vector<Fault> faults;

    // Where an element sits, for a person reading the report: the ids on the way down (else the
    // child's place) and the start of its text.
    static std::string name(const std::string& path, const ui::Element& e) {
        std::string n = short_path(path);
        if (e.has_text()) {
            std::string t = e.text();
            if (t.size() > 40) t = t.substr(0, 40) + "…";
            n += " \"" + t + "\"";
        }
        return n;
    }

    static std::string rect_text(const ui::Rect& r) {
        auto num = [](float v) { return std::to_string(int(v + (v < 0 ? -0.5f : 0.5f))); };
        return num(r.x) + "," + num(r.y) + " " + num(r.width) + "x" + num(r.height);
    }

    // A text's lines need the room the toolkit measures for them at the box's width (a word
    // longer than the line stays whole): more, and they are drawn past the box, over what
    // follows or cut by a clip. An end ellipsis or a line clamp cuts the text on purpose, inside
    // the box.
    void check_text(const std::string& path, const ui::Element& e, const ui::TextStyle& style) {
        if (!e.has_text() || style.line_clamp > 0 || (style.nowrap && style.ellipsis)) return;
        const ui::Rect box = content_box(e);
        const ui::Size need = ui::shared_text_measurer().measure(
            e.runs, style, style.nowrap ? ui::kInfinity : box.width);
        const std::string where = name(path, e);
        if (need.width > box.width + kSlack)
            faults.push_back({path, where + ": text " + std::to_string(int(need.width)) +
                                        " px wide in a box of " + std::to_string(int(box.width))});
        else if (need.height > box.height + kSlack)
            faults.push_back({path, where + ": text " + std::to_string(int(need.height)) +
                                        " px tall in a box of " + std::to_string(int(box.height))});
    }

    void visit(const ui::Element& e, ui::TextStyle style, const std::string& path) {
        e.style.text.apply_to(style);
        check_text(path, e, style);
        std::vector<std::pair<const ui::Element*, std::string>> flowing;
        for (std::size_t i = 0; i < e.children.size(); ++i) {
            const ui::Element& c = e.children[i];
            if (c.style.display == ui::Display::None || c.style.opacity <= 0.01f) continue;
            const std::string child_path =
                path + "/" + (c.id.empty() ? "@" + std::to_string(i) : c.id);
            if (flows(c)) flowing.emplace_back(&c, child_path);
            visit(c, style, child_path);
        }
        check_children_inside(e, path, flowing);
        check_siblings_apart(flowing);
    }

    // Flowing children stay inside their parent, except along an axis it scrolls: beyond its
    // edge they are either cut by its clip or drawn over what lies around it.
    void check_children_inside(
        const ui::Element& parent, const std::string& path,
        const std::vector<std::pair<const ui::Element*, std::string>>& flowing) {
        const ui::Rect& p = parent.layout.bounds;
        const bool scroll_x = parent.style.overflow_x == ui::Overflow::Scroll;
        const bool scroll_y = parent.style.overflow_y == ui::Overflow::Scroll;
        // A box that clips without scrolling is a window onto its content by design (a cover
        // flow, a strip of frames, a picture cropped to its frame): only a text cut there is a
        // fault. A scroll area cutting content along the axis it does not scroll hides it for
        // good.
        const bool window = !scroll_x && !scroll_y;
        auto excused = [&](ui::Overflow o, const ui::Element& c) {
            const bool clips = o == ui::Overflow::Hidden || o == ui::Overflow::Clip;
            return o == ui::Overflow::Scroll || (window && clips && !c.has_text());
        };
        for (const auto& [c, child_path] : flowing) {
            const ui::Rect& r = c->layout.bounds;
            const bool out_x = !excused(parent.style.overflow_x, *c) &&
                               (r.x < p.x - kSlack || r.right() > p.right() + kSlack);
            const bool out_y = !excused(parent.style.overflow_y, *c) &&
                               (r.y < p.y - kSlack || r.bottom() > p.bottom() + kSlack);
            if (!out_x && !out_y) continue;
            const bool clips = (out_x && parent.style.overflow_x != ui::Overflow::Visible) ||
                               (out_y && parent.style.overflow_y != ui::Overflow::Visible);
            faults.push_back({child_path,
                              name(child_path, *c) + " (" + rect_text(r) + ") " +
                                  (clips ? "is cut by " : "spills out of ") + short_path(path) +
                                  " (" + rect_text(p) + ")",
                              true});
        }
    }

    void check_siblings_apart(
        const std::vector<std::pair<const ui::Element*, std::string>>& flowing) {
        for (std::size_t i = 0; i < flowing.size(); ++i)
            for (std::size_t j = i + 1; j < flowing.size(); ++j) {
                const ui::Rect both =
                    flowing[i].first->layout.bounds.intersected(flowing[j].first->layout.bounds);
                if (both.width <= kSlack || both.height <= kSlack) continue;
                faults.push_back(
                    {flowing[i].second, name(flowing[i].second, *flowing[i].first) + " and " +
                                            name(flowing[j].second, *flowing[j].first) +
                                            " overlap (" + rect_text(both) + ")"});
            }
    }
};

}  // namespace

int audit_layout(const ui::Element& root) {
    Walk walk;
    walk.visit(root, {}, root.id.empty() ? "" : root.id);
    const auto faults = outermost(walk.faults);
    for (const auto& f : faults) std::cerr << "kel-render: layout: " << f << "\n";
    std::cout << "layout audit: " << faults.size() << " faults\n";
    return int(faults.size());
}

}  // namespace kel_render

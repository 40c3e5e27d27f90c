#include "element_tree.hpp"

#include <string>
#include <utility>

#include "core/json.hpp"
#include "ui/element.hpp"
#include "ui/text/text.hpp"

namespace kel_render {

namespace {

// What is written so far goes to the sink once it is this long.
constexpr std::size_t kPart = std::size_t{1} << 16;

void write_bounds(std::string& out, const ui::Rect& r) {
    auto num = [&](const char* key, float v) {
        out += ",\"";
        out += key;
        out += "\":";
        core::write_json_float(out, v);
    };
    num("x", r.x);
    num("y", r.y);
    num("width", r.width);
    num("height", r.height);
}

// Each element with its bounds, image flag and text; the links of a text as its runs' first
// lines.
void write_tree(std::string& out, const std::function<void(std::string_view)>& sink,
                const ui::Element& e, ui::TextStyle text = {}) {
    if (out.size() >= kPart) {
        sink(out);
        out.clear();
    }
    e.style.text.apply_to(text);
    out += "{\"id\":";
    core::write_json_string(out, e.id);
    write_bounds(out, e.layout.bounds);
    if (e.image().image) out += ",\"image\":true";
    if (e.has_text()) {
        out += ",\"text\":";
        core::write_json_string(out, e.text());
    }
    if (ui::has_links(e)) {
        out += ",\"links\":[";
        bool first = true;
        const auto boxes = ui::link_boxes(e, text);
        for (std::size_t r = 0; r < e.runs.size(); ++r) {
            const auto& run = e.runs[r];
            if (!run.link) continue;
            if (!std::exchange(first, false)) out += ',';
            out += "{\"id\":";
            core::write_json_string(out, run.link->id);
            write_bounds(out, boxes[r].value_or(ui::Rect{}));
            out += ",\"text\":";
            core::write_json_string(out, run.text);
            out += '}';
        }
        out += ']';
    }
    out += ",\"children\":[";
    for (std::size_t i = 0; i < e.children.size(); ++i) {
        if (i) out += ',';
        write_tree(out, sink, e.children[i], text);
    }
    out += "]}";
}

}  // namespace

void write_element_tree(const ui::Element& root,
                        const std::function<void(std::string_view)>& sink) {
    std::string out;
    out.reserve(2 * kPart);
    write_tree(out, sink, root);
    sink(out);
}

}  // namespace kel_render

#include "element_tree.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/piece_runner.hpp"
#include "ui/element.hpp"
#include "ui/text/text.hpp"

namespace kel_render {

namespace {

// What is written so far goes to the sink once it is this long.
constexpr std::size_t kPart = std::size_t{1} << 16;

template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}

char* put_bounds(char* p, const ui::Rect& r) {
    p = core::write_json_float(put(p, ",\"x\":"), r.x);
    p = core::write_json_float(put(p, ",\"y\":"), r.y);
    p = core::write_json_float(put(p, ",\"width\":"), r.width);
    return core::write_json_float(put(p, ",\"height\":"), r.height);
}
constexpr std::size_t kBoundsMost = 4 * (sizeof ",\"height\":" + core::kJsonFloatChars);

// Appends what `fill` writes from a pointer, at most `most` bytes, in place: the fixed parts of
// an element go in with one size check, not one per piece.
template <class Fill>
void append_written(std::string& out, std::size_t most, Fill&& fill) {
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + most, [&](char* p, std::size_t) {
        return std::size_t(fill(p + at) - p);
    });
}

// The runs of a text as one JSON string.
void write_runs_text(std::string& out, const std::vector<ui::TextRun>& runs) {
    if (runs.size() == 1) {
        core::write_json_string(out, runs.front().text);
        return;
    }
    std::string joined;
    for (const ui::TextRun& r : runs) joined += r.text;
    core::write_json_string(out, joined);
}

class TreeWriter {
public:
    // Without a sink the text stays in `out` (a piece); without a runner nothing is split.
    TreeWriter(std::string& out, const std::function<void(std::string_view)>* sink,
               core::PieceRunner* runner, TreePieces pieces)
        : out_(out), sink_(sink), runner_(runner), pieces_(pieces) {}

    void element(const ui::Element& e, const ui::TextStyle& inherited) {
        if (sink_ && out_.size() >= kPart) flush();
        // The style a text is laid out in is copied only where an element changes it.
        std::optional<ui::TextStyle> own;
        if (!e.style.text.empty()) e.style.text.apply_to(own.emplace(inherited));
        const ui::TextStyle& text = own ? *own : inherited;
        out_ += "{\"id\":";
        core::write_json_string(out_, e.id);
        const bool image = e.image().image != nullptr, has_text = e.has_text();
        append_written(out_, kBoundsMost + 32, [&](char* p) {
            p = put_bounds(p, e.layout.bounds);
            if (image) p = put(p, ",\"image\":true");
            if (has_text) p = put(p, ",\"text\":");
            return p;
        });
        if (has_text) write_runs_text(out_, e.runs);
        if (ui::has_links(e)) write_links(e, text);
        out_ += ",\"children\":[";
        if (runner_ && runner_->width() > 1 && e.children.size() >= pieces_.min_children)
            children_in_pieces(e, text);
        else
            children(e, text, 0, e.children.size());
        out_ += "]}";
    }

    void flush() {
        (*sink_)(out_);
        out_.clear();
    }

private:
    // The links of a text, each with its run's first line's box.
    void write_links(const ui::Element& e, const ui::TextStyle& text) {
        out_ += ",\"links\":[";
        bool first = true;
        const auto boxes = ui::link_boxes(e, text);
        for (std::size_t r = 0; r < e.runs.size(); ++r) {
            const auto& run = e.runs[r];
            if (!run.link) continue;
            if (!std::exchange(first, false)) out_ += ',';
            out_ += "{\"id\":";
            core::write_json_string(out_, run.link->id);
            append_written(out_, kBoundsMost + 16, [&](char* p) {
                return put(put_bounds(p, boxes[r].value_or(ui::Rect{})), ",\"text\":");
            });
            core::write_json_string(out_, run.text);
            out_ += '}';
        }
        out_ += ']';
    }

    void children(const ui::Element& e, const ui::TextStyle& text, std::size_t from,
                  std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (i) out_ += ',';
            element(e.children[i], text);
        }
    }

    // The children a few pieces at a time, each piece written whole on one of the runner's
    // threads into a text of its own, the pieces then passed on in order: a batch at a time, so
    // what is held stays a few pieces however long the list. A piece splits no further.
    void children_in_pieces(const ui::Element& e, const ui::TextStyle& text) {
        const std::size_t count = e.children.size();
        const std::size_t per_piece = std::max<std::size_t>(1, pieces_.children_per_piece);
        const std::size_t piece_count = (count + per_piece - 1) / per_piece;
        const std::size_t batch = 4 * runner_->width();
        std::vector<std::string> texts(std::min(batch, piece_count));
        for (std::size_t first = 0; first < piece_count; first += batch) {
            const std::size_t in_batch = std::min(batch, piece_count - first);
            runner_->run(in_batch, [&](std::size_t k) {
                std::string& piece = texts[k];
                piece.clear();
                const std::size_t from = (first + k) * per_piece;
                TreeWriter(piece, nullptr, nullptr, pieces_)
                    .children(e, text, from, std::min(count, from + per_piece));
            });
            for (std::size_t k = 0; k < in_batch; ++k) {
                if (sink_) {
                    if (!out_.empty()) flush();
                    (*sink_)(texts[k]);
                } else {
                    out_ += texts[k];
                }
            }
        }
    }

    std::string& out_;
    const std::function<void(std::string_view)>* sink_;
    core::PieceRunner* runner_;
    TreePieces pieces_;
};

}  // namespace

void write_element_tree(const ui::Element& root,
                        const std::function<void(std::string_view)>& sink,
                        core::PieceRunner* runner, TreePieces pieces) {
    std::string out;
    out.reserve(2 * kPart);
    TreeWriter writer(out, &sink, runner, pieces);
    writer.element(root, ui::TextStyle{});
    writer.flush();
}

}  // namespace kel_render

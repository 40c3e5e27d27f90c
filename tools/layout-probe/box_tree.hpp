#pragma once

// The shared fixture form: {"viewport":{"width":W,"height":H},"root":BOX}, BOX =
// {"style":{css property: value},"text":"..."?,"children":[BOX...]?}. Read into an element tree,
// laid out, written back as {"x","y","width","height","children"} or as an HTML page.

#include <QJsonObject>
#include <expected>
#include <string>
#include <vector>

#include "ui/element.hpp"

namespace probe {

struct ProbeInput {
    ui::Size viewport;
    QJsonObject root;
};

// A laid-out box; `text` marks boxes whose size depends on text (fonts differ between engines).
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    bool text = false;
    std::vector<Box> children;
};

std::expected<ProbeInput, std::string> read_probe_input(const std::string& json);
// Lays the tree out with the toolkit's default sans font.
std::expected<Box, std::string> toolkit_layout(const ProbeInput& input);
// Reads the output form (Chromium's boxes come back in it too).
std::expected<Box, std::string> read_boxes(const std::string& json);
std::string write_boxes(const Box& box);
// Every box a div carrying its style, text leaves as their text; `script` goes before </body>.
std::string to_html(const ProbeInput& input, const std::string& script = {});
// Every tree in one page, each in a wrapper standing in for its body (class "kel-tree").
std::string to_batch_html(const std::vector<ProbeInput>& inputs, const std::string& script = {});
// The trees the measuring script of a batch page wrote into <pre id="kel-boxes"> as a JSON
// array; an error unless it holds exactly `expected` trees.
std::expected<std::vector<Box>, std::string> read_batch_boxes(const std::string& dom,
                                                              std::size_t expected);
// Marks boxes whose size depends on a text leaf in their subtree, mirroring `like`.
void mark_text(Box& box, const Box& like);

struct Difference {
    std::string path;  // "0.2.1": child indices from the root
    Box ours, theirs;
    float tolerance;
};
// Boxes that differ by more than 1 px (text boxes 4 px); a shape mismatch is one difference.
std::vector<Difference> compare_boxes(const Box& ours, const Box& theirs);

}  // namespace probe

#pragma once

// Mermaid diagram source to SVG text, for the subset pages use: flowcharts (graph/flowchart),
// sequence diagrams and pie charts, laid out here. Anything outside the subset is an error, and
// the caller shows the source instead.

#include <expected>
#include <string>
#include <string_view>

namespace markdown {

std::expected<std::string, std::string> mermaid_to_svg(std::string_view source);

}  // namespace markdown

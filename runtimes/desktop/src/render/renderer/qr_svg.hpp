#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace renderer {

// A QR code of the text as SVG: smallest version that holds it, 4 px modules, an 8 px white
// margin (4n + 16 px square for n modules), one black square per dark module with crisp edges.
// Nothing when the text is empty or too long for any version.
std::optional<std::string> qr_svg(std::string_view text);

}  // namespace renderer

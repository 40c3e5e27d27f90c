#pragma once

// Deterministic avatars from an identifier text (a DID, a "0x" address, plain hex or a multibase
// key), as SVG text in one of four looks. Pure: the same text, mode and size give the same bytes.

#include <optional>
#include <string>
#include <string_view>

namespace runemark {

enum class RunemarkMode {
    Version3 = 0,  // the heraldic shield, the default look
    Version2 = 1,  // the flat badge
    Version1 = 2,  // hexagons on a field
    Blockies = 3,
};

// Nothing when the size is not finite or the text is not a usable identifier. The size is
// clamped to 8 ... 2000 px.
std::optional<std::string> render_runemark_svg(std::string_view text, RunemarkMode mode,
                                               float size);

}  // namespace runemark

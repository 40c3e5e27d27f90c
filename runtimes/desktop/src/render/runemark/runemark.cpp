/*
 * Checks the text and size, parses the text once and passes the result to the renderer of the
 * chosen look.
 */
#include "render/runemark/runemark.hpp"

#include <algorithm>
#include <cmath>

#include "render/runemark/input.hpp"
#include "render/runemark/looks.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {

std::optional<std::string> render_runemark_svg(std::string_view text, RunemarkMode mode,
                                               float size) {
    // Must come before the clamp, which would let NaN through and turn infinity into 2000.
    if (!std::isfinite(size)) return std::nullopt;
    if (text.empty() || text.size() > 256) return std::nullopt;
    auto parsed = parse_runemark(text);
    if (!parsed) return std::nullopt;
    const double clamped = std::clamp(double(size), 8.0, 2000.0);
    // Made from the clamped size, so a request for 4 is written as "8".
    const std::string size_text = fmt_num(clamped);
    switch (mode) {
        case RunemarkMode::Version2:
            return render_v2_svg(*parsed, clamped, size_text);
        case RunemarkMode::Version1:
            return render_v1_svg(*parsed, clamped, size_text);
        case RunemarkMode::Blockies:
            return render_blockies_svg(*parsed, clamped, size_text);
        // Leaves the switch for the final return, which also catches values outside the enum.
        case RunemarkMode::Version3:
            break;
    }
    return render_v3_svg(*parsed, clamped, size_text);
}

}  // namespace runemark

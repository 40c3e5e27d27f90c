#pragma once

// TeX math drawn natively: a recursive-descent parser of a math subset into `MathNode` trees and
// their layout as nested flex boxes of glyphs, rules and borders. Whatever does not parse, or is
// too long, is shown as the raw source.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"

namespace markdown {

struct MathNode;
using MathList = std::vector<MathNode>;
using MathChild = std::unique_ptr<MathNode>;  // null when the part is absent

// Every kind that is drawn as its body list: braces, "\text", style switches, class commands,
// "\operatorname" and colours (the colour is not kept: drawing ignores it).
struct MathGroup {
    enum class Kind : std::uint8_t { Group, Text, Styling, Class, OperatorName, Color };
    Kind kind = Kind::Group;
    MathList body;
};
struct MathOpBody {  // "\mathop{…}", and the base of "\overset" and kin
    MathList body;
    bool limits = true;
};
struct MathOpName {  // "\sum", "\lim": drawn as the resolved name
    std::string name;
    bool symbol = false;
    bool limits = false;
};
struct MathAtom {  // bin, rel, open, close, punct, inner
    std::string family;
    std::string text;
};
struct MathOrd {
    std::string text;
};
struct MathTextOrd {
    std::string text;
};
struct MathSpacing {};
struct MathScripts {
    MathChild base, sup, sub;
};
struct MathFrac {
    MathChild numer, denom;
    bool bar = true;
    std::string left_delim, right_delim;  // empty when absent
};
struct MathLeftRight {
    MathList body;
    std::string left, right;
};
struct MathSqrt {
    MathChild body, index;
};
struct MathArray {
    std::vector<std::vector<MathNode>> rows;
};
struct MathAccent {
    std::string label;
    MathChild base;
};
struct MathOverline {
    MathChild body;
};
struct MathUnderline {
    MathChild body;
};
struct MathEnclose {
    std::string label;
    MathChild body;
};
struct MathTag {
    MathList body, tag;
};
struct MathDelimSizing {
    std::string delim;
    int size = 1;
};
struct MathSizing {
    int size = 6;
    MathList body;
};
struct MathFont {  // font commands change nothing in the drawing: the body is passed through
    std::string font;
    MathChild body;
};
struct MathEmpty {  // parsed and drawn as nothing; `what` names the command for diagnostics
    std::string what;
};

struct MathNode {
    std::variant<MathGroup, MathOpBody, MathOpName, MathAtom, MathOrd, MathTextOrd, MathSpacing,
                 MathScripts, MathFrac, MathLeftRight, MathSqrt, MathArray, MathAccent,
                 MathOverline, MathUnderline, MathEnclose, MathTag, MathDelimSizing, MathSizing,
                 MathFont, MathEmpty>
        v;
};

// The parser's only setting is display mode. Errors carry a short message; callers show the
// raw source rather than the message.
std::expected<MathList, std::string> parse_tex_math(std::string_view source, bool display);

// One line per node, indented by depth; for tests and diagnostics.
std::string describe_math_nodes(const MathList& nodes);

// The text drawn for a TeX command or character: the symbol tables' replacement, else a fixed
// fallback, else the name without its leading backslashes.
std::string resolve_math_symbol(std::string_view name);

// The entry point of the markdown drawing: display true for a math block, false inline.
ui::Element render_latex_math(std::string_view source, bool display, float font_size,
                              const VopTheme& theme);
ui::Element render_math_nodes(const MathList& nodes, bool display, float font_size,
                              const VopTheme& theme, unsigned depth, unsigned& budget);
ui::Element render_math_node(const MathNode& node, bool display, const VopTheme& theme,
                             unsigned depth, unsigned& budget, float font_size);

}  // namespace markdown

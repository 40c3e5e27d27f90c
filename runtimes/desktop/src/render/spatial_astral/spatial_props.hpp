#pragma once

// The SVG text escaping and the number text of every spatial view; their props are read through
// the render input.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal_text.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "render/renderer/render_input.hpp"

namespace spatial_astral {

using core::append_fixed;
using core::fixed;
// One digit after the point, as the SVG pictures write their coordinates.
inline std::string fixed1(double value) { return fixed(value, 1); }

// A whole number in decimal with leading zeros up to `width` digits ("07"); a fixed-point text
// padded the same way ("04.2").
std::string zero_padded(std::uint64_t n, std::size_t width);
std::string zero_padded(std::string text, std::size_t width);

// A theme colour as "#" and six lower-case hexadecimal digits.
std::string hex_colour(std::uint32_t rgb);

// SVG pieces: ` name="value"` with the value at one decimal, and a path command with its point.
void append_attr1(std::string& out, const char* name, double value);
void append_point(std::string& out, char command, double x, double y);
// A `circle` or `line` element with its geometry at one decimal, then the other attributes.
void append_circle(std::string& out, double x, double y, double r, std::string_view rest);
void append_line(std::string& out, double x1, double y1, double x2, double y2,
                 std::string_view rest);

// The value of the first of the keys the object has, whatever its kind: a later key never
// stands in for a present value of the wrong kind.
const core::JsonValue* first_present(const core::JsonObject& object,
                                     std::initializer_list<std::string_view> keys);

}  // namespace spatial_astral

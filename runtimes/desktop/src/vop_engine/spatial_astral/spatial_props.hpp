#pragma once

// The scalar prop readers, the SVG text escaping and the number text of every spatial view. A
// per-node prop override in the store wins over the tree's prop; text props are templates.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "vop_engine/core/decimal_text.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"

class VopRuntimeStore;

namespace spatial_astral {

// The prop as a finite number: a JSON number, or a text that expands and trims to a decimal
// number. An unusable override falls back to the tree's prop.
std::optional<double> resolve_f64_prop(const VopJsonNode& node, std::string_view key,
                                       const VopRuntimeStore& store, const core::JsonObject& scope,
                                       const core::JsonObject& ctx);

// The prop as text: an expanded non-empty text (untrimmed), a number's JSON text or "true" /
// "false". An override that expands to nothing falls back to the tree's prop.
std::optional<std::string> resolve_str_prop(const VopJsonNode& node, std::string_view key,
                                            const VopRuntimeStore& store,
                                            const core::JsonObject& scope,
                                            const core::JsonObject& ctx);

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

// A pixel size text: trimmed, one trailing "px" dropped, then a finite decimal number. "nan"
// and "inf" count as unparsable, since they would pass any clamp.
std::optional<double> px_number(std::string_view text);

}  // namespace spatial_astral

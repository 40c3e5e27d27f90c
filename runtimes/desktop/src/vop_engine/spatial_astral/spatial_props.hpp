#pragma once

// The scalar prop readers, the SVG text escaping and the number text of every spatial view. A
// per-node prop override in the store wins over the tree's prop; text props are templates.

#include <optional>
#include <string>
#include <string_view>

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

// The five XML-special characters as entities, the apostrophe as "&#39;".
std::string xml_esc(std::string_view text);

// Fixed-point text with `decimals` digits after the point: never an exponent, no locale, and no
// "-" on a value that rounds to zero.
void append_fixed(std::string& out, double value, int decimals);
std::string fixed(double value, int decimals);

// A theme colour as "#" and six lower-case hexadecimal digits.
std::string hex_colour(std::uint32_t rgb);

}  // namespace spatial_astral

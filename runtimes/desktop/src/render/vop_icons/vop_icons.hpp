#pragma once

// The icon vocabulary: the names pages use in icon props, read once from the icon source the
// program carries, and turned into SVG text in one colour.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vop_icons {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct IconTables {
    TextMap paths;    // inner markup on a 24 × 24 grid, or a complete document
    TextMap brands;   // sign-in and product logos, either form
    TextMap aliases;  // alias -> a key of paths or brands
};

// One `export const NAME ... = {` record of the source, one entry a line (or a key line and a
// value line), up to a line "};". Malformed lines are skipped; a missing record is empty.
TextMap parse_string_record(std::string_view source, std::string_view record);

// The process-wide tables, read from the icon source on the first call.
const IconTables& tables();

// The icon's SVG document in `color` (0xRRGGBB), or nothing for a name the vocabulary does not
// hold. Names match exactly.
std::optional<std::string> icon_svg(std::string_view name, std::uint32_t color);

}  // namespace vop_icons

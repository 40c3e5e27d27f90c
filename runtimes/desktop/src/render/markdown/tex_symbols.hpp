#pragma once

// The TeX parser's symbol tables: math-mode and text-mode maps from a command or character to its
// group and optional replacement character, read once from the embedded table.

#include <cstdint>
#include <string_view>

namespace markdown {

// Rows "mode<TAB>name<TAB>group<TAB>replacement"; lines starting with "#" are comments.
extern const std::string_view kTexSymbolsTsv;

enum class TexGroup : std::uint8_t {
    Bin,
    Rel,
    Open,
    Close,
    Punct,
    Inner,
    MathOrd,
    TextOrd,
    Spacing,
    AccentToken,
    OpToken
};

struct TexSymbol {
    TexGroup group = TexGroup::MathOrd;
    std::string_view replacement;  // empty when the entry has none
};

// Looks a name up in one mode's table; null when absent. The tables are built on first use
// (concurrent first callers wait) and only read afterwards.
const TexSymbol* find_tex_symbol(bool math_mode, std::string_view name);

}  // namespace markdown

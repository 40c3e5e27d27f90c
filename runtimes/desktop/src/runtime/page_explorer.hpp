#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"

struct VopJsonNode;

namespace runtime {

// The folder a page's explorer nodes are confined to, read from the page's `explorer` object.
struct ExplorerRoot {
    enum class Kind { None, Clean, Refused };
    Kind kind = Kind::None;
    std::string path;  // with a leading and a trailing "/", for Clean
};

// The `root` member: absent or blank gives none; otherwise "/" is put in front and at the end
// unless there. A root with an empty, "." or ".." segment is refused: its nodes see nothing.
ExplorerRoot explorer_root_from(const core::JsonObject& explorer);

// Confines the file-explorer nodes of the tree to the root and applies read-only and show-hidden.
void apply_page_explorer_config(VopJsonNode& tree, const core::JsonObject& explorer);

}  // namespace runtime

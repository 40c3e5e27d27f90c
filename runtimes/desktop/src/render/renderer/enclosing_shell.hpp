#pragma once

// The shell a node's steps write to: the app shell it lies in on the page shown, else the page's
// root. Toggle actions and an app's drill steps target it, so no renderer names a shell's id.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/page_view.hpp"

struct VopJsonNode;

namespace renderer {

// The id of the innermost "app-shell" node under `root` that is or encloses the node `id`.
std::optional<std::string> find_enclosing_app_shell_id(const VopJsonNode& root,
                                                       std::string_view id);

// The id of the innermost app shell holding the node `id` on the store's current page, else
// the page root's id; empty when the page has neither (or is not in the bundle). A node without
// an id lies in no shell. During a page render the shells are read from its memo.
std::string enclosing_shell_id(runtime::PageView store, std::string_view id);

}  // namespace renderer

#pragma once

// A password field's Show toggle: kept in the field's own node state, so the editor's masking and
// the toggle's label read the same value.

#include <string_view>

#include "runtime/page_view.hpp"

namespace runtime {

inline constexpr std::string_view kPasswordRevealedKey = "__password_revealed";

inline bool is_password_revealed(PageView store, const VopJsonNode& node) {
    return core::is_true(store.effective_state(node).find(kPasswordRevealedKey));
}

}  // namespace runtime

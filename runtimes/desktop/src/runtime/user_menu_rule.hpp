#pragma once

// When an app header draws its user menu: the header's own rule, which the header follows when it
// builds its actions and an embedded app's loader follows when it takes the embedded page's menu
// away because the host draws one.

#include <optional>

#include "core/json.hpp"

namespace runtime {

// An action of kind "user-menu".
bool is_user_menu_action(const core::JsonValue& action);

// What a header's `userMenu` prop decides alone: a switch says so, an object shows the menu
// unless its `enabled` is false; anything else, or no prop, decides nothing and leaves it to
// the header's actions.
std::optional<bool> user_menu_switch(const core::JsonValue* menu);

// Whether an app header with these props draws a user menu: a menu switched off takes any
// user-menu action with it.
bool header_shows_user_menu(const core::JsonObject& props);

}  // namespace runtime

/*
 * Decides whether an app header shows a user menu: the `userMenu` prop is asked first, and the
 * action list counts only when that prop settles nothing.
 */
#include "runtime/user_menu_rule.hpp"

#include <algorithm>

namespace runtime {

bool is_user_menu_action(const core::JsonValue& action) {
    const core::JsonValue* kind = action.find("kind");
    return kind && kind->is_string() && kind->as_string() == "user-menu";
}

std::optional<bool> user_menu_switch(const core::JsonValue* menu) {
    if (!menu) return std::nullopt;
    if (menu->is_bool()) return menu->as_bool();
    if (!menu->is_object()) return std::nullopt;
    const core::JsonValue* enabled = menu->find("enabled");
    // Only a literal false turns the menu off; a missing `enabled` or one of another type leaves
    // it on.
    return !(enabled && enabled->is_bool() && !enabled->as_bool());
}

bool header_shows_user_menu(const core::JsonObject& props) {
    if (auto on = user_menu_switch(props.find("userMenu"))) return *on;
    const core::JsonValue* actions = props.find("actions");
    return actions && actions->is_array() &&
           std::ranges::any_of(actions->as_array(), is_user_menu_action);
}

}  // namespace runtime

#pragma once

// The header's user menu as data: which user-menu actions a header declares, the initials of a
// name, the menu's texts and its rows. Until the synthesized pages land, the texts are English
// and the signed-in menu holds only a divider and "Sign out".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vop_engine/core/json.hpp"
#include "vop_engine/renderer/user_menu_target.hpp"

struct UserMenuPageCtx;

namespace session_header {

// One row of the signed-in menu.
struct UserMenuEntry {
    enum class Kind : std::uint8_t { Divider, Heading, Item };
    Kind kind = Kind::Item;
    std::string label;  // the heading's text or the item's label
    std::optional<std::string> icon;
    std::optional<std::string> badge;
    std::optional<std::string> detail;
    renderer::UserMenuTarget target{renderer::UserMenuTarget::NoAction{}};
    bool danger = false;

    static UserMenuEntry divider() {
        UserMenuEntry e;
        e.kind = Kind::Divider;
        return e;
    }
    static UserMenuEntry heading(std::string text) {
        UserMenuEntry e;
        e.kind = Kind::Heading;
        e.label = std::move(text);
        return e;
    }
};

// The header's actions with its `userMenu` prop folded in; none when `actions` is no array and
// `userMenu` neither a bool nor an object.
std::optional<core::JsonArray> normalize_user_menu_actions(const core::JsonObject* props);

// Up to two upper-cased initials; "?" for a name without parts.
std::string user_initials(std::string_view name);

// The action's own `labels` text for the key, else the built-in text, else the key.
std::string user_menu_label(const core::JsonValue* action, std::string_view locale,
                            std::string_view key);

std::vector<UserMenuEntry> user_menu_entries(const core::JsonValue* action,
                                             const core::JsonObject& session,
                                             std::string_view locale, const UserMenuPageCtx& page);

}  // namespace session_header

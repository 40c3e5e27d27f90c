#pragma once

// The header's user menu as data: which user-menu actions a header declares, the avatar's
// initials, the menu's texts in the page's language (read from the session-header script) and
// its rows: the My page, the account page, the site admin console, the app's sections and items,
// sign-out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "render/session_header/script_source.hpp"
#include "render/session_header/user_menu_target.hpp"

struct UserMenuPageCtx;

namespace session_header {

// One row of the signed-in menu.
struct UserMenuEntry {
    struct Item {
        std::string label;
        std::optional<std::string> icon;
        std::optional<std::string> badge;
        std::optional<std::string> id;
        UserMenuTarget target{UserMenuTarget::NoAction{}};
        bool danger = false;
        bool operator==(const Item&) const = default;
    };
    struct Separator {
        bool operator==(const Separator&) const = default;
    };
    struct SectionTitle {
        std::string text;
        bool operator==(const SectionTitle&) const = default;
    };

    std::variant<Item, Separator, SectionTitle> row;
    bool operator==(const UserMenuEntry&) const = default;
};

// The value of a string constant of the session-header script; "" when it is not there.
std::string ts_string_const(std::string_view name);

// The menu's text table out of a session-header script text.
TextTable parse_user_menu_i18n(std::string_view source);

// The process-wide table read once from the shipped session-header script.
const TextTable& user_menu_i18n();

// The action's own `labels` text for the key, else the text of the locale's language (its first
// two characters, exact), else the English text, else the key.
std::string user_menu_label(const core::JsonValue* action, std::string_view locale,
                            std::string_view key);

// Up to two upper-cased initials; "?" for a name without parts.
std::string user_initials(std::string_view name);

// The header's `actions` with its `userMenu` folded in (the values as the page shows them, either
// absent); none when `actions` is no array and `userMenu` neither a bool nor an object.
std::optional<core::JsonArray> normalize_user_menu_actions(const core::JsonValue* actions,
                                                           const core::JsonValue* user_menu);

std::vector<UserMenuEntry> user_menu_entries(const core::JsonValue* action,
                                             const core::JsonObject& session,
                                             std::string_view locale, const UserMenuPageCtx& page);

// One app-declared item; none without a non-empty `label`.
std::optional<UserMenuEntry::Item> custom_entry(const core::JsonObject& item);

// The trimmed href itself when an app item may open it (in-app, http(s) or mailto), else none.
std::optional<std::string> user_menu_safe_href(std::string_view trimmed);

}  // namespace session_header

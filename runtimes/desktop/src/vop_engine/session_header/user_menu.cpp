/*
 * Turns a header's JSON props into a list of actions, and one such action into menu texts and
 * rows. Normalizing works on a copy of `actions`: `userMenu` can take the user-menu actions out,
 * make sure there is one, or merge its keys into the first. The row builder gets its text from the
 * label lookup, which reads the `labels` that the merge fills, so texts set in `userMenu` show
 * once the normalized action is passed on. Initials depend on the name alone.
 */
#include "vop_engine/session_header/user_menu.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "vop_engine/runtime/text_case.hpp"
#include "vop_engine/runtime/unicode_text.hpp"
#include "vop_engine/runtime/utf8_chars.hpp"

namespace session_header {

namespace {

bool is_user_menu(const core::JsonValue& action) {
    const auto* kind = action.find("kind");
    return kind && kind->is_string() && kind->as_string() == "user-menu";
}

core::JsonValue new_user_menu_action() {
    core::JsonObject action;
    action.insert_or_assign("kind", "user-menu");
    return core::JsonValue(std::move(action));
}

// Folds the keys of a `userMenu` object into a user-menu action.
void merge_user_menu(core::JsonObject& action, const core::JsonObject& menu) {
    // Labels merge key by key and the menu's text wins: own {my: A, login: B} with menu {my: C}
    // gives {my: C, login: B}.
    if (const auto* labels = menu.find("labels"); labels && labels->is_object()) {
        core::JsonObject merged;
        if (const auto* own = action.find("labels"); own && own->is_object())
            merged = own->as_object();
        for (const auto& [key, value] : labels->as_object()) merged.insert_or_assign(key, value);
        action.insert_or_assign("labels", std::move(merged));
    }
    if (const auto* show = menu.find("showUserCenter"); show && show->is_bool()) {
        action.insert_or_assign("showUserCenter", *show);
    }
    // Lists are joined, not replaced: own [a] and menu [b] give [a, b]. An own value that is no
    // array is dropped in favour of the menu's entries.
    for (std::string_view key : {"items", "sections"}) {
        const auto* more = menu.find(key);
        if (!(more && more->is_array())) continue;
        core::JsonArray list;
        if (const auto* own = action.find(key); own && own->is_array()) list = own->as_array();
        for (const auto& entry : more->as_array()) list.push_back(entry);
        action.insert_or_assign(std::string(key), std::move(list));
    }
}

bool is_name_separator(std::string_view ch) {
    // The middle dot and the bullet take several bytes in UTF-8, so a whole character is compared
    // as text, not as a single char.
    if (ch == "-" || ch == "_" || ch == "·" || ch == "•") return true;
    std::size_t pos = 0;
    auto cp = runtime::decode_utf8_at(ch, pos);
    return cp && runtime::is_unicode_whitespace(*cp);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEnglish{{
    {"login", "Login"},
    {"signOut", "Sign out"},
    {"my", "My space"},
    {"userCenter", "Account"},
    {"adminConsole", "Admin console"},
}};

}  // namespace

std::optional<core::JsonArray> normalize_user_menu_actions(const core::JsonObject* props) {
    const core::JsonValue* actions = props ? props->find("actions") : nullptr;
    const core::JsonValue* menu = props ? props->find("userMenu") : nullptr;
    std::optional<core::JsonArray> list;
    if (actions && actions->is_array()) list = actions->as_array();
    // Only an explicit false turns the menu off; an object whose `enabled` is missing or no bool
    // still counts as on.
    const bool disabled =
        menu && ((menu->is_bool() && !menu->as_bool()) ||
                 (menu->is_object() && menu->find("enabled") && menu->find("enabled")->is_bool() &&
                  !menu->find("enabled")->as_bool()));
    if (disabled) {
        core::JsonArray kept;
        if (list) {
            for (auto& action : *list)
                if (!is_user_menu(action)) kept.push_back(std::move(action));
        }
        // Returned even without an `actions` array, so a disabled menu gives an empty list rather
        // than none.
        return kept;
    }
    // False has returned above, so the bool is true here: one bare action is added unless the list
    // already has a user menu.
    if (menu && menu->is_bool()) {
        if (!list) list.emplace();
        if (std::ranges::none_of(*list, is_user_menu)) list->push_back(new_user_menu_action());
        return list;
    }
    if (menu && menu->is_object()) {
        if (!list) list.emplace();
        // Only the first user-menu action receives the merge; later ones stay as they were
        // declared.
        auto first = std::ranges::find_if(*list, is_user_menu);
        if (first == list->end()) {
            list->push_back(new_user_menu_action());
            // The push may have moved the list's storage, so the iterator found before it can't be
            // used any more.
            first = std::prev(list->end());
        }
        merge_user_menu(first->as_object(), menu->as_object());
        return list;
    }
    return list;
}

std::string user_initials(std::string_view name) {
    std::vector<std::vector<std::string_view>> parts;
    bool in_part = false;
    for (auto ch : runtime::utf8_characters(name)) {
        if (is_name_separator(ch)) {
            in_part = false;
            continue;
        }
        // A part starts at its first character, not at a separator, so runs of separators and
        // those at either end make no empty parts, and front() below is valid.
        if (!in_part) parts.emplace_back();
        parts.back().push_back(ch);
        in_part = true;
    }
    if (parts.empty()) return "?";
    std::string initials;
    // A single part gives its first two characters, "guest" becoming "GU"; several give the first
    // character of the first and last, "foo bar baz" becoming "FB".
    if (parts.size() == 1) {
        for (std::size_t i = 0; i < parts[0].size() && i < 2; ++i) initials += parts[0][i];
    } else {
        initials = std::string(parts.front().front()) + std::string(parts.back().front());
    }
    return runtime::unicode_upper(initials);
}

std::string user_menu_label(const core::JsonValue* action, std::string_view, std::string_view key) {
    const auto* labels = action ? action->find("labels") : nullptr;
    if (labels && labels->is_object()) {
        // An empty string counts as a text here and hides the built-in one.
        if (const auto* text = labels->find(key); text && text->is_string())
            return text->as_string();
    }
    for (const auto& [k, text] : kEnglish)
        if (k == key) return std::string(text);
    return std::string(key);
}

std::vector<UserMenuEntry> user_menu_entries(const core::JsonValue* action, const core::JsonObject&,
                                             std::string_view locale, const UserMenuPageCtx&) {
    std::vector<UserMenuEntry> entries;
    entries.push_back(UserMenuEntry::divider());
    UserMenuEntry sign_out;
    sign_out.label = user_menu_label(action, locale, "signOut");
    sign_out.icon = "log-out";
    sign_out.target = renderer::UserMenuTarget{renderer::UserMenuTarget::SignOut{}};
    entries.push_back(std::move(sign_out));
    return entries;
}

}  // namespace session_header

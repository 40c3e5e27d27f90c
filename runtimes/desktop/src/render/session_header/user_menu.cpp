/*
 * Builds the signed-in user menu as a list of rows out of the header's JSON and the page's
 * context. normalize_user_menu_actions folds the header's `userMenu` into its actions;
 * user_menu_entries turns one such action into rows, with texts from user_menu_label, addresses
 * from the page helpers and app rows from custom_entry. An app row's href has to pass
 * user_menu_safe_href before it becomes a target. Built-in addresses and texts are cut out of the
 * session-header script, so its constants must keep the spelling searched for here. Apart from the
 * text table, parsed on first use, nothing is kept between calls.
 */
#include "render/session_header/user_menu.hpp"

#include <algorithm>
#include <utility>

#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"
#include "runtime/url_parts.hpp"
#include "runtime/user_menu_rule.hpp"
#include "runtime/utf8_chars.hpp"

namespace session_header {

namespace {

using runtime::is_user_menu_action;

using core::is_true;
// True for an explicit JSON false alone: an absent key, a null or the string "false" does not
// count, so an option tested with this stays on by default.
bool is_false(const core::JsonValue* value) {
    return value && value->is_bool() && !value->as_bool();
}

// `kind` is a type test such as &JsonValue::is_array. A value of another type reads as absent,
// which lets callers use as_array() or as_object() without testing again. The result points into
// `object`, so it must not outlive it.
const core::JsonValue* typed(const core::JsonObject& object, std::string_view key,
                             bool (core::JsonValue::*kind)() const) {
    const auto* value = object.find(key);
    return value && (value->*kind)() ? value : nullptr;
}

// The keys of an object `userMenu` that reach the user-menu action, in their order.
core::JsonObject menu_overlay(const core::JsonObject& menu) {
    // Values of the wrong type are dropped here because merge_overlay calls as_object() and
    // as_array() on the overlay's values untested.
    core::JsonObject overlay;
    if (const auto* v = typed(menu, "labels", &core::JsonValue::is_object))
        overlay.insert_or_assign("labels", *v);
    if (const auto* v = typed(menu, "showUserCenter", &core::JsonValue::is_bool))
        overlay.insert_or_assign("showUserCenter", *v);
    if (const auto* v = typed(menu, "items", &core::JsonValue::is_array))
        overlay.insert_or_assign("items", *v);
    if (const auto* v = typed(menu, "sections", &core::JsonValue::is_array))
        overlay.insert_or_assign("sections", *v);
    return overlay;
}

// Keys the action has keep their place; new ones follow in the order below.
void merge_overlay(core::JsonObject& action, const core::JsonObject& overlay) {
    if (const auto* show = overlay.find("showUserCenter"))
        action.insert_or_assign("showUserCenter", *show);
    const auto* more_labels = overlay.find("labels");
    // Labels merge key by key and the overlay wins: own {"my": "Mine", "signOut": "Leave"} with
    // overlay {"my": "Saved"} gives "Saved" and "Leave". An own `labels` that is no object counts
    // as empty and is replaced by an object.
    if (more_labels || action.contains("labels")) {
        core::JsonObject merged;
        if (const auto* own = typed(action, "labels", &core::JsonValue::is_object))
            merged = own->as_object();
        if (more_labels)
            for (const auto& [key, value] : more_labels->as_object())
                merged.insert_or_assign(key, value);
        action.insert_or_assign("labels", std::move(merged));
    }
    // Lists are joined, not replaced: own [A] and overlay [B, C] give [A, B, C], duplicates
    // included. With an array on neither side the key is left as it is.
    for (std::string_view key : {"items", "sections"}) {
        const auto* own = typed(action, key, &core::JsonValue::is_array);
        const auto* more = overlay.find(key);
        if (!own && !more) continue;
        // The joined list is a separate copy because `own` points into the action, whose value the
        // insert at the end of the loop replaces.
        core::JsonArray list;
        if (own) list = own->as_array();
        if (more)
            for (const auto& entry : more->as_array()) list.push_back(entry);
        action.insert_or_assign(std::string(key), std::move(list));
    }
}

// `ch` holds one whole UTF-8 character, so the two dots, which take more than one byte each, are
// compared as strings and not as single chars.
bool is_name_separator(std::string_view ch) {
    if (ch == "-" || ch == "_" || ch == "\u00B7" || ch == "\u2022") return true;
    std::size_t pos = 0;
    auto cp = runtime::decode_utf8_at(ch, pos);
    return cp && runtime::is_unicode_whitespace(*cp);
}

// Plain ranges, unlike std::isalnum, do not depend on the C locale and accept the negative char
// values that UTF-8 bytes can have.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Two lower-case ASCII letters, optionally "-" and one or more ASCII letters or digits.
bool is_locale_tag(std::string_view text) {
    // "en" and "pt-BR" pass; "EN", "eng", "en-" and "zh-Hans-CN" fail, the last because a second
    // hyphen is neither letter nor digit.
    if (text.size() < 2 || !(text[0] >= 'a' && text[0] <= 'z') ||
        !(text[1] >= 'a' && text[1] <= 'z'))
        return false;
    if (text.size() == 2) return true;
    if (text[2] != '-' || text.size() == 3) return false;
    return std::ranges::all_of(text.substr(3), is_ascii_alnum);
}

std::string my_href(const UserMenuPageCtx& page) {
    std::string_view path = page.path;
    path = path.substr(0, path.find_first_of("?#"));
    // This test must come before the language prefix below: "my" itself has the shape of a locale
    // tag, so "/my/x" would otherwise lead to "/my/my/".
    if (path == "/my" || path.starts_with("/my/")) {
        if (page.locale && is_locale_tag(*page.locale))
            return "/my/?locale=" + photos::encode_uri_component(*page.locale);
        return "/my/";
    }
    if (path.starts_with('/')) {
        // The first path segment decides: "/de/photos" gives "de" and so "/de/my/", while
        // "/photos/x" gives "photos", which is no tag, and ends at plain "/my/".
        std::string_view first = path.substr(1);
        first = first.substr(0, first.find('/'));
        if (is_locale_tag(first)) return "/" + std::string(first) + "/my/";
    }
    return "/my/";
}

// Accepts 1 to 63 ASCII letters, digits, "-" or "_", starting with a letter or digit. The two
// names refused at the end make admin_href fall back to the console address without an instance.
bool is_instance_name(std::string_view name) {
    if (name.empty() || name.size() > 63 || !is_ascii_alnum(name.front())) return false;
    if (!std::ranges::all_of(name,
                             [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }))
        return false;
    return name != "identity" && name != "tinket-manager";
}

std::string admin_href(const UserMenuPageCtx& page) {
    const std::string base = ts_string_const("SESSION_ADMIN_CONSOLE");
    // A non-empty `tinket` wins over the fallback and is taken as written, so a surrounding space
    // makes it fail is_instance_name. The fallback alone is trimmed.
    const bool from_query = page.tinket && !page.tinket->empty();
    const std::string candidate =
        from_query
            ? *page.tinket
            : std::string(runtime::trim_unicode_whitespace(page.fallback_tinket.value_or("")));
    if (candidate.empty() || !is_instance_name(candidate)) return base;
    // The login host's own instance is the console's default.
    if (!from_query &&
        runtime::ascii_lower(page.login_host).starts_with(runtime::ascii_lower(candidate) + "."))
        return base;
    // With candidate "acme" and a login host "Acme.host" the fallback gives the bare console
    // address, as both sides are lower-cased; the added "." keeps "acme2.host" from matching. An
    // instance taken from `tinket` skips that comparison and is written out even when it equals
    // the host's own.
    return base + "?instance=" + photos::encode_uri_component(candidate);
}

UserMenuEntry built_in(const core::JsonValue* action, std::string_view locale, std::string_view key,
                       std::string_view icon, std::string href) {
    UserMenuEntry::Item item;
    item.label = user_menu_label(action, locale, key);
    item.icon = std::string(icon);
    item.target = {UserMenuTarget::Href{std::move(href)}};
    return {std::move(item)};
}

// Keeps the order of the array and silently skips elements that are no objects or that
// custom_entry refuses, so the result can be empty; user_menu_entries relies on that to leave out
// separators.
std::vector<UserMenuEntry> custom_items(const core::JsonValue& items) {
    std::vector<UserMenuEntry> out;
    for (const auto& element : items.as_array()) {
        if (!element.is_object()) continue;
        if (auto item = custom_entry(element.as_object())) out.push_back({std::move(*item)});
    }
    return out;
}

// "http://" or "https://" (in lower case) followed by a non-empty host and, when written, a port.
bool is_absolute_http_url(std::string_view lower) {
    auto rest = runtime::after_http_scheme(lower);
    if (!rest) return false;
    std::string_view host = runtime::url_authority(*rest);
    // Anything up to the last "@" is user information, not the host: "user@site:80" leaves
    // "site:80".
    if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    std::string_view port;
    // A bracketed IPv6 host contains colons of its own, so its port is looked for after the "]":
    // "[::1]:8080" splits into "[::1]" and ":8080". Text other than a port after the bracket is
    // refused.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        port = host.substr(close + 1);
        if (!port.empty() && !port.starts_with(':')) return false;
        host = host.substr(0, close + 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    // `port` still carries its colon, so a size of 1 means "host:" with nothing after it, which is
    // accepted like a missing port.
    if (port.size() > 1 && !runtime::parse_url_port(port.substr(1))) return false;
    return std::ranges::none_of(host, [](char c) { return c == ' ' || c == '\\'; });
}

}  // namespace

// Finds the constant by its exact declaration text, `const NAME = "`; a different spacing or quote
// style in the script would not match.
std::string ts_string_const(std::string_view name) {
    return quoted_after(SESSION_HEADER_SOURCE, "const " + std::string(name) + " = \"");
}

TextTable parse_user_menu_i18n(std::string_view source) {
    return parse_text_table(source, "const SESSION_USER_MENU_I18N");
}

// The local static is parsed on the first call, and C++ makes that initialization happen once even
// with several threads. Callers may keep the reference for the life of the process.
const TextTable& user_menu_i18n() {
    static const TextTable table = parse_user_menu_i18n(SESSION_HEADER_SOURCE);
    return table;
}

std::string user_menu_label(const core::JsonValue* action, std::string_view locale,
                            std::string_view key) {
    const auto* labels = action ? action->find("labels") : nullptr;
    if (labels && labels->is_object()) {
        // An empty string counts as a label of its own, so an action can blank a text; a
        // non-string falls through to the table.
        if (const auto* text = labels->find(key); text && text->is_string())
            return text->as_string();
    }
    std::string language;
    int taken = 0;
    // Counts characters, not bytes: "zh-CN" gives "zh". The case is kept, so "ZH" finds no "zh"
    // entry and ends up with English.
    for (auto ch : runtime::utf8_characters(locale)) {
        if (taken++ == 2) break;
        language += ch;
    }
    const auto& table = user_menu_i18n();
    const auto english = table.find("en");
    auto chosen = table.find(language);
    if (chosen == table.end()) chosen = english;
    // English is tried a second time for a key that the chosen language lacks. Both iterators
    // equal end() when the table has neither language, and the key itself is then returned.
    for (auto lang : {chosen, english}) {
        if (lang == table.end()) continue;
        if (auto text = lang->second.find(key); text != lang->second.end()) return text->second;
    }
    return std::string(key);
}

std::string user_initials(std::string_view name) {
    std::vector<std::vector<std::string_view>> parts;
    bool in_part = false;
    for (auto ch : runtime::utf8_characters(runtime::trim_unicode_whitespace(name))) {
        if (is_name_separator(ch)) {
            in_part = false;
            continue;
        }
        // A part is created only when a character is about to go into it, so no part is ever empty
        // and the front() calls below are valid. Runs of separators add nothing.
        if (!in_part) parts.emplace_back();
        parts.back().push_back(ch);
        in_part = true;
    }
    if (parts.empty()) return "?";
    std::string initials;
    // One part gives its first two characters, several give the first of the first and of the
    // last: "bo" becomes "BO", "ada maria lovelace" becomes "AL".
    if (parts.size() == 1) {
        for (std::size_t i = 0; i < parts[0].size() && i < 2; ++i) initials += parts[0][i];
    } else {
        initials = std::string(parts.front().front()) + std::string(parts.back().front());
    }
    return runtime::unicode_upper(initials);
}

// Has three outcomes: without a switch value from `menu` the actions come back unchanged; switched
// off, the user-menu actions are removed; switched on, the list holds at least one, with the
// menu's settings merged in.
std::optional<core::JsonArray> normalize_user_menu_actions(const core::JsonValue* actions,
                                                           const core::JsonValue* menu) {
    std::optional<core::JsonArray> list;
    if (actions && actions->is_array()) list = actions->as_array();
    const std::optional<bool> shown = runtime::user_menu_switch(menu);
    if (!shown) return list;
    if (!*shown) {
        // Switched off, the result is an array even when there were no actions, unlike the case
        // above, which may return none.
        core::JsonArray kept;
        if (list)
            for (auto& action : *list)
                if (!is_user_menu_action(action)) kept.push_back(std::move(action));
        return kept;
    }
    const core::JsonObject overlay =
        menu->is_object() ? menu_overlay(menu->as_object()) : core::JsonObject{};
    if (!list) list.emplace();
    // Only the first user-menu action receives the overlay; later ones stay as they are. With no
    // match, a new action goes to the end of the list.
    auto found = std::ranges::find_if(*list, is_user_menu_action);
    if (found == list->end()) {
        core::JsonObject action;
        action.insert_or_assign("kind", "user-menu");
        for (const auto& [key, value] : overlay) action.insert_or_assign(key, value);
        list->push_back(core::JsonValue(std::move(action)));
    } else if (auto* action = found->if_object()) {
        merge_overlay(*action, overlay);
    }
    return list;
}

// Row order is fixed: built-in rows, then each section, then the loose items, then sign-out.
// `action` may be null or no object; the built-in rows and sign-out are still made, without app
// rows.
std::vector<UserMenuEntry> user_menu_entries(const core::JsonValue* action,
                                             const core::JsonObject& session,
                                             std::string_view locale, const UserMenuPageCtx& page) {
    const core::JsonObject* declared = action ? action->if_object() : nullptr;
    std::vector<UserMenuEntry> entries;
    if (page.menu_mode != "off")
        entries.push_back(built_in(action, locale, "my", "bookmark", my_href(page)));
    if (!(declared && is_false(declared->find("showUserCenter"))))
        entries.push_back(
            built_in(action, locale, "userCenter", "user", ts_string_const("SESSION_USER_CENTER")));
    if (is_true(session.find("isAdmin")) || is_true(session.find("isOwner")))
        entries.push_back(built_in(action, locale, "adminConsole", "settings", admin_href(page)));

    bool added_section = false;
    if (const auto* sections =
            declared ? typed(*declared, "sections", &core::JsonValue::is_array) : nullptr) {
        for (const auto& section : sections->as_array()) {
            const auto* object = section.if_object();
            const auto* items =
                object ? typed(*object, "items", &core::JsonValue::is_array) : nullptr;
            if (!items) continue;
            auto rows = custom_items(*items);
            // A section whose items are all refused adds neither separator nor title, which avoids
            // two separators in a row.
            if (rows.empty()) continue;
            entries.push_back({UserMenuEntry::Separator{}});
            if (const auto* title = object->find("title");
                title && title->is_string() && !title->as_string().empty())
                entries.push_back({UserMenuEntry::SectionTitle{title->as_string()}});
            std::ranges::move(rows, std::back_inserter(entries));
            added_section = true;
        }
    }
    if (const auto* items =
            declared ? typed(*declared, "items", &core::JsonValue::is_array) : nullptr) {
        auto rows = custom_items(*items);
        if (!rows.empty()) {
            // Each section brings its own leading separator, so loose items need one only to set
            // them apart from a section. Without sections they follow the built-in rows directly.
            if (added_section) entries.push_back({UserMenuEntry::Separator{}});
            std::ranges::move(rows, std::back_inserter(entries));
        }
    }
    entries.push_back({UserMenuEntry::Separator{}});
    UserMenuEntry::Item sign_out;
    sign_out.label = user_menu_label(action, locale, "signOut");
    sign_out.icon = "log-out";
    sign_out.target = {UserMenuTarget::SignOut{}};
    sign_out.danger = true;
    entries.push_back({std::move(sign_out)});
    return entries;
}

std::optional<UserMenuEntry::Item> custom_entry(const core::JsonObject& item) {
    const auto* label = item.find("label");
    if (!label || !label->is_string() || label->as_string().empty()) return std::nullopt;
    UserMenuEntry::Item out;
    out.label = label->as_string();
    // The id is read before the target because the Src and Exec targets below take a copy of it.
    if (const auto* id = item.find("id"); id && id->is_string()) out.id = id->as_string();
    auto text = [&](std::string_view key) -> const std::string* {
        const auto* value = item.find(key);
        return value && value->is_string() && !value->as_string().empty() ? &value->as_string()
                                                                          : nullptr;
    };
    // The first non-empty string among href, src and exec decides the target. An href that is
    // blank or refused still counts as chosen: the row then keeps NoAction and does not fall back
    // to src or exec.
    if (const auto* href = text("href")) {
        const auto trimmed = runtime::trim_unicode_whitespace(*href);
        auto safe = trimmed.empty() ? std::nullopt : user_menu_safe_href(trimmed);
        if (safe) out.target = {UserMenuTarget::Href{std::move(*safe)}};
    } else if (const auto* src = text("src")) {
        out.target = {UserMenuTarget::Src{*src, out.id}};
    } else if (const auto* exec = text("exec")) {
        const auto* args = item.find("args");
        out.target = {UserMenuTarget::Exec{
            *exec, args && args->is_object() ? args->as_object() : core::JsonObject{}, out.id}};
    }
    if (const auto* badge = item.find("badge")) {
        if (badge->is_string() && !badge->as_string().empty())
            out.badge = badge->as_string();
        else if (badge->is_number())
            out.badge = badge->to_string();
    }
    if (const auto* icon = item.find("icon"); icon && icon->is_string())
        out.icon = icon->as_string();
    out.danger = is_true(item.find("danger"));
    return out;
}

std::optional<std::string> user_menu_safe_href(std::string_view trimmed) {
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative and
    // so count as below 0x20.
    if (std::ranges::any_of(trimmed, [](char c) { return std::uint8_t(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    // Browsers read "//host" and "/\host" as an address on another host, so both are refused
    // before the single "/" below is accepted as in-app.
    if (trimmed.size() >= 2 && (trimmed.starts_with("//") || trimmed.starts_with("/\\")))
        return std::nullopt;
    const std::string lower = runtime::ascii_lower(trimmed);
    const bool safe = (!lower.empty() && (lower[0] == '#' || lower[0] == '?' || lower[0] == '/')) ||
                      ((lower.starts_with("http://") || lower.starts_with("https://")) &&
                       is_absolute_http_url(lower)) ||
                      lower.starts_with("mailto:");
    if (!safe) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace session_header

/*
 * Builds the sign-in card as a JSON tree and converts it to a VopJsonNode. The root id and the
 * logo path are cut out of the page-access script, and the title and body come from that script's
 * text table by locale. Small helpers wrap these into nodes, nested as root, card, then tools and
 * brand, with ids made of the root id and a suffix. The page entry points use the shipped script
 * and a table parsed once, while the others take both as arguments.
 */
#include "render/session_header/sign_in_card.hpp"

#include "runtime/unicode_text.hpp"

namespace session_header {

namespace {

using core::JsonArray;
using core::JsonObject;
using core::JsonValue;

using LanguageMap = TextTable::mapped_type;

// Either map may be null, and a key found in neither gives "". A key that is present with an empty
// text counts as found and does not fall back to English.
std::string lookup(const LanguageMap* primary, const LanguageMap* english, std::string_view key) {
    for (const auto* map : {primary, english}) {
        if (!map) continue;
        if (auto it = map->find(key); it != map->end()) return it->second;
    }
    return {};
}

JsonValue node(std::string id, std::string_view type, JsonObject props) {
    return JsonObject{{"id", std::move(id)}, {"type", type}, {"props", std::move(props)}};
}

// The children sit beside props in the node, not inside it. The as_object call relies on node
// returning an object.
JsonValue container(std::string id, JsonObject props, JsonArray children) {
    auto value = node(std::move(id), "view", std::move(props));
    value.as_object().insert_or_assign("children", std::move(children));
    return value;
}

JsonObject root_style(bool wrapped) {
    JsonObject style{{"width", "100%"},
                     {"maxWidth", "560px"},
                     {"boxSizing", "border-box"},
                     {"margin", "0 auto"},
                     {"padding", "48px 0 64px"}};
    if (!wrapped) {
        // Outside a wrapper the card stands alone, centred in the window's height.
        style.insert_or_assign("minHeight", "calc(100vh - 32px)");
        style.insert_or_assign("display", "flex");
        style.insert_or_assign("flexDirection", "column");
        style.insert_or_assign("justifyContent", "center");
    }
    return style;
}

// Empty codes are dropped. If none remain, the locales property is left out altogether instead of
// being sent as an empty list.
JsonValue locale_switcher(const std::string& root, const std::vector<std::string>& locales) {
    JsonArray codes;
    for (const auto& code : locales)
        if (!code.empty()) codes.push_back(code);
    JsonObject props;
    if (!codes.empty()) props.insert_or_assign("locales", std::move(codes));
    return node(root + "-locale", "locale-switcher", std::move(props));
}

// The title is the app's own name and may be empty, while copy holds the sign-in texts. Without a
// name the badge is left out and the logo's alt text becomes the sign-in title, so the image still
// has a description.
JsonValue brand(const std::string& root, std::string_view logo, std::string_view title,
                const SignInCopy& copy) {
    JsonArray children;
    children.push_back(
        node(root + "-logo", "media",
             {{"type", "image"},
              {"src", logo},
              {"alt", title.empty() ? copy.title : std::string(title)},
              {"width", 56u},
              {"height", 56u},
              {"hideOnError", true},
              {"style", JsonObject{{"background", "transparent"}, {"alignSelf", "center"}}}}));
    if (!title.empty())
        children.push_back(node(root + "-app-title", "text",
                                {{"content", title},
                                 {"variant", "badge"},
                                 {"intent", "info"},
                                 {"style", JsonObject{{"alignSelf", "center"}}}}));
    children.push_back(node(root + "-title", "text",
                            {{"content", copy.title}, {"level", 1u}, {"scale", "heading"}}));
    children.push_back(node(root + "-body", "text", {{"content", copy.body}, {"intent", "muted"}}));
    return container(
        root + "-brand",
        {{"layout", JsonObject{{"direction", "column"}, {"crossAlign", "center"}, {"gap", "sm"}}},
         {"style", JsonObject{{"textAlign", "center"}, {"alignItems", "center"}}}},
        std::move(children));
}

}  // namespace

// The declaration has to be spelled exactly like this, with single spaces and a double quote: for
// the name A it searches for export const A = ". Any other spacing or a type annotation gives "".
std::string exported_string_const(std::string_view source, std::string_view name) {
    return quoted_after(source, "export const " + std::string(name) + " = \"");
}

std::string page_access_ts_const(std::string_view name) {
    return exported_string_const(PAGE_ACCESS_SOURCE, name);
}

TextTable parse_page_access_sign_in_i18n(std::string_view source) {
    return parse_text_table(source, "const SIGN_IN_TEXT");
}

// The local static is filled on the first call, once even when several threads arrive together.
// The reference stays valid afterwards, and later calls parse nothing.
const TextTable& page_access_sign_in_i18n() {
    static const TextTable table = parse_page_access_sign_in_i18n(PAGE_ACCESS_SOURCE);
    return table;
}

SignInCopy page_sign_in_copy(std::string_view locale) {
    return sign_in_copy_from(page_access_sign_in_i18n(), locale);
}

SignInCopy sign_in_copy_from(const TextTable& table, std::string_view locale) {
    if (table.empty()) return {};
    // "pt-BR" gives "pt". Without a hyphen find returns npos and the whole locale is used, so
    // "pt_BR" is looked up as it stands.
    const std::string_view language = locale.substr(0, locale.find('-'));
    const auto find = [&](std::string_view lang) -> const LanguageMap* {
        auto it = table.find(lang);
        return it == table.end() ? nullptr : &it->second;
    };
    const LanguageMap* english = find("en");
    const LanguageMap* own = find(language);
    // An unknown language uses the English map for both texts. A known one that lacks a single key
    // takes just that key from English, through lookup. If English is missing as well, both
    // pointers are null and the texts come out empty.
    if (!own) own = english;
    return {lookup(own, english, "title"), lookup(own, english, "body")};
}

// Passes the shipped script together with the table parsed from it, so ids, logo and texts come
// from one source.
VopJsonNode build_peer_page_sign_in_tree(std::string_view locale, const std::string* app_title,
                                         const std::vector<std::string>& locales, bool wrapped) {
    return build_sign_in_tree_from(PAGE_ACCESS_SOURCE, page_access_sign_in_i18n(), locale,
                                   app_title, locales, wrapped);
}

VopJsonNode build_sign_in_tree_from(std::string_view source, const TextTable& table,
                                    std::string_view locale, const std::string* app_title,
                                    const std::vector<std::string>& locales, bool wrapped) {
    const std::string root = exported_string_const(source, "PAGE_SIGN_IN_ROOT_ID");
    const std::string logo = exported_string_const(source, "DEFAULT_TINKET_LOGO_PATH");
    const SignInCopy copy = sign_in_copy_from(table, locale);
    // A title of nothing but whitespace is treated like a null one. The view points into the
    // caller's string, so that string has to outlive the building of the tree.
    const std::string_view title =
        app_title ? runtime::trim_unicode_whitespace(*app_title) : std::string_view{};

    JsonArray card_children;
    // The locales argument has an effect only in this branch.
    if (!wrapped) {
        // Inside the wrapper its header already carries the locale controls.
        card_children.push_back(container(root + "-tools",
                                          {{"variant", "dialog-tools"},
                                           {"layout", JsonObject{{"direction", "row"},
                                                                 {"align", "end"},
                                                                 {"crossAlign", "center"},
                                                                 {"gap", "xs"}}}},
                                          JsonArray{locale_switcher(root, locales)}));
    }
    // Follows the tools, so the switcher row stands above the logo in the card's column.
    card_children.push_back(brand(root, logo, title, copy));
    auto card = container(root + "-card",
                          {{"mode", "card"},
                           {"elevation", "raised"},
                           {"layout", JsonObject{{"direction", "column"}, {"gap", "md"}}},
                           {"style", JsonObject{{"width", "100%"},
                                                {"maxWidth", "420px"},
                                                {"margin", "0 auto"},
                                                {"padding", "24px 28px 28px"},
                                                {"boxSizing", "border-box"}}}},
                          std::move(card_children));
    // The root takes the full available width up to 560px, and the card inside it is limited to
    // 420px. The wrapped flag changes only the root's style and whether the tools row exists.
    auto tree = container(root,
                          {{"layout", JsonObject{{"direction", "column"}, {"gap", "md"}}},
                           {"style", root_style(wrapped)}},
                          JsonArray{std::move(card)});
    // The shape is fixed, so the reading cannot fail.
    return VopJsonNode::from_value(tree).value_or(VopJsonNode{});
}

}  // namespace session_header

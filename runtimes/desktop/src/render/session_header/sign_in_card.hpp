#pragma once

// The card a page window shows in place of a peer app's page that needs a signed-in user: the
// app's logo and title, a title and a line of text in the window's language, and (outside the
// app's wrapper) a locale switcher. It carries nothing of the refused page and has no action.
// Its root id, logo path and texts are read from the shipped page-access script.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vop_node.hpp"
#include "render/session_header/script_source.hpp"

namespace session_header {

// `app_title` may be null; `wrapped` is true when the card sits in the wrapper's content slot.
VopJsonNode build_peer_page_sign_in_tree(std::string_view locale, const std::string* app_title,
                                         const std::vector<std::string>& locales, bool wrapped);

struct SignInCopy {
    std::string title;
    std::string body;
    bool operator==(const SignInCopy&) const = default;
};

// The card's title and body for a locale: its language is the part before the first "-", matched
// exactly, with English as the fallback per key.
SignInCopy page_sign_in_copy(std::string_view locale);

// The value of an exported string constant of the page-access script; "" when it is not there.
std::string page_access_ts_const(std::string_view name);

// The `SIGN_IN_TEXT` table out of a page-access script text.
TextTable parse_page_access_sign_in_i18n(std::string_view source);

// The process-wide table read once from the shipped page-access script.
const TextTable& page_access_sign_in_i18n();

// The same card, constants and texts read from another page-access text and table (tests run the
// readers over altered copies of the shipped script).
VopJsonNode build_sign_in_tree_from(std::string_view source, const TextTable& table,
                                    std::string_view locale, const std::string* app_title,
                                    const std::vector<std::string>& locales, bool wrapped);
SignInCopy sign_in_copy_from(const TextTable& table, std::string_view locale);
std::string exported_string_const(std::string_view source, std::string_view name);

}  // namespace session_header

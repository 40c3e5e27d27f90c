#pragma once

// The title a page window shows in the window manager's title bar, task bar and switcher.

#include <string>
#include <string_view>

class VopRuntimeStore;

namespace page_window {

// "{page title} — {app title}" in the store's locale, the app title alone when the page has no
// title of its own (or the same one). Identifiers and addresses are no titles: a page or app title
// that is only the page's id, the app's name or a URL is left out (daemon pages are titled by
// their route), and an app without a title of its own is the fallback, unless that is an id too,
// then "KEL Desktop". The sign-in view is "Sign In".
std::string window_title(const VopRuntimeStore& store, std::string_view fallback);
// The title of the app's page `page` in the window's language; its id when it has none.
std::string page_title(const VopRuntimeStore& store, std::string_view page);

// The key of the program's main page window, the one start-up and the tray open.
inline constexpr std::string_view kMainWindowKey = "vop-ir:my-kel-computer";

// The title a native page window carries before its page names it: "KEL Desktop" for the main
// window, else its app spec.
std::string native_window_title(std::string_view key, std::string_view app_spec);

// The sign-in view's title in the locale: Chinese for a locale beginning "zh".
std::string sign_in_title(std::string_view locale);

}  // namespace page_window

#pragma once

// The title a page window shows in the window manager's title bar, task bar and switcher.

#include <string>
#include <string_view>

class VopRuntimeStore;

namespace page_window {

// "{page title} — {app title}" in the store's locale, the app title alone when the page has no
// title of its own (or the same one), and the fallback (the app's id) when the app has none.
std::string window_title(const VopRuntimeStore& store, std::string_view fallback);

}  // namespace page_window

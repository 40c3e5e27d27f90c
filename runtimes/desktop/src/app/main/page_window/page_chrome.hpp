#pragma once

// What a page window draws around its page: the window kind its key and app decide, the page
// rail of rail windows (title, light/dark button, one entry per page), the stage, the rail pill of
// site windows, and the views shown while the window has no store. The chrome has fixed colours
// of its own, not the page theme's.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

class VopRuntimeStore;
struct VopTheme;

namespace ui {
struct EditorStyle;
}

namespace page_window {

// A site window shows a compiled site: "vop-ir:vop-site:…", or "compare:vop-site" with ':' as
// the seventeenth character.
bool is_site_window_key(std::string_view window_key);

struct WindowKinds {
    bool site = false;
    bool rail = false;
    bool operator==(const WindowKinds&) const = default;
};

// A rail needs a store whose bundle has at least two pages; a site window shows it while its
// rail flag is set, another window when the bundle has no wrapper and it shows "showcase-dsl" or
// an app under "compare:vop-app:" or "vop-ir:vop-app:".
WindowKinds window_kinds(std::string_view window_key, std::string_view app_id,
                         const VopRuntimeStore* store, bool site_rail_flag);

inline constexpr float kPageRailWidth = 210;
inline float page_rail_width(const WindowKinds& kinds) {
    return kinds.rail ? kPageRailWidth : 0;
}

// The six editor colours of a page's text fields and chat composers, from its theme.
ui::EditorStyle editor_style(const VopTheme& theme);

// The chrome's clicks; each also redraws the window.
struct ChromeActions {
    std::function<void()> toggle_theme;
    std::function<void()> toggle_site_rail;
    std::function<void(std::string page_id)> switch_page;
};

// The page element inside the chrome of its window kind (the page itself without one).
ui::Element render_page_chrome(ui::Element page, const WindowKinds& kinds,
                               const VopRuntimeStore& store, std::string_view app_id,
                               bool site_rail_flag, const ChromeActions& actions);

// The window without a store: the load error in red on white, else the compile placeholder.
ui::Element render_storeless_view(const std::optional<std::string>& load_error);

// The sign-in view with a line above the daemon's form: why the program is not signed in, or why
// a key was refused.
ui::Element with_sign_in_notice(ui::Element page, const std::string& notice);

// A daemon page or the sign-in view under a bar whose back control ("vop-back-btn") returns to the
// page the person came from; its text in the page's language.
ui::Element with_back_bar(ui::Element page, std::string_view title, const VopTheme& theme,
                          std::string_view locale, std::function<void()> back);
// The window's whole tree, taking Escape (when nothing inside closes on it), Alt+Left and
// Backspace (unless a text field has the focus, where it edits the text) to the same end wherever
// the focus is; it wraps the root, since keys with nothing focused reach only the root.
ui::Element with_back_keys(ui::Element root, std::function<void()> back);

// The root type of a daemon page the program cannot draw, or none when it can.
std::optional<std::string> undrawable_root_type(const VopRuntimeStore& store);

// What a daemon page shows in place of a tree the program cannot draw: which page and why.
ui::Element undrawable_page_notice(std::string_view page, std::string_view type,
                                   const VopTheme& theme, std::string_view locale);

// The page with a quiet line at its bottom left, over the page so nothing moves: that its typed
// text was put back, or that it is saving before its window closes. `id` names the line; a line
// with `on_click` takes a click (it opens what it names).
ui::Element with_quiet_line(ui::Element page, const char* id, const std::string& text,
                            std::function<void()> on_click = {});

// A control of a save's line: its id, its words and what a click does.
struct LineButton {
    std::string id;
    std::string label;
    std::function<void()> click;
    bool primary = false;
};
// The page with a line at its bottom left, over the page, that asks or offers something: a save
// that waits (with Cancel), a save the person must decide (Replace, Keep both, Cancel).
ui::Element with_action_line(ui::Element page, const char* id, const std::string& text,
                             std::vector<LineButton> buttons);

// The page under a red line saying the daemon stopped answering and how to start it again; the
// page stays as it was, so nothing typed is lost while the daemon is away.
ui::Element with_daemon_outage_notice(ui::Element page, const std::string& headline,
                                      const std::string& detail);

}  // namespace page_window

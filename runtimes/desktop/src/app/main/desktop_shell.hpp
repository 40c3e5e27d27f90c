#pragma once

// The web-view desktop shell: the main window under "--desktop-shell". A sidebar of the workspace
// configuration's groups and items beside one embedded web view that shows the selected item's
// page. The shell keeps its own copy of the configuration; only a refresh asks the daemon again.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/main/page_window/window_registry.hpp"
#include "ui/element.hpp"
#include "vop/workspace_config.hpp"

namespace ui {
class Window;
}

namespace app {

// The shell's one web view, as the shell uses it.
class ShellWebView {
public:
    virtual ~ShellWebView() = default;
    virtual void load(const std::string& url) = 0;
};

// The key under which the window places the shell's web view.
inline constexpr std::string_view kShellWebViewKey = "dw-web-view";

// What the shell does outside itself; tests replace them.
struct ShellEffects {
    // Builds the web view in the window with its first URL; nullptr when it cannot be built.
    std::function<std::unique_ptr<ShellWebView>(ui::Window&, const std::string& url)> make_web_view;
    // Runs on the background executor.
    std::function<vop::LiveWorkspaceConfig(std::uint16_t port)> fetch_config;
    std::function<void(const std::string& key, std::uint16_t port, const std::string& url,
                       const WindowBounds& bounds)>
        open_app_window;
    std::function<void(const std::optional<vop::WorkspaceNavItem>& item, std::uint16_t port,
                       bool dark)>
        open_twin;
};

// The real web view (the web windows' navigation and new-window rules, the application's web
// profile), the daemon, and the window openers.
ShellEffects default_shell_effects();

// The glyph of an item's `icon` (matched exactly; none counts as "app").
std::string_view shell_item_glyph(const std::optional<std::string>& icon);
// ASCII letters upper-cased; every other byte unchanged.
std::string ascii_upper(std::string_view text);

class KelDesktopShell final : public QObject {
public:
    // Lives as a child of `window`, which draws `render()`; makes the first selection at once.
    KelDesktopShell(std::string window_key, std::uint16_t port, vop::WorkspaceConfig config,
                    ui::Window& window, ShellEffects effects = default_shell_effects());
    ~KelDesktopShell() override;

    // The whole window's tree; changes nothing.
    ui::Element render() const;

    void select_item(std::string group_label, vop::WorkspaceNavItem item);
    void refresh_config();
    void reload_active();
    void toggle_configure();
    void toggle_sidebar_collapsed();
    void toggle_group(const std::string& group_id);
    void toggle_theme();
    void pop_out_item(const std::string& item_id, const std::string& url);
    void open_active_in_new_window();
    void open_twin();

    const std::string& window_key() const { return window_key_; }
    const vop::WorkspaceConfig& config() const { return config_; }
    const std::string& selected_group_label() const { return selected_group_label_; }
    const std::optional<vop::WorkspaceNavItem>& selected_item() const { return selected_item_; }
    const std::optional<std::string>& active_url() const { return active_url_; }
    const std::set<std::string>& collapsed_groups() const { return collapsed_groups_; }
    bool has_web_view() const { return web_view_ != nullptr; }
    bool dark() const { return dark_; }
    bool sidebar_collapsed() const { return sidebar_collapsed_; }
    bool configuring() const { return configuring_; }
    // Why the last refresh kept the sidebar as it was; empty after one that took the daemon's.
    const std::string& refresh_note() const { return refresh_note_; }

private:
    void apply_refresh(vop::LiveWorkspaceConfig fetched);
    void rerender();

    std::string window_key_;
    vop::WorkspaceConfig config_;
    std::string selected_group_label_;
    std::optional<vop::WorkspaceNavItem> selected_item_;
    std::optional<std::string> active_url_;
    std::set<std::string> collapsed_groups_;
    std::unique_ptr<ShellWebView> web_view_;
    std::uint16_t port_;
    bool dark_ = false;
    bool sidebar_collapsed_ = false;
    bool configuring_ = false;
    std::string refresh_note_;
    ui::Window& window_;
    ShellEffects effects_;
};

// Brings the "main" window to the front, or opens the shell there (1280×820, centred) with this
// configuration and registers it.
void open_or_focus_main_window(std::uint16_t port, vop::WorkspaceConfig config);

}  // namespace app

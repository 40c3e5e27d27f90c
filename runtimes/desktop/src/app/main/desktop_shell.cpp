#include "app/main/desktop_shell.hpp"

#include <QApplication>
#include <QPointer>

#include "app/loopback/loopback.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/sidebar_seed.hpp"
#include "app/main/standalone_app_window.hpp"
#include "app/main/window_openers.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"
#include "runtime/diagnostics.hpp"

namespace app {

namespace {

const WindowBounds kItemWindowBounds = centred_bounds(1200, 780);

// The toolkit's web view under the shell's key, kept to the web windows' rules. Sidebar items may
// name local services on any port, which those rules allow.
class ToolkitShellWebView final : public ShellWebView {
public:
    ToolkitShellWebView(ui::Window& window, const std::string& url)
        : view_(window.web_view(std::string(kShellWebViewKey))) {
        if (QWidget* view = view_->widget()) {
            ui::web_engine()->keep_to_web_window_rules(
                view, web_window_rules(StandaloneAppWindow::default_open_browser()));
        }
        load(url);
    }
    void load(const std::string& url) override { view_->load(url); }
    bool built() const { return view_ && view_->widget() != nullptr; }

private:
    ui::WebViewRef view_;
};

// The first selection: the item named by `activeItemId` (earliest group first), else the first
// group's first item; a first group without items means none, whatever later groups hold.
std::optional<std::pair<std::string, vop::WorkspaceNavItem>> first_selection(
    const vop::WorkspaceConfig& config) {
    if (config.active_item_id) {
        for (const auto& group : config.groups) {
            for (const auto& item : group.items) {
                if (item.id == *config.active_item_id) return std::pair{group.label, item};
            }
        }
    }
    if (config.groups.empty() || config.groups.front().items.empty()) return std::nullopt;
    return std::pair{config.groups.front().label, config.groups.front().items.front()};
}

}  // namespace

ShellEffects default_shell_effects() {
    ShellEffects effects;
    effects.make_web_view = [](ui::Window& window,
                               const std::string& url) -> std::unique_ptr<ShellWebView> {
        auto view = std::make_unique<ToolkitShellWebView>(window, url);
        if (!view->built()) return nullptr;
        return view;
    };
    effects.fetch_config = vop::fetch_live_workspace_config;
    effects.open_app_window = [](const std::string& key, std::uint16_t port, const std::string& url,
                                 const WindowBounds& bounds) {
        open_or_focus_app_window_with_bounds(key, port, url, bounds);
    };
    effects.open_twin = open_twin_compare_windows;
    return effects;
}

KelDesktopShell::KelDesktopShell(std::string window_key, std::uint16_t port,
                                 vop::WorkspaceConfig config, ui::Window& window,
                                 ShellEffects effects)
    : QObject(&window),
      window_key_(std::move(window_key)),
      config_(std::move(config)),
      port_(port),
      window_(window),
      effects_(std::move(effects)) {
    // The opener's configuration is the start-up seed; nothing is asked of the daemon here.
    if (auto chosen = first_selection(config_)) {
        select_item(std::move(chosen->first), std::move(chosen->second));
    }
}

KelDesktopShell::~KelDesktopShell() {
    // The next request for the key opens a new shell instead of focusing a closed one.
    window_registry::unregister(window_key_, parent());
}

void KelDesktopShell::rerender() {
    window_.notify();
}

void KelDesktopShell::select_item(std::string group_label, vop::WorkspaceNavItem item) {
    auto resolved = resolve_item_url(port_, item.url);
    if (!resolved) return;
    if (web_view_) {
        web_view_->load(*resolved);
    } else {
        web_view_ = effects_.make_web_view ? effects_.make_web_view(window_, *resolved) : nullptr;
        // The content area says so too; the next selection tries again.
        if (!web_view_) {
            runtime::report_diagnostic("could not open " + item.label +
                                       ": the web view could not be built");
        }
    }
    selected_group_label_ = std::move(group_label);
    selected_item_ = std::move(item);
    active_url_ = std::move(*resolved);
    configuring_ = false;
    rerender();
}

void KelDesktopShell::refresh_config() {
    const std::uint16_t port = port_;
    auto fetch = effects_.fetch_config;
    // Each press starts its own fetch; whichever finishes last decides.
    page_window::run_in_background(
        this, [fetch, port] { return fetch(port); },
        [this](vop::LiveWorkspaceConfig fetched) { apply_refresh(std::move(fetched)); });
}

void KelDesktopShell::apply_refresh(vop::LiveWorkspaceConfig fetched) {
    if (!fetched.live) {
        // The fallback would replace the user's sidebar with the built-in one for a passing
        // failure: keep what is shown and say why.
        refresh_note_ = "Could not reach the daemon on port " + std::to_string(port_) +
                        "; the sidebar was kept as it was.";
        rerender();
        return;
    }
    seed_sidebar_config(fetched.config, port_);
    config_ = std::move(fetched.config);
    refresh_note_.clear();
    rerender();
}

void KelDesktopShell::reload_active() {
    // Back to the item's own page, wherever the page has wandered since; nothing drawn changes.
    if (web_view_ && active_url_) web_view_->load(*active_url_);
}

void KelDesktopShell::toggle_configure() {
    // The web view hides with its element: the configure view does not draw it.
    configuring_ = !configuring_;
    rerender();
}

void KelDesktopShell::toggle_sidebar_collapsed() {
    sidebar_collapsed_ = !sidebar_collapsed_;
    rerender();
}

void KelDesktopShell::toggle_group(const std::string& group_id) {
    if (!collapsed_groups_.erase(group_id)) collapsed_groups_.insert(group_id);
    rerender();
}

void KelDesktopShell::toggle_theme() {
    dark_ = !dark_;
    rerender();
}

void KelDesktopShell::pop_out_item(const std::string& item_id, const std::string& url) {
    // The raw URL: the opener judges and resolves it itself.
    if (effects_.open_app_window) {
        effects_.open_app_window("app:" + item_id, port_, url, kItemWindowBounds);
    }
}

void KelDesktopShell::open_active_in_new_window() {
    if (selected_item_) pop_out_item(selected_item_->id, selected_item_->url);
}

void KelDesktopShell::open_twin() {
    if (effects_.open_twin) effects_.open_twin(selected_item_, port_, dark_);
}

void open_or_focus_main_window(std::uint16_t port, vop::WorkspaceConfig config) {
    const std::string key = "main";
    if (focus_existing_window(key)) return;
    // The view draws whatever shell the cell holds; the shell is the window's child and goes
    // when the window is closed and deleted.
    auto shell = std::make_shared<QPointer<KelDesktopShell>>();
    auto* window =
        new ui::Window([shell](ui::Cx&) { return *shell ? (*shell)->render() : ui::Element{}; });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("KEL Desktop"));
    place_window(*window, centred_bounds(1280, 820));
    *shell = new KelDesktopShell(key, port, std::move(config), *window);
    window->show();
    {
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows.insert_or_assign(key, QPointer<QObject>(window));
    }
    QApplication::setActiveWindow(window);
}

}  // namespace app

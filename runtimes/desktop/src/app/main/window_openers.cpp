/*
 * Turns open requests into windows on screen, keeping at most one registered under a key. A
 * request is dispatched by its type; the web and chat paths here first try to focus the window
 * already holding the key, and otherwise create, title, place and show a new one before
 * registering it. The compare helpers expand into several requests that pass through the same
 * dispatch, and page steps reach the web path through an installed opener object.
 */
#include "app/main/window_openers.hpp"

#include <QApplication>
#include <QWidget>

#include "app/main/desktop_shell.hpp"
#include "app/main/native_chat_window.hpp"
#include "app/main/page_window/page_window_opener.hpp"
#include "app/loopback/loopback.hpp"
#include "app/main/standalone_app_window.hpp"

namespace app {

void open_or_focus_app_window_with_bounds(const std::string& key, std::uint16_t port,
                                          const std::string& url, const WindowBounds& bounds,
                                          const std::string& title) {
    // The URL is judged before anything else: a refused one neither opens nor focuses a window.
    const auto resolved = resolve_item_url(port, url);
    if (!resolved) return;
    if (focus_existing_window(key)) return;
    auto* window = new StandaloneAppWindow(key, *resolved);
    // Without a title of its own the window is named by its page once the page names itself; an
    // address is no title.
    window->setWindowTitle(QString::fromStdString(title.empty() ? "KEL Desktop" : title));
    // Only an untitled window follows its page: a title given by the caller stays as set.
    if (title.empty()) window->follow_page_title();
    ::place_window(*window, bounds);
    window->show();
    {
        // The lock covers just the registry write, and is released before the window is activated.
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows[key] = window;
    }
    QApplication::setActiveWindow(window);
}

void open_native_chat_window(const ChatWindowRequest& request) {
    if (focus_existing_window(request.key)) return;
    // The callback gets the key as an argument and captures nothing, so it doesn't depend on the
    // request, which may be gone by the time the window closes. It takes the registry's mutex
    // itself, so it must not run while that mutex is held.
    auto* window = new NativeChatWindow(request.key, request.chat_port, request.dark,
                                        [](const std::string& key) {
                                            std::lock_guard lock(window_registry::REG().mutex);
                                            window_registry::REG().windows.erase(key);
                                        });
    // Closing destroys the window, so nothing else has to delete the pointer made here.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(window->title()));
    ::place_window(*window, request.bounds);
    window->show();
    {
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows.insert_or_assign(request.key, QPointer<QObject>(window));
    }
    window->activateWindow();
}

void open_window(const OpenRequest& request, std::uint16_t port) {
    // One overload per request type: a new alternative in the request variant fails to compile
    // until it is handled here.
    struct Open {
        std::uint16_t port;
        void operator()(const NativeWindowRequest& r) const {
            open_native_vop_ir_window(r.key, port, r.app_spec, r.tinket, r.bounds);
        }
        void operator()(const WebWindowRequest& r) const {
            open_or_focus_app_window_with_bounds(r.key, port, r.url, r.bounds, r.title);
        }
        void operator()(const DesktopShellRequest& r) const {
            open_or_focus_main_window(port, r.config);
        }
        // The chat window connects by the port in its own request; the daemon port isn't used for
        // it.
        void operator()(const ChatWindowRequest& r) const { open_native_chat_window(r); }
    };
    std::visit(Open{port}, request);
}

void open_twin_compare_windows(const std::optional<vop::WorkspaceNavItem>& item, std::uint16_t port,
                               bool dark) {
    // The chat port comes from the environment variable, with the default as fallback, and is
    // separate from the daemon port. Each request applies the focus rule on its own, so if one
    // twin is already open, only the other is created.
    for (const auto& request :
         twin_window_requests(item, port, port_from_env("KEL_CHAT_PORT", kDefaultChatPort), dark)) {
        open_window(request, port);
    }
}

void open_pure_compare_workbench_windows(std::uint16_t port, const std::string& compare_web_url) {
    for (const auto& request : compare_workbench_requests(compare_web_url)) {
        open_window(request, port);
    }
}

namespace {

// What page windows' "open-window" steps open: a plain web window of the package page.
class WebWindowOpener final : public AppWindowOpener {
public:
    void open_or_focus_app_window_with_bounds(const std::string& key, std::uint16_t daemon_port,
                                              const std::string& address,
                                              const WindowBounds& bounds) override {
        // The namespace qualifier is needed: unqualified, the name would find this method, which
        // accepts the same four arguments, and recurse without end. No title is passed, so the
        // window takes its page's.
        app::open_or_focus_app_window_with_bounds(key, daemon_port, address, bounds);
    }
};

}  // namespace

void install_window_openers() {
    // Static because the installed pointer is used after this function returns.
    static WebWindowOpener opener;
    install_app_window_opener(&opener);
}

}  // namespace app

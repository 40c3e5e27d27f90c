#include "app/main/page_window/page_window_opener.hpp"

#include <memory>
#include <utility>

#include <QPointer>

#include "app/main/page_window/native_vop_ir_window.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/window_title.hpp"
#include "runtime/startup_trace.hpp"
#include "ui/surface/window.hpp"

void open_native_vop_ir_window(const std::string& key, std::uint16_t daemon_port,
                               const std::string& app_id, const std::string& app_name,
                               const WindowBounds& bounds) {
    if (focus_existing_window(key)) return;
    // The view draws whatever page window the cell holds; the page window is the ui::Window's
    // child, so it goes when the window is closed and deleted.
    auto page = std::make_shared<QPointer<NativeVopIrWindow>>();
    auto* window =
        new ui::Window([page](ui::Cx&) { return *page ? (*page)->render() : ui::Element{}; });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(page_window::native_window_title(key, app_id)));
    *page = new NativeVopIrWindow(key, daemon_port, app_id, app_name, window);
    window->on_close_request = [page] { return !*page || (*page)->allow_close(); };
    place_window(*window, bounds);
    window->show();
    // Showing maps the window; on X11 it also waits for the server to have done all it was sent,
    // the first frame's picture too.
    static bool first_shown = false;
    if (!std::exchange(first_shown, true)) runtime::trace_startup_step("first page window shown");
    {
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows.insert_or_assign(key, QPointer<QObject>(window));
    }
    window->activateWindow();
}

/*
 * Finds windows by key under one mutex and raises a found one after the lock is released. The map
 * holds QPointers, which turn null when their object is destroyed, so an entry can outlast its
 * window until it is unregistered. Placement is separate: bounds become a rectangle, a screen is
 * chosen, and the rectangle is fitted to its available area.
 */
#include "app/main/page_window/window_registry.hpp"

#include <algorithm>

#include <QApplication>
#include <QRect>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace window_registry {

Registry& REG() {
    static Registry registry;
    return registry;
}

bool is_registered(std::string_view key) {
    std::lock_guard lock(REG().mutex);
    return REG().windows.contains(key);
}

void unregister(std::string_view key, const QObject* window) {
    std::lock_guard lock(REG().mutex);
    auto it = REG().windows.find(key);
    if (it == REG().windows.end()) return;
    // A key that now names another live window keeps its entry, so a late call for the old window
    // cannot remove the new one.
    if (it->second.isNull() || it->second.data() == window) REG().windows.erase(it);
}

}  // namespace window_registry

namespace {

class NoAppWindowOpener final : public AppWindowOpener {
public:
    void open_or_focus_app_window_with_bounds(const std::string&, std::uint16_t, const std::string&,
                                              const WindowBounds&) override {}
};

AppWindowOpener* g_app_window_opener = nullptr;

QRect placed(const WindowBounds& bounds) {
    QRect rect(0, 0, bounds.width, bounds.height);
    QScreen* screen = QGuiApplication::primaryScreen();
    // An origin counts only with both coordinates; one alone is ignored and the window is centred.
    if (bounds.x && bounds.y) {
        rect.moveTo(*bounds.x, *bounds.y);
        // An origin off every screen gives null here, so the primary screen stays and the fit
        // pulls the window onto it.
        if (QScreen* under = QGuiApplication::screenAt(rect.topLeft())) screen = under;
    } else if (screen) {
        rect.moveCenter(screen->availableGeometry().center());
    }
    return screen ? fit_rect_to_screen(rect, screen->availableGeometry()) : rect;
}

}  // namespace

QRect fit_rect_to_screen(QRect wanted, const QRect& available) {
    if (available.isEmpty()) return wanted;
    wanted.setWidth(std::min(wanted.width(), available.width()));
    wanted.setHeight(std::min(wanted.height(), available.height()));
    // QRect's right() is left + width - 1, hence the + 1: with 0 to 1919 available and width 1200,
    // left may reach 720. Shrinking first keeps the upper bound from falling below the lower,
    // which std::clamp requires.
    wanted.moveLeft(std::clamp(wanted.left(), available.left(), available.right() - wanted.width() + 1));
    wanted.moveTop(std::clamp(wanted.top(), available.top(), available.bottom() - wanted.height() + 1));
    return wanted;
}

void place_window(QWidget& window, const WindowBounds& bounds) {
    window.setGeometry(placed(bounds));
}

AppWindowOpener& app_window_opener() {
    static NoAppWindowOpener none;
    return g_app_window_opener ? *g_app_window_opener : none;
}

void install_app_window_opener(AppWindowOpener* opener) {
    g_app_window_opener = opener;
}

bool focus_existing_window(std::string_view key) {
    QPointer<QObject> handle;
    {
        // The lock ends with this block because unregister takes the same non-recursive mutex, and
        // showing a window can run other code.
        std::lock_guard lock(window_registry::REG().mutex);
        auto it = window_registry::REG().windows.find(key);
        if (it == window_registry::REG().windows.end()) return false;
        handle = it->second;
    }
    auto* widget = qobject_cast<QWidget*>(handle.data());
    if (!widget) {
        window_registry::unregister(key, nullptr);
        return false;
    }
    widget->show();
    widget->raise();
    widget->activateWindow();
    return true;
}

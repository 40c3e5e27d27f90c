#pragma once

// The process-wide registry of windows by key, and the openers of native page windows. Asking to
// open a key that is open brings its window to the front instead.

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace window_registry {

struct Registry {
    std::mutex mutex;
    std::map<std::string, QPointer<QObject>, std::less<>> windows;
};
// Key to window handle. Hold the lock for one lookup, insert or removal only, never while a
// window opens or activates.
Registry& REG();

// Live page windows built by the page-window constructor.
inline std::atomic<std::int64_t> OPEN_WINDOWS{0};

// Whether a window is registered under the key; false (and nothing registered) otherwise.
bool is_registered(std::string_view key);
// Removes the key when it names `window` or a window that is gone.
void unregister(std::string_view key, const QObject* window);

}  // namespace window_registry

// Logical pixels; no origin means centred on the main display.
struct WindowBounds {
    std::optional<int> x;
    std::optional<int> y;
    int width = 1200;
    int height = 780;
};

// Sizes and places a top-level window: at its origin, or centred on the main display, moved and
// if need be shrunk to lie wholly in the available area of the screen it opens on.
void place_window(QWidget& window, const WindowBounds& bounds);
QRect fit_rect_to_screen(QRect wanted, const QRect& available);

// True when a live window is registered under the key, after bringing it to the front; a stale
// entry is removed and gives false.
bool focus_existing_window(std::string_view key);

// Opens the plain web-view window of an "open-window" step. The application entry installs the
// real opener; until then nothing opens.
class AppWindowOpener {
public:
    virtual ~AppWindowOpener() = default;
    virtual void open_or_focus_app_window_with_bounds(const std::string& key,
                                                      std::uint16_t daemon_port,
                                                      const std::string& address,
                                                      const WindowBounds& bounds) = 0;
};
AppWindowOpener& app_window_opener();
// Installs an opener (nullptr restores the one that opens nothing); the caller keeps it alive.
void install_app_window_opener(AppWindowOpener* opener);

#pragma once

// The menu-bar tray: the symbolic application icon and a menu that opens the main windows and the
// daemon's web apps, switches the daemon's LAN exposure and web service, and quits.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/main/open_requests.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QUrl;

namespace app {

struct TrayInputs {
    std::uint16_t port = 0;
    std::filesystem::path options_dir;  // where the daemon options file is saved
    bool lan = false;
    bool web = true;
    bool isolated = false;
};

// What the menu's items do, injectable so the menu is tested without windows, a browser or a
// daemon.
struct TrayEffects {
    std::function<void(const OpenRequest&)> open_window;
    std::function<void(const QUrl&)> open_browser;
    std::function<void()> quit;
    std::function<std::expected<void, std::string>(const std::filesystem::path&, bool lan,
                                                   bool web)>
        save_options;
    std::function<void(std::uint16_t port, bool lan, bool web)> reconfigure;
    // A message shown from the tray icon (and nowhere else when there is none).
    std::function<void(const QString& text)> notify;
};

// The menu's ten items, numbered from 1 top to bottom.
enum class TrayItem {
    OpenDesktop = 1,
    OpenWebDesktop,
    PeersAndInstances,
    ChannelChat,
    Factory,
    TinketManager,
    HoxExplorer,
    ExposeOnLan,
    WebService,
    Quit,
};

class TrayMenu : public QObject {
public:
    TrayMenu(TrayInputs inputs, TrayEffects effects);
    ~TrayMenu() override;

    QMenu* menu() const { return menu_.get(); }
    QAction* action(TrayItem item) const { return items_[static_cast<int>(item) - 1]; }
    TrayEffects& effects() { return effects_; }
    // Writes the items in the language chosen now (a window may have changed it since); the menu
    // does so each time it opens.
    void retranslate();

private:
    void handle(TrayItem item);
    void apply_daemon_options();
    void set_web_items_enabled();

    TrayInputs state_;
    TrayEffects effects_;
    std::unique_ptr<QMenu> menu_;
    std::array<QAction*, 10> items_{};
};

// The icon with its menu. Held for the whole life of the process once built.
class NativeTray {
public:
    NativeTray(TrayInputs inputs, TrayEffects effects);
    ~NativeTray();
    TrayMenu& menu() { return *menu_; }
    QSystemTrayIcon& icon() { return *icon_; }
    // A message from the tray icon: failures the user should see without a terminal.
    void show_message(const QString& text);

private:
    std::unique_ptr<TrayMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// The standard effects: windows through `open_window`, the browser through QDesktopServices, the
// daemon options file and reconfiguration through the supervision module, quitting the
// application. `notify` is filled by create_native_tray.
TrayEffects standard_tray_effects(std::function<void(const OpenRequest&)> open_window);

// The tray, or none when the desktop has no system tray: then one line says so and the program
// runs without it.
std::unique_ptr<NativeTray> create_native_tray(const TrayInputs& inputs, TrayEffects effects);

// Forwards lines from background threads (daemon reconfiguration) to the tray's messages for as
// long as a tray is installed; lines arriving without one are only on standard error.
class TrayMessages {
public:
    static void install(NativeTray* tray);
    static void post(std::string text);

private:
    static std::mutex mutex_;
    static NativeTray* tray_;
};

}  // namespace app

/*
 * Shows the tray icon and its menu and turns clicks into effects. The menu keeps the port and the
 * LAN and web flags; one handler either asks for a window, the browser or quitting, or flips a
 * flag, saves the options and asks for the daemon to be reconfigured. The effects are passed in,
 * and the standard set signs in again and reloads windows once the daemon serves. Diagnostic lines
 * from that work reach the icon through a mutex-guarded pointer and are queued to the UI thread.
 */
#include "app/main/tray.hpp"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QUrl>

#include "core/language.hpp"
#include "net/auth/origin.hpp"
#include "app/main/app_icon.hpp"
#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "app/main/startup.hpp"
#include "vop/daemon_options.hpp"
#include "vop/language_choice.hpp"
#include "vop/port_owner.hpp"
#include "vop/shared_daemon.hpp"
#include "runtime/diagnostics.hpp"

namespace app {

using page_window::app_format;
using page_window::app_text;

namespace {

// `web` marks the items that are greyed out while the daemon's web side is not available, `check`
// the two on/off items.
struct ItemSpec {
    const char* text;
    bool web = false;
    bool check = false;
};

// The order is bound to the code: row i is TrayItem i + 1, the constructor names rows 7 and 9 by
// number, and handle() reads the row back as item - 1. Moving or inserting a row means changing
// those too.
constexpr std::array<ItemSpec, 10> kItems = {{
    {"Open KEL Desktop"},
    {"Open Web Desktop", true},
    {"Peers & Instances (DID-TLS Mesh)"},
    {"Channel Chat", true},
    {"KEL Factory", true},
    {"Tinket Manager", true},
    {"HOX Explorer", true},
    {"Expose Daemon on LAN (Keyvale / Mesh)", false, true},
    {"Enable Daemon Web Service", false, true},
    {"Quit KEL Desktop"},
}};

// The tray follows the language the person chose in any window, else the desktop's.
core::Language language_now() {
    const auto locale = vop::start_locale({"en", "zh"});
    return locale ? core::language_of(*locale) : core::Language::en;
}

const WindowBounds kWebAppBounds = centred_bounds(1200, 780);

bool is_web_item(int index) {
    return kItems[static_cast<std::size_t>(index)].web;
}

}  // namespace

TrayMenu::TrayMenu(TrayInputs inputs, TrayEffects effects)
    : state_(std::move(inputs)), effects_(std::move(effects)), menu_(std::make_unique<QMenu>()) {
    const bool has_port = state_.port != 0;
    for (int i = 0; i < static_cast<int>(kItems.size()); ++i) {
        // Separators go before the LAN switch and before Quit, which leaves three groups: rows 0
        // to 6, 7 and 8, and 9.
        if (i == 7 || i == 9) menu_->addSeparator();
        const auto& spec = kItems[static_cast<std::size_t>(i)];
        QAction* action = menu_->addAction(QString());
        if (spec.check) {
            action->setCheckable(true);
            action->setChecked(i == 7 ? state_.lan : state_.web);
            // Without a port, or with an isolated daemon, both switches stay disabled, so a click
            // cannot ask for a reconfigure.
            action->setEnabled(has_port && !state_.isolated);
        }
        items_[static_cast<std::size_t>(i)] = action;
        const auto item = static_cast<TrayItem>(i + 1);
        // Checkable items flip their own tick before triggered fires; handle() sets it from the
        // menu's own flags so the two never drift apart.
        connect(action, &QAction::triggered, this, [this, item] { handle(item); });
    }
    // Both calls go through the whole of items_, so they must come after the loop that fills it;
    // retranslate() also gives the actions their first text.
    set_web_items_enabled();
    retranslate();
    // The language can change while the program runs, so the texts are set again each time the
    // menu opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { retranslate(); });
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::retranslate() {
    const auto language = language_now();
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const auto text = app_text(kItems[i].text, language);
        // A menu reads a lone "&" as the mark of the next letter's mnemonic and hides it.
        items_[i]->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                               .replace(u'&', QStringLiteral("&&")));
    }
}

void TrayMenu::set_web_items_enabled() {
    // An isolated daemon counts as serving its web side whatever the web flag says. With a port
    // set and web off, the items are enabled for an isolated daemon and disabled for the shared
    // one.
    const bool enabled = state_.port != 0 && (state_.web || state_.isolated);
    for (int i = 0; i < static_cast<int>(kItems.size()); ++i) {
        if (is_web_item(i)) items_[static_cast<std::size_t>(i)]->setEnabled(enabled);
    }
}

void TrayMenu::handle(TrayItem item) {
    const std::uint16_t port = state_.port;
    // A web app's window is named as its item, in the language chosen now, until its page names
    // it.
    auto web_app = [&](std::string key, std::string url) {
        const ItemSpec& spec = kItems[static_cast<std::size_t>(item) - 1];
        effects_.open_window(
            WebWindowRequest{std::move(key), std::move(url), kWebAppBounds,
                             std::string(app_text(spec.text, language_now()))});
    };
    switch (item) {
        case TrayItem::OpenDesktop:
            effects_.open_window(main_window_request());
            break;
        case TrayItem::OpenWebDesktop:
            if (port != 0) {
                effects_.open_browser(
                    QUrl(QString::fromStdString(loopback_url(port, "/desktop-workspace"))));
            }
            break;
        case TrayItem::PeersAndInstances:
            effects_.open_window(NativeWindowRequest{"vop-ir:instances", "instances", "instances",
                                                     centred_bounds(1360, 860)});
            break;
        // This item and the next three build their URLs from the port without looking at it; they
        // count on set_web_items_enabled() keeping them disabled while it is 0.
        case TrayItem::ChannelChat:
            web_app("app:vur-channel-chat", package_host_url("channel-chat", "/", port));
            break;
        case TrayItem::Factory:
            web_app("app:vur-code-agents", package_host_url("code-agents", "/", port));
            break;
        case TrayItem::TinketManager:
            web_app("app:vur-manager", loopback_url(port, "/"));
            break;
        case TrayItem::HoxExplorer:
            web_app("app:vur-explorer", loopback_url(port, "/explorer"));
            break;
        case TrayItem::ExposeOnLan:
            state_.lan = !state_.lan;
            // setChecked() does not emit triggered, so setting the tick here does not come back
            // into handle().
            action(item)->setChecked(state_.lan);
            apply_daemon_options();
            break;
        case TrayItem::WebService:
            state_.web = !state_.web;
            action(item)->setChecked(state_.web);
            // The web items follow the flag at once, before the daemon has been reconfigured.
            set_web_items_enabled();
            apply_daemon_options();
            break;
        case TrayItem::Quit:
            effects_.quit();
            break;
    }
}

void TrayMenu::apply_daemon_options() {
    // Set before the reconfigure is asked for, because the sign-in that follows it depends on the
    // login origin the new options give.
    auth::AUTO_LAN_LOGIN = state_.lan && !state_.isolated;
    if (auto saved = effects_.save_options(state_.options_dir, state_.lan, state_.web); !saved) {
        runtime::report_diagnostic("failed to save daemon options: " + saved.error());
        // The hook may be empty: the standard effects leave it so until a NativeTray fills it in.
        if (effects_.notify) {
            effects_.notify(QString::fromStdString(
                app_format("Could not save the daemon options ({0}). The change lasts until KEL "
                           "Desktop quits.",
                           language_now(), {saved.error()})));
        }
    }
    // Runs even when saving failed. The flags are passed directly rather than read back, so the
    // change still takes effect for this run.
    effects_.reconfigure(state_.port, state_.lan, state_.web);
}

NativeTray::NativeTray(TrayInputs inputs, TrayEffects effects)
    : menu_(std::make_unique<TrayMenu>(std::move(inputs), std::move(effects))),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    icon_->setIcon(tray_icon());
    icon_->setToolTip(QStringLiteral("KEL Desktop"));
    icon_->setContextMenu(menu_->menu());
    // Replaces any notify hook the caller passed. The lambda holds `this`, so the tray must stay
    // at one address while its menu lives.
    menu_->effects().notify = [this](const QString& text) { show_message(text); };
    icon_->show();
}

NativeTray::~NativeTray() {
    // Cleared first, so that no later post() can pick up a tray that is being destroyed.
    TrayMessages::install(nullptr);
    icon_->hide();
}

void NativeTray::show_message(const QString& text) {
    icon_->showMessage(QStringLiteral("KEL Desktop"), text, QSystemTrayIcon::Warning);
}

TrayEffects standard_tray_effects(std::function<void(const OpenRequest&)> open_window) {
    return TrayEffects{
        .open_window = std::move(open_window),
        .open_browser = [](const QUrl& url) { QDesktopServices::openUrl(url); },
        .quit = [] { QCoreApplication::quit(); },
        .save_options = vop::save_daemon_options,
        .reconfigure =
            [](std::uint16_t port, bool lan, bool web) {
                auto effects = vop::default_supervision_effects();
                // The line is copied for the tray message because that is shown later, when the
                // view may no longer be valid.
                effects.diagnostic = [](std::string_view line) {
                    runtime::report_diagnostic(line);
                    TrayMessages::post(std::string(line));
                };
                // Kept across the restart as after any outage: signed in again for the login
                // origin the new options give, then every window fetches anew with that login.
                effects.served_again = [](std::uint16_t served) {
                    // The sign-in blocks and must finish before the reload is queued, or the
                    // windows would fetch with the old login. The reload is queued to the
                    // application object's thread, as windows may only be touched there.
                    sign_in_as_owner(served, vop::shared_daemon_home());
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [served] { NativeVopIrWindow::reload_after_sign_in_change(served); },
                        Qt::QueuedConnection);
                };
                vop::request_primary_daemon_reconfigure_with(std::move(effects), port, lan, web);
            },
        .notify = nullptr,
    };
}

std::unique_ptr<NativeTray> create_native_tray(const TrayInputs& inputs, TrayEffects effects) {
    // Callers must accept a null result; the program then runs without an icon, and posted
    // messages are dropped.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        runtime::report_diagnostic("no system tray; running without a tray icon");
        return nullptr;
    }
    auto tray = std::make_unique<NativeTray>(inputs, std::move(effects));
    TrayMessages::install(tray.get());
    return tray;
}

std::mutex TrayMessages::mutex_;
NativeTray* TrayMessages::tray_ = nullptr;

void TrayMessages::install(NativeTray* tray) {
    std::lock_guard lock(mutex_);
    tray_ = tray;
}

void TrayMessages::post(std::string text) {
    // The lock is held until the call is queued, so the tray's destructor, which needs it in
    // install(nullptr), cannot get past that point while the icon is in use here. Queuing returns
    // at once, so the wait is short.
    std::lock_guard lock(mutex_);
    if (tray_ == nullptr) return;
    NativeTray* tray = tray_;
    // Queued to the UI thread; dropped with the icon if the tray goes first.
    QMetaObject::invokeMethod(
        &tray->icon(),
        [tray, text = std::move(text)] { tray->show_message(QString::fromStdString(text)); },
        Qt::QueuedConnection);
}

}  // namespace app

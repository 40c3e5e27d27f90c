#pragma once

// A plain window showing one application page of the local daemon in a web view. The page may
// move between loopback pages of any port; public https links go to the default browser and
// everything else is refused. A view that fails says so in the window instead of staying blank.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/web_engine.hpp"

class QLabel;
class QStackedLayout;
class QUrl;

namespace app {

using NavigationVerdict = ui::WebNavigation;

// What a standalone web view does with a navigation to this URL: "about:blank" and loopback
// http(s) URLs load; a safe public https URL opens in the default browser; the rest is dropped.
NavigationVerdict standalone_navigation_verdict(std::string_view url);

// Opens a URL in the default browser.
using OpenBrowser = std::function<void(const QUrl&)>;

// The rules a web window's view keeps: every frame's navigation by
// `standalone_navigation_verdict` (only the main frame may send a link to the browser), and a
// new-window request that passes them loads in place; others are refused. Links to the program's
// own scheme are a page's asks of the program (app/main/program_asks.hpp).
ui::WebWindowRules web_window_rules(OpenBrowser open_browser);

// The window title a web window opened without one takes from its page's title: none while the
// page names itself only by an address (the engine's stand-in for a page without a title).
std::optional<std::string> web_window_title_from_page(std::string_view page_title);

class StandaloneAppWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the window's web view in the parent given; nullptr when it cannot be built.
    using ViewFactory = std::function<QWidget*(QWidget* parent)>;
    using OpenBrowser = app::OpenBrowser;

    StandaloneAppWindow(std::string window_key, const std::string& url,
                        OpenBrowser open_browser = default_open_browser(),
                        const ViewFactory& make_view = default_view_factory());
    ~StandaloneAppWindow() override;

    const std::string& window_key() const { return window_key_; }
    // None when building it failed.
    QWidget* web_view() const { return web_view_; }
    // The failure shown in place of the page, empty while the page is fine.
    QString failure_text() const;
    // From now on the window is named by its page's title (`web_window_title_from_page`).
    void follow_page_title();

    static OpenBrowser default_open_browser();
    // A view in the application's web profile.
    static ViewFactory default_view_factory();

signals:
    void failed(const QString& reason);

private:
    void fail(const QString& reason);

    std::string window_key_;
    QWidget* web_view_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace app

/*
 * Shows one web page in a window of its own and decides where each navigation may go. A single
 * verdict function sorts URLs into load here, open in the browser or drop, and the page class
 * applies it to navigations and to new-window requests. The window stacks the web view and a
 * message label; load errors and renderer exits meet in fail(), which brings the label forward,
 * reports a diagnostic and emits a signal.
 */
#include "main/standalone_app_window.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QStackedLayout>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "main/page_window/window_registry.hpp"
#include "ui/native.hpp"
#include "vop_engine/runtime/diagnostics.hpp"
#include "vop_engine/runtime/hox_urls.hpp"
#include "vop_engine/runtime/url_allow.hpp"

namespace app {

namespace {

class StandalonePage final : public QWebEnginePage {
public:
    StandalonePage(QWebEngineProfile* profile, QObject* parent, OpenBrowser open_browser)
        : QWebEnginePage(profile, parent), open_browser_(std::move(open_browser)) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    // The window has no tabs or popups of its own: an allowed window loads here.
                    const QUrl url = request.requestedUrl();
                    // Only an Allow verdict does something here: for the other two the request is
                    // left unanswered, so no window opens and the browser is not called.
                    if (standalone_navigation_verdict(url.toString().toStdString()) ==
                        NavigationVerdict::Allow) {
                        load(url);
                    }
                });
    }

protected:
    // Returning false cancels the navigation, and the page stays where it is even when the URL is
    // handed to the browser.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
        switch (standalone_navigation_verdict(url.toString().toStdString())) {
            case NavigationVerdict::Allow:
                return true;
            case NavigationVerdict::OpenInBrowser:
                // Frames inside the page never push the browser forward.
                if (is_main_frame && open_browser_) open_browser_(url);
                return false;
            case NavigationVerdict::Drop:
                return false;
        }
        return false;
    }

private:
    OpenBrowser open_browser_;
};

// Any status other than crashed or killed reads as "ended abnormally". A crash with code 11 gives
// "the page's renderer crashed (exit code 11)".
QString render_exit_text(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    const char* how = status == QWebEnginePage::CrashedTerminationStatus  ? "crashed"
                      : status == QWebEnginePage::KilledTerminationStatus ? "was killed"
                                                                          : "ended abnormally";
    return QStringLiteral("the page's renderer %1 (exit code %2)")
        .arg(QLatin1String(how))
        .arg(exit_code);
}

}  // namespace

QWebEnginePage* new_web_window_page(QObject* parent, OpenBrowser open_browser) {
    return new StandalonePage(ui::web_profile(), parent, std::move(open_browser));
}

// The checks run in order and the first match wins, so a URL accepted as loopback never reaches
// the browser test. Whatever passes none of them is dropped.
NavigationVerdict standalone_navigation_verdict(std::string_view url) {
    if (url == "about:blank") return NavigationVerdict::Allow;
    if ((url.starts_with("http://") || url.starts_with("https://")) &&
        vop::is_safe_loopback_url(url)) {
        return NavigationVerdict::Allow;
    }
    if (runtime::is_safe_public_https_url(url)) return NavigationVerdict::OpenInBrowser;
    return NavigationVerdict::Drop;
}

StandaloneAppWindow::OpenBrowser StandaloneAppWindow::default_open_browser() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

StandaloneAppWindow::ViewFactory StandaloneAppWindow::default_view_factory() {
    return [](QWidget* parent) {
        // The engine is started only on this path, so a window given another view factory does not
        // start it from here.
        ui::start_web_engine();
        return new QWebEngineView(parent);
    };
}

StandaloneAppWindow::StandaloneAppWindow(std::string window_key, const std::string& url,
                                         OpenBrowser open_browser, const ViewFactory& make_view)
    : window_key_(std::move(window_key)) {
    // Closing deletes the window, and the destructor then clears its registry entry. The object
    // must therefore be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    message_ = new QLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("background: #ffffff; color: #64748b;"));
    message_->setAutoFillBackground(true);

    web_view_ = make_view ? make_view(this) : nullptr;
    // An empty factory and one that returns null end alike. The label is then the only widget in
    // the stack, and failure_text() tells a caller who connects to the signal after construction
    // what went wrong.
    if (web_view_ == nullptr) {
        stack_->addWidget(message_);
        fail(QStringLiteral("the web view could not be built"));
        return;
    }
    // The page is a child of the view, so it goes when the view does.
    auto* page = new_web_window_page(web_view_, std::move(open_browser));
    web_view_->setPage(page);
    // The first widget added to a QStackedLayout becomes the current one, so the view goes in
    // before the label and the label stays hidden until fail().
    stack_->addWidget(web_view_);
    stack_->addWidget(message_);

    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Once one load has succeeded, later load errors no longer replace the page with the
        // message. A renderer exit still does, as its handler does not look at this flag.
        if (first_load_done_) return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            first_load_done_ = true;
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            fail(QStringLiteral("%1 (%2)").arg(info.errorString(), info.url().toString()));
        }
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
                fail(render_exit_text(status, exit_code));
            });
    // The load starts after both handlers are connected, so its outcome cannot be missed.
    web_view_->setUrl(QUrl(QString::fromStdString(url)));
}

StandaloneAppWindow::~StandaloneAppWindow() {
    // The next request for this key opens a new window instead of focusing a closed one.
    window_registry::unregister(window_key_, this);
}

// Gives the label's whole text, opening sentence included, or an empty string while the view is
// showing.
QString StandaloneAppWindow::failure_text() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

// Both halves of the test are needed: without a view the label is current from the start, and only
// its empty text lets that first failure through.
void StandaloneAppWindow::fail(const QString& reason) {
    // Only the first failure is reported; later ones come from the same broken view.
    if (stack_->currentWidget() == message_ && !message_->text().isEmpty()) return;
    message_->setText(QStringLiteral("Could not open this application.\n%1").arg(reason));
    stack_->setCurrentWidget(message_);
    runtime::report_diagnostic("could not open " + window_key_ + ": " + reason.toStdString());
    emit failed(reason);
}

}  // namespace app

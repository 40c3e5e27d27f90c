/*
 * Wraps one web view in a window, with a message label stacked behind it as the fallback. The
 * constructor builds the view, installs the navigation rules, subscribes to failures and only then
 * loads the URL. Failures go through fail(), which brings the label to the front. No separate
 * failed flag exists: failure_text() and fail() both judge by the stack's current widget and the
 * label's text.
 */
#include "app/main/standalone_app_window.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QStackedLayout>
#include <QUrl>

#include "app/main/page_window/window_registry.hpp"
#include "app/main/program_asks.hpp"
#include "net/sso/sso.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/url_allow.hpp"

namespace app {

ui::WebWindowRules web_window_rules(OpenBrowser open_browser) {
    // Filled by position, so the order must match the fields of ui::WebWindowRules.
    return {standalone_navigation_verdict, std::move(open_browser),
            std::string(sso::kCallbackScheme), program_ask};
}

NavigationVerdict standalone_navigation_verdict(std::string_view url) {
    if (url == "about:blank") return NavigationVerdict::Allow;
    // The scheme is tested first, so a loopback address under another scheme is not allowed here.
    if ((url.starts_with("http://") || url.starts_with("https://")) &&
        vop::is_safe_loopback_url(url)) {
        return NavigationVerdict::Allow;
    }
    if (runtime::is_safe_public_https_url(url)) return NavigationVerdict::OpenInBrowser;
    return NavigationVerdict::Drop;
}

std::optional<std::string> web_window_title_from_page(std::string_view page_title) {
    const auto first = page_title.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    // The second search cannot miss, since a non-blank character was found. For "  Notes \n" the
    // first is 2 and the last 6, so 6 - 2 + 1 = 5 characters remain.
    const std::string_view trimmed = page_title.substr(first, page_title.find_last_not_of(" \t\r\n") - first + 1);
    // "://" counts anywhere in the title, the other two only at its start.
    if (trimmed.find("://") != std::string_view::npos || trimmed.starts_with("about:") ||
        trimmed.starts_with("data:"))
        return std::nullopt;
    return std::string(trimmed);
}

void StandaloneAppWindow::follow_page_title() {
    ui::WebEngine* engine = web_view_ ? ui::web_engine() : nullptr;
    if (!engine) return;
    engine->watch_title(web_view_, this, [this](const QString& title) {
        // A title that is refused leaves the window's present title standing.
        if (auto named = web_window_title_from_page(title.toStdString()))
            setWindowTitle(QString::fromStdString(*named));
    });
}

StandaloneAppWindow::OpenBrowser StandaloneAppWindow::default_open_browser() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

StandaloneAppWindow::ViewFactory StandaloneAppWindow::default_view_factory() {
    return [](QWidget* parent) -> QWidget* {
        ui::WebEngine* engine = ui::web_engine();
        return engine ? engine->make_view(parent, nullptr).view : nullptr;
    };
}

StandaloneAppWindow::StandaloneAppWindow(std::string window_key, const std::string& url,
                                         OpenBrowser open_browser, const ViewFactory& make_view)
    : window_key_(std::move(window_key)) {
    // Closing deletes the window, so it must be allocated with new.
    setAttribute(Qt::WA_DeleteOnClose);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    message_ = new QLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("background: #ffffff; color: #64748b;"));
    message_->setAutoFillBackground(true);

    web_view_ = make_view ? make_view(this) : nullptr;
    ui::WebEngine* engine = web_view_ ? ui::web_engine() : nullptr;
    if (engine == nullptr) {
        stack_->addWidget(message_);
        // The label is already current here, but its text is still empty, so fail() does not take
        // this for a repeat. The signal fires before any caller can connect; failure_text() is how
        // a caller learns of it.
        fail(QStringLiteral("the web view could not be built"));
        return;
    }
    engine->keep_to_web_window_rules(web_view_, web_window_rules(std::move(open_browser)));
    // The first widget added becomes the current one, so the page shows until fail() switches.
    stack_->addWidget(web_view_);
    stack_->addWidget(message_);
    engine->watch_failures(web_view_, this, [this](const QString& reason) { fail(reason); });
    engine->load(web_view_, url);
}

StandaloneAppWindow::~StandaloneAppWindow() {
    // The next request for this key opens a new window instead of focusing a closed one.
    window_registry::unregister(window_key_, this);
}

QString StandaloneAppWindow::failure_text() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

void StandaloneAppWindow::fail(const QString& reason) {
    // Only the first failure is reported; later ones come from the same broken view.
    if (stack_->currentWidget() == message_ && !message_->text().isEmpty()) return;
    message_->setText(QStringLiteral("Could not open this application.\n%1").arg(reason));
    stack_->setCurrentWidget(message_);
    runtime::report_diagnostic("could not open " + window_key_ + ": " + reason.toStdString());
    // Emitted last, so a directly connected slot already finds the message in failure_text().
    emit failed(reason);
}

}  // namespace app

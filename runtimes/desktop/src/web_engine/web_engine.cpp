// The web engine's side of the program's web views, built as the library kel-desktop-web.so that
// the program loads with its first web view (ui/web_engine.hpp). It uses nothing of the program's
// own libraries: what it needs of them comes through the interface.

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWheelEvent>
#include <map>

#include "ui/web_engine.hpp"

namespace {

using ui::WebNavigation;

// A page that asks a view's rules. setHtml loads its document through a data: URL; that one load
// is the view's own and is not asked.
class RuledPage final : public QWebEnginePage {
public:
    RuledPage(QWebEngineProfile* profile, QObject* parent, ui::WebViewOptions options)
        : QWebEnginePage(profile, parent), options_(std::move(options)) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    const std::string url = request.requestedUrl().toString().toStdString();
                    // An allowed window loads in place; this view opens no others.
                    if (options_.allow_new_window && options_.allow_new_window(url))
                        load(request.requestedUrl());
                });
    }
    void expect_own_document() { own_document_pending_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
        if (own_document_pending_ && is_main_frame && url.scheme() == QLatin1String("data")) {
            own_document_pending_ = false;
            return true;
        }
        if (!options_.allow_navigation) return true;
        return options_.allow_navigation(url.toString().toStdString());
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    ui::WebViewOptions options_;
    bool own_document_pending_ = false;
};

// A web window's page: navigations by the rules' verdict, allowed new windows loaded in place.
class WindowRulesPage final : public QWebEnginePage {
public:
    WindowRulesPage(QWebEngineProfile* profile, QObject* parent, ui::WebWindowRules rules)
        : QWebEnginePage(profile, parent), rules_(std::move(rules)) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    // The window has no tabs or popups of its own: an allowed window loads here.
                    const QUrl url = request.requestedUrl();
                    if (verdict(url) == WebNavigation::Allow) load(url);
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
        switch (verdict(url)) {
            case WebNavigation::Allow:
                return true;
            case WebNavigation::OpenInBrowser:
                // Frames inside the page never push the browser forward.
                if (is_main_frame && rules_.open_browser) rules_.open_browser(url);
                return false;
            case WebNavigation::Drop:
                return false;
        }
        return false;
    }

private:
    WebNavigation verdict(const QUrl& url) const {
        // Judged as sent: the decoded form reads an encoded space in a path as a blank, which the
        // loopback check refuses, so a file named with a space could not be opened.
        return rules_.verdict ? rules_.verdict(url.toString(QUrl::FullyEncoded).toStdString())
                              : WebNavigation::Drop;
    }

    ui::WebWindowRules rules_;
};

// Hands the wheel over a view to the window around it until the user clicks into the view; a
// modifier held, or a click, lets the view have it. Watches the view's own inner widgets as the
// engine adds them, since they receive the input.
class WheelGate final : public QObject {
public:
    explicit WheelGate(QWidget* view) : QObject(view), view_(view) { watch(view); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildAdded:
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                    watch(child);
                break;
            case QEvent::MouseButtonPress:
                engaged_ = true;
                break;
            case QEvent::FocusOut: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Another window or a popup taking the focus for a while leaves the view engaged.
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                    !view_->isAncestorOf(QApplication::focusWidget()))
                    engaged_ = false;
                break;
            }
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(event);
                QWidget* window = view_->parentWidget();
                auto* from = qobject_cast<QWidget*>(watched);
                if (engaged_ || wheel->modifiers() != Qt::NoModifier || !window || !from) break;
                QWheelEvent passed(from->mapTo(window, wheel->position()), wheel->globalPosition(),
                                   wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                                   wheel->modifiers(), wheel->phase(), wheel->inverted(),
                                   wheel->source());
                QCoreApplication::sendEvent(window, &passed);
                return true;
            }
            default:
                break;
        }
        return false;
    }

private:
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
    }

    QWidget* view_;
    bool engaged_ = false;
};

QString render_exit_text(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    const char* how = status == QWebEnginePage::CrashedTerminationStatus  ? "crashed"
                      : status == QWebEnginePage::KilledTerminationStatus ? "was killed"
                                                                          : "ended abnormally";
    return QStringLiteral("the page's renderer %1 (exit code %2)")
        .arg(QLatin1String(how))
        .arg(exit_code);
}

// The sign-in window open now and what it reports to; one at a time.
struct SignInWindow {
    QPointer<QWidget> view;
    ui::SignInWindowEvents events;
};
SignInWindow current_sign_in;

// Takes the navigation to the callback scheme: its URL is the outcome, and nothing is loaded.
class CallbackHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        std::string url = job->requestUrl().toEncoded().toStdString();
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        if (!current_sign_in.view) return;
        if (current_sign_in.events.callback) current_sign_in.events.callback(std::move(url));
        if (current_sign_in.view) current_sign_in.view->close();
    }
};

// The closed window reports it, whatever ended it.
class SignInView final : public QWebEngineView {
public:
    explicit SignInView(std::function<void()> closed) : closed_(std::move(closed)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (closed_) closed_();
        QWebEngineView::closeEvent(event);
    }

private:
    std::function<void()> closed_;
};

// Names under localhost resolve to 127.0.0.1 alone, where the daemon listens: the engine would
// try [::1] first, where another account may listen with the daemon's port. The engine reads its
// switches when its first profile is made, after this library has loaded; rules the user set are
// left as they are.
void pin_localhost_names_to_ipv4() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--host-resolver-rules")) return;
    flags.append(" --host-resolver-rules=\"MAP localhost 127.0.0.1, MAP *.localhost 127.0.0.1\"");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

class Engine final : public ui::WebEngine {
public:
    Engine() {
        // Set by the engine's library itself when it loads before the application object.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        pin_localhost_names_to_ipv4();
    }

    void set_profile_folders(const std::filesystem::path& storage,
                             const std::filesystem::path& cache) override {
        storage_ = storage;
        cache_ = cache;
        profile_ = nullptr;
    }

    void register_scheme(const std::string& name) override {
        QWebEngineUrlScheme scheme(QByteArray::fromStdString(name));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }

    ui::MadeWebView make_view(QWidget* parent, const ui::WebViewOptions* options) override {
        auto* view = new QWebEngineView(parent);
        QWebEngineProfile* profile = app_profile();
        ui::MadeWebView made{view, nullptr};
        if (options == nullptr) {
            if (profile != QWebEngineProfile::defaultProfile())
                view->setPage(new QWebEnginePage(profile, view));
            return made;
        }
        if (options->private_data) {
            // No storage name: an off-the-record profile, dropped with the view.
            profile = new QWebEngineProfile();
            made.own_profile = profile;
        }
        if (options->wheel_after_click) new WheelGate(view);
        view->setPage(new RuledPage(profile, view, *options));
        return made;
    }

    void load(QWidget* view, std::string_view url) override {
        // setUrl: the view names the URL asked for at once, before its navigation commits.
        if (auto* v = qobject_cast<QWebEngineView*>(view))
            v->setUrl(QUrl(QString::fromUtf8(url.data(), qsizetype(url.size()))));
    }

    void set_html(QWidget* view, std::string_view html) override {
        auto* v = qobject_cast<QWebEngineView*>(view);
        if (!v) return;
        if (auto* page = dynamic_cast<RuledPage*>(v->page())) page->expect_own_document();
        v->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
    }

    void keep_to_web_window_rules(QWidget* view, ui::WebWindowRules rules) override {
        auto* v = qobject_cast<QWebEngineView*>(view);
        if (!v) return;
        QPointer<QWebEnginePage> plain = v->page();
        v->setPage(new WindowRulesPage(app_profile(), v, std::move(rules)));
        // A page the view did not make itself stays its child; it would never load anything.
        if (plain && plain != v->page()) delete plain.data();
    }

    void watch_failures(QWidget* view, QObject* context,
                        std::function<void(const QString&)> failed) override {
        auto* v = qobject_cast<QWebEngineView*>(view);
        if (!v) return;
        QWebEnginePage* page = v->page();
        auto first_load_done = std::make_shared<bool>(false);
        QObject::connect(page, &QWebEnginePage::loadingChanged, context,
                         [failed, first_load_done](const QWebEngineLoadingInfo& info) {
                             if (*first_load_done) return;
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                                 *first_load_done = true;
                             } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                                 failed(QStringLiteral("%1 (%2)").arg(info.errorString(),
                                                                      info.url().toString()));
                             }
                         });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, context,
                         [failed](QWebEnginePage::RenderProcessTerminationStatus status,
                                  int exit_code) { failed(render_exit_text(status, exit_code)); });
    }

    QWidget* open_sign_in_window(const std::string& url, std::string_view callback_scheme,
                                 ui::SignInWindowEvents events) override {
        auto* view = new SignInView(events.closed);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle("Sign in");
        view->resize(520, 680);
        auto* page = new QWebEnginePage(sign_in_profile(callback_scheme), view);
        view->setPage(page);
        QObject::connect(view, &QWebEngineView::loadFinished, view,
                         [view, failed = events.load_failed](bool ok) {
                             if (ok) return;
                             if (failed) failed();
                             view->close();
                         });
        current_sign_in = {view, std::move(events)};
        view->load(QUrl(QString::fromStdString(url)));
        view->show();
        return view;
    }

private:
    // The application's persistent profile when its folders are named (made on first use), else
    // Qt's default profile.
    QWebEngineProfile* app_profile() {
        if (storage_.empty()) return QWebEngineProfile::defaultProfile();
        if (!profile_) {
            profile_ = new QWebEngineProfile(QStringLiteral("kel-desktop"), qApp);
            profile_->setPersistentStoragePath(QString::fromStdString(storage_.string()));
            profile_->setCachePath(QString::fromStdString(cache_.string()));
        }
        return profile_;
    }

    // An off-the-record profile per callback scheme, shared by every sign-in window: nothing is
    // written to disk, and it outlives the pages that use it.
    QWebEngineProfile* sign_in_profile(std::string_view scheme) {
        auto& profile = sign_in_profiles_[std::string(scheme)];
        if (!profile) {
            profile = new QWebEngineProfile(qApp);
            profile->installUrlSchemeHandler(QByteArray(scheme.data(), qsizetype(scheme.size())),
                                             new CallbackHandler(profile));
        }
        return profile;
    }

    std::filesystem::path storage_;
    std::filesystem::path cache_;
    QPointer<QWebEngineProfile> profile_;
    std::map<std::string, QPointer<QWebEngineProfile>> sign_in_profiles_;
};

}  // namespace

extern "C" Q_DECL_EXPORT ui::WebEngine* kel_desktop_web_engine() {
    static Engine* engine = new Engine;
    return engine;
}

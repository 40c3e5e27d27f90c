// The web engine's side of the program's web views, built as the library kel-desktop-web.so that
// the program loads with its first web view (ui/web_engine.hpp). It uses nothing of the program's
// own libraries: what it needs of them comes through the interface.

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWheelEvent>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ui/web_engine.hpp"

namespace {

using ui::WebNavigation;

// The origin the page's profile adds the program's credential for: whether an address is of it, and
// how its pages name themselves (scheme, host and port, as a document's origin reads). Both empty
// in a profile that adds nothing; asked again as pages load, since the rule may come after them.
struct CredentialOrigin {
    std::function<bool(const QUrl&)> is_origin;
    std::function<std::vector<std::string>()> spellings;
};

// The policy a document of the origin keeps to inside a top-level page of it: its sub-resources,
// sockets included, come from the origin alone, and it starts no workers. The engine sends a
// redirect's next hop with every header of the first before the request interceptor is asked, so
// a hop of a request that carried the credential must be refused before it is followed, and only
// the page's own policy is asked then. A hop cannot be told from a request the document makes
// itself, so those stay on the origin too. Frames are navigations, which the page judges.
QString credential_policy(const std::vector<std::string>& spellings) {
    QString sources = QStringLiteral("'self'");
    for (const std::string& origin : spellings) {
        const QString http = QString::fromStdString(origin);
        sources += QLatin1Char(' ') + http;
        if (http.startsWith(QLatin1String("http://")))
            sources += QStringLiteral(" ws://") + http.mid(7);
    }
    return QStringLiteral("default-src %1 data: blob: mediastream: 'unsafe-inline' 'unsafe-eval'; "
                          "frame-src * data: blob:; worker-src 'none'")
        .arg(sources);
}

// Gives a document of the origin in a top-level page of it the policy above, before any script of
// its own runs: a policy element in a head of its own, taken away at once (the policy stays with
// the document). Run in a world of its own, as the document's root element is made.
QString credential_policy_script(const std::vector<std::string>& spellings) {
    QJsonArray origins;
    for (const std::string& origin : spellings) origins.append(QString::fromStdString(origin));
    const QString origins_json = QString::fromUtf8(QJsonDocument(origins).toJson(QJsonDocument::Compact));
    const QString policy_json = QString::fromUtf8(
        QJsonDocument(QJsonArray{credential_policy(spellings)}).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"JS((() => {
  const origins = %1;
  let top;
  try { top = window.top.location.origin; } catch (e) { return; }
  if (!origins.includes(location.origin) || !origins.includes(top)) return;
  const keep = () => {
    // HTML's own elements even in a document of another kind, which reads them all the same.
    const html = 'http://www.w3.org/1999/xhtml';
    const head = document.createElementNS(html, 'head');
    const meta = document.createElementNS(html, 'meta');
    meta.httpEquiv = 'Content-Security-Policy';
    meta.content = %2[0];
    head.append(meta);
    document.documentElement.append(head);
    head.remove();
  };
  if (document.documentElement) return keep();
  const made = new MutationObserver(() => {
    if (!document.documentElement) return;
    made.disconnect();
    keep();
  });
  made.observe(document, {childList: true});
})())JS")
        .arg(origins_json, policy_json);
}

// A page of the application's profile. The engine keeps a header added to a request through every
// redirect that follows, whatever the target; the request interceptor, asked again for the target,
// can neither take it off nor hold the request before it is sent. A redirect is asked of the page
// before it is followed, so a navigation that went to the credential's origin follows none
// elsewhere: a top-level page loads the target again as a request of its own, without the header,
// so that a sign-in's answer still reaches the application that asked. A sub-resource's redirect
// is asked of no one before it is followed but the document's policy, which the page sets.
class CredentialKeepingPage : public QWebEnginePage {
public:
    CredentialKeepingPage(QWebEngineProfile* profile, QObject* parent, CredentialOrigin origin)
        : QWebEnginePage(profile, parent), origin_(std::move(origin)) {
        // A frame's request carries the header only inside a top-level page of the origin.
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            if (!is_origin(url)) frames_carry_ = false;
        });
        keep_policy_current();
    }

protected:
    // The page's own rule for a navigation the credential lets go ahead.
    virtual bool accept_navigation(const QUrl&, NavigationType, bool) { return true; }

private:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) final {
        // Before the document the navigation makes: it keeps to the origin known now.
        keep_policy_current();
        const bool to_origin = is_origin(url);
        if (type == NavigationTypeRedirect && !to_origin &&
            (is_main_frame ? main_carries_ : frames_carry_)) {
            if (is_main_frame)
                QMetaObject::invokeMethod(this, [this, url] { load(url); }, Qt::QueuedConnection);
            return false;
        }
        if (!accept_navigation(url, type, is_main_frame)) return false;
        if (is_main_frame)
            main_carries_ = to_origin;
        else
            frames_carry_ = frames_carry_ || to_origin;
        return true;
    }
    bool is_origin(const QUrl& url) const { return origin_.is_origin && origin_.is_origin(url); }

    void keep_policy_current() {
        std::vector<std::string> spellings;
        if (origin_.spellings) spellings = origin_.spellings();
        if (spellings == policy_for_) return;
        static const QString kName = QStringLiteral("kel-credential-policy");
        for (const QWebEngineScript& old : scripts().find(kName)) scripts().remove(old);
        policy_for_ = spellings;
        if (spellings.empty()) return;
        QWebEngineScript script;
        script.setName(kName);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(credential_policy_script(spellings));
        scripts().insert(script);
    }

    CredentialOrigin origin_;
    std::vector<std::string> policy_for_;
    // The main frame's latest navigation went to the origin; a frame's did, since the top-level
    // page was last elsewhere. Navigations of frames are not told apart, so any counts.
    bool main_carries_ = false;
    bool frames_carry_ = false;
};

// A page that asks a view's rules. setHtml loads its document through a data: URL; that one load
// is the view's own and is not asked.
class RuledPage final : public CredentialKeepingPage {
public:
    RuledPage(QWebEngineProfile* profile, QObject* parent, CredentialOrigin origin,
              ui::WebViewOptions options)
        : CredentialKeepingPage(profile, parent, std::move(origin)), options_(std::move(options)) {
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
    bool accept_navigation(const QUrl& url, NavigationType, bool is_main_frame) override {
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
class WindowRulesPage final : public CredentialKeepingPage {
public:
    WindowRulesPage(QWebEngineProfile* profile, QObject* parent, CredentialOrigin origin,
                    ui::WebWindowRules rules)
        : CredentialKeepingPage(profile, parent, std::move(origin)), rules_(std::move(rules)) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    // The window has no tabs or popups of its own: an allowed window loads here.
                    const QUrl url = request.requestedUrl();
                    if (verdict(url) == WebNavigation::Allow) load(url);
                });
    }

protected:
    bool accept_navigation(const QUrl& url, NavigationType type, bool is_main_frame) override {
        if (asks_program(url)) {
            if (is_main_frame && type == NavigationTypeLinkClicked && rules_.ask_program) {
                const std::string asked = url.toString(QUrl::FullyEncoded).toStdString();
                const std::string from = this->url().toString(QUrl::FullyEncoded).toStdString();
                // Not from inside the engine's navigation: the answer may open a window.
                QMetaObject::invokeMethod(
                    this, [ask = rules_.ask_program, asked, from] { ask(asked, from); },
                    Qt::QueuedConnection);
            }
            return false;
        }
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
    bool asks_program(const QUrl& url) const {
        return !rules_.program_scheme.empty() &&
               url.scheme().compare(QString::fromStdString(rules_.program_scheme),
                                    Qt::CaseInsensitive) == 0;
    }
    WebNavigation verdict(const QUrl& url) const {
        // Judged as sent: the decoded form reads an encoded space in a path as a blank, which the
        // loopback check refuses, so a file named with a space could not be opened.
        return rules_.verdict ? rules_.verdict(url.toString(QUrl::FullyEncoded).toStdString())
                              : WebNavigation::Drop;
    }

    ui::WebWindowRules rules_;
};

// A view in a window of its own, embedded where the program places this frame. The engine draws
// through GL, and Qt makes a raster top-level window again, X window and all, when a GL child
// joins it: the window shows nothing until it has painted anew. Embedded, the view's GL needs
// only the view's own window; the page's window stays as it is. The frame is a native window
// so that its mask, which the program sets, clips the embedded one. The container shows and
// hides the host's window with itself.
class ViewFrame final : public QWidget {
public:
    explicit ViewFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NativeWindow);
        // No parent widget: a window child of the frame is made again as a top-level of its own
        // when the frame gets its native window, which leaves the container empty.
        host_ = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        view_ = new QWebEngineView(host_);
        auto* layout = new QVBoxLayout(host_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // The view makes its GL child only once its page is set up; with that child appearing
        // later, Qt would make the host's window again, this time of GL, and the container would
        // lose it. A GL child of the host's own, never shown, has the window made GL at once.
        (new QQuickWidget(host_))->hide();
        host_->winId();
        container_ = QWidget::createWindowContainer(host_->windowHandle(), this);
        setFocusProxy(view_);
        // The view is no child of this widget's: tests and the library find it through this.
        setProperty("kel_engine_view", QVariant::fromValue(static_cast<QObject*>(view_)));
    }
    // The host goes first: the container would otherwise delete the host's window under it.
    ~ViewFrame() override { delete host_; }

    QWebEngineView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        container_->setGeometry(QRect(QPoint(0, 0), event->size()));
        // The host too, at once: a view first shown after its page began loading hidden would
        // otherwise keep the page at the size the host had then.
        host_->resize(event->size());
        QWidget::resizeEvent(event);
    }

private:
    QWidget* host_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QWidget* container_ = nullptr;
};

// The engine's view behind a widget the library made.
QWebEngineView* engine_view(QWidget* widget) {
    if (auto* frame = dynamic_cast<ViewFrame*>(widget)) return frame->view();
    return qobject_cast<QWebEngineView*>(widget);
}

// Hands the wheel over a view to the window around it until the user clicks into the view; a
// modifier held, or a click, lets the view have it. Watches the view's own inner widgets as the
// engine adds them, since they receive the input.
class WheelGate final : public QObject {
public:
    // `placed` is the widget the program placed, whose parent is the window around the view.
    WheelGate(QWidget* view, QWidget* placed) : QObject(view), view_(view), placed_(placed) {
        watch(view);
        // A view in a window of its own keeps the focus of that window when the page's window
        // takes it, so a press on the page is what gives the wheel back there.
        if (placed != view && placed->window()) {
            page_window_ = placed->window();
            page_window_->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == page_window_) {
            if (event->type() == QEvent::MouseButtonPress) engaged_ = false;
            return false;
        }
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
                QWidget* window = placed_->parentWidget();
                if (engaged_ || wheel->modifiers() != Qt::NoModifier || !window) break;
                // Through the screen: an embedded view is no widget of that window's.
                QWheelEvent passed(window->mapFromGlobal(wheel->globalPosition()),
                                   wheel->globalPosition(),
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
    QWidget* placed_;
    QPointer<QWidget> page_window_;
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

// A registered scheme's requests in the application's profile: the program's own addresses, which
// no page of it loads (a link there is an ask its views take before it loads).
class RefusingHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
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

// Adds the header the program's rule gives to each request of the application's profile. The rule
// may change while views load; the header is never stored, only sent.
class AuthorizationInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void set_rule(ui::RequestAuthorization rule) {
        std::lock_guard lock(mutex_);
        rule_ = std::move(rule);
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        ui::RequestAuthorization rule;
        {
            std::lock_guard lock(mutex_);
            rule = rule_;
        }
        if (!rule.header) return;
        // No initiator is the program's own load of a page, or the engine's redirect of one; on
        // anything but a page it is a document whose origin is opaque, never the program.
        const QUrl initiator = info.initiator();
        std::string from;
        if (initiator.isValid() && !initiator.isEmpty())
            from = initiator.toString(QUrl::FullyEncoded).toStdString();
        else if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            from = "null";
        const std::string url = info.requestUrl().toString(QUrl::FullyEncoded).toStdString();
        const std::string first_party =
            info.firstPartyUrl().toString(QUrl::FullyEncoded).toStdString();
        // A frame's navigation is its page's to judge, before any redirect of it is followed.
        // Anything else refused may be a hop already on its way: cancelled as soon as it is asked.
        const auto type = info.resourceType();
        if (type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
            type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame && rule.refused &&
            rule.refused(url, from, first_party)) {
            info.block(true);
            return;
        }
        if (auto value = rule.header(url, from, first_party))
            info.setHttpHeader("Authorization", QByteArray::fromStdString(*value));
    }
    bool is_credential_origin(const QUrl& url) {
        std::function<bool(std::string_view)> is_origin;
        {
            std::lock_guard lock(mutex_);
            is_origin = rule_.is_credential_origin;
        }
        return is_origin && is_origin(url.toString(QUrl::FullyEncoded).toStdString());
    }
    std::vector<std::string> origins() {
        std::lock_guard lock(mutex_);
        return rule_.origins;
    }

private:
    std::mutex mutex_;
    ui::RequestAuthorization rule_;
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

// On Linux the engine's start launches two zygotes and waits on them: the sandboxed one every
// page's renderer forks from, and an unsandboxed one for helpers that set up a sandbox of their
// own once started (an out-of-process network or audio service), which this engine runs inside
// the program. Without that one the start launches a process less and the program keeps one less;
// a helper that would have forked from it is launched on its own, setting up the same sandbox as
// it starts.
void skip_unsandboxed_zygote() {
#if defined(Q_OS_LINUX)
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-unsandboxed-zygote")) return;
    flags.append(" --no-unsandboxed-zygote");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
#endif
}

class Engine final : public ui::WebEngine {
public:
    Engine() {
        // Set by the engine's library itself when it loads before the application object.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        pin_localhost_names_to_ipv4();
        skip_unsandboxed_zygote();
    }

    void set_profile_folders(const std::filesystem::path& storage,
                             const std::filesystem::path& cache) override {
        storage_ = storage;
        cache_ = cache;
        profile_ = nullptr;
    }

    void set_request_authorization(ui::RequestAuthorization authorization) override {
        if (!interceptor_) interceptor_ = new AuthorizationInterceptor(qApp);
        interceptor_->set_rule(std::move(authorization));
        // Views made before keep to it from their next request.
        if (qApp) app_profile();
    }

    void register_scheme(const std::string& name) override {
        QWebEngineUrlScheme scheme(QByteArray::fromStdString(name));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
        schemes_.push_back(QByteArray::fromStdString(name));
    }

    void warm() override { app_profile(); }

    ui::MadeWebView make_view(QWidget* parent, const ui::WebViewOptions* options) override {
        QWidget* placed = nullptr;
        QWebEngineView* view = nullptr;
        if (options != nullptr && options->own_window && parent != nullptr) {
            auto* frame = new ViewFrame(parent);
            placed = frame;
            view = frame->view();
        } else {
            view = new QWebEngineView(parent);
            placed = view;
        }
        count(view);
        QWebEngineProfile* profile = app_profile();
        ui::MadeWebView made{placed, nullptr};
        if (options == nullptr) {
            view->setPage(new CredentialKeepingPage(profile, view, credential_origin()));
            return made;
        }
        CredentialOrigin origin = credential_origin();
        if (options->private_data) {
            // No storage name: an off-the-record profile, dropped with the view, that adds nothing.
            profile = new QWebEngineProfile();
            made.own_profile = profile;
            origin = {};
        }
        if (options->wheel_after_click) new WheelGate(view, placed);
        view->setPage(new RuledPage(profile, view, std::move(origin), *options));
        return made;
    }

    void load(QWidget* view, std::string_view url) override {
        // setUrl: the view names the URL asked for at once, before its navigation commits.
        if (auto* v = engine_view(view))
            v->setUrl(QUrl(QString::fromUtf8(url.data(), qsizetype(url.size()))));
    }

    void set_html(QWidget* view, std::string_view html) override {
        auto* v = engine_view(view);
        if (!v) return;
        if (auto* page = dynamic_cast<RuledPage*>(v->page())) page->expect_own_document();
        v->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
    }

    void keep_to_web_window_rules(QWidget* view, ui::WebWindowRules rules) override {
        auto* v = engine_view(view);
        if (!v) return;
        QPointer<QWebEnginePage> plain = v->page();
        v->setPage(new WindowRulesPage(app_profile(), v, credential_origin(), std::move(rules)));
        // A page the view did not make itself stays its child; it would never load anything.
        if (plain && plain != v->page()) delete plain.data();
    }

    void watch_failures(QWidget* view, QObject* context,
                        std::function<void(const QString&)> failed) override {
        auto* v = engine_view(view);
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

    void watch_title(QWidget* view, QObject* context,
                     std::function<void(const QString&)> titled) override {
        if (auto* v = qobject_cast<QWebEngineView*>(view))
            QObject::connect(v->page(), &QWebEnginePage::titleChanged, context, std::move(titled));
    }

    QWidget* open_sign_in_window(const std::string& url, std::string_view callback_scheme,
                                 ui::SignInWindowEvents events) override {
        auto* view = new SignInView(events.closed);
        count(view);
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

    ui::WebViewCount view_count() const override { return views_; }

private:
    void count(QObject* view) {
        ++views_.made;
        ++views_.alive;
        QObject::connect(view, &QObject::destroyed, [this] { --views_.alive; });
    }

    // Asked at each navigation: the rule may come after the page.
    CredentialOrigin credential_origin() {
        return {
            .is_origin = [this](const QUrl& url) { return interceptor_ && interceptor_->is_credential_origin(url); },
            .spellings = [this] { return interceptor_ ? interceptor_->origins() : std::vector<std::string>(); },
        };
    }

    // The application's persistent profile when its folders are named (made on first use), else
    // Qt's default profile; either adds what the program's rule gives to its requests.
    QWebEngineProfile* app_profile() {
        QWebEngineProfile* profile = profile_;
        if (storage_.empty()) {
            profile = QWebEngineProfile::defaultProfile();
        } else if (!profile) {
            profile_ = profile = new QWebEngineProfile(QStringLiteral("kel-desktop"), qApp);
            profile->setPersistentStoragePath(QString::fromStdString(storage_.string()));
            profile->setCachePath(QString::fromStdString(cache_.string()));
        }
        if (interceptor_) profile->setUrlRequestInterceptor(interceptor_);
        for (const QByteArray& scheme : schemes_) {
            if (!profile->urlSchemeHandler(scheme))
                profile->installUrlSchemeHandler(scheme, new RefusingHandler(profile));
        }
        return profile;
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
    QPointer<AuthorizationInterceptor> interceptor_;
    std::vector<QByteArray> schemes_;
    std::map<std::string, QPointer<QWebEngineProfile>> sign_in_profiles_;
    ui::WebViewCount views_;
};

}  // namespace

extern "C" Q_DECL_EXPORT ui::WebEngine* kel_desktop_web_engine() {
    static Engine* engine = new Engine;
    return engine;
}

// Web views: kept apart from the native editors so that an executable links the web engine only
// when it really shows web pages (loading the engine is most of a test process's start).

#include <QApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QChildEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QUrl>
#include <QWheelEvent>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "ui/native.hpp"

// Qt's setter of the shared context, exported but declared only in its private headers; the web
// engine names its own context the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace ui {

namespace {
std::function<QWebEngineProfile*()> profile_maker;
QPointer<QWebEngineProfile> made_profile;
QOpenGLContext* deferred_share_context = nullptr;

// Runs while the application object goes, before the window system does.
void release_share_context() {
    if (QOpenGLContext::globalShareContext() == deferred_share_context)
        qt_gl_set_global_share_context(nullptr);
    delete deferred_share_context;
    deferred_share_context = nullptr;
}
}  // namespace

void defer_gl_share_context() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    deferred_share_context = new QOpenGLContext();
    qt_gl_set_global_share_context(deferred_share_context);
    qAddPostRoutine(release_share_context);
}

void start_web_engine() {
    if (deferred_share_context == nullptr || deferred_share_context->isValid()) return;
    // Named before there was a screen to name.
    deferred_share_context->setScreen(QGuiApplication::primaryScreen());
    deferred_share_context->setFormat(QSurfaceFormat::defaultFormat());
    if (!deferred_share_context->create())
        qWarning("kel-desktop: no OpenGL context for web views; they may stay blank");
}

void set_web_profile_maker(std::function<QWebEngineProfile*()> maker) {
    profile_maker = std::move(maker);
    made_profile = nullptr;
}

QWebEngineProfile* web_profile() {
    start_web_engine();
    if (!made_profile && profile_maker) made_profile = profile_maker();
    return made_profile ? made_profile.data() : QWebEngineProfile::defaultProfile();
}

namespace {

// A page that asks the view's rules. setHtml loads its document through a data: URL; that one
// load is the view's own and is not asked.
class RuledPage final : public QWebEnginePage {
public:
    RuledPage(QWebEngineProfile* profile, QObject* parent, WebViewOptions options)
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
    WebViewOptions options_;
    bool own_document_pending_ = false;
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

}  // namespace

WebView::WebView(QWidget* parent) {
    start_web_engine();
    auto* view = new QWebEngineView(parent);
    if (profile_maker) view->setPage(new QWebEnginePage(web_profile(), view));
    widget_ = view;
    widget_->hide();
}

WebView::WebView(QWidget* parent, WebViewOptions options) {
    start_web_engine();
    auto* view = new QWebEngineView(parent);
    QWebEngineProfile* profile = web_profile();
    if (options.private_data) {
        // No storage name: an off-the-record profile, dropped with the view.
        profile = new QWebEngineProfile();
        own_profile_ = profile;
    }
    if (options.wheel_after_click) new WheelGate(view);
    view->setPage(new RuledPage(profile, view, std::move(options)));
    widget_ = view;
    widget_->hide();
}

QWebEngineView* WebView::view() const {
    return qobject_cast<QWebEngineView*>(widget_.data());
}

void WebView::load(std::string_view url) {
    if (auto* v = view()) v->load(QUrl(QString::fromUtf8(url.data(), qsizetype(url.size()))));
}

void WebView::set_html(std::string_view html) {
    auto* v = view();
    if (!v) return;
    if (auto* page = dynamic_cast<RuledPage*>(v->page())) page->expect_own_document();
    v->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
}

}  // namespace ui

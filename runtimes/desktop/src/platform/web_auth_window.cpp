/*
 * Runs the browser step of the sign-in in a web view window and reports one outcome through the
 * stored `done`. The session, the window and the scheme handler share one `State`: a callback
 * navigation, a failed load and a closed window all go through `finish`, and the first of them
 * wins. Windows are created and closed on the application's thread, whichever thread calls `start`
 * or `cancel`. The scheme has to be registered before the Qt application object exists.
 */
#include "platform/web_auth_window.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "ui/native.hpp"

namespace platform {

struct WebAuthWindowSession::State {
    std::mutex mutex;
    sso::WebAuthSession::Done done;  // cleared once called
    QPointer<QWebEngineView> view;

    // The callback is moved out under the lock and called after it, so `done` may call back into
    // the session without a deadlock. A second `finish` finds it empty and does nothing.
    void finish(sso::BrowserOutcome outcome) {
        sso::WebAuthSession::Done call;
        {
            std::lock_guard lock(mutex);
            call = std::move(done);
            done = nullptr;
        }
        if (call) call(std::move(outcome));
    }
};

namespace {

// Takes the navigation to the callback scheme: its URL is the outcome, and nothing is loaded.
// One sign-in window at a time: the session whose window is open.
std::weak_ptr<WebAuthWindowSession::State> current_session;

class CallbackHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        std::string url = job->requestUrl().toEncoded().toStdString();
        // A custom scheme has no page to show, so the job is ended here rather than left pending.
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        if (auto state = current_session.lock()) {
            // The outcome goes out before the window closes: closing calls `finish` with a
            // cancellation, which must find `done` already taken.
            state->finish({sso::BrowserOutcome::Kind::Callback, url});
            if (state->view) state->view->close();
        }
    }
};

// An off-the-record profile shared by every sign-in window: nothing is written to disk, and it
// outlives the pages that use it.
QWebEngineProfile* sign_in_profile(const QByteArray& scheme) {
    static QWebEngineProfile* profile = [&] {
        auto* p = new QWebEngineProfile(qApp);
        p->installUrlSchemeHandler(scheme, new CallbackHandler(p));
        return p;
    }();
    return profile;
}

// The closed window reports a cancellation unless the sign-in already ended.
class AuthView : public QWebEngineView {
public:
    explicit AuthView(std::weak_ptr<WebAuthWindowSession::State> state) : state_(std::move(state)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (auto state = state_.lock()) state->finish({sso::BrowserOutcome::Kind::Cancelled, {}});
        QWebEngineView::closeEvent(event);
    }

private:
    std::weak_ptr<WebAuthWindowSession::State> state_;
};

}  // namespace

void register_web_auth_scheme() {
    QWebEngineUrlScheme scheme(QByteArray(sso::kCallbackScheme.data(), qsizetype(sso::kCallbackScheme.size())));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

WebAuthWindowSession::WebAuthWindowSession() : state_(std::make_shared<State>()) {}

WebAuthWindowSession::~WebAuthWindowSession() { cancel(); }

void WebAuthWindowSession::start(const std::string& url, std::string_view callback_scheme, Done done) {
    {
        std::lock_guard lock(state_->mutex);
        state_->done = std::move(done);
    }
    // The queued work holds only a weak reference, so a session destroyed before it runs opens no
    // window.
    std::weak_ptr<State> weak = state_;
    QByteArray scheme(callback_scheme.data(), qsizetype(callback_scheme.size()));
    QMetaObject::invokeMethod(qApp, [weak, url, scheme] {
        auto state = weak.lock();
        if (!state) return;
        ui::start_web_engine();
        auto* view = new AuthView(weak);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle("Sign in");
        view->resize(520, 680);
        // Closing the older window reports a cancellation to its own session, before the handler
        // is pointed at the new one.
        if (auto open = current_session.lock(); open && open != state && open->view) open->view->close();
        current_session = weak;
        auto* page = new QWebEnginePage(sign_in_profile(scheme), view);
        view->setPage(page);
        QObject::connect(view, &QWebEngineView::loadFinished, view, [weak](bool ok) {
            auto s = weak.lock();
            if (!ok && s && s->view) {
                s->finish({sso::BrowserOutcome::Kind::Error, "the sign-in page failed to load"});
                s->view->close();
            }
        });
        state->view = view;
        view->load(QUrl(QString::fromStdString(url)));
        view->show();
    });
}

void WebAuthWindowSession::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        // Clearing `done` before the close below is what keeps the window's cancellation from
        // being reported.
        state_->done = nullptr;  // a cancelled session ends silently
    }
    std::weak_ptr<State> weak = state_;
    // Once the application object is gone there is no event loop to run the close on.
    if (qApp) {
        QMetaObject::invokeMethod(qApp, [weak] {
            if (auto s = weak.lock(); s && s->view) s->view->close();
        });
    }
}

}  // namespace platform

/*
 * Runs one browser sign-in in a Qt window and reports its end through a single completion call.
 * start() stores the handler in a shared State, then moves to the application's thread to open the
 * window, whose events reach that State through weak pointers. Whichever event comes first takes
 * the handler, and cancel() clears it before closing the window, so a cancelled session reports
 * nothing.
 */
#include "app/platform/web_auth_window.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "ui/web_engine.hpp"

namespace platform {

struct WebAuthWindowSession::State {
    std::mutex mutex;
    sso::WebAuthSession::Done done;  // cleared once called
    // Goes null by itself when Qt destroys the window, hence the checks before close().
    QPointer<QWidget> view;

    void finish(sso::BrowserOutcome outcome) {
        // The handler is taken under the lock but called after its release, so it may call start()
        // or cancel() without deadlocking on the mutex.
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

// One sign-in window at a time: the session whose window is open.
std::weak_ptr<WebAuthWindowSession::State> current_session;

}  // namespace

void register_web_auth_scheme() {
    ui::register_web_scheme(std::string(sso::kCallbackScheme));
}

WebAuthWindowSession::WebAuthWindowSession() : state_(std::make_shared<State>()) {}

WebAuthWindowSession::~WebAuthWindowSession() { cancel(); }

void WebAuthWindowSession::start(const std::string& url, std::string_view callback_scheme, Done done) {
    {
        std::lock_guard lock(state_->mutex);
        state_->done = std::move(done);
    }
    std::weak_ptr<State> weak = state_;
    // Runs at once if the caller is already on the application's thread, otherwise later from its
    // event loop; the scheme is copied because the caller's view may be gone by then.
    QMetaObject::invokeMethod(qApp, [weak, url, scheme = std::string(callback_scheme)] {
        auto state = weak.lock();
        if (!state) return;
        ui::WebEngine* engine = ui::web_engine();
        if (engine == nullptr) {
            state->finish({sso::BrowserOutcome::Kind::Error, "the sign-in window could not be built"});
            return;
        }
        if (auto open = current_session.lock(); open && open != state && open->view) open->view->close();
        current_session = weak;
        ui::SignInWindowEvents events;
        events.callback = [weak](std::string at) {
            if (auto s = weak.lock()) s->finish({sso::BrowserOutcome::Kind::Callback, std::move(at)});
        };
        // A closed window cancels unless the sign-in already ended.
        events.closed = [weak] {
            if (auto s = weak.lock()) s->finish({sso::BrowserOutcome::Kind::Cancelled, {}});
        };
        events.load_failed = [weak] {
            if (auto s = weak.lock())
                s->finish({sso::BrowserOutcome::Kind::Error, "the sign-in page failed to load"});
        };
        state->view = engine->open_sign_in_window(url, scheme, std::move(events));
    });
}

void WebAuthWindowSession::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        state_->done = nullptr;  // a cancelled session ends silently
    }
    std::weak_ptr<State> weak = state_;
    if (qApp) {
        QMetaObject::invokeMethod(qApp, [weak] {
            if (auto s = weak.lock(); s && s->view) s->view->close();
        });
    }
}

}  // namespace platform

/*
 * Keeps at most one browser sign-in session in a process-wide slot and passes its result to a
 * waiting receiver. start() checks the thread and the URL, ends the previous session, then starts
 * a new one whose completion handler sends into an OutcomeChannel. The channel accepts the outcome
 * and the receiver in either order, under a mutex, and posts the call to the UI thread once it has
 * both. The slot has no lock, so its users must stay on the UI thread.
 */
#include "app/system_browser/system_browser.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <mutex>
#include "net/auth/text.hpp"

#include "app/platform/web_auth_window.hpp"
#include "ui/executor.hpp"

namespace system_browser {

// Holds either an outcome waiting for a receiver or a receiver waiting for an outcome, never both;
// `sent` stays true after delivery, which is what turns later sends away.
struct OutcomeChannel::State {
    std::mutex mutex;
    std::optional<BrowserOutcome> outcome;
    bool sent = false;
    std::function<void(BrowserOutcome)> receiver;
    ui::Executor* executor = nullptr;
};

std::shared_ptr<OutcomeChannel> make_channel() {
    auto channel = std::make_shared<OutcomeChannel>();
    channel->state_ = std::make_shared<OutcomeChannel::State>();
    return channel;
}

namespace {

// Hands the outcome to the receiver on the UI thread; called once both have arrived.
void deliver(ui::Executor* executor, std::function<void(BrowserOutcome)> receiver,
             BrowserOutcome outcome) {
    executor->on_ui(nullptr, [receiver = std::move(receiver), outcome = std::move(outcome)] {
        receiver(outcome);
    });
}

}  // namespace

void OutcomeChannel::receive(std::function<void(BrowserOutcome)> fn) {
    std::optional<BrowserOutcome> ready;
    ui::Executor* executor = &ui::Executor::current();
    {
        std::lock_guard lock(state_->mutex);
        state_->executor = executor;
        if (state_->outcome) {
            ready = std::move(state_->outcome);
            state_->outcome.reset();
        } else {
            state_->receiver = std::move(fn);
        }
    }
    // Delivered after the lock is released; `fn` is still intact here because it moves into the
    // state only when no outcome was ready.
    if (ready) deliver(executor, std::move(fn), std::move(*ready));
}

bool OutcomeChannel::send(BrowserOutcome outcome) {
    std::function<void(BrowserOutcome)> receiver;
    ui::Executor* executor = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sent) return false;
        state_->sent = true;
        if (!state_->receiver) {
            state_->outcome = std::move(outcome);
            return true;
        }
        receiver = std::move(state_->receiver);
        state_->receiver = nullptr;
        // Set by receive() under the same lock as the receiver, so it is non-null whenever a
        // receiver is found.
        executor = state_->executor;
    }
    deliver(executor, std::move(receiver), std::move(outcome));
    return true;
}

namespace {

// The sending end held by the platform session's completion handler. Released without having
// sent, it tells the waiting side that the session went away.
struct Sender {
    explicit Sender(std::shared_ptr<OutcomeChannel> c) : channel(std::move(c)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    // After a real outcome this send is refused, since `sent` is already true, so the error gets
    // through only when the handler was dropped unused.
    ~Sender() { channel->send({BrowserOutcome::Kind::Error, "session dropped"}); }

    std::shared_ptr<OutcomeChannel> channel;
};

struct ActiveSession {
    SessionId id = 0;
    std::unique_ptr<sso::WebAuthSession> session;
};

// Touched only on the UI thread.
struct SessionSlot {
    SessionId next_id = 1;
    std::optional<ActiveSession> active;
    SessionFactory factory;
};

SessionSlot& slot() {
    static SessionSlot s;
    return s;
}

bool on_ui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool is_sign_in_url(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (parsed.scheme() == "http" || parsed.scheme() == "https");
}

// The Linux session reports its own outcome kinds; a callback and a cancellation go through the
// same reading as a platform completion, an error keeps its text.
BrowserOutcome read_completion(BrowserOutcome reported) {
    switch (reported.kind) {
        case BrowserOutcome::Kind::Callback:
            // A callback whose text is not an absolute URL turns into an Error here.
            return imp::outcome_of(std::move(reported.text), {});
        case BrowserOutcome::Kind::Cancelled:
            return imp::outcome_of({}, imp::SessionError{std::string(imp::kErrorDomain),
                                                         imp::kCancelledCode, "cancelled"});
        case BrowserOutcome::Kind::Error:
            break;
    }
    return reported;
}

void end_active() {
    std::optional<ActiveSession> ended = std::move(slot().active);
    // Moving from an optional leaves it engaged, so the slot is emptied explicitly, and before
    // cancel(), so that code run by the cancellation sees no active session.
    slot().active.reset();
    // Cancelling ends the session silently; destroying it releases its completion handler.
    if (ended) ended->session->cancel();
}

}  // namespace

void install_session_factory(SessionFactory factory) {
    slot().factory = std::move(factory);
}

std::expected<Started, std::string> start(std::string_view url, std::string_view callback_scheme) {
    if (!on_ui_thread()) return std::unexpected("the system browser must start on the main thread");
    if (!is_sign_in_url(url)) return std::unexpected("invalid sign-in URL");
    auto channel = make_channel();
    // Shared because std::function needs a copyable target and Sender cannot be copied; ~Sender
    // runs when the last owner goes.
    auto sender = std::make_shared<Sender>(channel);
    end_active();
    std::unique_ptr<sso::WebAuthSession> session =
        slot().factory ? slot().factory() : std::make_unique<platform::WebAuthWindowSession>();
    if (!session) return std::unexpected("the system browser session did not start");
    session->start(std::string(url), callback_scheme, [sender](BrowserOutcome reported) {
        sender->channel->send(read_completion(std::move(reported)));
    });
    // Ids count up from 1 and are not reused, so release() with the id of a replaced session
    // leaves the newer one alone.
    const SessionId id = slot().next_id++;
    slot().active = ActiveSession{id, std::move(session)};
    return Started{id, std::move(channel)};
}

void release(SessionId id) {
    if (!on_ui_thread()) return;
    if (slot().active && slot().active->id == id) end_active();
}

std::optional<SessionId> active_session() {
    if (!slot().active) return std::nullopt;
    return slot().active->id;
}

namespace imp {

namespace {

// "scheme:rest", the scheme a letter followed by letters, digits, "+", "-" or ".".
bool is_absolute_url(std::string_view url) {
    // With "kel:/x" the colon is at 3, "k" is checked as the leading letter and "el" in the loop;
    // "kel:" fails because nothing follows the colon.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0])) return false;
    for (char c : url.substr(1, colon - 1)) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

BrowserOutcome outcome_of(const std::optional<std::string>& callback_url,
                          const std::optional<SessionError>& error) {
    // A callback URL takes precedence if an error is given as well.
    if (callback_url) {
        if (is_absolute_url(*callback_url)) return {BrowserOutcome::Kind::Callback, *callback_url};
        return {BrowserOutcome::Kind::Error, "callback URL without a string form"};
    }
    if (error) {
        // Domain and code must both match: code 1 from another domain is an error, reported with
        // its description and code, such as "failed (1)".
        if (error->domain == kErrorDomain && error->code == kCancelledCode) {
            return {BrowserOutcome::Kind::Cancelled, {}};
        }
        return {BrowserOutcome::Kind::Error,
                auth::fill("{} ({})", error->description, error->code)};
    }
    return {BrowserOutcome::Kind::Error, "no callback and no error"};
}

}  // namespace imp

}  // namespace system_browser

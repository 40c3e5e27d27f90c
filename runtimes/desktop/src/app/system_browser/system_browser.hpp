#pragma once

// The system's web-authentication session for browser sign-in: at most one alive in the process,
// started and released on the UI thread, its completion delivered once through a one-shot channel.
// On Linux the session is the sign-in web view window; tests install a session of their own.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/sso/sso.hpp"

namespace system_browser {

using SessionId = std::uint64_t;
using BrowserOutcome = sso::BrowserOutcome;

// The receiving end of one session's outcome. The first outcome sent wins; a sending end dropped
// without sending delivers "session dropped".
class OutcomeChannel {
public:
    // Calls `fn` on the UI thread with the outcome, which may already be there or arrive later
    // from any thread. Call it once, on the UI thread.
    void receive(std::function<void(BrowserOutcome)> fn);
    // Sends the outcome unless one was sent already; false when it came too late.
    bool send(BrowserOutcome outcome);

private:
    struct State;
    friend std::shared_ptr<OutcomeChannel> make_channel();
    std::shared_ptr<State> state_;
};

struct Started {
    SessionId id = 0;
    std::shared_ptr<OutcomeChannel> outcome;
};

// What builds the platform session; tests install a fake (nullptr restores the platform's).
using SessionFactory = std::function<std::unique_ptr<sso::WebAuthSession>()>;
void install_session_factory(SessionFactory factory);

// Starts a session on the authorize URL, cancelling the one that is active. Refuses off the UI
// thread and for a URL that is not an absolute http(s) URL.
std::expected<Started, std::string> start(std::string_view url, std::string_view callback_scheme);
// Ends the session if it is still the active one; does nothing off the UI thread.
void release(SessionId id);
// The id of the active session, if any.
std::optional<SessionId> active_session();

namespace imp {

// A platform error: its domain, code and description.
struct SessionError {
    std::string domain;
    long code = 0;
    std::string description;
};
// The session's own error domain; code 1 is the user's cancellation.
inline constexpr std::string_view kErrorDomain = "kel.web-auth-session";
inline constexpr long kCancelledCode = 1;

BrowserOutcome outcome_of(const std::optional<std::string>& callback_url,
                          const std::optional<SessionError>& error);

}  // namespace imp

}  // namespace system_browser

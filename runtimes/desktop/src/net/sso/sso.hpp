#pragma once

// OAuth 2 sign-in to the daemon through a browser: a public client registered with the daemon
// itself, authorization code with PKCE (S256), tokens stored as OAuth credentials.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace sso {

inline constexpr std::string_view kCallbackScheme = "app.kel.desktop";
inline constexpr std::string_view kCallbackPath = "/auth-callback";
std::string redirect_uri();

struct SsoError {
    enum class Kind { Cancelled, Rejected, Failed };
    Kind kind = Kind::Failed;
    std::string text;

    static SsoError cancelled() { return {Kind::Cancelled, {}}; }
    static SsoError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
    static SsoError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool operator==(const SsoError&) const = default;
};

struct CallbackError {
    enum class Kind { ForeignUrl, StateMismatch, Malformed, MissingCode, Denied };
    Kind kind = Kind::ForeignUrl;
    std::string error;                       // Denied only
    std::optional<std::string> description;  // Denied only

    std::string render() const;
    bool operator==(const CallbackError&) const = default;
};

struct Attempt {
    std::string client_id;
    std::string state;
    std::string verifier;

    static std::expected<Attempt, SsoError> make(std::string client_id);
};

struct PreparedLogin {
    Attempt attempt;
    std::string url;
};

std::string code_challenge(std::string_view verifier);
std::string authorize_path(const Attempt& attempt);
std::optional<std::string> server_copy(const core::JsonValue& answer);

// The code of a callback URL that belongs to the attempt, or why it was refused.
std::expected<std::string, CallbackError> read_callback(const Attempt& attempt, std::string_view callback_url);

// Blocking steps around the browser.
std::expected<PreparedLogin, SsoError> prepare(std::uint16_t port);
std::expected<void, SsoError> complete(std::uint16_t port, const Attempt& attempt, std::string_view callback_url);

// The browser step as the daemon client sees it: a platform layer (a web view window on Linux)
// or a test's fake browser. `start` returns at once; `done` is called exactly once, from any
// thread, unless `cancel` came first.
struct BrowserOutcome {
    enum class Kind { Callback, Cancelled, Error };
    Kind kind = Kind::Cancelled;
    std::string text;  // the callback URL, or the error
};

class WebAuthSession {
public:
    using Done = std::function<void(BrowserOutcome)>;
    virtual ~WebAuthSession() = default;
    virtual void start(const std::string& url, std::string_view callback_scheme, Done done) = 0;
    virtual void cancel() = 0;
};

inline constexpr std::chrono::minutes kSignInTimeout{10};

// The whole sign-in: prepare, the browser step bounded by `timeout` ("sign-in timed out"),
// complete. A cancelled browser gives `Cancelled`.
std::expected<void, SsoError> sign_in(std::uint16_t port, WebAuthSession& browser,
                                      std::chrono::milliseconds timeout = kSignInTimeout);

}  // namespace sso

/*
 * Signs the user in with an OAuth authorization code flow using PKCE, with the login service
 * reached through a local port. Preparing a login settles on a registered client id and builds the
 * authorize URL; the browser session then opens it and reports back the callback URL. Completing
 * the login checks that callback against the attempt and trades its code for credentials, stored
 * under the login origin. One attempt must carry through all the steps, because its state has to
 * match the callback and its verifier has to match the challenge sent in the URL. Service requests
 * are sent anonymously.
 */
#include "net/sso/sso.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "net/auth/credentials.hpp"
#include "net/auth/daemon_send.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/text.hpp"
#include "net/auth_caps/service_call.hpp"
#include "runtime/base64.hpp"
#include "runtime/sha256.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"

namespace sso {
namespace {

constexpr std::string_view kAuthorizePath = "/.well-known/service/oauth/authorize";
constexpr std::string_view kRegisterPath = "/.well-known/service/oauth/register";
constexpr std::string_view kTokenPath = "/.well-known/service/oauth/token";

// Accepts 1 to 512 bytes of printable ASCII without spaces. It is applied to both the
// authorization code and the client id the server issues.
bool is_visible_code(std::string_view text) {
    if (text.empty() || text.size() > 512) return false;
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

std::string form_encode(std::string_view text) {
    // application/x-www-form-urlencoded: space as "+", the rest as in a URI component.
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            out += '+';
        } else {
            out += photos::encode_uri_component(std::string_view(&c, 1));
        }
    }
    return out;
}

// The reverse of the encoding above: "a%20b+c" becomes "a b c", and "%3A" becomes 3 * 16 + 10 =
// 58, which is ':'. An incomplete or non-hex escape stays as literal text.
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && auth_caps::hex_digit_value(text[i + 1]) >= 0 &&
                   auth_caps::hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(auth_caps::hex_digit_value(text[i + 1]) * 16 + auth_caps::hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Differences are gathered over all bytes instead of stopping at the first one, so the time taken
// does not reveal where a mismatch lies. An empty expected state matches nothing, not even an
// empty one.
bool same_state(std::string_view expected, std::string_view got) {
    if (expected.empty() || expected.size() != got.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ got[i]);
    return diff == 0;
}

std::string_view kind_name(CallbackError::Kind kind) {
    switch (kind) {
    case CallbackError::Kind::ForeignUrl: return "ForeignUrl";
    case CallbackError::Kind::StateMismatch: return "StateMismatch";
    case CallbackError::Kind::Malformed: return "Malformed";
    case CallbackError::Kind::MissingCode: return "MissingCode";
    case CallbackError::Kind::Denied: return "Denied";
    }
    return "";
}

// An anonymous POST to the login service: the 2xx answer as JSON (null when it is not), the
// server's own words as `Rejected`, or `Failed` with the status filled into `refused`.
std::expected<core::JsonValue, SsoError> post_json(std::uint16_t port, std::string_view path, const std::string& body,
                                                   std::string_view refused) {
    auto res = auth::daemon_request_anonymous(port, auth::Method::Post, path, body);
    if (!res) return std::unexpected(SsoError::failed(res.error()));
    // A body that is not JSON becomes null rather than an error, so the status is still judged
    // below and the callers find the fields they need missing.
    core::JsonValue answer = res->json().value_or(core::JsonValue());
    if (res->status < 200 || res->status > 299) {
        if (auto copy = server_copy(answer)) return std::unexpected(SsoError::rejected(*copy));
        return std::unexpected(SsoError::failed(auth::fill(refused, res->status)));
    }
    return answer;
}

// Registers a public client: the auth method "none" means no client secret, and the PKCE verifier
// takes its place in the code exchange. The redirect address must be the same one that the
// authorize URL and the token request send.
std::expected<std::string, SsoError> register_client(std::uint16_t port, const std::string& origin) {
    std::string body = "{";
    core::write_json_member(body, "client_name", std::string_view("KEL Desktop"));
    body += ",\"redirect_uris\":[";
    core::write_json_string(body, redirect_uri());
    body += R"(],"grant_types":["authorization_code","refresh_token"],"response_types":["code"])";
    core::write_json_member(body, "token_endpoint_auth_method", std::string_view("none"));
    body += '}';
    auto posted = post_json(port, kRegisterPath, body, "client registration answered {}");
    if (!posted) return std::unexpected(posted.error());
    const core::JsonValue& answer = *posted;
    auto id = answer.find("client_id");
    if (!id || !id->is_string() || !is_visible_code(id->as_string()))
        return std::unexpected(SsoError::failed("client registration returned no client_id"));
    // An id that does not pass as token text still serves the current sign-in but is not
    // remembered, so a later one may have to register again.
    if (auth::is_token_text(id->as_string())) auth::write_client_id(origin, id->as_string());
    return id->as_string();
}

}  // namespace

std::string redirect_uri() { return std::string(kCallbackScheme) + ":" + std::string(kCallbackPath); }

std::string CallbackError::render() const {
    // Only a denial carries text from the server; the other kinds render as their bare name.
    if (kind != Kind::Denied) return std::string(kind_name(kind));
    std::string out = "Denied { error: " + auth::quoted_literal(error) + ", description: ";
    out += description ? "Some(" + auth::quoted_literal(*description) + ")" : std::string("None");
    return out + " }";
}

// The S256 method of PKCE: the server hashes the verifier it receives with the code and compares
// the result with this value, so the verifier itself stays out of the authorize URL.
std::string code_challenge(std::string_view verifier) {
    return runtime::base64url_encode(runtime::digest_bytes(runtime::sha256(verifier)));
}

// Each call draws a fresh state and verifier, so only the client id is shared between attempts.
std::expected<Attempt, SsoError> Attempt::make(std::string client_id) {
    auto state = auth::random_b64url(16);
    if (!state) return std::unexpected(SsoError::failed(state.error()));
    auto verifier = auth::random_b64url(32);
    if (!verifier) return std::unexpected(SsoError::failed(verifier.error()));
    return Attempt{std::move(client_id), std::move(*state), std::move(*verifier)};
}

// The challenge goes in without form encoding because the base64url alphabet has nothing to
// escape.
std::string authorize_path(const Attempt& attempt) {
    return std::string(kAuthorizePath) + "?response_type=code&client_id=" + form_encode(attempt.client_id) +
           "&redirect_uri=" + form_encode(redirect_uri()) + "&code_challenge=" + code_challenge(attempt.verifier) +
           "&code_challenge_method=S256&state=" + form_encode(attempt.state);
}

std::optional<std::string> server_copy(const core::JsonValue& answer) {
    const core::JsonValue* v = answer.find("error_description");
    // The readable description is preferred, and the short error code is consulted only when no
    // description member exists. A blank or non-string value counts as no message.
    if (!v) v = answer.find("error");
    if (!v || !v->is_string() || auth::trim_ascii_space(v->as_string()).empty()) return std::nullopt;
    return v->as_string();
}

// Checks the address first, then the parameters, and returns the code only when the state matches.
// Scheme case is ignored, but the path must equal the registered one exactly.
std::expected<std::string, CallbackError> read_callback(const Attempt& attempt, std::string_view text) {
    auto foreign = [] { return std::unexpected(CallbackError{CallbackError::Kind::ForeignUrl, {}, {}}); };
    text = auth::trim_ascii_space(text);
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return foreign();
    // A scheme is a letter followed by letters, digits, '+', '-' or '.'; anything else before the
    // colon is not a URL scheme.
    for (unsigned char c : text.substr(0, colon)) {
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return foreign();
    }
    if (runtime::ascii_lower(text.substr(0, colon)) != kCallbackScheme) return foreign();
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut before the query is split, so parameters after '#' are not read.
    rest = rest.substr(0, rest.find('#'));
    if (rest.starts_with("//")) return foreign();  // an authority: host, user or port
    auto q = rest.find('?');
    if (rest.substr(0, q) != kCallbackPath) return foreign();
    std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);

    std::optional<std::string> code, state, error, description;
    bool repeated = false;
    std::size_t start = 0;
    // After a trailing '&', start equals the query's size; the search then finds an empty pair and
    // no further '&', which ends the loop.
    while (start <= query.size() && !query.empty()) {
        auto amp = query.find('&', start);
        std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            std::string key = form_decode(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
            // Unknown parameters are ignored, so extra ones from the server do no harm to the
            // result.
            std::optional<std::string>* slot = key == "code" ? &code
                                               : key == "state" ? &state
                                               : key == "error" ? &error
                                               : key == "error_description" ? &description
                                                                            : nullptr;
            if (slot) {
                // A repeated known parameter is ambiguous, so it is noted here and refuses the
                // whole callback after the loop, whichever value came last.
                if (*slot) repeated = true;
                *slot = std::move(value);
            }
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    if (repeated) return std::unexpected(CallbackError{CallbackError::Kind::Malformed, {}, {}});
    // The state is checked before the error and the code are looked at, so a callback that does
    // not belong to this attempt cannot report a denial either.
    if (!state || !same_state(attempt.state, *state))
        return std::unexpected(CallbackError{CallbackError::Kind::StateMismatch, {}, {}});
    if (error) return std::unexpected(CallbackError{CallbackError::Kind::Denied, *error, description});
    if (!code) return std::unexpected(CallbackError{CallbackError::Kind::MissingCode, {}, {}});
    if (!is_visible_code(*code)) return std::unexpected(CallbackError{CallbackError::Kind::Malformed, {}, {}});
    return *code;
}

// Tries a remembered client id with a preflight request before any browser opens, since the server
// may no longer know it. Without a remembered id, it registers straight away.
std::expected<PreparedLogin, SsoError> prepare(std::uint16_t port) {
    std::string origin = auth::login_origin(port);
    std::optional<std::string> client_id = auth::oauth_client_id(origin);
    if (client_id) {
        auto preflight = Attempt::make(*client_id);
        if (!preflight) return std::unexpected(preflight.error());
        auto res = auth::daemon_request_anonymous(port, auth::Method::Get, authorize_path(*preflight), std::nullopt);
        if (!res) return std::unexpected(SsoError::failed(res.error()));
        switch (res->status) {
        // A redirect means the server accepted the client id and the parameters, so the id is
        // kept.
        case 301: case 302: case 303: case 307: case 308: break;
        // A 400 is taken as the id being refused: it is forgotten, and the registration below gets
        // a new one. Other statuses end the sign-in without touching the stored id.
        case 400:
            auth::write_client_id(origin, std::nullopt);
            client_id.reset();
            break;
        default: return std::unexpected(SsoError::failed(auth::fill("authorize preflight answered {}", res->status)));
        }
    }
    if (!client_id) {
        auto registered = register_client(port, origin);
        if (!registered) return std::unexpected(registered.error());
        client_id = std::move(*registered);
    }
    // The browser gets its own attempt; the state and verifier spent on the preflight are not
    // reused.
    auto attempt = Attempt::make(*client_id);
    if (!attempt) return std::unexpected(attempt.error());
    std::string base = auth::login_origin(port);
    while (base.ends_with('/')) base.pop_back();
    std::string url = base + authorize_path(*attempt);
    return PreparedLogin{std::move(*attempt), std::move(url)};
}

// The attempt must be the one whose URL the browser opened. Nothing is sent to the token endpoint
// unless its callback passes every check.
std::expected<void, SsoError> complete(std::uint16_t port, const Attempt& attempt, std::string_view callback_url) {
    auto code = read_callback(attempt, callback_url);
    if (!code) {
        const CallbackError& e = code.error();
        // A denial is the server's answer rather than a fault, so its description, or else its
        // error code, is passed on as a rejection.
        if (e.kind == CallbackError::Kind::Denied) return std::unexpected(SsoError::rejected(e.description.value_or(e.error)));
        return std::unexpected(SsoError::failed("callback refused: " + e.render()));
    }
    std::string body = "{";
    core::write_json_member(body, "grant_type", std::string_view("authorization_code"));
    core::write_json_member(body, "code", *code);
    // The token request repeats the redirect address and client id of the authorize request, and
    // the verifier whose hash was sent there.
    core::write_json_member(body, "redirect_uri", redirect_uri());
    core::write_json_member(body, "client_id", attempt.client_id);
    core::write_json_member(body, "code_verifier", attempt.verifier);
    body += '}';
    auto posted = post_json(port, kTokenPath, body, "token endpoint answered {}");
    if (!posted) return std::unexpected(posted.error());
    const core::JsonValue& answer = *posted;
    // The client id is handed over with the answer because the response is tied to the client that
    // asked for it; the current time is passed in for the same conversion.
    auto credentials = auth::credentials_from_token_response(answer, attempt.client_id, auth::unix_now());
    if (!credentials) return std::unexpected(SsoError::failed("token endpoint returned no usable token"));
    auth::set_credentials(auth::login_origin(port), *credentials);
    return {};
}

// Blocks the calling thread until the browser reports an outcome or the timeout passes, so an
// outcome that is delivered later must not depend on this thread being free.
std::expected<void, SsoError> sign_in(std::uint16_t port, WebAuthSession& browser, std::chrono::milliseconds timeout) {
    auto prepared = prepare(port);
    if (!prepared) return std::unexpected(prepared.error());
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<BrowserOutcome> outcome;
    };
    // Shared ownership keeps the mutex and the slot alive for a callback that arrives after this
    // function has timed out and returned.
    auto shared = std::make_shared<Shared>();
    browser.start(prepared->url, kCallbackScheme, [shared](BrowserOutcome outcome) {
        std::lock_guard lock(shared->mutex);
        // The first outcome wins; later reports are ignored.
        if (!shared->outcome) shared->outcome = std::move(outcome);
        shared->cv.notify_all();
    });
    std::optional<BrowserOutcome> outcome;
    {
        std::unique_lock lock(shared->mutex);
        // The predicate covers an outcome that arrived before the wait began, as well as spurious
        // wake-ups.
        shared->cv.wait_for(lock, timeout, [&] { return shared->outcome.has_value(); });
        // Copied under the lock, so the rest of the function works on its own value and a late
        // callback cannot change it.
        outcome = shared->outcome;
    }
    if (!outcome) {
        // Cancelling comes after the lock is released, so a callback triggered by it can still
        // take the mutex.
        browser.cancel();
        return std::unexpected(SsoError::failed("sign-in timed out"));
    }
    switch (outcome->kind) {
    case BrowserOutcome::Kind::Cancelled: return std::unexpected(SsoError::cancelled());
    case BrowserOutcome::Kind::Error: return std::unexpected(SsoError::failed(outcome->text));
    case BrowserOutcome::Kind::Callback: break;
    }
    return complete(port, prepared->attempt, outcome->text);
}

}  // namespace sso

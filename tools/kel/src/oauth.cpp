/*
 * Takes a client from registration to tokens through records kept in daemon.oauth: a client, then
 * a waiting consent, then a code. Authorize checks the client and parks a consent under a fresh
 * ticket, the consent post turns it into a code sent to the redirect URI, and the token route
 * trades that code for a login in daemon.logins or refreshes one. Clients, consents and codes are
 * stored under the SHA-256 of the random text handed out for them. The handlers hold
 * daemon.oauth.mutex while they touch these maps; the OAuthState methods do not lock it
 * themselves.
 */
#include <algorithm>

#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"

namespace kel {

namespace {

// Used twice: as the time a code works, and as the time its entry is kept after that, so that a
// late replay is still recognised. A code issued at 0 s stops working at 60 s and is erased by the
// first code issued from 120 s on.
constexpr auto kCodeLifetime = std::chrono::seconds(60);
constexpr auto kConsentLifetime = std::chrono::minutes(10);
// The error texts in handle_register spell out this limit and the two below as numbers, so a
// change here needs one there too.
constexpr size_t kMaxRedirectUris = 5;
constexpr size_t kMaxRedirectUriBytes = 512;
constexpr size_t kMaxClientNameBytes = 200;

// Answers the caller directly and never redirects, so it can be used before any redirect URI has
// been checked.
void send_oauth_error(httplib::Response& res, int status, const std::string& error, const std::string& description) {
    res.set_header("Cache-Control", "no-store");
    send_json(res, status, Json{{"error", error}, {"error_description", description}});
}

// An empty string passes, so the caller has to check the length.
bool is_b64url_text(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return std::isalnum(uint8_t(c)) || c == '-' || c == '_'; });
}

// A code verifier (RFC 7636 §4.1): 43–128 unreserved characters.
bool is_valid_verifier(std::string_view v) {
    return v.size() >= 43 && v.size() <= 128 &&
           std::ranges::all_of(v, [](char c) { return std::isalnum(uint8_t(c)) || std::string_view("-._~").find(c) != std::string_view::npos; });
}

// A redirect URI a client may register: an absolute URI (a custom scheme is fine) without fragment,
// space or control characters.
bool is_valid_redirect_uri(std::string_view uri) {
    auto colon = uri.find(':');
    // An empty string has no colon and leaves here, so uri[0] below exists. `myapp:/cb` passes,
    // `/cb` has no scheme, and `1app:/cb` fails on its first character.
    if (colon == std::string_view::npos || colon == 0 || uri.size() > kMaxRedirectUriBytes) return false;
    if (!std::isalpha(uint8_t(uri[0]))) return false;
    for (char c : uri.substr(0, colon))
        if (!std::isalnum(uint8_t(c)) && c != '+' && c != '-' && c != '.') return false;
    return std::ranges::none_of(uri, [](char c) { return uint8_t(c) <= 0x20 || c == 0x7f || c == '#'; });
}

// `app:/cb` becomes `app:/cb?code=...&state=...`, while `app:/cb?x=1` goes on with `&code=...`.
// Appending at the end works because registered URIs hold no fragment. Only the values are
// encoded, so keys must be plain literals.
std::string with_query(const std::string& uri, const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out = uri;
    char sep = uri.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : items) {
        out += sep + key + "=" + percent_encode(value);
        sep = '&';
    }
    return out;
}

// A member of another type counts as missing: a client_name of 5 registers as an empty name.
std::optional<std::string> json_string(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Issues a code for an approved request and sends the browser back to the client.
void redirect_with_code(DaemonContext& daemon, httplib::Response& res, const std::string& client_digest,
                        const std::string& redirect_uri, const std::string& challenge, const std::string& state) {
    std::string code = random_token();
    {
        std::lock_guard lock(daemon.oauth.mutex);
        const auto now = std::chrono::steady_clock::now();
        // Codes are swept here, when a new one is issued, and not when they expire. The added
        // lifetime keeps used codes around for the replay check in exchange_code.
        std::erase_if(daemon.oauth.codes, [now](const auto& e) { return e.second.expires + kCodeLifetime <= now; });
        // The identity is fixed at approval, so the exchange opens the login for what was
        // configured then, even if the setting has changed since.
        daemon.oauth.codes[sha256_hex(code)] =
            OAuthState::Code{client_digest, redirect_uri, challenge, configured_identity(daemon, "oauth"), now + kCodeLifetime};
    }
    std::vector<std::pair<std::string, std::string>> query{{"code", code}};
    // A state sent empty and one not sent look the same here, and neither is echoed.
    if (!state.empty()) query.emplace_back("state", state);
    res.set_redirect(with_query(redirect_uri, query), 302);
}

// All checks on the body come before the lock and the rate limit, so a malformed request stores
// nothing and uses up none of the minute's registrations.
void handle_register(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    auto parsed = parse_json(req.body);
    if (!parsed || !parsed->is_object()) return send_oauth_error(res, 400, "invalid_client_metadata", "registration must be a JSON object");
    const Json& body = *parsed;
    // A missing list reads as null and fails is_array like any other wrong type.
    const Json uris = body.value("redirect_uris", Json());
    if (!uris.is_array() || uris.empty() || uris.size() > kMaxRedirectUris)
        return send_oauth_error(res, 400, "invalid_redirect_uri", "redirect_uris must list 1 to 5 URIs");
    OAuthState::Client client;
    for (const auto& uri : uris) {
        if (!uri.is_string() || !is_valid_redirect_uri(uri.get<std::string>()))
            return send_oauth_error(res, 400, "invalid_redirect_uri",
                                    "a redirect URI must be an absolute URI of at most 512 bytes without fragment");
        client.redirect_uris.push_back(uri.get<std::string>());
    }
    // A public client: no secret is issued, so none may be asked for.
    if (auto method = json_string(body, "token_endpoint_auth_method"); method && *method != "none")
        return send_oauth_error(res, 400, "invalid_client_metadata", "only public clients (token_endpoint_auth_method none) are served");
    // The contains test must come first, since operator[] on a const object requires the key to
    // exist. The list is checked but not stored: an empty one passes, and the reply names both
    // grants whatever was asked.
    if (body.contains("grant_types")) {
        const Json& grants = body["grant_types"];
        if (!grants.is_array() || std::ranges::any_of(grants, [](const Json& g) {
                return g != "authorization_code" && g != "refresh_token";
            }))
            return send_oauth_error(res, 400, "invalid_client_metadata", "grant_types may hold authorization_code and refresh_token");
    }
    if (body.contains("response_types") && body["response_types"] != Json::array({"code"}))
        return send_oauth_error(res, 400, "invalid_client_metadata", "response_types must be [\"code\"]");
    // The name is optional and may be empty. describe_consent later returns it to be shown to the
    // owner.
    client.name = json_string(body, "client_name").value_or("");
    if (client.name.size() > kMaxClientNameBytes ||
        std::ranges::any_of(client.name, [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; }))
        return send_oauth_error(res, 400, "invalid_client_metadata",
                                "client_name must be at most 200 bytes without control characters");
    const std::string client_id = random_token();
    {
        // Admission and insertion share one lock, so two requests at once cannot both take the
        // last free place in the minute.
        std::lock_guard lock(daemon.oauth.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!daemon.oauth.admit_registration(now)) {
            // Sixty seconds is the longest wait: the window is one minute, so its oldest entry has
            // left by then.
            res.set_header("Retry-After", "60");
            return send_oauth_error(res, 429, "too_many_requests",
                                    "too many client registrations; try again in a minute");
        }
        // Passed as a copy, because the reply below still reads the name and the URIs. The table
        // gets only the digest, so the client_id cannot be read back from it later.
        daemon.oauth.add_client(sha256_hex(client_id), client, now);
    }
    res.set_header("Cache-Control", "no-store");
    // The issue time comes from the system clock because it is a calendar time; the steady clock
    // used for lifetimes has no fixed epoch.
    send_json(res, 201, Json{{"client_id", client_id},
                             {"client_id_issued_at", std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::system_clock::now().time_since_epoch()).count()},
                             {"client_name", client.name},
                             {"redirect_uris", client.redirect_uris},
                             {"grant_types", {"authorization_code", "refresh_token"}},
                             {"response_types", {"code"}},
                             {"token_endpoint_auth_method", "none"}});
}

void handle_authorize(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    // Nothing here redirects before the client and its redirect URI are known good, so a forged
    // request can never bounce the browser to a foreign address.
    const std::string client_id = req.get_param_value("client_id");
    const std::string redirect_uri = req.get_param_value("redirect_uri");
    // The consent and the code carry this digest to name the client, so later steps find its
    // record without the client_id.
    const std::string digest = sha256_hex(client_id);
    {
        std::lock_guard lock(daemon.oauth.mutex);
        const auto now = std::chrono::steady_clock::now();
        // The lookup drops abandoned clients first, so one left unused too long is unknown here
        // even if no registration has swept it yet.
        auto client = daemon.oauth.find_client(client_id, now);
        if (client_id.empty() || client == daemon.oauth.clients.end())
            return send_oauth_error(res, 400, "invalid_client", "unknown client_id");
        if (!daemon.oauth.lists_redirect_uri(client->first, redirect_uri, now))
            return send_oauth_error(res, 400, "invalid_request", "redirect_uri is not registered for this client");
        // Renewed only after the redirect URI matched, so requests with a wrong URI do not keep an
        // unused client alive.
        client->second.last_used = now;
    }
    if (req.get_param_value("response_type") != "code")
        return send_oauth_error(res, 400, "unsupported_response_type", "response_type must be code");
    if (req.get_param_value("code_challenge_method") != "S256")
        return send_oauth_error(res, 400, "invalid_request", "code_challenge_method must be S256");
    const std::string challenge = req.get_param_value("code_challenge");
    // A SHA-256 digest has 256 bits and a base64url character carries 6, so 43 characters hold it
    // without padding (42 would hold 252 bits).
    if (challenge.size() != 43 || !is_b64url_text(challenge))
        return send_oauth_error(res, 400, "invalid_request", "code_challenge must be 43 base64url characters");
    const std::string state = req.get_param_value("state");

    // Only tests skip the owner's consent (script `oauth.autoApprove`).
    if (daemon.script.value({"oauth", "autoApprove"}) == true)
        return redirect_with_code(daemon, res, digest, redirect_uri, challenge, state);
    const std::string ticket = random_token();
    {
        std::lock_guard lock(daemon.oauth.mutex);
        const auto now = std::chrono::steady_clock::now();
        // Consents nobody answered are cleared when the next one is made. Until then an expired
        // one may still be found, so readers compare `expires` themselves.
        std::erase_if(daemon.oauth.consents, [now](const auto& e) { return e.second.expires <= now; });
        daemon.oauth.consents[sha256_hex(ticket)] = OAuthState::Consent{digest, redirect_uri, challenge, state, now + kConsentLifetime};
    }
    // The target has its own `?` and `&`; unencoded, its parameters would run into those of the
    // login URL.
    res.set_redirect("/.well-known/service/login?return_to=" + percent_encode(req.target) + "&consent=" + ticket, 302);
}

// The sign-in page's Approve and Deny, posted with the single-use ticket naming the waiting
// authorize request. Approve counts only from the owner (an owner session or the access key typed
// in); a refused Approve leaves the ticket for the owner to try again.
void handle_consent(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    // Any other value, a missing field included, takes the Deny path and so spends the ticket.
    const bool approve = form_field(req, "decision") == "approve";
    const std::string ticket = form_field(req, "ticket");
    // The proof is checked before the ticket is looked up, which is why a refused Approve does not
    // spend it. An Approve without an Origin header is refused even with the right access key.
    if (approve &&
        (!req.has_header("Origin") || !has_owner_proof(daemon, req, form_field(req, "accessKey"))))
        return send_oauth_error(res, 403, "access_denied",
                                "only the owner of this daemon can approve a sign-in");
    std::optional<OAuthState::Consent> consent;
    {
        std::lock_guard lock(daemon.oauth.mutex);
        auto it = ticket.empty() ? daemon.oauth.consents.end()
                                 : find_by_secret(daemon.oauth.consents, ticket);
        const auto now = std::chrono::steady_clock::now();
        if (it != daemon.oauth.consents.end()) {
            // A live consent is copied out and the entry erased either way, all under the lock, so
            // of two posts with the same ticket only the first gets an answer sent to the client.
            if (it->second.expires > now) consent = it->second;
            daemon.oauth.consents.erase(it);
        }
        // Either answer goes to the redirect URI only while the client's registration still lists
        // it: a client dropped since vouches for nowhere, and an error page redirects nobody.
        if (consent && !daemon.oauth.lists_redirect_uri(consent->client_digest, consent->redirect_uri, now))
            return send_oauth_error(res, 400, "invalid_request",
                                    "the application that asked is no longer registered");
    }
    if (!consent) return send_oauth_error(res, 400, "invalid_request", "the sign-in request expired or was answered already");
    // redirect_with_code takes daemon.oauth.mutex itself, so it is called only after the block
    // above has released it.
    if (approve)
        return redirect_with_code(daemon, res, consent->client_digest, consent->redirect_uri, consent->challenge, consent->state);
    // A denial reaches the client as query parameters on its redirect URI, with the state it sent,
    // so it can match the answer to its request.
    std::vector<std::pair<std::string, std::string>> query{{"error", "access_denied"},
                                                          {"error_description", "The sign-in was denied"}};
    if (!consent->state.empty()) query.emplace_back("state", consent->state);
    res.set_redirect(with_query(consent->redirect_uri, query), 302);
}

void send_tokens(httplib::Response& res, const IssuedTokens& tokens) {
    res.set_header("Cache-Control", "no-store");
    send_json(res, 200, Json{{"access_token", tokens.access},
                             {"token_type", "bearer"},
                             {"expires_in", tokens.expires_in},
                             {"refresh_token", tokens.refresh}});
}

// Checks the code against everything recorded when it was issued: age, client, redirect URI and
// PKCE challenge. Only when all agree does it open a login. Missing fields are refused before the
// code is looked up and so do not spend it.
void exchange_code(DaemonContext& daemon, const Json& body, const std::string& client_id, httplib::Response& res) {
    auto code = json_string(body, "code");
    auto redirect_uri = json_string(body, "redirect_uri");
    auto verifier = json_string(body, "code_verifier");
    if (!code || !redirect_uri || !verifier)
        return send_oauth_error(res, 400, "invalid_request", "code, redirect_uri, client_id and code_verifier are required");
    // Held from the lookup until the login is open and its grant recorded. Of two requests with
    // the same code, the second waits, then finds the entry used and the grant ready to be
    // revoked.
    std::unique_lock lock(daemon.oauth.mutex);
    auto it = find_by_secret(daemon.oauth.codes, *code);
    if (it == daemon.oauth.codes.end()) return send_oauth_error(res, 400, "invalid_grant", "unknown authorization code");
    OAuthState::Code& entry = it->second;
    if (entry.used) {
        // A replayed code means it leaked: the login it opened is revoked too.
        uint64_t grant = entry.grant;
        // `entry` refers into the map and is gone after this, hence the copy of the grant above. A
        // third try then gets `unknown authorization code`.
        daemon.oauth.codes.erase(it);
        lock.unlock();
        // A grant of 0 means the code opened no login, as when its first attempt failed one of the
        // checks below.
        if (grant != 0) daemon.logins.end_grant(grant);
        return send_oauth_error(res, 400, "invalid_grant", "authorization code was already used");
    }
    // Any attempt spends the code: a wrong verifier or redirect URI cannot be retried.
    entry.used = true;
    // Being found does not mean being valid: entries stay in the map for a while after they
    // expire.
    if (entry.expires <= std::chrono::steady_clock::now())
        return send_oauth_error(res, 400, "invalid_grant", "authorization code expired");
    if (!constant_time_equal(entry.client_digest, sha256_hex(client_id)))
        return send_oauth_error(res, 400, "invalid_grant", "authorization code was issued to another client");
    // The text must be identical to the one sent to authorize: `app:/cb` and `app:/cb/` do not
    // match.
    if (entry.redirect_uri != *redirect_uri)
        return send_oauth_error(res, 400, "invalid_grant", "redirect_uri does not match the authorization request");
    // The verifier's SHA-256 must give the challenge sent to authorize, so a code picked up on its
    // way through the browser is of no use without the verifier.
    if (!is_valid_verifier(*verifier) || !constant_time_equal(pkce_s256_challenge(*verifier), entry.challenge))
        return send_oauth_error(res, 400, "invalid_grant", "code_verifier does not match the code challenge");
    IssuedTokens tokens = daemon.logins.open(entry.identity, client_id, access_ttl(daemon));
    // Kept on the spent entry so that a replay can end exactly this login.
    entry.grant = tokens.grant;
    // handle_token released the lock after its own lookup, so a registration may have pushed this
    // client out since; then there is no record to mark. The mark exempts the client from the
    // one-day limit and puts it last in line for eviction.
    if (auto client = daemon.oauth.clients.find(entry.client_digest); client != daemon.oauth.clients.end())
        client->second.signed_in = true;
    lock.unlock();
    send_tokens(res, tokens);
}

void handle_token(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    auto parsed = parse_json(req.body);
    if (!parsed || !parsed->is_object()) return send_oauth_error(res, 400, "invalid_request", "token request must be a JSON object");
    const Json& body = *parsed;
    auto grant_type = json_string(body, "grant_type");
    if (!grant_type) return send_oauth_error(res, 400, "invalid_request", "grant_type is required");
    if (*grant_type != "authorization_code" && *grant_type != "refresh_token")
        return send_oauth_error(res, 400, "unsupported_grant_type", "grant_type " + *grant_type + " is not supported");
    // The client is looked up for both grants, so a refresh also fails with 401 once its client's
    // record is gone, however good the refresh token is.
    auto client_id = json_string(body, "client_id");
    if (!client_id) return send_oauth_error(res, 400, "invalid_request", "client_id is required");
    {
        std::lock_guard lock(daemon.oauth.mutex);
        const auto now = std::chrono::steady_clock::now();
        auto client = daemon.oauth.find_client(*client_id, now);
        if (client == daemon.oauth.clients.end())
            return send_oauth_error(res, 401, "invalid_client", "unknown client_id");
        client->second.last_used = now;
    }
    // Other grant types were refused above, so only refresh_token gets past this line. The lock is
    // already released, as exchange_code takes it again.
    if (*grant_type == "authorization_code") return exchange_code(daemon, body, *client_id, res);
    auto refresh_token = json_string(body, "refresh_token");
    if (!refresh_token) return send_oauth_error(res, 400, "invalid_request", "refresh_token is required");
    auto tokens = daemon.logins.refresh(*refresh_token, *client_id, access_ttl(daemon));
    if (!tokens) return send_oauth_error(res, 400, "invalid_grant", "refresh token is not valid");
    send_tokens(res, *tokens);
}

}  // namespace

// Looks at a waiting consent without spending it, so it can be called repeatedly before the owner
// answers. An empty, unknown or expired ticket gives nullopt, and so does one whose client has
// been dropped. The identity is the one configured now; redirect_with_code reads it again at
// approval.
std::optional<ConsentDescription> describe_consent(DaemonContext& daemon, const std::string& ticket) {
    if (ticket.empty()) return std::nullopt;
    const Identity identity = configured_identity(daemon, "oauth");
    std::lock_guard lock(daemon.oauth.mutex);
    auto consent = find_by_secret(daemon.oauth.consents, ticket);
    if (consent == daemon.oauth.consents.end() ||
        consent->second.expires <= std::chrono::steady_clock::now())
        return std::nullopt;
    auto client = daemon.oauth.clients.find(consent->second.client_digest);
    if (client == daemon.oauth.clients.end()) return std::nullopt;
    return ConsentDescription{
        client->second.name, consent->second.redirect_uri,
        "to sign in to this daemon as " + identity.display_name + " (" + identity.role +
            "), with an access token and a refresh token that keeps it signed in until revoked"};
}

namespace {

// A client registered and never signed in with for a day is abandoned. One that holds tokens stays
// as long as they do: dropping it would sign its user out on the next refresh.
bool is_abandoned(const OAuthState::Client& client, std::chrono::steady_clock::time_point now) {
    // Authorize and token requests renew last_used, so the period runs from the last use and not
    // from registration.
    return !client.signed_in && client.last_used + OAuthState::kUnusedClientLifetime <= now;
}

}  // namespace

// The caller must hold the mutex. last_used is set here, so the client need not come with one.
void OAuthState::add_client(std::string digest, Client client, std::chrono::steady_clock::time_point now) {
    std::erase_if(clients, [now](const auto& e) { return is_abandoned(e.second, now); });
    // Looping while the count is at the cap, not just above it, leaves room for the new client.
    while (clients.size() >= kMaxClients) {
        // Beyond the cap, clients never signed in with make room first.
        auto oldest = std::ranges::min_element(clients, {}, [](const auto& e) {
            // Pairs compare signed_in first and false sorts before true: a client never signed in
            // and used at 11:00 goes before a signed-in one last used at 10:00. If all have signed
            // in, the least recently used goes.
            return std::pair(e.second.signed_in, e.second.last_used);
        });
        clients.erase(oldest);
    }
    client.last_used = now;
    clients[std::move(digest)] = std::move(client);
}

bool OAuthState::lists_redirect_uri(const std::string& client_digest, const std::string& redirect_uri,
                                    std::chrono::steady_clock::time_point now) const {
    // Being const, this cannot sweep the map as find_client does, so it tests for abandonment
    // itself. URIs match by exact text.
    auto client = clients.find(client_digest);
    return client != clients.end() && !is_abandoned(client->second, now) &&
           std::ranges::find(client->second.redirect_uris, redirect_uri) != client->second.redirect_uris.end();
}

// Takes the client_id as the client sent it, not its digest. It returns end() for an unknown
// client; the iterator must be used under the same lock, since another request may erase the
// entry.
std::map<std::string, OAuthState::Client, std::less<>>::iterator OAuthState::find_client(
    std::string_view client_id, std::chrono::steady_clock::time_point now) {
    std::erase_if(clients, [now](const auto& e) { return is_abandoned(e.second, now); });
    return find_by_secret(clients, client_id);
}

// Makes clients look idle for longer without waiting: after ageing by the unused lifetime, those
// never signed in with are dropped at the next lookup. The registration window is not moved.
void OAuthState::age_clients(std::chrono::steady_clock::duration by) {
    for (auto& [digest, client] : clients) client.last_used -= by;
}

// A sliding window: times are appended in order, so the oldest is at the front, and one noted at 0
// s stops counting at 60 s. Only admitted registrations are noted, so retrying while refused does
// not lengthen the wait.
bool OAuthState::admit_registration(std::chrono::steady_clock::time_point now) {
    while (!registrations.empty() && registrations.front() + std::chrono::minutes(1) <= now)
        registrations.pop_front();
    if (registrations.size() >= kRegistrationsPerMinute) return false;
    registrations.push_back(now);
    return true;
}

// The OAuth 2 authorization server for public clients: dynamic registration, authorize with PKCE
// S256, token (code and refresh grants, refresh tokens rotating) and revoke. Bodies are JSON.
void install_oauth(RouteTable& routes, DaemonContext& daemon) {
    routes.post("/.well-known/service/oauth/register",
                public_because("rate-limited registration; a client gets nothing without the owner's consent"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        // When apply_fault returns true the handler is skipped, here and in the routes below, so
        // the request changes none of the handler's state.
        if (!apply_fault(daemon, req, res, nullptr)) handle_register(daemon, req, res);
    });
    routes.get("/.well-known/service/oauth/authorize", public_because("starts a sign-in that waits for the owner's consent"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (!apply_fault(daemon, req, res, nullptr)) handle_authorize(daemon, req, res);
    });
    routes.post("/.well-known/service/oauth/consent",
                public_because("Approve needs the owner's proof posted with it; Deny only ends the waiting request"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
                    if (!apply_fault(daemon, req, res, nullptr)) handle_consent(daemon, req, res);
                });
    routes.post("/.well-known/service/oauth/token",
                public_because("the code with its verifier, or the refresh token, is its credential"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (!apply_fault(daemon, req, res, nullptr)) handle_token(daemon, req, res);
    });
    routes.post("/.well-known/service/oauth/revoke", public_because("ends only the token it names"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        // RFC 7009: the answer is the same whether or not the token was known.
        if (auto parsed = parse_json(req.body); parsed && parsed->is_object()) {
            if (auto token = json_string(*parsed, "token")) daemon.logins.revoke(*token);
        }
        send_json(res, 200, Json::object());
    });
}

}  // namespace kel

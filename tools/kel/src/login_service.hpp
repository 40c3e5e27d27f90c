#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <httplib.h>

#include "daemon_context.hpp"
#include "route_table.hpp"
#include "sessions.hpp"

namespace kel {

// The identity a stand-in login signs in as: script `identity` {did, displayName, role}; the
// name defaults to the account's own (`account_owner_name`).
Identity configured_identity(DaemonContext& daemon, const std::string& source_provider);

// The owner's name as the account states it: the full name of its GECOS field (before the first
// comma, "&" standing for the capitalised login name), else the login name.
std::string owner_name_from_account(std::string_view gecos, std::string_view login);
std::string account_owner_name();

// OAuth access token lifetime: script `oauth.accessTtl` seconds, 3600 by default.
std::chrono::seconds access_ttl(DaemonContext& daemon);

// Opens a cookie session for `identity` and puts its tokens in the answer the way sign-in answers
// carry them: top-level `sessionToken` and `refreshToken`, and a `login_token` cookie.
void grant_cookie_session(DaemonContext& daemon, const Identity& identity, Json& body, httplib::Response& res);
void set_login_cookie(httplib::Response& res, const std::string& session_token);

// The first-owner ceremony: claimed once the knock was posted (or the script says `knock.claimed`).
bool knock_claimed(DaemonContext& daemon);
// The ceremony cookies as the current state has them: the bootstrap session while unclaimed, both
// deleted once claimed.
void add_ceremony_cookies(DaemonContext& daemon, httplib::Response& res);

// `{"ok":false,"error":{"message":M,"code":C}}` sent with a status.
void send_failure(httplib::Response& res, int status, const std::string& code, const std::string& message);
void send_json(httplib::Response& res, int status, const Json& body);

// The owner's access key: kept per home in `<home>/.hox/access-key` (0600), made when missing.
void prepare_login_secrets(DaemonContext& daemon);
std::filesystem::path access_key_file(const DaemonContext& daemon);
bool is_access_key(DaemonContext& daemon, std::string_view typed);

// Whether a request comes from the daemon's owner: the access key typed in, or an owner session
// (Bearer token or login cookie).
bool has_owner_proof(DaemonContext& daemon, const httplib::Request& req,
                     std::string_view typed_key);

// A field of a browser form POST (or of a JSON body); "" when absent.
std::string form_field(const httplib::Request& req, const char* name);

// Where the development daemon "mails" e-mail codes: `<home>/.hox/email-code` (0600).
void write_email_code(DaemonContext& daemon, const std::string& code);

// Approves a waiting wallet request by its id; false when unknown or expired.
bool approve_wallet_request(DaemonContext& daemon, const std::string& id);

// Whether a page can be joined: a fixture `<fixtures>/pages/<page>.json` or a built-in page.
bool page_known(DaemonContext& daemon, const std::string& page);

// What the consent page says of an authorize request waiting on its ticket: the client's
// registered name, where the answer goes, and what it asks for; none when unknown or expired.
struct ConsentDescription {
    std::string client_name;
    std::string redirect_uri;
    std::string asks_for;
};
std::optional<ConsentDescription> describe_consent(DaemonContext& daemon, const std::string& ticket);

// Handlers, by topic.
void install_session_routes(RouteTable& routes, DaemonContext& daemon);
void install_service_calls(RouteTable& routes, DaemonContext& daemon);
void install_oauth(RouteTable& routes, DaemonContext& daemon);
void install_knock(RouteTable& routes, DaemonContext& daemon);
void install_login_page(RouteTable& routes, DaemonContext& daemon);
void install_daemon_pages(RouteTable& routes, DaemonContext& daemon);
void install_join(RouteTable& routes, DaemonContext& daemon);

}  // namespace kel

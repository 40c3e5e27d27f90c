/*
 * Answers the calls a page makes to sign in, bind a wallet or accept an invitation, and serves the
 * page on which the owner approves a wallet request. A table pairs each path with a gate and a
 * handler; install_service_calls registers it, and run_call puts scripted faults and answers ahead
 * of the handler. A wallet sign-in takes three steps: a start call returns a token, the approve
 * page marks the request approved, and a later status poll grants the session. Wallet requests,
 * e-mail codes and invitations live in daemon.login_service, and its mutex is held wherever they
 * are read or changed.
 */
#include <algorithm>
#include <functional>

#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"
#include "web_pages.hpp"

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
using WalletKind = LoginServiceState::WalletKind;
using Call = std::function<void(DaemonContext&, const httplib::Request&, httplib::Response&, const Json& args)>;

constexpr const char* kApiPrefix = "/.well-known/service/api/";
// Serves twice: as the life of a request and as the time an expired one is still remembered. A
// request started at 12:00 expires at 12:05 and may be erased from 12:10.
constexpr auto kWalletLifetime = std::chrono::minutes(5);
// Anyone may start a wallet sign-in or accept an invitation, so both records are capped.
constexpr size_t kMaxWalletRequests = 1024;
constexpr size_t kMaxInvitations = 1024;
// Counted from the latest send, since each send replaces the code and its expiry.
constexpr auto kEmailCodeLifetime = std::chrono::minutes(10);
// A sliding window for each address. With sends at 0 s and 10 s, a third is refused at 20 s and
// accepted at 30 s, when the first has aged out.
constexpr auto kEmailWindow = std::chrono::seconds(30);
constexpr size_t kEmailSendsPerWindow = 2;
// Counted for one address since its last send; a new send starts the count again.
constexpr int kMaxWrongEmailCodes = 5;
// Wrong codes across every address: past the budget, every e-mail login waits out the window.
constexpr size_t kWrongEmailCodeBudget = 20;
// Also a sliding window: room comes back one guess at a time as the oldest ages out, not all at
// once.
constexpr auto kWrongEmailCodeWindow = std::chrono::minutes(10);

// A missing key and a value of another type both read as empty. A code sent as the JSON number
// 123456 is therefore the same as no code at all; it must be a string.
std::string arg_string(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

// Arguments of a call: the JSON body of a POST, the query of a GET.
std::expected<Json, std::string> call_args(const httplib::Request& req) {
    if (req.method == "GET") {
        Json args = Json::object();
        // Query values stay strings, and when a name is repeated the last value wins.
        for (const auto& [key, value] : req.params) args[key] = value;
        return args;
    }
    // No body counts as no arguments, so calls that need none, such as a wallet start, can be
    // posted bare.
    if (req.body.empty()) return Json::object();
    auto parsed = parse_json(req.body);
    if (!parsed) return std::unexpected("request body is not JSON: " + parsed.error());
    if (!parsed->is_object()) return std::unexpected("request body must be a JSON object");
    return *parsed;
}

// Script `serviceCalls."<path>"` {status, headers, body} answers in place of the stand-in behaviour.
bool apply_override(DaemonContext& daemon, const std::string& path, httplib::Response& res) {
    // Kept in a local for the whole function, because the iterators below point into it.
    const Json script = daemon.script.effective();
    auto calls = script.find("serviceCalls");
    if (calls == script.end() || !calls->is_object()) return false;
    auto it = calls->find(path);
    // The script may name a call by its full path or by the part after the prefix, such as
    // "did/session"; the full path wins. The path must be at least as long as the prefix, or
    // substr throws. The routes that reach this all start with it.
    if (it == calls->end()) it = calls->find(path.substr(std::string_view(kApiPrefix).size()));
    if (it == calls->end() || !it->is_object()) return false;
    // A status that is missing or not an integer becomes 200, and a missing body becomes an empty
    // object.
    const Json status = it->value("status", Json(200));
    if (auto headers = it->find("headers"); headers != it->end() && headers->is_object())
        for (const auto& [name, value] : headers->items())
            res.set_header(name.c_str(), value.is_string() ? value.get<std::string>() : dump_json(value));
    send_json(res, status.is_number_integer() ? status.get<int>() : 200, it->value("body", Json::object()));
    return true;
}

// Signs the caller in as the identity configured for `source` ("did" or "access-key"). The grant
// comes before the send because it is handed both the body and the response to work on.
void send_with_tokens(DaemonContext& daemon, httplib::Response& res, Json body, const std::string& source) {
    grant_cookie_session(daemon, configured_identity(daemon, source), body, res);
    send_json(res, 200, body);
}

// ---- wallet sign-in, connect and bind ----

std::string wallet_url(DaemonContext& daemon, const std::string& id) {
    return "http://localhost:" + std::to_string(daemon.port.load()) + "/.well-known/service/wallet/approve?token=" + id;
}

// Builds the start handler for one kind of request. The three kinds share the same steps and the
// same capped map, and the stored kind keeps a token from being polled through another kind's
// status call.
Call wallet_start(WalletKind kind) {
    return [kind](DaemonContext& daemon, const httplib::Request& req, httplib::Response& res, const Json&) {
        const std::string origin = req.has_header("Origin")
                                       ? req.get_header_value("Origin")
                                       : "http://" + req.get_header_value("Host");
        std::optional<Identity> binder;
        // The signed-in identity is stored with the request, so the approve page can name the
        // account that the wallet would be bound to.
        if (kind == WalletKind::Bind) {
            binder = request_identity(req, daemon.logins);
            if (!binder) return send_failure(res, 401, "UNAUTHORIZED", "sign in to bind a wallet");
        }
        // The caller gets the raw id, while the map is keyed by its SHA-256 digest. The id can't
        // be read back from the stored state, so later steps must present it again.
        const std::string id = random_token();
        {
            std::lock_guard lock(daemon.login_service.mutex);
            const auto now = Clock::now();
            auto& wallet = daemon.login_service.wallet;
            // The extra lifetime lets a late poll hear "timeout" rather than "error". Erasing
            // happens only when another request starts, so an old entry may stay longer than that.
            std::erase_if(wallet, [now](const auto& e) { return e.second.expires + kWalletLifetime <= now; });
            // At the cap the request closest to expiry makes room, which is the oldest, as all get
            // the same lifetime. It may still be waiting; its next poll then answers "error".
            while (wallet.size() >= kMaxWalletRequests)
                wallet.erase(std::ranges::min_element(wallet, {}, [](const auto& e) { return e.second.expires; }));
            wallet[sha256_hex(id)] = LoginServiceState::WalletRequest{kind, binder, origin, now + kWalletLifetime};
        }
        send_json(res, 200, Json{{"ok", true}, {"token", id}, {"url", wallet_url(daemon, id)}});
    };
}

// Tests may let a request approve itself after N polls (script `did.autoApproveAfter`); off
// otherwise, since only the owner approves a sign-in.
int auto_approve_after(DaemonContext& daemon) {
    Json v = daemon.script.value({"did", "autoApproveAfter"});
    // Clamping before the cast keeps a huge script value from overflowing int. Any negative number
    // becomes -1, which means off, as does a missing or non-integer value.
    if (v.is_number_integer()) return int(std::clamp<int64_t>(v.get<int64_t>(), -1, 1'000'000));
    return -1;
}

// Builds the poll handler for one kind of request. The state is settled under the lock, and the
// answer is sent after it is released.
Call wallet_status(WalletKind kind) {
    return [kind](DaemonContext& daemon, const httplib::Request&, httplib::Response& res, const Json& args) {
        const std::string id = arg_string(args, "token");
        const int approve_after = auto_approve_after(daemon);
        std::string status;
        bool give_tokens = false;
        {
            std::lock_guard lock(daemon.login_service.mutex);
            auto it = id.empty() ? daemon.login_service.wallet.end() : find_by_secret(daemon.login_service.wallet, id);
            // A token of another kind is treated as unknown: one from did/login/token gets "error"
            // from did/connect/status.
            if (it == daemon.login_service.wallet.end() || it->second.kind != kind) {
                status = "error";
            } else if (it->second.expires <= Clock::now()) {
                status = "timeout";
            } else {
                auto& request = it->second;
                // Only polls of a live request count, and the count goes up before it is compared.
                // With autoApproveAfter 2, polls one and two answer "pending" and the third
                // "approved"; with 0 the first poll approves.
                ++request.polls;
                if (!request.approved && approve_after >= 0 && request.polls > approve_after) request.approved = true;
                status = request.approved ? "approved" : "pending";
                // The flag is tested and set under one lock, so of two polls at the same moment
                // only one gets the session. Later polls still say "approved" but carry no tokens,
                // and a bind carries none at any time.
                if (request.approved && kind != WalletKind::Bind && !request.tokens_given) {
                    request.tokens_given = true;
                    give_tokens = true;
                }
            }
        }
        // The outcome is in data.status; "ok" is true and the HTTP status 200 even for an unknown
        // or expired request.
        Json body = {{"ok", true}, {"data", {{"status", status}}}};
        if (status == "error") body["data"]["message"] = "unknown sign-in request";
        if (give_tokens) return send_with_tokens(daemon, res, std::move(body), "did");
        send_json(res, 200, body);
    };
}

// Touches no state: the session was already granted by the status poll, so this step has nothing
// left to finish.
void wallet_complete(DaemonContext&, const httplib::Request&, httplib::Response& res, const Json&) {
    send_json(res, 200, Json{{"ok", true}, {"data", {{"status", "complete"}}}});
}

// ---- e-mail codes ----

bool is_email(const std::string& email) {
    // Checks only the shape: at most 254 bytes, text on both sides of the first '@', no spaces or
    // control characters. "a@b" passes, "@b" and "a@" don't. The unsigned cast lets bytes above
    // 0x7f through, which would otherwise compare as negative where char is signed.
    auto at = email.find('@');
    return email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
           std::ranges::none_of(email, [](char c) { return uint8_t(c) <= 0x20 || c == 0x7f; });
}

// Used on script addresses as well as submitted ones, so letter case doesn't matter to the match.
// The cast is needed because std::tolower is undefined for negative values.
std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return s;
}

// The addresses the owner set up for e-mail sign-in (script `email.allowed`), each with the
// identity it signs in as: an object of address → {did, displayName, role}, or a list of
// addresses, each a member of its own. None by default, so no address signs anyone in.
std::optional<Identity> email_identity(DaemonContext& daemon, const std::string& email) {
    // `email` must already be lower case, since only the script's side is lowered here. The script
    // is read at each call, so a change to the list counts from the next request.
    const Json allowed = daemon.script.value({"email", "allowed"});
    Json entry;
    if (allowed.is_object()) {
        for (const auto& [address, value] : allowed.items())
            if (lower(address) == email) entry = value.is_object() ? value : Json::object();
    } else if (allowed.is_array()) {
        for (const auto& address : allowed)
            if (address.is_string() && lower(address.get<std::string>()) == email)
                entry = Json::object();
    }
    // The entry is still null when no address matched. A match without details is an empty object,
    // which passes here and takes the defaults below.
    if (!entry.is_object()) return std::nullopt;
    auto text = [&](const char* key, const std::string& fallback) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() && !it->get<std::string>().empty()
                   ? it->get<std::string>()
                   : fallback;
    };
    return Identity{text("did", "did:email:" + email), text("displayName", email),
                    text("role", "member"), "email"};
}

// A fresh code for each send: script `email.code` fixes it for tests.
std::string new_email_code(DaemonContext& daemon) {
    Json v = daemon.script.value({"email", "code"});
    // A scripted code must be a non-empty string; a JSON number is ignored and six random digits
    // are used.
    if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
    return random_digits(6);
}

// Checks the shape, then the owner's list, then the send rate, so an address that isn't set up
// never gets a record. A send refused for its rate leaves the earlier code as it was.
void email_send(DaemonContext& daemon, const httplib::Request&, httplib::Response& res, const Json& args) {
    // The lowered address is the key of the record, and email_login must derive it the same way to
    // find the code.
    const std::string email = lower(arg_string(args, "email"));
    if (!is_email(email)) return send_failure(res, 400, "INVALID_EMAIL", "Enter a valid e-mail address");
    if (!email_identity(daemon, email))
        return send_failure(res, 403, "EMAIL_NOT_ALLOWED",
                            "This e-mail address is not set up for sign-in here");
    const std::string code = new_email_code(daemon);
    {
        std::lock_guard lock(daemon.login_service.mutex);
        const auto now = Clock::now();
        // Addresses without a live code or a recent send are forgotten.
        std::erase_if(daemon.login_service.email, [now](const auto& e) {
            return e.second.expires <= now &&
                   (e.second.sends.empty() || e.second.sends.back() + kEmailWindow <= now);
        });
        // Creates the record on a first send. The reference is taken after the clean-up above,
        // which could otherwise erase the record it points to.
        auto& record = daemon.login_service.email[email];
        while (!record.sends.empty() && record.sends.front() + kEmailWindow <= now) record.sends.pop_front();
        if (record.sends.size() >= kEmailSendsPerWindow) {
            // The full window is the longest possible wait, as the oldest send still counted is
            // less than 30 seconds old. Change it together with kEmailWindow.
            res.set_header("Retry-After", "30");
            return send_failure(res, 429, "RATE_LIMITED", "Too many requests");
        }
        record.sends.push_back(now);
        // Only the digest is stored. Overwriting it voids the code sent before, so one code at
        // most is live for an address.
        record.code_digest = sha256_hex(code);
        record.expires = now + kEmailCodeLifetime;
        record.wrong_tries = 0;
    }
    // Runs after the lock is released, so other sign-in calls don't wait for the write. The reply
    // itself doesn't contain the code.
    write_email_code(daemon, code);
    send_json(res, 200, Json{{"ok", true}, {"data", {{"sent", true}}}});
}

// Seconds until the wrong-code budget has room again; 0 when it has room now. Called locked.
int64_t email_budget_wait(LoginServiceState& state, Clock::time_point now) {
    // Entries are in time order, so ageing out stops at the first one still inside the window.
    auto& wrong = state.wrong_email_codes;
    while (!wrong.empty() && wrong.front() + kWrongEmailCodeWindow <= now) wrong.pop_front();
    if (wrong.size() < kWrongEmailCodeBudget) return 0;
    // Finds the guess whose ageing brings the count below the budget: with 20 held that is the
    // first, with 23 it would be the fourth.
    const auto left = wrong[wrong.size() - kWrongEmailCodeBudget] + kWrongEmailCodeWindow - now;
    // Rounded up, so a client that waits as told doesn't return too early: 90.2 seconds left gives
    // 91.
    return std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(left).count());
}

// Judges the guess under the lock in a fixed order: the shared budget, the address's own limit,
// then the code. The outcome is kept in a local and answered afterwards.
void email_login(DaemonContext& daemon, const httplib::Request&, httplib::Response& res, const Json& args) {
    const std::string email = lower(arg_string(args, "email"));
    const std::string code = arg_string(args, "code");
    // Refused stands for an unknown address, an expired or used code and a wrong one alike; they
    // share one reply, which doesn't tell them apart.
    enum class Outcome { Accepted, Refused, Limited, Budget } outcome = Outcome::Refused;
    int64_t wait_seconds = 0;
    {
        // Comparing and clearing the code under one lock keeps two simultaneous logins from both
        // using it.
        std::lock_guard lock(daemon.login_service.mutex);
        auto& state = daemon.login_service;
        const auto now = Clock::now();
        wait_seconds = email_budget_wait(state, now);
        auto it = state.email.find(email);
        // Comes before the code is looked at, so even the right code must wait while the budget is
        // spent. Such a refusal isn't added to the budget and doesn't lengthen the wait.
        if (wait_seconds > 0) {
            outcome = Outcome::Budget;
        } else if (it != state.email.end() && it->second.wrong_tries >= kMaxWrongEmailCodes) {
            outcome = Outcome::Limited;
        } else if (it != state.email.end() && !it->second.code_digest.empty() &&
                   it->second.expires > now && !code.empty() &&
                   constant_time_equal(sha256_hex(code), it->second.code_digest)) {
            outcome = Outcome::Accepted;
            it->second.code_digest.clear();  // a code signs in once
        } else {
            // Every wrong guess counts, whatever address it names and whether a code is live.
            state.wrong_email_codes.push_back(now);
            // The fifth wrong guess clears the code but still gets the INVALID_CODE reply; the
            // sixth meets the limit above and gets 429 until a new send resets the count.
            if (it != state.email.end() && ++it->second.wrong_tries >= kMaxWrongEmailCodes)
                it->second.code_digest.clear();  // too many guesses void the code until a new send
        }
    }
    if (outcome == Outcome::Budget) {
        res.set_header("Retry-After", std::to_string(wait_seconds));
        return send_failure(res, 429, "RATE_LIMITED", "Too many wrong codes; try again later");
    }
    if (outcome == Outcome::Limited)
        return send_failure(res, 429, "RATE_LIMITED", "Too many wrong codes; send a new one");
    // The address may have been taken off the list since its code was sent.
    auto identity = outcome == Outcome::Accepted ? email_identity(daemon, email) : std::nullopt;
    // Also reached when the code was right but the address has left the list. That code is used up
    // all the same.
    if (!identity) return send_failure(res, 400, "INVALID_CODE", "Invalid or expired code");
    Json body{{"ok", true}, {"data", {{"email", email}}}};
    grant_cookie_session(daemon, *identity, body, res);
    send_json(res, 200, body);
}

// ---- access key, unsupported methods ----

void access_key_authorize(DaemonContext& daemon, const httplib::Request&, httplib::Response& res, const Json& args) {
    // A missing or non-string key is passed on as an empty string.
    if (!is_access_key(daemon, arg_string(args, "accessKey")))
        return send_failure(res, 403, "FORBIDDEN", "Invalid access key");
    send_with_tokens(daemon, res, Json{{"ok", true}}, "access-key");
}

void unsupported(DaemonContext&, const httplib::Request&, httplib::Response& res, const Json&) {
    send_failure(res, 400, "UNSUPPORTED", "This sign-in method is not available here");
}

// ---- invitations ----

bool is_invitation_code(const std::string& code) {
    // One to 32 letters, digits or hyphens. The cast is needed because std::isalnum is undefined
    // for negative values.
    return !code.empty() && code.size() <= 32 &&
           std::ranges::all_of(code, [](char c) { return std::isalnum(uint8_t(c)) || c == '-'; });
}

// Invitation ids are "inv-" and a code.
bool is_invitation_id(const std::string& id) { return id.starts_with("inv-") && is_invitation_code(id.substr(4)); }

// Nothing is looked up: any well-formed code resolves, so "AB-12" gives "inv-AB-12" whether or not
// it was used before.
void resolve_code(DaemonContext&, const httplib::Request&, httplib::Response& res, const Json& args) {
    const std::string code = arg_string(args, "code");
    if (!is_invitation_code(code)) return send_failure(res, 404, "NOT_FOUND", "Unknown invitation code");
    send_json(res, 200, Json{{"ok", true}, {"data", {{"id", "inv-" + code}}}});
}

// Serves both looking up and accepting. The id is checked first, so a malformed one gets 404 even
// from a caller who isn't signed in.
void invitation(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res, const std::string& id,
                bool accept) {
    if (!is_invitation_id(id)) return send_failure(res, 404, "NOT_FOUND", "Unknown invitation");
    if (accept && !request_identity(req, daemon.logins)) return send_failure(res, 401, "UNAUTHORIZED", "sign in to accept");
    std::string status;
    {
        // Only an acceptance is kept: looking an invitation up stores nothing.
        std::lock_guard lock(daemon.login_service.mutex);
        auto& invitations = daemon.login_service.invitations;
        // Accepting twice changes nothing, and the check keeps a repeat from evicting another
        // entry when the map is full. An evicted invitation reads as "open" again.
        if (accept && !invitations.contains(id)) {
            while (invitations.size() >= kMaxInvitations) invitations.erase(invitations.begin());
            invitations[id] = "accepted";
        }
        auto it = invitations.find(id);
        status = it == invitations.end() ? "open" : it->second;
    }
    Json body = {{"ok", true}, {"data", {{"id", id}, {"status", status}}}};
    send_json(res, 200, body);
}

// Being signed out is a normal answer here: status 200 with authenticated false, not a 401.
void session_call(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res, const Json&) {
    auto identity = request_identity(req, daemon.logins);
    send_json(res, 200, identity ? session_answer(*identity) : Json{{"authenticated", false}});
}

void login_config(DaemonContext& daemon, const httplib::Request&, httplib::Response& res, const Json&) {
    send_json(res, 200, Json{{"ok", true}, {"data", {{"methods", {"email", "did", "access-key"}}, {"claimed", knock_claimed(daemon)}}}});
}

// Every call but binding a wallet to an account is a step of signing in, open to anyone, and
// each keeps the proof it needs itself.
constexpr Gate kWalletSignIn = public_because("a wallet sign-in, whose tokens come only after the owner approves it");
constexpr Gate kUnsupported = public_because("answers only that the method is not available here");
constexpr Gate kEmailCode = public_because("sends a code only to an address the owner set up, and only so often");

struct ServiceCall {
    std::string path;  // under the API prefix
    Gate gate;
    Call call;
};

// Built once and then left unchanged, because the installed handlers keep references to its
// entries for as long as the routes exist. The two e-mail send paths share one handler, and so one
// record and one rate limit for an address.
const std::vector<ServiceCall>& service_calls() {
    static const std::vector<ServiceCall> calls = {
        {"did/login-config", public_because("which sign-in methods there are, for the sign-in page"), login_config},
        {"did/session", public_because("says only whether the request's own credential is live"), session_call},
        {"did/login/token", kWalletSignIn, wallet_start(WalletKind::Login)},
        {"did/login/status", kWalletSignIn, wallet_status(WalletKind::Login)},
        {"did/connect/start", kWalletSignIn, wallet_start(WalletKind::Connect)},
        {"did/connect/status", kWalletSignIn, wallet_status(WalletKind::Connect)},
        {"did/connect/complete", public_because("answers a fixed status and changes nothing"), wallet_complete},
        {"did/bind/token", kSignedIn, wallet_start(WalletKind::Bind)},
        {"did/bind/status", public_because("polls a bind by its own secret id, and a bind gives no tokens"),
         wallet_status(WalletKind::Bind)},
        {"did/connect/bind-complete", public_because("answers a fixed status and changes nothing"), wallet_complete},
        {"passkey/auth", kUnsupported, unsupported},
        {"passkey/challenge", kUnsupported, unsupported},
        {"passkey/register", kUnsupported, unsupported},
        {"passkey/register/options", kUnsupported, unsupported},
        {"email/sendCode", kEmailCode, email_send},
        {"email/send", kEmailCode, email_send},
        {"email/login", public_because("the e-mail code is its proof, and wrong codes are counted"), email_login},
        {"oauth/login", kUnsupported, unsupported},
        {"oauth/bind", kUnsupported, unsupported},
        {"access-key/authorize", public_because("the access key it carries is its proof"), access_key_authorize},
        {"invitations/resolve-code", public_because("turns a code into its invitation's id and stores nothing"),
         resolve_code},
    };
    return calls;
}

void run_call(DaemonContext& daemon, const Call& call, const httplib::Request& req, httplib::Response& res) {
    // A true result from this or the next step means the request is already answered. Both come
    // before the arguments are parsed, so a scripted answer is given even when the body is
    // malformed.
    if (apply_fault(daemon, req, res, nullptr)) return;
    if (apply_override(daemon, req.path, res)) return;
    auto args = call_args(req);
    if (!args) return send_failure(res, 400, "BAD_REQUEST", args.error());
    call(daemon, req, res, *args);
}

constexpr const char* kWalletApprovePath = "/.well-known/service/wallet/approve";

// What the approve page says of a waiting request: who asks, from where, for what.
struct WalletRequestView {
    std::string asks_for;
    // Taken from request headers, so it must be escaped before it goes into a page.
    std::string origin;
};

// Returns copies, so the page can be built after the lock is released. Unknown and expired
// requests both give nullopt; an approved one is still described until it expires.
std::optional<WalletRequestView> describe_wallet_request(DaemonContext& daemon, const std::string& id) {
    if (id.empty()) return std::nullopt;
    std::lock_guard lock(daemon.login_service.mutex);
    auto it = find_by_secret(daemon.login_service.wallet, id);
    if (it == daemon.login_service.wallet.end() || it->second.expires <= Clock::now()) return std::nullopt;
    const auto& request = it->second;
    // Names the same "did" identity that wallet_status later signs in, so the owner sees which
    // role is being handed out. A display name "Desk" with role "member" reads "to sign in to this
    // daemon as Desk (member)".
    std::string asks_for =
        request.kind == WalletKind::Bind
            ? "to bind a wallet to the account of " +
                  (request.binder ? request.binder->display_name : std::string("a signed-in user"))
        : request.kind == WalletKind::Connect
            ? "to connect a wallet and sign in to this daemon as " +
                  configured_identity(daemon, "did").display_name + " (" +
                  configured_identity(daemon, "did").role + ")"
            : "to sign in to this daemon as " + configured_identity(daemon, "did").display_name +
                  " (" + configured_identity(daemon, "did").role + ")";
    return WalletRequestView{asks_for, request.origin};
}

// The approve page: who asks, from where and for what, and an access-key field, posted back to
// itself. An unknown or expired request gets no form.
void serve_wallet_approve_page(DaemonContext& daemon, httplib::Response& res, int status,
                               const std::string& id, const std::string& message) {
    std::string body =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Approve "
        "sign-in</title></head><body>"
        "<h1>Approve sign-in</h1>";
    if (!message.empty()) body += "<p id=\"message\">" + html_escape(message) + "</p>";
    // Looked up even when there is a message, so a refused key shows the form again and the owner
    // can retry.
    auto request = describe_wallet_request(daemon, id);
    // Left out when no id was given or the caller already supplied a message, so the page doesn't
    // show two notices.
    if (!id.empty() && !request && message.empty())
        body += "<p id=\"message\">This sign-in request is unknown or expired.</p>";
    // The field names "token" and "accessKey" must match those the POST handler reads.
    if (request)
        body += "<p id=\"client\">A wallet sign-in started from <code id=\"origin\">" +
                html_escape(request->origin) + "</code> asks <span id=\"asks-for\">" +
                html_escape(request->asks_for) +
                "</span>. Its answer goes only to that request.</p><form method=\"post\" action=\"" +
                std::string(kWalletApprovePath) +
                "\"><input type=\"hidden\" name=\"token\" value=\"" + html_escape(id) +
                "\"><label>Access key <input type=\"password\" name=\"accessKey\" "
                "autocomplete=\"off\"></label> "
                "<button type=\"submit\" id=\"approve\">Approve</button></form>";
    body += "</body></html>";
    res.status = status;
    // The form carries the request's secret id, so the page must not be kept in a cache.
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "text/html; charset=utf-8");
}

}  // namespace

// The login service's page-callable API: the allow-listed sign-in, binding and invitation calls, each
// by POST with a JSON body or GET with a query.
void install_service_calls(RouteTable& routes, DaemonContext& daemon) {
    for (const auto& [rel, gate, call] : service_calls()) {
        const std::string path = kApiPrefix + rel;
        // Holds references to the daemon and to the table entry; the daemon must outlive the
        // routes.
        auto handler = [&daemon, &call](const httplib::Request& req, httplib::Response& res) { run_call(daemon, call, req, res); };
        routes.post(path, gate, handler);
        if (rel != "did/session") routes.get(path, gate, handler);  // the session GET has its own route
    }
    auto invitation_handler = [&daemon](const httplib::Request& req, httplib::Response& res) {
        // Group 1 is the optional "team/", group 2 the id and group 3 the last word. A path ending
        // in "invitations/inv-AB-12/accept" gives id "inv-AB-12" and accept true.
        const std::string id = req.matches[2].str();
        const bool accept = req.matches[3].str() == "accept";
        // Wrapped as a Call so that invitations get the same faults and scripted answers as the
        // table's calls. Capturing locals by reference works because run_call uses the wrapper
        // before it returns.
        run_call(daemon, [&](DaemonContext& d, const httplib::Request& r, httplib::Response& s, const Json&) { invitation(d, r, s, id, accept); },
                 req, res);
    };
    // Looser than is_invitation_id: "inv-a.b" matches the route and then gets the handler's own
    // 404.
    const std::string invitation_route = R"(/\.well-known/service/api/(team/)?invitations/([A-Za-z0-9._-]{1,128})/)";
    // Two patterns rather than one, because looking up is public while accepting needs a signed-in
    // caller.
    const std::string info = invitation_route + "(info)", accept = invitation_route + "(accept)";
    const char* info_example = "/.well-known/service/api/invitations/inv-AB-12/info";
    const char* accept_example = "/.well-known/service/api/invitations/inv-AB-12/accept";
    constexpr Gate kInfoGate = public_because("tells only whether the invitation it names was accepted");
    routes.get(info, kInfoGate, invitation_handler).with_example(info_example);
    routes.post(info, kInfoGate, invitation_handler).with_example(info_example);
    routes.get(accept, kSignedIn, invitation_handler).with_example(accept_example);
    routes.post(accept, kSignedIn, invitation_handler).with_example(accept_example);
    // What a wallet opens: the owner approves the request here, with an owner session or the access
    // key.
    routes.get(kWalletApprovePath,
               public_because("shows a waiting sign-in by its own secret id; approving it needs the owner's proof"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
        // The approve page doesn't go through run_call, so faults are applied here and
        // `serviceCalls` has no effect on it.
        if (apply_fault(daemon, req, res, nullptr)) return;
        serve_wallet_approve_page(daemon, res, 200, req.get_param_value("token"), "");
    });
    routes.post(kWalletApprovePath, public_because("approves only with the owner's proof posted with it"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        const std::string id = form_field(req, "token");
        // A form post from the page itself carries its Origin (checked against Host before
        // routing).
        if (!req.has_header("Origin") ||
            !has_owner_proof(daemon, req, form_field(req, "accessKey")))
            return serve_wallet_approve_page(
                daemon, res, 403, id, "Only the owner of this daemon can approve: enter its access key.");
        // Reached only with the owner's proof, which approve_wallet_request doesn't check itself.
        // The id is left empty on failure, so the page shows the message without a form.
        if (!approve_wallet_request(daemon, id))
            return serve_wallet_approve_page(daemon, res, 404, "",
                                             "This sign-in request is unknown or expired.");
        res.set_content(
            "<!doctype html><html><body><p>Sign-in approved. You can close this "
            "page.</p></body></html>",
            "text/html; charset=utf-8");
    });
}

// Callers must have checked the owner's proof. This only sets a flag: the session is granted at
// the requester's next poll, and the expiry isn't extended, so an approval not polled in time is
// lost. Approving again returns true but gives no second session.
bool approve_wallet_request(DaemonContext& daemon, const std::string& id) {
    if (id.empty()) return false;
    std::lock_guard lock(daemon.login_service.mutex);
    auto it = find_by_secret(daemon.login_service.wallet, id);
    if (it == daemon.login_service.wallet.end() || it->second.expires <= Clock::now()) return false;
    it->second.approved = true;
    return true;
}

}  // namespace kel

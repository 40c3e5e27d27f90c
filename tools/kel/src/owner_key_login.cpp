/*
 * Signs the owner in with two requests in which each side proves it holds the access key without
 * sending it. The first brings a client nonce and gets a daemon nonce and an HMAC over both; the
 * second returns the daemon nonce with the client's own HMAC. In between, the client nonce waits
 * in daemon.owner_key under the hash of the daemon nonce, guarded by the mutex there. A matching
 * proof marks the daemon as claimed and opens a cookie session.
 */
#include "owner_key_login.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "daemon_context.hpp"
#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNonceLifetime = std::chrono::seconds(60);
// Challenges are asked for without any credential: only so many wait at once, the oldest go first.
constexpr size_t kMaxPendingChallenges = 64;

// The fixed length also keeps the signed message unambiguous, since the two nonces are joined
// without a separator.
bool is_nonce_text(std::string_view text) {
    return text.size() == 43 && std::ranges::all_of(text, [](char c) {
               return std::isalnum(uint8_t(c)) || c == '-' || c == '_';
           });
}

// A missing member and one of another type both give an empty string, which the callers refuse.
std::string body_string(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// Returns a copy, so the key can be used after the lock is released.
std::string access_key_of(DaemonContext& daemon) {
    std::lock_guard lock(daemon.login_service.mutex);
    return daemon.login_service.access_key;
}

void drop_expired(OwnerKeyLogins& state, Clock::time_point now) {
    std::erase_if(state.challenges, [&](const auto& entry) { return entry.second.expires <= now; });
}

// On nullopt the failure has already been sent, so the caller just returns.
std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
    auto parsed = parse_json(req.body);
    if (!parsed || !parsed->is_object()) {
        send_failure(res, 400, "BAD_REQUEST", "the body must be a JSON object");
        return std::nullopt;
    }
    return std::move(*parsed);
}

void answer_challenge(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    const std::string client_nonce = body_string(*body, "clientNonce");
    if (!is_nonce_text(client_nonce))
        return send_failure(res, 400, "BAD_REQUEST", "clientNonce must be 43 characters of base64url");
    const std::string key = access_key_of(daemon);
    // An HMAC under an empty key could be computed by anyone. Stopping here also means no
    // challenge is stored that a login could answer.
    if (key.empty()) return send_failure(res, 503, "UNAVAILABLE", "this daemon has no access key");

    const std::string daemon_nonce = random_token();
    auto& state = daemon.owner_key;
    {
        std::lock_guard lock(state.mutex);
        const auto now = Clock::now();
        drop_expired(state, now);
        // Makes room before inserting, so at most 64 wait. All get the same lifetime, so the
        // earliest expiry marks the oldest.
        while (state.challenges.size() >= kMaxPendingChallenges) {
            auto oldest = std::ranges::min_element(state.challenges, {}, [](const auto& e) { return e.second.expires; });
            state.challenges.erase(oldest);
        }
        state.challenges[sha256_hex(daemon_nonce)] = {client_nonce, now + kNonceLifetime};
    }
    // The prefix and the nonce order differ from those in answer_login, so this proof cannot be
    // sent back as the client's.
    send_json(res, 200, Json{{"daemonNonce", daemon_nonce},
                             {"daemonProof", owner_key_proof(key, "daemon:" + client_nonce + daemon_nonce)}});
}

void answer_login(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    const std::string daemon_nonce = body_string(*body, "daemonNonce");
    const std::string client_proof = body_string(*body, "clientProof");
    if (daemon_nonce.empty() || client_proof.empty())
        return send_failure(res, 400, "BAD_REQUEST", "daemonNonce and clientProof are required");

    auto& state = daemon.owner_key;
    {
        std::lock_guard lock(state.mutex);
        const auto now = Clock::now();
        drop_expired(state, now);
        // Wrong proofs are not counted: the key is 256 random bits, past guessing, and a count
        // anyone can raise would let anyone lock the owner out.
        auto challenge = find_by_secret(state.challenges, daemon_nonce);
        if (challenge == state.challenges.end())
            return send_failure(res, 403, "FORBIDDEN", "the challenge is unknown, used or expired");
        // Single use: a wrong proof spends the challenge as well as a right one.
        const std::string client_nonce = challenge->second.client_nonce;
        state.challenges.erase(challenge);
        // access_key_of locks login_service.mutex while state.mutex is held. Code that needs both
        // must take them in this order, or two threads could block each other.
        const std::string expected = owner_key_proof(access_key_of(daemon), "client:" + daemon_nonce + client_nonce);
        if (!constant_time_equal(client_proof, expected)) {
            return send_failure(res, 403, "FORBIDDEN", "the proof does not match this daemon's access key");
        }
    }
    {
        // Holding the key is what claiming the daemon asks for, so the owner's sign-in claims it too.
        std::lock_guard lock(daemon.login_service.mutex);
        daemon.login_service.claimed = true;
    }
    Identity owner = configured_identity(daemon, "access-key");
    // Set whatever role is configured, since the proof of the key is what makes this the owner.
    owner.role = "owner";
    Json answer{{"ok", true}};
    grant_cookie_session(daemon, owner, answer, res);
    send_json(res, 200, answer);
}

}  // namespace

// Serves both directions, told apart only by the message the caller builds. HMAC writes the real
// size into `length`, 32 bytes for SHA-256, and only that part of the larger buffer is encoded.
std::string owner_key_proof(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return base64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

void install_owner_key_login(RouteTable& routes, DaemonContext& daemon) {
    routes.post(kOwnerChallengePath,
                public_because("the daemon's half of the owner's key sign-in, which proves the key without giving it"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        answer_challenge(daemon, req, res);
    });
    routes.post(kOwnerLoginPath, public_because("the client's proof of the access key is its credential"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        answer_login(daemon, req, res);
    });
}

}  // namespace kel

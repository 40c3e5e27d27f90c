#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sessions.hpp"

namespace kel {

// OAuth clients, authorization codes and consents waiting for the user. Client ids and codes are
// keyed by their SHA-256 digests (see `find_by_secret`).
struct OAuthState {
    struct Client {
        std::string name;
        std::vector<std::string> redirect_uris;
        std::chrono::steady_clock::time_point last_used;  // registered, or last authorized
        bool signed_in = false;  // a code was exchanged: its tokens keep the client alive
    };
    struct Code {
        std::string client_digest;
        std::string redirect_uri;
        std::string challenge;
        Identity identity;
        std::chrono::steady_clock::time_point expires;
        bool used = false;
        uint64_t grant = 0;  // the login its exchange opened, revoked when the code is replayed
    };
    // An authorize request waiting on the sign-in page's Approve or Deny.
    struct Consent {
        std::string client_digest;
        std::string redirect_uri;
        std::string challenge;
        std::string state;
        std::chrono::steady_clock::time_point expires;
    };
    std::mutex mutex;
    std::map<std::string, Client, std::less<>> clients;
    std::map<std::string, Code, std::less<>> codes;
    std::map<std::string, Consent, std::less<>> consents;
    std::deque<std::chrono::steady_clock::time_point> registrations;  // the last minute's

    // Keeps a newly registered client: clients unused for a day go, and beyond the cap the least
    // recently used make room. Called locked.
    void add_client(std::string digest, Client client, std::chrono::steady_clock::time_point now);
    // The client a client id names, when it is still kept; drops the abandoned ones first. Called
    // locked.
    std::map<std::string, Client, std::less<>>::iterator find_client(std::string_view client_id,
                                                                      std::chrono::steady_clock::time_point now);
    // Whether the client is still kept and registered the redirect URI, exactly as given. Called
    // locked.
    bool lists_redirect_uri(const std::string& client_digest, const std::string& redirect_uri,
                            std::chrono::steady_clock::time_point now) const;
    // Moves every client's last use back by `by`, as if that much time had passed.
    void age_clients(std::chrono::steady_clock::duration by);
    // Whether another registration fits the rate limit (and counts it). Called locked.
    bool admit_registration(std::chrono::steady_clock::time_point now);

    static constexpr size_t kMaxClients = 256;
    static constexpr auto kUnusedClientLifetime = std::chrono::hours(24);
    static constexpr size_t kRegistrationsPerMinute = 10;
};

// The login service's own records: wallet requests, e-mail codes sent, invitations, the first-owner
// ceremony.
struct LoginServiceState {
    enum class WalletKind { Login, Connect, Bind };
    struct WalletRequest {
        WalletKind kind = WalletKind::Login;
        std::optional<Identity> binder;  // who asked for a bind
        std::string origin;              // where the request came from, shown to the approver
        std::chrono::steady_clock::time_point expires;
        int polls = 0;
        bool approved = false;
        bool tokens_given = false;
    };
    // The code last sent to one address: kept as its digest, single use, voided by too many wrong
    // tries.
    struct EmailCode {
        std::deque<std::chrono::steady_clock::time_point> sends;
        std::string code_digest;  // empty: no live code
        std::chrono::steady_clock::time_point expires;
        int wrong_tries = 0;
    };
    std::mutex mutex;
    std::map<std::string, WalletRequest, std::less<>> wallet;  // by request id digest
    std::map<std::string, EmailCode> email;                    // by lower-case address
    // When each recent wrong e-mail code came, across every address: the guessing budget.
    std::deque<std::chrono::steady_clock::time_point> wrong_email_codes;
    std::map<std::string, std::string> invitations;            // id → status
    bool claimed = false;
    std::string bootstrap_cookie = random_token();
    std::string access_key;  // the owner's key, kept in `<home>/.hox/access-key` (0600)
};

}  // namespace kel

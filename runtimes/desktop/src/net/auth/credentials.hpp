#pragma once

// The process-wide credential store: per account, the login every daemon request attaches, the
// OAuth client id registered with that daemon, and the owner-ceremony cookies. Persisted as one hex
// secret per account through a SecretBackend.
//
// Lock order everywhere: refresh lock (session_refresh.hpp), then the persist lock, then the store
// lock. The store lock covers map work only, never a backend call or a request.

#include "net/auth/secret_backend.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core {
class JsonValue;
}

namespace auth {

enum class CredentialKind { OAuth, CookieSession };

struct Credentials {
    CredentialKind kind = CredentialKind::CookieSession;
    std::string client_id;                  // OAuth only
    std::optional<std::uint64_t> expires_at;  // OAuth only, whole Unix seconds
    std::string token;
    std::optional<std::string> refresh_token;

    static Credentials cookie_session(std::string token, std::optional<std::string> refresh);
    static Credentials oauth(std::string client_id, std::optional<std::uint64_t> expires_at,
                             std::string token, std::optional<std::string> refresh);
    bool operator==(const Credentials&) const = default;
};

using CeremonyCookies = std::map<std::string, std::string>;

class AuthStore {
public:
    explicit AuthStore(std::shared_ptr<SecretBackend> backend);

    std::shared_ptr<SecretBackend> backend() const;
    // Starts over with an empty store on `backend`; for tests, which need a clean process state.
    void reset(std::shared_ptr<SecretBackend> backend);

    std::mutex& persist_lock() { return persist_mutex_; }
    std::mutex& store_lock() { return store_mutex_; }

    // Map state, guarded by store_lock(); callers hold it.
    std::unordered_map<std::string, std::optional<Credentials>> credentials;
    std::unordered_map<std::string, std::optional<std::string>> client_ids;
    std::unordered_map<std::string, CeremonyCookies> ceremony_cookies;

private:
    std::shared_ptr<SecretBackend> backend_;
    std::mutex persist_mutex_;
    std::mutex store_mutex_;
};

// The store, created on first use on default_backend().
AuthStore& auth_store();

std::optional<Credentials> credentials(std::string_view origin);
void set_credentials(std::string_view origin, const Credentials& value);
void clear_credentials(std::string_view origin);
void write_credentials(const std::string& account, const std::optional<Credentials>& value);
bool replace_credentials_if(std::string_view origin, const Credentials& expected,
                            const std::optional<Credentials>& replacement);
void persist(SecretBackend& backend, const std::string& account, const std::optional<Credentials>& value);

std::optional<std::string> oauth_client_id(std::string_view origin);
void write_client_id(std::string_view origin, const std::optional<std::string>& client_id);

bool has_cookie_session_credentials(std::uint16_t port);

// Turns an OAuth token endpoint answer into credentials of `client_id`.
std::optional<Credentials> credentials_from_token_response(const core::JsonValue& answer,
                                                           std::string_view client_id,
                                                           std::uint64_t now);
std::uint64_t unix_now();

// The credential record: lower-case hex of the compact JSON {"s","r"[,"k","c","e"]}.
std::string encode_credential_record(const Credentials& value);
std::optional<Credentials> decode_credential_record(std::string_view secret);

std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace auth

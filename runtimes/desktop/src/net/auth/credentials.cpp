/*
 * Keeps login credentials and OAuth client ids per origin, in memory and in a secret backend. The
 * functions taking an origin turn it into an account name and work on the one AuthStore of the
 * process: reads go through load_cached, writes through write_through or the compare-and-replace
 * of replace_credentials_if. Two locks are shared: the persist lock orders whole writes, the store
 * lock covers the maps and the backend pointer for short moments. Where both are needed, the
 * persist lock is taken first.
 */
#include "net/auth/credentials.hpp"

#include "net/auth/origin.hpp"
#include "net/auth/text.hpp"

#include <chrono>
#include <cstdio>

namespace auth {

namespace {

// Keeps a client id's account name apart from the one holding the credentials of the same origin.
constexpr std::string_view kClientAccountPrefix = "oauth-client.";

std::string client_account(std::string_view origin) {
    return std::string(kClientAccountPrefix) + account_for_origin(origin);
}

// Answers from the cache, or loads the secret with no lock held (the keychain tool may take
// seconds) and keeps whatever another thread put in the cache meanwhile rather than this older one.
template <typename T, typename Decode>
std::optional<T> load_cached(std::unordered_map<std::string, std::optional<T>> AuthStore::*map,
                             const std::string& account, Decode decode) {
    AuthStore& store = auth_store();
    // A shared pointer of our own keeps the backend alive through the unlocked load, even if
    // reset() swaps it meanwhile.
    std::shared_ptr<SecretBackend> backend;
    {
        std::lock_guard lock(store.store_lock());
        auto& cache = store.*map;
        if (auto it = cache.find(account); it != cache.end()) return it->second;
        backend = store.backend();
    }
    std::optional<T> decoded;
    if (auto secret = backend->load(account)) decoded = decode(*secret);
    std::lock_guard lock(store.store_lock());
    // try_emplace leaves an existing entry alone, so a login written during the load wins and is
    // what the caller gets. None is cached too: a missing or undecodable secret is not loaded
    // again until a write or reset() changes the entry.
    auto [it, inserted] = (store.*map).try_emplace(account, std::move(decoded));
    return it->second;
}

// Caches the value and persists it under the persist lock, so the backend sees writes in the
// order the cache does.
template <typename T, typename Persist>
void write_through(std::unordered_map<std::string, std::optional<T>> AuthStore::*map, const std::string& account,
                   const std::optional<T>& value, Persist persist_value) {
    AuthStore& store = auth_store();
    std::lock_guard persist_lock(store.persist_lock());
    std::shared_ptr<SecretBackend> backend;
    {
        // The store lock ends with this block, before the backend call, so cached reads need not
        // wait for a slow write.
        std::lock_guard lock(store.store_lock());
        (store.*map)[account] = value;
        backend = store.backend();
    }
    persist_value(*backend);
}

}  // namespace

Credentials Credentials::cookie_session(std::string token, std::optional<std::string> refresh) {
    Credentials c;
    c.kind = CredentialKind::CookieSession;
    c.token = std::move(token);
    c.refresh_token = std::move(refresh);
    return c;
}

Credentials Credentials::oauth(std::string client_id, std::optional<std::uint64_t> expires_at,
                               std::string token, std::optional<std::string> refresh) {
    Credentials c;
    c.kind = CredentialKind::OAuth;
    c.client_id = std::move(client_id);
    c.expires_at = expires_at;
    c.token = std::move(token);
    c.refresh_token = std::move(refresh);
    return c;
}

AuthStore::AuthStore(std::shared_ptr<SecretBackend> backend) : backend_(std::move(backend)) {}

// Takes no lock itself; the callers here hold the store lock, because reset() replaces the pointer
// under the store mutex.
std::shared_ptr<SecretBackend> AuthStore::backend() const { return backend_; }

// Holding the persist mutex first lets a write in progress finish on the old backend. The caches
// go with the backend, since their entries describe its content.
void AuthStore::reset(std::shared_ptr<SecretBackend> backend) {
    std::lock_guard persist(persist_mutex_);
    std::lock_guard store(store_mutex_);
    backend_ = std::move(backend);
    credentials.clear();
    client_ids.clear();
    ceremony_cookies.clear();
}

AuthStore& auth_store() {
    // Built on the first call, so the default backend is not created before something needs
    // credentials.
    static AuthStore store(default_backend());
    return store;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Without the cast a signed char above 0x7F would shift to a negative index; byte 0xE9
        // gives e9.
        auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// Accepts both letter cases and rejects an odd length or any other character, so callers trim
// whitespace first. The text 7B gives 7 * 16 + 11 = 123, an opening brace; empty text gives an
// empty string.
std::optional<std::string> hex_decode(std::string_view text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]);
        int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// A cookie session with token abc and no refresh token becomes {"s":"abc","r":null} before the hex
// step; OAuth adds k, c and e. decode_credential_record relies on k being absent for cookie
// sessions, so the two must change together.
std::string encode_credential_record(const Credentials& value) {
    // Tokens and client ids are token text: no quote, backslash or control byte needs escaping.
    std::string json = fill("{{\"s\":\"{}\",\"r\":", value.token);
    json += value.refresh_token ? fill("\"{}\"", *value.refresh_token) : "null";
    if (value.kind == CredentialKind::OAuth) {
        json += fill(",\"k\":\"oauth\",\"c\":\"{}\",\"e\":", value.client_id);
        json += value.expires_at ? std::to_string(*value.expires_at) : "null";
    }
    json += '}';
    return hex_encode(json);
}

std::optional<Credentials> credentials(std::string_view origin) {
    std::string account = account_for_origin(origin);
    // Checked before the cache and the backend, so a peer's account is neither looked up nor
    // cached.
    if (is_peer_egress_authority(account)) return std::nullopt;
    return load_cached(&AuthStore::credentials, account,
                       [](const std::string& secret) { return decode_credential_record(secret); });
}

void persist(SecretBackend& backend, const std::string& account, const std::optional<Credentials>& value) {
    if (!value) {
        backend.remove(account);
        return;
    }
    // A failed store is only logged: the caller has already updated the cache, so the login holds
    // for this process but may be gone after a restart.
    if (auto stored = backend.store(account, encode_credential_record(*value)); !stored) {
        std::fprintf(stderr, "kel-desktop: could not persist the login session for %s: %s\n",
                     account.c_str(), stored.error().c_str());
    }
}

// Takes an account name, not an origin, and does not check for mesh peers; set_credentials does
// that before calling. None is cached as a known absence and removes the stored record.
void write_credentials(const std::string& account, const std::optional<Credentials>& value) {
    write_through(&AuthStore::credentials, account, value,
                  [&](SecretBackend& backend) { persist(backend, account, value); });
}

void set_credentials(std::string_view origin, const Credentials& value) {
    std::string account = account_for_origin(origin);
    if (is_peer_egress_authority(account)) {
        std::fprintf(stderr, "kel-desktop: refusing to store a credential for a mesh peer origin\n");
        return;
    }
    write_credentials(account, value);
}

void clear_credentials(std::string_view origin) {
    std::string account = account_for_origin(origin);
    {
        AuthStore& store = auth_store();
        std::lock_guard lock(store.store_lock());
        store.ceremony_cookies.erase(account);
    }
    write_credentials(account, std::nullopt);
}

// Replaces the credentials only if they still equal what the caller last saw. If a caller read
// login A and login B was written since, the call returns false and B stays. The opening read
// brings a stored record into the cache, because the comparison looks only there.
bool replace_credentials_if(std::string_view origin, const Credentials& expected,
                            const std::optional<Credentials>& replacement) {
    (void)credentials(origin);
    std::string account = account_for_origin(origin);
    if (is_peer_egress_authority(account)) return false;
    AuthStore& store = auth_store();
    // Held from the comparison to the backend write, so no other write_through can come between
    // them and leave cache and backend with different values.
    std::lock_guard persist_lock(store.persist_lock());
    std::shared_ptr<SecretBackend> backend;
    {
        std::lock_guard lock(store.store_lock());
        auto it = store.credentials.find(account);
        if (it == store.credentials.end() || !it->second || *it->second != expected) return false;
        it->second = replacement;
        backend = store.backend();
    }
    // Runs after the store lock is released; true reports the replacement in the cache, even when
    // storing it failed and was logged.
    persist(*backend, account, replacement);
    return true;
}

std::optional<std::string> oauth_client_id(std::string_view origin) {
    return load_cached(&AuthStore::client_ids, client_account(origin), [](const std::string& secret) {
        auto bytes = hex_decode(trim_ascii_space(secret));
        // A stored id that is not valid hex over token text counts as no registration.
        return bytes && is_token_text(*bytes) ? bytes : std::nullopt;
    });
}

void write_client_id(std::string_view origin, const std::optional<std::string>& client_id) {
    std::string account = client_account(origin);
    // None removes the stored id, and a failed store leaves the new id in the cache for this
    // process.
    write_through(&AuthStore::client_ids, account, client_id, [&](SecretBackend& backend) {
        if (!client_id) {
            backend.remove(account);
        } else if (auto stored = backend.store(account, hex_encode(*client_id)); !stored) {
            std::fprintf(stderr, "kel-desktop: could not persist the OAuth client registration: %s\n",
                         stored.error().c_str());
        }
    });
}

// Port 0 names no service. Otherwise the first call for an origin may wait for the backend, later
// ones answer from the cache; OAuth credentials give false.
bool has_cookie_session_credentials(std::uint16_t port) {
    if (port == 0) return false;
    auto found = credentials(login_origin(port));
    return found && found->kind == CredentialKind::CookieSession;
}

std::uint64_t unix_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0, where the plain cast would make a huge number.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace auth

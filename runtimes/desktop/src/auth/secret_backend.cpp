/*
 * Keeps one secret per account, either in a mutex-guarded map inside the process or in the system
 * keychain. The keychain variant holds only a service name and a runner: each operation checks the
 * account name first and then becomes one run of the command-line tool. default_backend chooses
 * between the two by looking for that tool on disk.
 */
#include "auth/secret_backend.hpp"

#include "auth/text.hpp"

#include <filesystem>
#include <system_error>

namespace auth {

namespace {

// Checks characters only, not length, so an empty or odd-length text passes.
bool is_hex_text(std::string_view text) {
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

// Returns a copy, so the caller holds nothing that points into the map once the lock is released.
std::optional<std::string> MemoryBackend::load(const std::string& account) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(account);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

std::expected<void, std::string> MemoryBackend::store(const std::string& account,
                                                      const std::string& secret) {
    std::lock_guard lock(mutex_);
    secrets_[account] = secret;
    return {};
}

void MemoryBackend::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    secrets_.erase(account);
}

bool is_safe_keychain_account(std::string_view account) {
    if (account.empty() || account.size() > 255) return false;
    for (char c : account) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

KeychainBackend::KeychainBackend(std::string service, KeychainToolRunner runner)
    : service_(std::move(service)), runner_(std::move(runner)) {}

// A refused account name, a failed tool run and blank output all come back as nullopt, so the
// caller cannot tell them apart. Trimming cannot damage a stored value, because store accepts hex
// digits only.
std::optional<std::string> KeychainBackend::load(const std::string& account) {
    if (!is_safe_keychain_account(account)) return std::nullopt;
    auto out = runner_({"lookup", "service", service_, "account", account}, std::nullopt);
    if (!out) return std::nullopt;
    std::string_view secret = trim_ascii_space(*out);
    if (secret.empty()) return std::nullopt;
    return std::string(secret);
}

std::expected<void, std::string> KeychainBackend::store(const std::string& account,
                                                        const std::string& secret) {
    if (!is_safe_keychain_account(account)) return std::unexpected("unsafe keychain account");
    if (!is_hex_text(secret)) return std::unexpected("keychain secret must be hex-encoded");
    // The tool replaces an item with the same attributes, and reads the secret from stdin.
    auto out = runner_({"store", std::string("--label=") + kKeychainLabel, "service", service_,
                        "account", account},
                       secret);
    if (!out) return std::unexpected(out.error());
    return {};
}

// Best effort: the tool's result is dropped. A refused name can return at once, since store would
// not have saved anything under it.
void KeychainBackend::remove(const std::string& account) {
    if (!is_safe_keychain_account(account)) return;
    (void)runner_({"clear", "service", service_, "account", account}, std::nullopt);
}

std::shared_ptr<SecretBackend> default_backend() {
    std::error_code ec;
    // This looks at the path itself, so a symbolic link counts as present even when its target is
    // gone. Errors land in ec instead of throwing and lead to the memory map.
    auto status = std::filesystem::symlink_status(kSecretToolPath, ec);
    if (!ec && std::filesystem::exists(status)) return std::make_shared<KeychainBackend>(kKeychainService, &run_secret_tool);
    // Each call makes a separate map; callers that must see the same secrets have to share the
    // returned pointer.
    return std::make_shared<MemoryBackend>();
}

}  // namespace auth

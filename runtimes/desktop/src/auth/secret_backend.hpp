#pragma once

// Where the credential store keeps one hex secret per account: the system keychain through its
// command-line tool, or a process-local map where there is no such tool.

#include "auth/keychain_tool.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace auth {

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual std::optional<std::string> load(const std::string& account) = 0;
    virtual std::expected<void, std::string> store(const std::string& account,
                                                   const std::string& secret) = 0;
    virtual void remove(const std::string& account) = 0;
};

// Never written to disk: every launch without a keychain starts signed out.
class MemoryBackend final : public SecretBackend {
public:
    std::optional<std::string> load(const std::string& account) override;
    std::expected<void, std::string> store(const std::string& account,
                                           const std::string& secret) override;
    void remove(const std::string& account) override;

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> secrets_;
};

inline constexpr const char* kKeychainService = "dev.kel.desktop";
inline constexpr const char* kKeychainLabel = "KEL Desktop session";

class KeychainBackend final : public SecretBackend {
public:
    KeychainBackend(std::string service, KeychainToolRunner runner);
    std::optional<std::string> load(const std::string& account) override;
    std::expected<void, std::string> store(const std::string& account,
                                           const std::string& secret) override;
    void remove(const std::string& account) override;

private:
    std::string service_;
    KeychainToolRunner runner_;
};

// 1..255 bytes of ASCII letters, digits and "-.:[]".
bool is_safe_keychain_account(std::string_view account);

// The keychain when its tool is installed, else a fresh memory map.
std::shared_ptr<SecretBackend> default_backend();

}  // namespace auth

#pragma once

// Where the credential store keeps one hex secret per account: the Secret Service through
// libsecret, or, where none answers, one file readable by this account alone.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <map>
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

// The Secret Service over D-Bus, through libsecret: items with the attributes `service` and
// `account` (those the command-line tool uses too, so items it stored stay readable).
class LibsecretBackend final : public SecretBackend {
public:
    explicit LibsecretBackend(std::string service);
    std::optional<std::string> load(const std::string& account) override;
    std::expected<void, std::string> store(const std::string& account,
                                           const std::string& secret) override;
    void remove(const std::string& account) override;

    // Whether a Secret Service answers on the session bus within `deadline`; why not otherwise.
    static std::expected<void, std::string> probe(std::chrono::milliseconds deadline);

private:
    std::string service_;
};

// One file of `account<TAB>secret` lines, mode 0600 in a 0700 folder, replaced whole on every
// change. A file another account owns, or one others may read, is never read.
class FileBackend final : public SecretBackend {
public:
    explicit FileBackend(std::filesystem::path file);
    std::optional<std::string> load(const std::string& account) override;
    std::expected<void, std::string> store(const std::string& account,
                                           const std::string& secret) override;
    void remove(const std::string& account) override;
    const std::filesystem::path& file() const { return file_; }

private:
    std::expected<std::map<std::string, std::string>, std::string> read_all() const;
    std::expected<void, std::string> write_all(const std::map<std::string, std::string>& secrets) const;

    std::filesystem::path file_;
    std::mutex mutex_;
};

// The Secret Service first, the session file where it does not keep a secret: a keyring that is
// locked, gone or refusing (a prompt cancelled, a failed call) costs the person no session. A
// session in the file is newer than one in the service (the file is written only when the service
// refused, and a session the service kept leaves the file), so the file is read first.
class KeptSessionsBackend final : public SecretBackend {
public:
    KeptSessionsBackend(std::shared_ptr<SecretBackend> service, std::shared_ptr<FileBackend> file);
    std::optional<std::string> load(const std::string& account) override;
    std::expected<void, std::string> store(const std::string& account,
                                           const std::string& secret) override;
    void remove(const std::string& account) override;

private:
    std::shared_ptr<SecretBackend> service_;
    std::shared_ptr<FileBackend> file_;
    std::once_flag file_notice_;
};

// 1..255 bytes of ASCII letters, digits and "-.:[]".
bool is_safe_keychain_account(std::string_view account);

// `$XDG_STATE_HOME/kel-desktop/sessions`, else `~/.local/state/kel-desktop/sessions`; none
// without either variable.
std::optional<std::filesystem::path> session_file_path();

// The Secret Service backed by the session file when the service answers with an open default
// keyring; else the session file alone; else (no home at all) a memory map. Which one is said in
// one line on standard error.
std::shared_ptr<SecretBackend> default_backend();

}  // namespace auth

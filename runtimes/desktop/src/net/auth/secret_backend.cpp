/*
 * Keeps hex secrets by account in memory or in one tab-separated file, and chooses which store a
 * run of the program uses. The file store caches nothing: each call reads the file again under a
 * mutex, and a change writes the whole map back through a temporary file. The combined store
 * offers a secret to the service first and falls back to the file, but loads in the opposite
 * order. default_backend makes the choice from the environment and a probe of the service.
 */
#include "net/auth/secret_backend.hpp"

#include "net/auth/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace auth {

namespace {

// An empty text passes, so callers test for that themselves. Passing also means the text holds no
// tab or newline, which would break a line of the session file.
bool is_hex_text(std::string_view text) {
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

constexpr auto kSecretServiceDeadline = std::chrono::seconds(3);
constexpr std::size_t kMaxSessionFileBytes = 1024 * 1024;

std::string errno_text(std::string_view what, const std::filesystem::path& file) {
    return fill("{} {}: {}", what, file.string(), std::strerror(errno));
}

}  // namespace

std::optional<std::string> MemoryBackend::load(const std::string& account) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(account);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

std::expected<void, std::string> MemoryBackend::store(const std::string& account,
                                                      const std::string& secret) {
    std::lock_guard lock(mutex_);
    // Accounts and secrets are not checked here as FileBackend::store does, since a map has no
    // line format to break.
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

FileBackend::FileBackend(std::filesystem::path file) : file_(std::move(file)) {}

// A missing file is an empty map, but a file that can't be opened or is refused is an error.
// Callers that write must stop on that error, or they would replace the sessions in it with their
// own entry alone.
std::expected<std::map<std::string, std::string>, std::string> FileBackend::read_all() const {
    std::map<std::string, std::string> secrets;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return secrets;
        return std::unexpected(errno_text("cannot open", file_));
    }
    struct stat st {};
    std::string text;
    std::optional<std::string> refusal;
    // The checks look at the open descriptor and not at the path, so the file checked is the one
    // read. For the mode, 0640 & 077 leaves 040 and is refused, while 0600 leaves 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        refusal = fill("{} is not a file of this account", file_.string());
    } else if ((st.st_mode & 077) != 0) {
        refusal = fill("{} may be read by other accounts", file_.string());
    } else {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxSessionFileBytes)
            text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    if (refusal) return std::unexpected(*refusal);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string account(line.substr(0, tab));
        std::string secret(line.substr(tab + 1));
        // Lines that don't fit are skipped, so the next change writes the file back without them.
        // Of two lines for one account the later wins.
        if (is_safe_keychain_account(account) && !secret.empty() && is_hex_text(secret))
            secrets.insert_or_assign(std::move(account), std::move(secret));
    }
    return secrets;
}

// Callers hold mutex_, and the temporary name relies on it: it carries the process id
// (.sessions.1234 for process 1234) but nothing that tells threads apart.
std::expected<void, std::string> FileBackend::write_all(const std::map<std::string, std::string>& secrets) const {
    const std::filesystem::path dir = file_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(fill("cannot create {}: {}", dir.string(), ec.message()));
    ::chmod(dir.c_str(), 0700);
    std::string text;
    for (const auto& [account, secret] : secrets) text += account + '\t' + secret + '\n';
    // Written beside the file and renamed over it: a reader sees the old file or the new one whole.
    const std::filesystem::path temp = dir / fill(".{}.{}", file_.filename().string(), ::getpid());
    ::unlink(temp.c_str());
    // The mode applies only to a file this call creates, and O_EXCL makes the open fail otherwise.
    // The unlink above clears what an earlier process with the same id may have left.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text("cannot write", temp));
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    // The data is flushed before the rename, so that a crash does not leave the final name on
    // contents that never reached the disk.
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(temp.c_str(), file_.c_str()) != 0) {
        // The message is made before the unlink, which could change errno.
        auto failure = errno_text("cannot write", file_);
        ::unlink(temp.c_str());
        return std::unexpected(failure);
    }
    return {};
}

std::optional<std::string> FileBackend::load(const std::string& account) {
    std::lock_guard lock(mutex_);
    auto secrets = read_all();
    if (!secrets) {
        std::fprintf(stderr, "kel-desktop: kept sessions not read: %s\n", secrets.error().c_str());
        return std::nullopt;
    }
    auto it = secrets->find(account);
    if (it == secrets->end()) return std::nullopt;
    return it->second;
}

std::expected<void, std::string> FileBackend::store(const std::string& account, const std::string& secret) {
    if (!is_safe_keychain_account(account)) return std::unexpected("unsafe keychain account");
    if (!is_hex_text(secret) || secret.empty()) return std::unexpected("keychain secret must be hex-encoded");
    // Held from the read to the rename, so two threads storing through this object can't undo each
    // other's change.
    std::lock_guard lock(mutex_);
    auto secrets = read_all();
    if (!secrets) return std::unexpected(secrets.error());
    secrets->insert_or_assign(account, secret);
    return write_all(*secrets);
}

void FileBackend::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    auto secrets = read_all();
    // An account that isn't there causes no rewrite. KeptSessionsBackend calls this after each
    // store the service accepts, when the file often has nothing to drop.
    if (!secrets || secrets->erase(account) == 0) return;
    if (auto written = write_all(*secrets); !written)
        std::fprintf(stderr, "kel-desktop: could not remove a kept session: %s\n", written.error().c_str());
}

std::optional<std::filesystem::path> session_file_path() {
    // A relative or empty value is passed over as if unset, and HOME is tried next.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "kel-desktop" / "sessions";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "state" / "kel-desktop" / "sessions";
    return std::nullopt;
}

KeptSessionsBackend::KeptSessionsBackend(std::shared_ptr<SecretBackend> service, std::shared_ptr<FileBackend> file)
    : service_(std::move(service)), file_(std::move(file)) {}

std::optional<std::string> KeptSessionsBackend::load(const std::string& account) {
    // A file that can't be read gives none here, so the service is still asked.
    if (auto kept = file_->load(account)) return kept;
    return service_->load(account);
}

std::expected<void, std::string> KeptSessionsBackend::store(const std::string& account, const std::string& secret) {
    auto kept = service_->store(account, secret);
    if (kept) {
        // Without this an older copy in the file would win over the new secret, as load looks
        // there first.
        file_->remove(account);
        return {};
    }
    // The file store refuses such an account as well, so falling back would gain nothing. The test
    // is on the message itself: whoever rewords it must change it here too.
    if (kept.error() == "unsafe keychain account") return kept;
    // Said once per object, however many stores fall back.
    std::call_once(file_notice_, [&] {
        std::fprintf(stderr,
                     "kel-desktop: the Secret Service did not keep the session (%s): sessions are kept in %s, "
                     "readable by this account only\n",
                     kept.error().c_str(), file_->file().c_str());
    });
    return file_->store(account, secret);
}

// Both places are cleared, since load would otherwise find the copy left in the other.
void KeptSessionsBackend::remove(const std::string& account) {
    file_->remove(account);
    service_->remove(account);
}

std::shared_ptr<SecretBackend> default_backend() {
    // Without a session bus (named in the environment, or the user bus of the runtime folder) no
    // Secret Service can answer; the probe would only wait.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // With ec given, a failed look-up counts as no bus instead of throwing.
    const bool user_bus = runtime_dir && *runtime_dir == '/' &&
                          std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", ec);
    const auto file = session_file_path();
    std::string why = "no D-Bus session";
    if ((bus && *bus) || user_bus) {
        auto answered = LibsecretBackend::probe(kSecretServiceDeadline);
        if (answered) {
            auto service = std::make_shared<LibsecretBackend>(kKeychainService);
            if (!file) {
                std::fprintf(stderr, "kel-desktop: sessions are kept in the Secret Service\n");
                return service;
            }
            std::fprintf(stderr, "kel-desktop: sessions are kept in the Secret Service (else in %s)\n",
                         file->c_str());
            return std::make_shared<KeptSessionsBackend>(std::move(service), std::make_shared<FileBackend>(*file));
        }
        // The probe's reason replaces the default one, and whichever holds goes into the messages
        // below.
        why = answered.error();
    }
    if (!file) {
        std::fprintf(stderr, "kel-desktop: the Secret Service is not used (%s) and there is no HOME: sessions last until quit\n",
                     why.c_str());
        return std::make_shared<MemoryBackend>();
    }
    std::fprintf(stderr, "kel-desktop: the Secret Service is not used (%s): sessions are kept in %s, readable by this account only\n",
                 why.c_str(), file->c_str());
    return std::make_shared<FileBackend>(*file);
}

}  // namespace auth

#pragma once

// The owner's sign-in with the daemon home's access key, with no typing. The key never crosses the
// wire: the program and the daemon each prove they hold it with a keyed hash (HMAC-SHA-256) of the
// other side's fresh nonce, and the program checks the daemon's proof before it sends its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

inline constexpr std::string_view kOwnerChallengePath = "/.well-known/service/api/owner/challenge";
inline constexpr std::string_view kOwnerLoginPath = "/.well-known/service/api/owner/login";
inline constexpr std::string_view kWrongAccessKeyText = "That is not this daemon's access key";

// `<home>/.hox/access-key`
std::filesystem::path access_key_file(const std::filesystem::path& daemon_home);

// The key of a daemon home: a regular file of this account, readable by it alone, holding 43
// characters of base64url. Otherwise why not, in words.
std::expected<std::string, std::string> read_access_key(const std::filesystem::path& daemon_home);

// base64url(HMAC-SHA-256(key, message)), unpadded.
std::string owner_key_proof(std::string_view key, std::string_view message);

struct OwnerSignInFailure {
    enum class Kind { DaemonUnproven, WrongKey, TooManyTries, Unanswered };
    Kind kind = Kind::Unanswered;
    std::string text;  // in words, for the sign-in view
};

// Whoever answers on the port proves it holds `key` (the daemon's half of the sign-in only).
std::expected<void, OwnerSignInFailure> daemon_proves_key(std::uint16_t port, std::string_view key);

// Who listens on the port, as the caller found out: this account's own process (the kernel's
// socket table says so), or a program that has to prove the key.
enum class Listener { OwnAccount, Unknown };

// Both halves; on success the session is stored for the port's login origin like any sign-in's.
// A daemon proof that does not hold means a wrong key when the listener is this account's own,
// and a program that is not the daemon otherwise; either way the program's proof is not sent.
std::expected<void, OwnerSignInFailure> sign_in_with_access_key(std::uint16_t port, std::string_view key,
                                                                Listener listener);

// At start-up, for the daemon this program started or reuses: keeps a session the daemon still
// honours, else signs in with the home's key. Returns why it could not, in words.
std::optional<std::string> ensure_owner_session(std::uint16_t port, const std::filesystem::path& daemon_home,
                                                Listener listener);

// A text of this sign-in (why it failed, as the functions above word it) in `locale`'s language:
// Chinese for a Chinese locale ("zh", "zh-CN"), with the paths, ports and waits in it kept; a
// text worded elsewhere (the daemon's own message) is returned as it is.
std::string owner_sign_in_text(std::string_view text, std::string_view locale);

// Why the last automatic sign-in for a port failed, shown by the sign-in view; none after success.
std::optional<std::string> owner_sign_in_problem(std::uint16_t port);
void set_owner_sign_in_problem(std::uint16_t port, std::optional<std::string> text);
// The problem once, for the first window that opens the sign-in view by itself to say it: a person
// who closes that view is not asked again by every window until a later sign-in fails anew.
std::optional<std::string> untold_owner_sign_in_problem(std::uint16_t port);

}  // namespace auth

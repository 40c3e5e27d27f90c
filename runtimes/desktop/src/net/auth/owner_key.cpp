/*
 * Signs in to the daemon on a port with an access key both sides hold, without ever sending the
 * key. The key is read from a private file, the daemon has to prove it holds the same key over a
 * fresh nonce, and only then does the client send its own proof and store the session it gets
 * back. ensure_owner_session runs that whole path when no working session exists and records the
 * outcome per port. The map of problems, behind one mutex, also remembers which texts were already
 * handed out. Problem texts are built in English and matched back against the catalogue's patterns
 * to be worded in Chinese.
 */
#include "net/auth/owner_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/language.hpp"
#include "core/ui_text.hpp"
#include "net/auth/cookies.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/daemon_send.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/session.hpp"
#include "net/auth/socket_owner.hpp"
#include "net/auth/text.hpp"
#include "core/json.hpp"
#include "runtime/base64.hpp"
#include "runtime/sha256.hpp"

namespace auth {

namespace {

using Failure = OwnerSignInFailure;
namespace fs = std::filesystem;

constexpr std::size_t kKeyLength = 43;

// Empty text passes, so a caller has to check the length as well, as read_access_key does.
bool is_base64url_text(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// A missing member and one of another type both read as empty, which challenge_daemon refuses as a
// nonce.
std::string string_member(const core::JsonValue& answer, std::string_view key) {
    const core::JsonValue* value = answer.find(key);
    return value && value->is_string() ? value->as_string() : std::string();
}

std::string answer_message(const DaemonResponse& answer) {
    auto body = answer.json();
    if (!body) return fill("status {}", answer.status);
    // Two shapes are understood, {"error": "text"} and {"error": {"message": "text"}}; anything
    // else is reported by its status number.
    if (const core::JsonValue* error = body->find("error")) {
        if (error->is_string()) return error->as_string();
        if (const core::JsonValue* message = error->find("message"); message && message->is_string())
            return message->as_string();
    }
    return fill("status {}", answer.status);
}

// The sign-in's texts are the catalogues' [net] section, each key a text as the functions below
// fill it ("{}" there, a numbered place in the key) with a path, a port, a wait or a further text
// of the section. A key that begins with a place is tried after those that begin with words, so
// the words decide first.
std::span<const core::UiTextPair> sign_in_texts() {
    static const std::vector<core::UiTextPair> table = [] {
        const auto section = core::ui_text_section("net");
        std::vector<core::UiTextPair> rows(section.begin(), section.end());
        // The partition is stable, so within each group the catalogue's order still decides which
        // pattern is tried first.
        std::ranges::stable_partition(
            rows, [](const auto& row) { return !row.english.starts_with('{'); });
        return rows;
    }();
    return table;
}

// The numbered place of `pattern` at or after `at` ("{0}"), and its number.
std::pair<std::size_t, std::size_t> next_place(std::string_view pattern, std::size_t at) {
    // A brace that does not open a numbered place is passed over and stays part of the literal
    // text.
    for (std::size_t i = pattern.find('{', at); i != std::string_view::npos;
         i = pattern.find('{', i + 1))
        if (const auto number = core::ui_place_at(pattern, i)) return {i, *number};
    return {std::string_view::npos, 0};
}

// The texts `text` fills the places of `pattern` with, by number; none when it is not that
// pattern filled. A place takes the shortest text that lets the rest match.
std::optional<std::vector<std::string_view>> pattern_places(std::string_view pattern, std::string_view text) {
    // The pattern is cut into the literal pieces around its places, and the text is walked piece
    // by piece. "wait {0} and try" gives "wait " and " and try", so "wait 5 seconds and try"
    // yields "5 seconds". There is always one piece more than there are places, and pieces may be
    // empty.
    std::vector<std::string_view> pieces;
    std::vector<std::size_t> numbers;
    for (std::size_t at = 0;;) {
        const auto [place, number] = next_place(pattern, at);
        pieces.push_back(pattern.substr(at, place == std::string_view::npos ? place : place - at));
        if (place == std::string_view::npos) break;
        numbers.push_back(number);
        // Steps over the three characters of a place such as "{0}".
        at = place + 3;
    }
    if (!text.starts_with(pieces.front())) return std::nullopt;
    // A pattern without places must equal the whole text. Its match is an empty list, which
    // differs from none.
    if (pieces.size() == 1) return text == pieces.front() ? std::optional(std::vector<std::string_view>{}) : std::nullopt;
    std::vector<std::string_view> found;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t next = text.find(pieces[i], at);
        if (next == std::string_view::npos) return std::nullopt;
        found.push_back(text.substr(at, next - at));
        at = next + pieces[i].size();
    }
    const std::string_view last = pieces.back();
    // The size test stops the last piece from reusing text already matched, and the length below
    // from wrapping: "a{0}a" against "a" has the right start and end but needs two characters.
    if (text.size() < at + last.size() || !text.ends_with(last)) return std::nullopt;
    found.push_back(text.substr(at, text.size() - at - last.size()));
    // Texts were found in pattern order and are filed by number: "{1} of {0}" against "3 of 9"
    // finds "3" then "9", and gives places[0] = "9" and places[1] = "3".
    std::vector<std::string_view> places(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] < places.size()) places[numbers[i]] = found[i];
    return places;
}

std::string sign_in_text_in_chinese(std::string_view text, int depth) {
    // The first pattern that fits wins. With depth 1 the texts in its places are looked up once
    // more themselves, with depth 0 they are kept as they are; a text that fits no pattern comes
    // back unchanged.
    for (const core::UiTextPair& known : sign_in_texts()) {
        auto places = pattern_places(known.english, text);
        if (!places) continue;
        std::vector<std::string> worded;
        for (const std::string_view value : *places)
            worded.push_back(depth > 0 ? sign_in_text_in_chinese(value, depth - 1)
                                       : std::string(value));
        // These are views into `worded`, which must stay alive and unchanged until ui_fill has
        // returned.
        const std::vector<std::string_view> filled(worded.begin(), worded.end());
        return core::ui_fill(known.chinese, filled);
    }
    return std::string(text);
}

Failure unanswered(std::uint16_t port, std::string_view why) {
    return {Failure::Kind::Unanswered, fill("The daemon on port {} did not answer the sign-in: {}", port, why)};
}

std::expected<DaemonResponse, Failure> post_json(std::uint16_t port, std::string_view path, core::JsonObject body,
                                                 ListenerCheck check = ListenerCheck::Verified) {
    std::string text = core::JsonValue(std::move(body)).to_string();
    // The challenge goes out with Report because its answer names the account behind the listener,
    // which is trusted only once the proof holds. Other posts keep the Verified default.
    auto answer = check == ListenerCheck::Report ? daemon_post_reporting_listener(port, path, std::move(text))
                                                 : daemon_request_anonymous(port, Method::Post, path, text);
    // Only a missing answer fails here; an HTTP error status is still an answer and is left to the
    // caller to judge.
    if (!answer) return std::unexpected(unanswered(port, answer.error()));
    return std::move(*answer);
}

// Both nonces enter both proofs, so each side's proof depends on a value the other side chose.
struct Challenge {
    std::string client_nonce;
    std::string daemon_nonce;
};

// The daemon's half: its nonce, once its proof over ours holds. The account whose socket gave the
// proof is trusted on the port from then on, for this run.
std::expected<Challenge, Failure> challenge_daemon(std::uint16_t port, std::string_view key, Listener listener) {
    // A new nonce for each challenge means a proof recorded from an earlier exchange does not fit
    // this one.
    auto nonce = random_b64url(32);
    if (!nonce) return std::unexpected(unanswered(port, "no secure random source"));
    auto answer =
        post_json(port, kOwnerChallengePath, core::JsonObject{{"clientNonce", *nonce}}, ListenerCheck::Report);
    if (!answer) return std::unexpected(answer.error());
    if (answer->status != 200) return std::unexpected(unanswered(port, answer_message(*answer)));
    const core::JsonValue body = answer->json().value_or(core::JsonValue());
    Challenge challenge{*nonce, string_member(body, "daemonNonce")};
    const std::string proof = string_member(body, "daemonProof");
    // With client nonce C and daemon nonce D the daemon signs "daemon:CD" and the client later
    // "client:DC", so neither proof can be passed off as the other.
    const std::string expected = owner_key_proof(key, "daemon:" + challenge.client_nonce + challenge.daemon_nonce);
    // An empty daemon nonce is refused even if the proof fits, since the client's proof would then
    // rest on nothing the daemon chose. The comparison takes constant time so that its duration
    // does not tell how much of a proof was right.
    if (challenge.daemon_nonce.empty() || !runtime::equal_in_constant_time(proof, expected)) {
        // When the listener is known to run under this account, a failed proof is blamed on the
        // key; otherwise on the program that answered.
        if (listener == Listener::OwnAccount)
            return std::unexpected(Failure{Failure::Kind::WrongKey, std::string(kWrongAccessKeyText)});
        return std::unexpected(Failure{
            Failure::Kind::DaemonUnproven,
            fill("The program answering on port {} did not prove it holds this home's access key", port)});
    }
    // This has to follow the proof and precede the login post, which is sent with the Verified
    // check.
    trust_listener_account(port, answer->peer_account);
    return challenge;
}

// A function-local static is built on first use, in a thread-safe way, so callers do not depend on
// the order in which globals are initialized.
std::mutex& problems_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct Problem {
    std::string text;
    bool told = false;  // a sign-in view has opened by itself to say it
};

std::map<std::uint16_t, Problem>& problems() {
    static std::map<std::uint16_t, Problem> map;
    return map;
}

}  // namespace

fs::path access_key_file(const fs::path& daemon_home) {
    return daemon_home / ".hox" / "access-key";
}

std::expected<std::string, std::string> read_access_key(const fs::path& daemon_home) {
    const fs::path file = access_key_file(daemon_home);
    const std::string shown = file.string();
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a FIFO without a writer, which the regular-file test then turns away.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(fill("There is no access key at {}", shown));
        return std::unexpected(fill("The access key at {} could not be read: {}", shown, std::strerror(errno)));
    }
    struct stat st {};
    char buffer[128] = {};
    std::optional<std::string> refusal;
    // The checks use the open descriptor, not the path, so the file examined is the one read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refusal = fill("The access key at {} is not a regular file", shown);
    } else if (st.st_uid != ::geteuid()) {
        refusal = fill("The access key at {} belongs to another account", shown);
    } else if ((st.st_mode & 077) != 0) {
        // The mask keeps the group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040
        // and is refused.
        refusal = fill("The access key at {} is readable by other accounts; make it private (chmod 600) to use it",
                       shown);
    }
    // A refused file is not read at all. Otherwise up to 127 bytes are taken, room for the key and
    // some space around it.
    const ssize_t n = refusal ? -1 : ::read(fd, buffer, sizeof buffer - 1);
    // Saved before close, which may overwrite errno.
    const int read_errno = errno;
    ::close(fd);
    if (refusal) return std::unexpected(*refusal);
    if (n < 0)
        return std::unexpected(fill("The access key at {} could not be read: {}", shown, std::strerror(read_errno)));
    std::string_view key = trim_ascii_space(std::string_view(buffer, std::size_t(n)));
    // The length test also catches an empty file. The refusal names the file but leaves out what
    // was in it.
    if (key.size() != kKeyLength || !is_base64url_text(key))
        return std::unexpected(fill("The file {} does not hold an access key", shown));
    return std::string(key);
}

std::string owner_key_proof(std::string_view key, std::string_view message) {
    // The HMAC is keyed with the key's text as it stands in the file, not with the bytes that text
    // would decode to.
    return runtime::base64url_encode(runtime::digest_bytes(runtime::hmac_sha256(key, message)));
}

std::expected<void, Failure> daemon_proves_key(std::uint16_t port, std::string_view key) {
    // Only the first half of the exchange: no client proof is sent and no session is stored, yet
    // success still makes the listener's account trusted on the port.
    auto challenge = challenge_daemon(port, key, Listener::Unknown);
    if (!challenge) return std::unexpected(challenge.error());
    return {};
}

std::expected<void, Failure> sign_in_with_access_key(std::uint16_t port, std::string_view key,
                                                     Listener listener) {
    // The daemon proves itself first, so the client's proof goes only to a program that holds the
    // key.
    auto challenge = challenge_daemon(port, key, listener);
    if (!challenge) return std::unexpected(challenge.error());
    const std::string proof =
        owner_key_proof(key, "client:" + challenge->daemon_nonce + challenge->client_nonce);
    auto answer = post_json(port, kOwnerLoginPath,
                            core::JsonObject{{"daemonNonce", challenge->daemon_nonce}, {"clientProof", proof}});
    if (!answer) return std::unexpected(answer.error());
    if (answer->status == 403) return std::unexpected(Failure{Failure::Kind::WrongKey, std::string(kWrongAccessKeyText)});
    if (answer->status == 429) {
        // This wait becomes a filled place of the message, which owner_sign_in_text words on its
        // own through its second look-up.
        const std::string wait = answer->retry_after ? fill("{} seconds", *answer->retry_after) : "a minute";
        return std::unexpected(Failure{Failure::Kind::TooManyTries,
                                       fill("Too many wrong access keys were tried: wait {} and try again", wait)});
    }
    if (answer->status < 200 || answer->status > 299) return std::unexpected(unanswered(port, answer_message(*answer)));
    const core::JsonValue body = answer->json().value_or(core::JsonValue());
    // Tokens are kept under login_origin(port), the same key ensure_owner_session asks for. A
    // success status without a session in it still counts as a failure.
    if (!capture_login_tokens(login_origin(port), body, answer->set_cookies))
        return std::unexpected(unanswered(port, "the answer held no session"));
    return {};
}

std::optional<std::string> ensure_owner_session(std::uint16_t port, const fs::path& daemon_home,
                                                Listener listener) {
    // No port means nothing to file the problem under, so this text is returned without being
    // recorded.
    if (port == 0) return std::string("The daemon is not running");
    // Stored credentials are not enough by themselves: the daemon is asked whether the session is
    // still authenticated, and anything but a clear true leads to a new sign-in with the key.
    if (credentials(login_origin(port))) {
        auto context = fetch_session_ctx(port);
        const core::JsonValue* signed_in = context ? context->find("authenticated") : nullptr;
        if (signed_in && signed_in->if_bool() && signed_in->as_bool()) {
            set_owner_sign_in_problem(port, std::nullopt);
            return std::nullopt;
        }
    }
    std::optional<std::string> problem;
    std::error_code ec;
    // No key at all is a daemon home this program does not hold the key of: said on standard
    // error and in the sign-in view when the person opens it. A key that is there but wrong or
    // readable by others is the person's to mend, so the sign-in view opens by itself to say it.
    const bool key_there = fs::exists(fs::symlink_status(access_key_file(daemon_home), ec));
    if (auto key = read_access_key(daemon_home); !key) {
        problem = key.error();
    } else if (auto signed_in = sign_in_with_access_key(port, *key, listener); !signed_in) {
        problem = signed_in.error().text;
    }
    // Success passes none here, which clears an older problem of the port.
    set_owner_sign_in_problem(port, problem);
    // Called for its side effect of marking the text as told. It must come after the recording
    // above, which starts every entry as untold.
    if (problem && !key_there) (void)untold_owner_sign_in_problem(port);
    return problem;
}

std::string owner_sign_in_text(std::string_view text, std::string_view locale) {
    // A place holding a text of the table (a wait, why the daemon did not answer) is worded too.
    return core::language_of(locale) == core::Language::zh ? sign_in_text_in_chinese(text, 1)
                                                           : std::string(text);
}

std::optional<std::string> owner_sign_in_problem(std::uint16_t port) {
    std::lock_guard lock(problems_mutex());
    auto it = problems().find(port);
    if (it == problems().end()) return std::nullopt;
    return it->second.text;
}

std::optional<std::string> untold_owner_sign_in_problem(std::uint16_t port) {
    std::lock_guard lock(problems_mutex());
    auto it = problems().find(port);
    if (it == problems().end() || it->second.told) return std::nullopt;
    // Checked and set under one lock, so of two callers at the same time only one gets the text.
    // owner_sign_in_problem reads it without changing the mark.
    it->second.told = true;
    return it->second.text;
}

void set_owner_sign_in_problem(std::uint16_t port, std::optional<std::string> text) {
    std::lock_guard lock(problems_mutex());
    if (text) {
        // The new entry replaces the old one together with its mark, so recording the same text
        // again makes it tellable once more.
        problems().insert_or_assign(port, Problem{std::move(*text)});
    } else {
        problems().erase(port);
    }
}

}  // namespace auth

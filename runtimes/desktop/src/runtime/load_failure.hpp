#pragma once

// Why a list, stat, picture or other file-service fetch failed, read from the daemon's answer or
// from the transport's error, and how a page says so in words (English or Chinese).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class JsonValue;
}

namespace runtime {

struct LoadFailure {
    // NotAPicture and TooLarge: a picture's bytes arrived but cannot be shown.
    enum class Kind {
        NotSignedIn,
        DaemonNotRunning,
        NotFound,
        Forbidden,
        TimedOut,
        Cancelled,  // the person stopped waiting, or nothing was left to show the answer
        Unreadable,
        ForeignProgram,  // a program that is not the daemon answers on its port
        NotAPicture,
        TooLarge,
        Failed
    };
    // Where what failed comes from: the daemon, or for a picture whatever its address names (a
    // web server, a peer, a data URL written in the page, a file of the app or site, an address
    // the program does not fetch from).
    enum class Source : std::uint8_t { Daemon, WebServer, Peer, DataUrl, File, Address };
    Kind kind = Kind::Failed;
    std::string message;  // the source's own message, or the transport's error
    std::uint16_t port = 0;  // the daemon asked
    std::uint16_t status = 0;  // the HTTP status of the answer, when one came
    Source source = Source::Daemon;
    bool operator==(const LoadFailure&) const = default;
};

// A file-service answer whose `ok` is not true.
LoadFailure load_failure_from_answer(const core::JsonValue& answer);
// A request that got no readable answer: `error` is the client's text ("daemon request failed:
// Failed to connect…", "Invalid HOX RPC JSON: …").
LoadFailure load_failure_from_transport(std::string_view error);

// An answer on the daemon's port that no daemon gives (not JSON, not its reply's shape): the port
// and the program listening there when the kernel names it.
struct ForeignAnswer {
    std::uint16_t port = 0;
    std::string program;  // empty when the kernel does not say (another account's program)
    bool operator==(const ForeignAnswer&) const = default;
};
// The client's error for it, `why` the reader's complaint, and the same read back out of an error
// text (wherever in it the client's words stand).
std::string foreign_answer_error(const ForeignAnswer& answer, std::string_view why);
std::optional<ForeignAnswer> foreign_answer_in(std::string_view error);
// What a person reads about it: who answers instead of the daemon, and what to do.
struct ForeignAnswerText {
    std::string what;    // "Another program answers on port 4911 (python3), not the KEL daemon"
    std::string advice;  // "Stop that program, or start KEL Desktop with KEL_PORT set to a free port."
};
ForeignAnswerText describe_foreign_answer(const ForeignAnswer& answer, std::string_view locale);
// Both as the reason after "Could not save a.md: ", starting in lower case where the language has it.
std::string foreign_answer_reason(const ForeignAnswer& answer, std::string_view locale);

// A plain HTTP answer (a picture's GET) that was not a success: the reason from its status, else
// from the code of a JSON error body, with the body's message; a refusal for size is TooLarge.
LoadFailure load_failure_from_http(std::uint16_t status, std::string_view body);

struct LoadFailureText {
    std::string headline;  // what happened, in words
    std::string detail;    // who said what (the source named), or the command to run; may be empty
    bool offers_sign_in = false;
};
// `path` names what failed to load as a page would ("/docs", "this picture"); Chinese for a
// Chinese locale ("zh", "zh-CN"…), English otherwise.
LoadFailureText describe_load_failure(const LoadFailure& failure, std::string_view path,
                                      std::string_view locale = "en");

// A service call that failed: answered with an HTTP status (and the daemon's message), or not
// answered at all (`status` none, `message` the client's error).
LoadFailure load_failure_from_call(std::optional<std::uint64_t> status, std::string message);
// The one line a page shows for a failed call: the daemon's own message when it gave one,
// else what went wrong in words.
std::string describe_call_failure(const LoadFailure& failure);

// "not-signed-in", "daemon-not-running", …: the reason's name in the standard-error line.
std::string_view load_failure_name(LoadFailure::Kind kind);

}  // namespace runtime

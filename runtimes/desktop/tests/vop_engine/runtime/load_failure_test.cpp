/*
 * Checks how a failed load or call becomes a reason and then words for the user. Three entry
 * points sort failures into the same kinds: one reads the daemon's JSON answer, one the
 * transport's error text, and one a call's status and message. The describing functions then turn
 * kind, message and port into a headline with detail, or into a single line.
 */
#include "vop_engine/runtime/load_failure.hpp"

#include <gtest/gtest.h>

#include "vop_engine/core/json.hpp"

namespace {

using FailureKind = runtime::LoadFailure::Kind;

core::JsonValue answer_json(std::string_view text) { return core::JsonValue::parse(text).value(); }

// The reason may come from a code inside "error", from a code at the top level, or from the text
// when "error" is a plain string, as with "ENOENT: /x". The message can likewise sit inside
// "error", be "error" itself, or stand at the top level. An answer with none of these is still a
// failure: kind Failed with an empty message.
TEST(LoadFailure, AnswersAreReadForTheirReason) {
    struct Case {
        const char* answer;
        FailureKind kind;
        const char* message;
    };
    const Case cases[] = {
        {R"({"ok":false,"error":{"message":"authentication required","code":"UNAUTHORIZED"}})", FailureKind::NotSignedIn,
         "authentication required"},
        {R"({"ok":false,"error":{"message":"session is not valid","code":"HOX_SESSION_INVALID"}})", FailureKind::NotSignedIn,
         "session is not valid"},
        {R"({"ok":false,"code":"HOX_NOT_FOUND","error":{"message":"no /x","code":"HOX_NOT_FOUND"}})", FailureKind::NotFound,
         "no /x"},
        {R"({"ok":false,"error":"ENOENT: /x"})", FailureKind::NotFound, "ENOENT: /x"},
        {R"({"ok":false,"error":"action /a not found"})", FailureKind::NotFound, "action /a not found"},
        {R"({"ok":false,"code":"HOX_FORBIDDEN","error":{"message":"outside the root"}})", FailureKind::Forbidden,
         "outside the root"},
        {R"({"ok":false,"error":{"message":"nope","code":"HOX_ACCESS_DENIED"}})", FailureKind::Forbidden, "nope"},
        {R"({"ok":false,"message":"disk full"})", FailureKind::Failed, "disk full"},
        {R"({"ok":false})", FailureKind::Failed, ""},
    };
    for (const auto& c : cases) {
        auto failure = runtime::load_failure_from_answer(answer_json(c.answer));
        EXPECT_EQ(failure.kind, c.kind) << c.answer;
        EXPECT_EQ(failure.message, c.message) << c.answer;
    }
}

// Only the text is available here, and its prefix does not settle the kind: "daemon request
// failed:" leads to DaemonNotRunning, TimedOut or Failed depending on what follows. An answer over
// the size limit (67108864 bytes, 64 MiB) counts as Unreadable.
TEST(LoadFailure, TransportErrorsAreReadForTheirReason) {
    struct Case {
        const char* error;
        FailureKind kind;
    };
    const Case cases[] = {
        {"daemon request failed: Failed to connect to localhost port 4911 after 0 ms: Couldn't connect to server",
         FailureKind::DaemonNotRunning},
        {"HOX daemon port is offline (0)", FailureKind::DaemonNotRunning},
        {"daemon request failed: Operation timed out after 20001 milliseconds with 0 bytes received", FailureKind::TimedOut},
        {"Invalid HOX RPC JSON: unexpected character at 0", FailureKind::Unreadable},
        {"daemon response read failed: answer body exceeds 67108864 bytes", FailureKind::Unreadable},
        {"daemon request failed: SSL certificate problem", FailureKind::Failed},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::load_failure_from_transport(c.error).kind, c.kind) << c.error;
}

// The daemon's message is quoted after "The daemon said:" for NotSignedIn, Forbidden and Failed.
// Unreadable shows its message bare, TimedOut drops it, and DaemonNotRunning replaces it with the
// start command for the given port. Only NotSignedIn offers signing in.
TEST(LoadFailure, EachReasonIsSaidInWordsWithWhatHelps) {
    struct Case {
        runtime::LoadFailure failure;
        const char* headline;
        const char* detail;
        bool sign_in;
    };
    // The inner braces fill LoadFailure by position as kind, message, port, so these rows depend
    // on the order of its members.
    const Case cases[] = {
        {{FailureKind::NotSignedIn, "authentication required", 4911}, "Not signed in: sign in to see /photos",
         "The daemon said: authentication required", true},
        {{FailureKind::DaemonNotRunning, "Couldn't connect", 4911}, "The daemon is not running on port 4911",
         "Start it with: kel-linux-x64 service start --port 4911", false},
        {{FailureKind::NotFound, "", 4911}, "/photos was not found", "", false},
        {{FailureKind::Forbidden, "outside the root", 4911}, "You may not open /photos", "The daemon said: outside the root",
         false},
        {{FailureKind::TimedOut, "Operation timed out", 4911}, "The daemon did not answer in time for /photos", "", false},
        {{FailureKind::Unreadable, "Invalid HOX RPC JSON: x", 4911}, "The daemon's answer for /photos could not be read",
         "Invalid HOX RPC JSON: x", false},
        {{FailureKind::Failed, "disk full", 4911}, "Could not load /photos", "The daemon said: disk full", false},
    };
    for (const auto& c : cases) {
        auto text = runtime::describe_load_failure(c.failure, "/photos");
        EXPECT_EQ(text.headline, c.headline);
        EXPECT_EQ(text.detail, c.detail) << c.headline;
        EXPECT_EQ(text.offers_sign_in, c.sign_in) << c.headline;
    }
}

// With a status, the status picks the kind, and an empty message gets a fixed sentence: 401 with
// no text reads "Not signed in: sign in first". A 504 drops its "gateway" text, while 429 has no
// kind of its own and keeps its message under Failed. With no status, the message is sorted by its
// text like a transport error, and the user sees a plain sentence instead of the raw error.
TEST(LoadFailure, AFailedCallSaysWhyInOneLine) {
    struct Case {
        std::optional<std::uint64_t> status;
        const char* message;
        FailureKind kind;
        const char* line;
    };
    const Case cases[] = {
        {401, "authentication required", FailureKind::NotSignedIn, "authentication required"},
        {401, "", FailureKind::NotSignedIn, "Not signed in: sign in first"},
        {403, "", FailureKind::Forbidden, "The daemon does not allow this"},
        {403, "owners only", FailureKind::Forbidden, "owners only"},
        {404, "", FailureKind::NotFound, "The daemon has no such service"},
        {504, "gateway", FailureKind::TimedOut, "The daemon did not answer in time"},
        {429, "too many tries; wait a minute", FailureKind::Failed, "too many tries; wait a minute"},
        {500, "", FailureKind::Failed, "The call failed"},
        {std::nullopt, "daemon request failed: Failed to connect to localhost port 4911", FailureKind::DaemonNotRunning,
         "The daemon is not running on port 4911. Start it with: kel-linux-x64 service start --port 4911"},
        {std::nullopt, "daemon request failed: Operation timed out after 20001 milliseconds", FailureKind::TimedOut,
         "The daemon did not answer in time"},
        {std::nullopt, "daemon response read failed: answer body exceeds 67108864 bytes", FailureKind::Unreadable,
         "The daemon's answer could not be read"},
    };
    for (const auto& c : cases) {
        auto failure = runtime::load_failure_from_call(c.status, c.message);
        // The call's status and message are all the classifier receives, so the port is filled in
        // before describing; the "not running" line prints it twice.
        failure.port = 4911;
        EXPECT_EQ(failure.kind, c.kind) << c.message;
        EXPECT_EQ(runtime::describe_call_failure(failure), c.line) << c.message;
    }
}

}  // namespace

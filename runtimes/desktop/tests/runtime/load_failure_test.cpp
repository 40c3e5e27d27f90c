/*
 * Checks the two steps from a failure to the words a user reads. First a kind and a message are
 * read out of a daemon's answer, a transport error's text or a failed call's status; then that
 * failure is told as a headline, a detail and an offer to sign in, or as one line for a call. Most
 * tests cover one step, with failures built by hand for the second; the test of failed calls runs
 * both and fills in the port between them. The tests are mostly tables, and no state passes from
 * one to another.
 */
#include "runtime/load_failure.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "runtime/locations.hpp"

namespace {

using FailureKind = runtime::LoadFailure::Kind;

// Takes valid JSON only, since the parse result is unwrapped at once.
core::JsonValue answer_json(std::string_view text) { return core::JsonValue::parse(text).value(); }

// A code decides the kind and may stand beside "error" or inside it; without one the wording does,
// as "ENOENT" and "not found" both give NotFound. The message comes from the error object, from
// "error" when that is a plain string, or from a "message" at the top. In the HOX_FORBIDDEN row
// the code is taken from the top and the text from inside "error". An answer with neither is
// Failed with an empty message.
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

// Here the text is all there is to go by. The opening "daemon request failed" decides nothing:
// rows that begin with it end as DaemonNotRunning, TimedOut or Failed, depending on what follows.
// The nginx row also holds "Invalid HOX RPC JSON", which alone means Unreadable, so the foreign
// program has to be recognised before the other wordings are tried.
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
        {"Another program answers on port 4911 (nginx), not the daemon: Invalid HOX RPC JSON: x",
         FailureKind::ForeignProgram},
        // The program's name is its own, whatever words it holds.
        {"Another program answers on port 4911 (Timeout), not the daemon", FailureKind::ForeignProgram},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::load_failure_from_transport(c.error).kind, c.kind) << c.error;
}

// The kind decides what becomes of the message. It is quoted as the daemon's words for
// NotSignedIn, Forbidden and Failed, shown bare for Unreadable, left out for TimedOut, and
// replaced by the start command for DaemonNotRunning. Of these kinds only NotSignedIn offers to
// sign in.
TEST(LoadFailure, EachReasonIsSaidInWordsWithWhatHelps) {
    struct Case {
        runtime::LoadFailure failure;
        const char* headline;
        // A std::string because one row joins it with daemon_start_command's result; a const char*
        // would point into a temporary that is already gone.
        std::string detail;
        bool sign_in;
    };
    const Case cases[] = {
        {{FailureKind::NotSignedIn, "authentication required", 4911}, "Not signed in: sign in to see /photos",
         "The daemon said: authentication required", true},
        {{FailureKind::DaemonNotRunning, "Couldn't connect", 4911}, "The daemon is not running on port 4911",
         "Start it with: " + runtime::daemon_start_command(4911), false},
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

// In Chinese the place of what failed meets characters on either side: a path or a Latin word is
// set apart from them by a space, Chinese words and an empty place are not.
TEST(LoadFailure, ChineseSetsALatinPlaceApartFromTheCharactersAroundIt) {
    struct Case {
        FailureKind kind;
        const char* where;
        const char* headline;
    };
    // Each end of the place is judged by itself, and only where a character follows or precedes
    // it. "/photos" gets a space on both sides in the middle of a sentence, as in the TimedOut
    // row, but only the one before it when it ends the sentence, as in the NotFound row.
    const Case cases[] = {
        {FailureKind::NotFound, "/photos", "找不到 /photos"},
        {FailureKind::NotFound, "这张图片", "找不到这张图片"},
        {FailureKind::Forbidden, "a.png", "无权打开 a.png"},
        {FailureKind::TimedOut, "/photos", "等待 /photos 超时：守护进程没有及时回应"},
        {FailureKind::TimedOut, "这张图片", "等待这张图片超时：守护进程没有及时回应"},
        // Only the end that is Latin takes the space.
        {FailureKind::Unreadable, "图片 x", "无法读取守护进程对图片 x 的回答"},
        {FailureKind::Unreadable, "x 图片", "无法读取守护进程对 x 图片的回答"},
        {FailureKind::Cancelled, "", "已停止载入"},
        {FailureKind::Failed, "/photos", "无法载入 /photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(runtime::describe_load_failure({c.kind, "", 4911}, c.where, "zh-CN").headline,
                  c.headline);
    }
    // English writes the place as it stands, a sentence's first letter made a capital.
    EXPECT_EQ(
        runtime::describe_load_failure({FailureKind::NotFound, "", 4911}, "this picture", "en")
            .headline,
        "This picture was not found");
    // "zh" selects Chinese just as "zh-CN" does, and the place keeps its small letter because it
    // no longer opens the sentence.
    EXPECT_EQ(
        runtime::describe_load_failure({FailureKind::NotFound, "", 4911}, "this picture", "zh")
            .headline,
        "找不到 this picture");
}

// The client's text for another program on the port reads back as it was written, named or not, and
// is told in both languages with what to do.
TEST(LoadFailure, AnotherProgramOnThePortIsNamedWithWhatToDo) {
    using runtime::ForeignAnswer;
    // The rows cover a plain name, no name with port 0, and the highest port with a name that has
    // parentheses of its own. Reading that last name only up to the first ")" would give "my (odd"
    // and fail the round trip.
    const ForeignAnswer cases[] = {{4911, "python3"}, {0, ""}, {65535, "my (odd) server"}};
    for (const ForeignAnswer& answer : cases) {
        const std::string text = runtime::foreign_answer_error(answer, "Invalid HOX RPC JSON: x");
        SCOPED_TRACE(text);
        EXPECT_EQ(runtime::foreign_answer_in(text), answer);
        // The text is also found behind words put in front of it, so an error may be wrapped and
        // still be recognised.
        EXPECT_EQ(runtime::foreign_answer_in("HOX exec request failed: " + text), answer);
    }
    // Rejected in turn: a text of another form, a port above 65535, and a name whose parenthesis
    // is never closed. Each gives no answer at all, not one filled in part.
    for (const char* other : {"Invalid HOX RPC JSON: x", "Another program answers on port 70000, not the daemon",
                              "Another program answers on port 4911 (cut"})
        EXPECT_EQ(runtime::foreign_answer_in(other), std::nullopt) << other;

    // The program's name reaches the headline only through the message, so the message has to be
    // the text foreign_answer_error writes.
    const runtime::LoadFailure failure{FailureKind::ForeignProgram,
                                       runtime::foreign_answer_error({4911, "python3"}, "x"), 4911};
    const auto en = runtime::describe_load_failure(failure, "/docs");
    EXPECT_EQ(en.headline, "Another program answers on port 4911 (python3), not the KEL daemon");
    EXPECT_EQ(en.detail, "Stop that program, or start KEL Desktop with KEL_PORT set to a free port.");
    EXPECT_FALSE(en.offers_sign_in);
    const auto zh = runtime::describe_load_failure(failure, "/docs", "zh-CN");
    EXPECT_EQ(zh.headline, "端口 4911 上回应的是另一个程序（python3），不是 KEL 守护进程");
    EXPECT_EQ(zh.detail, "请停止那个程序，或把 KEL_PORT 设为一个空闲端口后再启动 KEL Desktop。");
    // A call's failure has one line to fit in, so headline and detail are joined by a full stop
    // and a space.
    EXPECT_EQ(runtime::describe_call_failure(failure),
              "Another program answers on port 4911 (python3), not the KEL daemon. Stop that program, or start KEL "
              "Desktop with KEL_PORT set to a free port.");
}

// The detail names who failed, in both languages: the daemon, a web server, a peer, the page's
// data URL, a file of the app or site, or an address the program does not fetch from.
TEST(LoadFailure, TheDetailNamesTheRealSource) {
    using Source = runtime::LoadFailure::Source;
    struct SourceCase {
        Source source;
        const char* message;
        const char* en;
        const char* zh;
    };
    // An empty message is treated by source: the daemon then gives no detail, while a web server
    // or a peer is said to have sent no picture. With a message, those three are quoted. For an
    // address the message replaces the fixed sentence and stands as it is in both languages.
    const SourceCase cases[] = {
        {Source::Daemon, "disk full", "The daemon said: disk full", "守护进程说：disk full"},
        {Source::Daemon, "", "", ""},
        {Source::WebServer, "", "The web server sent no picture", "网络服务器没有发来图片"},
        {Source::WebServer, "gone", "The web server said: gone", "网络服务器说：gone"},
        {Source::Peer, "", "The peer sent no picture", "对等实例没有发来图片"},
        {Source::Peer, "busy", "The peer said: busy", "对等实例说：busy"},
        {Source::DataUrl, "", "The picture is written in the page as a data URL", "这张图片以 data URL 写在页面里"},
        {Source::File, "", "The picture is a file of the app or site", "这张图片是应用或网站自己的文件"},
        {Source::Address, "", "The program does not fetch pictures from this address", "程序不从这种地址获取图片"},
        {Source::Address, "a media address of another daemon", "a media address of another daemon",
         "a media address of another daemon"},
    };
    for (const auto& c : cases) {
        // Three kinds with the same expected text show that here the detail follows from source
        // and message, not from the kind.
        for (auto kind : {FailureKind::Failed, FailureKind::NotAPicture, FailureKind::NotFound}) {
            // The source is named here; the tests that leave it out get the daemon's wording.
            runtime::LoadFailure failure{kind, c.message, 4911, 0, c.source};
            EXPECT_EQ(runtime::describe_load_failure(failure, "this picture", "en").detail, c.en) << c.en;
            EXPECT_EQ(runtime::describe_load_failure(failure, "this picture", "zh").detail, c.zh) << c.zh;
        }
    }
}

// A status, when there is one, decides the kind; without one the message is read as a transport
// error. The daemon's own words win over the stock line for 401, 403 and 429, but a 504 always
// reads as a timeout: its "gateway" is not shown.
TEST(LoadFailure, AFailedCallSaysWhyInOneLine) {
    struct Case {
        std::optional<std::uint64_t> status;
        const char* message;
        FailureKind kind;
        std::string line;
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
         "The daemon is not running on port 4911. Start it with: " + runtime::daemon_start_command(4911)},
        {std::nullopt, "daemon request failed: Operation timed out after 20001 milliseconds", FailureKind::TimedOut,
         "The daemon did not answer in time"},
        {std::nullopt, "daemon response read failed: answer body exceeds 67108864 bytes", FailureKind::Unreadable,
         "The daemon's answer could not be read"},
    };
    for (const auto& c : cases) {
        auto failure = runtime::load_failure_from_call(c.status, c.message);
        // The call gives only a status and a message, so the port is filled in before the failure
        // is described; the line for a daemon that is not running names it.
        failure.port = 4911;
        EXPECT_EQ(failure.kind, c.kind) << c.message;
        EXPECT_EQ(runtime::describe_call_failure(failure), c.line) << c.message;
    }
}

}  // namespace

/*
 * Sorts a failed request into one LoadFailure kind and later turns that kind into the words a page
 * shows. A failure comes in as a JSON answer, as the transport's error text or as an HTTP status,
 * and the HTTP path combines the answer reader with the status table. None of these sets the port
 * or the source, yet the describing functions read both, so a caller that knows them fills them in
 * between. A foreign program's port and name travel only inside the message: foreign_answer_error
 * writes them there and foreign_answer_in reads them back, for sorting and again for describing.
 */
#include "runtime/load_failure.hpp"

#include <array>

#include "core/json.hpp"
#include "core/language.hpp"
#include "runtime/locations.hpp"
#include "runtime/runtime_texts.hpp"

namespace runtime {

namespace {

using Kind = LoadFailure::Kind;

// Null both for a missing key and for a value that is not a string, so a numeric "code" counts as
// no code. The pointer leads into `object` and must not outlive it.
const std::string* string_at(const core::JsonValue& object, std::string_view key) {
    const core::JsonValue* value = object.find(key);
    return value ? value->if_string() : nullptr;
}

// Case counts here, which is why the callers list spellings such as "timed out" and "Timeout"
// separately.
bool mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Compares whole codes, so a longer code that merely contains a listed one does not match.
template <std::size_t N>
bool one_of(std::string_view code, const std::array<std::string_view, N>& codes) {
    for (std::string_view c : codes)
        if (code == c) return true;
    return false;
}

}  // namespace

// Reads both shapes of error: a plain string, which is the message itself, or an object with
// "message" and "code". For {"error": "no such file", "code": "ENOENT"} the message comes from the
// string and the code from the top level, giving NotFound.
LoadFailure load_failure_from_answer(const core::JsonValue& answer) {
    std::string message;
    std::string code;
    if (const core::JsonValue* error = answer.find("error")) {
        if (const std::string* text = error->if_string()) message = *text;
        if (const std::string* text = string_at(*error, "message")) message = *text;
        if (const std::string* text = string_at(*error, "code")) code = *text;
    }
    // The top level only fills what "error" left blank; a code or message found inside "error" is
    // the nearer one and wins.
    if (code.empty())
        if (const std::string* text = string_at(answer, "code")) code = *text;
    if (message.empty())
        if (const std::string* text = string_at(answer, "message")) message = *text;

    static constexpr std::array<std::string_view, 3> kSignIn = {"UNAUTHORIZED", "HOX_SESSION_INVALID",
                                                                "AUTH_REQUIRED"};
    static constexpr std::array<std::string_view, 3> kAbsent = {"HOX_NOT_FOUND", "ENOENT", "NOT_FOUND"};
    static constexpr std::array<std::string_view, 3> kForbidden = {"HOX_FORBIDDEN", "HOX_ACCESS_DENIED", "FORBIDDEN"};
    Kind kind = Kind::Failed;
    // The order decides when code and message disagree: a FORBIDDEN code whose message mentions
    // "not found" ends as NotFound, because that test comes first. The sign-in sentence must match
    // whole, while the words for an absent file may stand anywhere in the message.
    if (one_of(code, kSignIn) || message == "authentication required") {
        kind = Kind::NotSignedIn;
    } else if (one_of(code, kAbsent) || mentions(message, "not found") ||
               mentions(message, "ENOENT")) {
        kind = Kind::NotFound;
    } else if (one_of(code, kForbidden)) {
        kind = Kind::Forbidden;
    }
    return LoadFailure{kind, std::move(message), 0};
}

namespace {

// Writer and reader share these two pieces, so rewording them here keeps both in step. The
// sentence shown to people is a separate text in describe_foreign_answer.
constexpr std::string_view kForeignLead = "Another program answers on port ";
constexpr std::string_view kForeignTail = ", not the daemon";

}  // namespace

// Port 4911, program "python3" and the complaint "bad JSON" give "Another program answers on port
// 4911 (python3), not the daemon: bad JSON". The bracket and the complaint are left out when
// empty.
std::string foreign_answer_error(const ForeignAnswer& answer, std::string_view why) {
    std::string text(kForeignLead);
    text += std::to_string(answer.port);
    if (!answer.program.empty()) text += " (" + answer.program + ")";
    text += kForeignTail;
    if (!why.empty()) text += ": " + std::string(why);
    return text;
}

// The inverse of foreign_answer_error, except that the complaint after the tail is dropped. The
// lead, a port and the tail must all be there, otherwise the text is treated as some other error.
std::optional<ForeignAnswer> foreign_answer_in(std::string_view error) {
    const auto lead = error.find(kForeignLead);
    if (lead == std::string_view::npos) return std::nullopt;
    std::string_view rest = error.substr(lead + kForeignLead.size());
    ForeignAnswer answer;
    std::size_t digits = 0;
    std::uint32_t port = 0;
    // Five digits hold the largest port and keep the sum far from overflowing 32 bits. 70000 is
    // turned away by the range check below; in "491100" the sixth digit stays in `rest` and fails
    // the tail check.
    while (digits < rest.size() && digits < 5 && rest[digits] >= '0' && rest[digits] <= '9')
        port = port * 10 + std::uint32_t(rest[digits++] - '0');
    if (digits == 0 || port > 65535) return std::nullopt;
    answer.port = std::uint16_t(port);
    rest.remove_prefix(digits);
    if (rest.starts_with(" (")) {
        // Looking for the bracket together with the tail lets a program name hold brackets of its
        // own: " (app (x)), not the daemon" yields "app (x)", where a search for the first ")"
        // would cut it short.
        const auto close = rest.find(std::string(")") + std::string(kForeignTail));
        if (close == std::string_view::npos) return std::nullopt;
        answer.program = std::string(rest.substr(2, close - 2));
        rest.remove_prefix(close + 1);
    }
    // With a program named, the tail was already matched along with its bracket; this check
    // matters for the form without a name.
    if (!rest.starts_with(kForeignTail)) return std::nullopt;
    return answer;
}

ForeignAnswerText describe_foreign_answer(const ForeignAnswer& answer, std::string_view locale) {
    const auto& texts = runtime_texts();
    const std::string port = std::to_string(answer.port);
    return {
        answer.program.empty()
            ? texts.format("Another program answers on port {0}, not the KEL daemon", locale,
                           {port})
            : texts.format("Another program answers on port {0} ({1}), not the KEL daemon", locale,
                           {port, answer.program}),
        std::string(texts(
            "Stop that program, or start KEL Desktop with KEL_PORT set to a free port.", locale))};
}

// Only a first byte from A to Z is lowered. A Chinese sentence starts with a byte outside that
// range and stays as it is.
std::string foreign_answer_reason(const ForeignAnswer& answer, std::string_view locale) {
    auto text = describe_foreign_answer(answer, locale);
    // "Another program…" continues the sentence before it.
    if (!text.what.empty() && text.what.front() >= 'A' && text.what.front() <= 'Z') text.what.front() += 'a' - 'A';
    return runtime_texts().format("{0}. {1}", locale, {text.what, text.advice});
}

// The client gives no code for a transport error, so its wording is all there is to go by: a
// phrase changed in the client has to change here too, or the failure falls back to Failed.
LoadFailure load_failure_from_transport(std::string_view error) {
    Kind kind = Kind::Failed;
    // First: the other program's name is its own and may read as any of the words below.
    if (foreign_answer_in(error)) {
        kind = Kind::ForeignProgram;
    } else if (mentions(error, "Operation cancelled")) {
        kind = Kind::Cancelled;
    } else if (mentions(error, "port is offline") || mentions(error, "Failed to connect") ||
        mentions(error, "Couldn't connect") || mentions(error, "Connection refused")) {
        kind = Kind::DaemonNotRunning;
    } else if (mentions(error, "timed out") || mentions(error, "Timeout")) {
        kind = Kind::TimedOut;
    } else if (mentions(error, "Invalid HOX RPC JSON") || mentions(error, "read failed")) {
        kind = Kind::Unreadable;
    }
    // The whole error text is kept, since the describing functions parse a ForeignProgram's port
    // and name out of it again.
    return LoadFailure{kind, std::string(error), 0};
}

// No status means no answer came, so the message is the client's own error and is sorted by its
// words. With a status, only the number decides: a 500 stays Failed whatever the message says.
LoadFailure load_failure_from_call(std::optional<std::uint64_t> status, std::string message) {
    if (!status) return load_failure_from_transport(message);
    Kind kind = Kind::Failed;
    switch (*status) {
        case 401: kind = Kind::NotSignedIn; break;
        case 403: kind = Kind::Forbidden; break;
        case 404: kind = Kind::NotFound; break;
        case 408:
        case 504: kind = Kind::TimedOut; break;
        default: break;
    }
    return LoadFailure{kind, std::move(message), 0};
}

// The body gives the message and a first kind, then a telling status overrules the kind: a 404
// whose body has the code FORBIDDEN ends as NotFound with the body's message. A 500 says nothing
// of its own, so a code ENOENT in its body still makes it NotFound. Size is considered last, only
// while the kind is still Failed.
LoadFailure load_failure_from_http(std::uint16_t status, std::string_view body) {
    LoadFailure failure;
    // A body that is not a JSON object, such as an HTML error page, leaves the message empty
    // instead of putting markup before the reader.
    if (auto answer = core::JsonValue::parse(body); answer && answer->is_object())
        failure = load_failure_from_answer(*answer);
    // A status is always passed here, so the empty message is never sorted as a transport error.
    const LoadFailure by_status = load_failure_from_call(status, {});
    if (by_status.kind != Kind::Failed) failure.kind = by_status.kind;
    // A daemon that will not send a file that big says so in words, with 400 or 413.
    if (failure.kind == Kind::Failed &&
        (status == 413 || mentions(failure.message, "larger than") ||
         mentions(failure.message, "too large")))
        failure.kind = Kind::TooLarge;
    // Neither helper records the status, so it is set here, after the answer reader has replaced
    // the whole failure.
    failure.status = status;
    return failure;
}

// Works in three steps. Kinds for which the transport's raw text would help nobody get their own
// sentence; for the rest the message is shown if there is one; without a message the kind picks a
// fallback. The words are English, whatever the page's locale.
std::string describe_call_failure(const LoadFailure& failure) {
    const std::string port = std::to_string(failure.port);
    switch (failure.kind) {
        case Kind::DaemonNotRunning:
            return "The daemon is not running on port " + port +
                   ". Start it with: " + daemon_start_command(failure.port);
        case Kind::TimedOut:
            return "The daemon did not answer in time";
        case Kind::Cancelled:
            return "Stopped waiting for the daemon";
        case Kind::Unreadable:
            return "The daemon's answer could not be read";
        case Kind::ForeignProgram:
            if (auto answer = foreign_answer_in(failure.message)) {
                const auto text = describe_foreign_answer(*answer, "en");
                return text.what + ". " + text.advice;
            }
            // A foreign-program failure whose message does not parse goes on to the message
            // itself, then to the general sentence.
            break;
        default:
            break;
    }
    if (!failure.message.empty()) return failure.message;
    switch (failure.kind) {
        case Kind::NotSignedIn: return "Not signed in: sign in first";
        case Kind::NotFound: return "The daemon has no such service";
        case Kind::Forbidden: return "The daemon does not allow this";
        default: return "The call failed";
    }
}

namespace {

// `english` with its one place {0} filled with `where`, in `language`. Chinese sets a Latin word
// or a path apart from the characters around it with a space, so a place that meets a character
// of more than one byte on either side takes one there when `where` begins or ends in ASCII.
std::string with_where(std::string_view english, core::Language language, std::string_view where) {
    // Plain char may be signed, and a byte of a Chinese character would then be negative and pass
    // as ASCII without the cast.
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    const std::string_view pattern = runtime_texts()(english, language);
    const auto place = pattern.find("{0}");
    // Without a place there is nothing to space out, and an empty `where` has no first or last
    // character for the checks below to read.
    if (place == std::string_view::npos || where.empty()) return core::ui_fill(pattern, {where});
    const std::string_view before = pattern.substr(0, place), after = pattern.substr(place + 3);
    std::string out(before);
    // "无法打开{0}" with "/docs" becomes "无法打开 /docs". One byte on each side is enough to look at, as
    // every byte of a multi-byte UTF-8 character is 0x80 or above. An English pattern has ASCII
    // around its place and gains no space.
    if (!before.empty() && !ascii(before.back()) && ascii(where.front())) out += ' ';
    out += where;
    if (!after.empty() && !ascii(after.front()) && ascii(where.back())) out += ' ';
    out += after;
    return out;
}

// "this picture" leads a sentence as "This picture"; a path stays as it is.
std::string leading(std::string_view where) {
    std::string out(where);
    if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() = char(out.front() - 'a' + 'A');
    return out;
}

// The detail naming where the failure came from, in `language`: the source's own words after its
// name, or without words what the source is.
std::string said_by(const LoadFailure& failure, core::Language language) {
    using Source = LoadFailure::Source;
    struct Said {
        std::string_view said;   // the source's message in place {0}; empty: the message alone
        std::string_view alone;  // without a message
    };
    auto said = [&]() -> Said {
        switch (failure.source) {
            case Source::Daemon:
                return {"The daemon said: {0}", ""};
            case Source::WebServer:
                return {"The web server said: {0}", "The web server sent no picture"};
            case Source::Peer:
                return {"The peer said: {0}", "The peer sent no picture"};
            case Source::DataUrl:
                return {"The page's data URL: {0}",
                        "The picture is written in the page as a data URL"};
            case Source::File:
                return {"Reading the file: {0}", "The picture is a file of the app or site"};
            case Source::Address:
                return {"", "The program does not fetch pictures from this address"};
        }
        return {"", ""};
    }();
    const auto& texts = runtime_texts();
    if (failure.message.empty()) return std::string(texts(said.alone, language));
    // An address the program does not fetch from has no sentence to introduce a speaker, so its
    // message stands alone.
    if (said.said.empty()) return failure.message;
    return texts.format(said.said, language, {failure.message});
}

}  // namespace

// The kind picks the headline, and most kinds take the source's words from said_by as the detail.
// The exceptions put something more useful there, such as the start command, or nothing at all for
// a timeout. Only NotSignedIn sets offers_sign_in.
LoadFailureText describe_load_failure(const LoadFailure& failure, std::string_view path,
                                      std::string_view locale) {
    const core::Language language = core::language_of(locale);
    const auto& texts = runtime_texts();
    const std::string port = std::to_string(failure.port);
    const std::string said = said_by(failure, language);
    auto with = [&](std::string_view english) { return with_where(english, language, path); };
    switch (failure.kind) {
        case Kind::NotSignedIn:
            return {with("Not signed in: sign in to see {0}"), said, true};
        case Kind::DaemonNotRunning:
            return {
                texts.format("The daemon is not running on port {0}", language, {port}),
                texts.format("Start it with: {0}", language, {daemon_start_command(failure.port)}),
                false};
        case Kind::NotFound:
            // An English sentence begins with a capital; Chinese names the path after its verb.
            return {language == core::Language::zh
                        ? with("{0} was not found")
                        : texts.format("{0} was not found", language, {leading(path)}),
                    said, false};
        case Kind::Forbidden:
            return {with("You may not open {0}"), said, false};
        case Kind::TimedOut:
            return {with("The daemon did not answer in time for {0}"), "", false};
        case Kind::Cancelled:
            return {
                with("Stopped loading {0}"),
                std::string(texts("It loads again by itself once the daemon answers.", language)),
                false};
        case Kind::Unreadable:
            // The raw message goes in without "The daemon said", since it is the reader's
            // complaint and not the daemon's words.
            return {with("The daemon's answer for {0} could not be read"), failure.message, false};
        case Kind::ForeignProgram:
            if (auto answer = foreign_answer_in(failure.message)) {
                auto text = describe_foreign_answer(*answer, locale);
                return {std::move(text.what), std::move(text.advice), false};
            }
            break;
        // Only a picture's bytes can be these, whatever `path` names.
        case Kind::NotAPicture:
            return {std::string(texts("The file is not a picture the program can show", language)),
                    said, false};
        case Kind::TooLarge:
            return {std::string(
                        texts("The picture is over 25 MB, more than the program reads", language)),
                    said, false};
        case Kind::Failed:
            break;
    }
    // Reached by Failed, and by a ForeignProgram whose message does not hold the expected
    // sentence.
    return {with("Could not load {0}"), said, false};
}

// Fixed names that do not follow the locale. Each Kind has its case; the return after the switch
// serves a value outside the enumerators.
std::string_view load_failure_name(Kind kind) {
    switch (kind) {
        case Kind::NotSignedIn: return "not signed in";
        case Kind::DaemonNotRunning: return "daemon not running";
        case Kind::NotFound: return "not found";
        case Kind::Forbidden: return "forbidden";
        case Kind::TimedOut: return "timed out";
        case Kind::Cancelled: return "cancelled";
        case Kind::Unreadable: return "unreadable answer";
        case Kind::ForeignProgram: return "another program on the port";
        case Kind::NotAPicture: return "not a picture";
        case Kind::TooLarge: return "too large";
        case Kind::Failed: return "failed";
    }
    return "failed";
}

}  // namespace runtime

/*
 * Sorts failed daemon calls into a few kinds and words them for people. A failure comes from a
 * JSON answer, from a transport error's text, or from a call's status, which falls back to the
 * transport text when there is none. Each of these leaves the port at 0, so it has to be filled in
 * before a text that names the port is asked for. The describing functions then choose their words
 * by kind and work in the failure's own message where it helps.
 */
#include "vop_engine/runtime/load_failure.hpp"

#include <array>

#include "vop_engine/core/json.hpp"

namespace runtime {

namespace {

using Kind = LoadFailure::Kind;

const std::string* string_at(const core::JsonValue& object, std::string_view key) {
    const core::JsonValue* value = object.find(key);
    return value ? value->if_string() : nullptr;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool one_of(std::string_view code, const std::array<std::string_view, N>& codes) {
    for (std::string_view c : codes)
        if (code == c) return true;
    return false;
}

}  // namespace

LoadFailure load_failure_from_answer(const core::JsonValue& answer) {
    std::string message;
    std::string code;
    if (const core::JsonValue* error = answer.find("error")) {
        // `error` may be a plain string or carry `message` and `code` fields. The answer's own
        // top-level fields only fill in what is still empty after this.
        if (const std::string* text = error->if_string()) message = *text;
        if (const std::string* text = string_at(*error, "message")) message = *text;
        if (const std::string* text = string_at(*error, "code")) code = *text;
    }
    if (code.empty())
        if (const std::string* text = string_at(answer, "code")) code = *text;
    if (message.empty())
        if (const std::string* text = string_at(answer, "message")) message = *text;

    static constexpr std::array<std::string_view, 3> kSignIn = {"UNAUTHORIZED", "HOX_SESSION_INVALID",
                                                                "AUTH_REQUIRED"};
    static constexpr std::array<std::string_view, 3> kAbsent = {"HOX_NOT_FOUND", "ENOENT", "NOT_FOUND"};
    static constexpr std::array<std::string_view, 3> kForbidden = {"HOX_FORBIDDEN", "HOX_ACCESS_DENIED", "FORBIDDEN"};
    Kind kind = Kind::Failed;
    // The order decides when the signs disagree: code "FORBIDDEN" with the message "file not
    // found" becomes NotFound. Case matters too, so the message "Not Found" without a known code
    // stays Failed.
    if (one_of(code, kSignIn) || message == "authentication required") {
        kind = Kind::NotSignedIn;
    } else if (one_of(code, kAbsent) || contains(message, "not found") || contains(message, "ENOENT")) {
        kind = Kind::NotFound;
    } else if (one_of(code, kForbidden)) {
        kind = Kind::Forbidden;
    }
    return LoadFailure{kind, std::move(message), 0};
}

LoadFailure load_failure_from_transport(std::string_view error) {
    Kind kind = Kind::Failed;
    // Connection wording is tried before timeouts, so "Failed to connect: Connection timed out"
    // gives DaemonNotRunning, not TimedOut.
    if (contains(error, "port is offline") || contains(error, "Failed to connect") ||
        contains(error, "Couldn't connect") || contains(error, "Connection refused")) {
        kind = Kind::DaemonNotRunning;
    } else if (contains(error, "timed out") || contains(error, "Timeout")) {
        kind = Kind::TimedOut;
    } else if (contains(error, "Invalid HOX RPC JSON") || contains(error, "read failed")) {
        kind = Kind::Unreadable;
    }
    return LoadFailure{kind, std::string(error), 0};
}

LoadFailure load_failure_from_call(std::optional<std::uint64_t> status, std::string message) {
    // Without a status the text is all there is to judge by. With one, the text is carried along
    // unread: a 500 whose message says "timed out" stays Failed.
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

std::string describe_call_failure(const LoadFailure& failure) {
    const std::string port = std::to_string(failure.port);
    // These three kinds have fixed words and drop the message. For the others a message wins over
    // the wording by kind, so the second switch is reached only when the message is empty.
    switch (failure.kind) {
        case Kind::DaemonNotRunning:
            return "The daemon is not running on port " + port + ". Start it with: kel-linux-x64 service start --port " + port;
        case Kind::TimedOut:
            return "The daemon did not answer in time";
        case Kind::Unreadable:
            return "The daemon's answer could not be read";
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

LoadFailureText describe_load_failure(const LoadFailure& failure, std::string_view path) {
    const std::uint16_t port = failure.port;
    const std::string where(path);
    // Stays empty without a message, so that no bare "The daemon said: " is shown.
    const std::string said = failure.message.empty() ? "" : "The daemon said: " + failure.message;
    // There is no default, so a compiler that warns about unhandled enumerators points here when a
    // kind is added.
    switch (failure.kind) {
        case Kind::NotSignedIn:
            // The last field is true for this kind alone.
            return {"Not signed in: sign in to see " + where, said, true};
        case Kind::DaemonNotRunning:
            return {"The daemon is not running on port " + std::to_string(port),
                    "Start it with: kel-linux-x64 service start --port " + std::to_string(port), false};
        case Kind::NotFound:
            return {where + " was not found", said, false};
        case Kind::Forbidden:
            return {"You may not open " + where, said, false};
        case Kind::TimedOut:
            return {"The daemon did not answer in time for " + where, "", false};
        case Kind::Unreadable:
            // Shown without the "The daemon said" prefix: this kind is set from the transport's
            // error text, not from the daemon's words.
            return {"The daemon's answer for " + where + " could not be read", failure.message, false};
        case Kind::Failed:
            break;
    }
    return {"Could not load " + where, said, false};
}

std::string_view load_failure_name(Kind kind) {
    switch (kind) {
        case Kind::NotSignedIn: return "not signed in";
        case Kind::DaemonNotRunning: return "daemon not running";
        case Kind::NotFound: return "not found";
        case Kind::Forbidden: return "forbidden";
        case Kind::TimedOut: return "timed out";
        case Kind::Unreadable: return "unreadable answer";
        case Kind::Failed: return "failed";
    }
    // Reached only by a value that none of the cases names.
    return "failed";
}

}  // namespace runtime

#include "runtime/load_failure.hpp"

#include <array>

#include "core/json.hpp"
#include "core/language.hpp"
#include "runtime/locations.hpp"

namespace runtime {

namespace {

using Kind = LoadFailure::Kind;

const std::string* string_at(const core::JsonValue& object, std::string_view key) {
    const core::JsonValue* value = object.find(key);
    return value ? value->if_string() : nullptr;
}

bool mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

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

constexpr std::string_view kForeignLead = "Another program answers on port ";
constexpr std::string_view kForeignTail = ", not the daemon";

}  // namespace

std::string foreign_answer_error(const ForeignAnswer& answer, std::string_view why) {
    std::string text(kForeignLead);
    text += std::to_string(answer.port);
    if (!answer.program.empty()) text += " (" + answer.program + ")";
    text += kForeignTail;
    if (!why.empty()) text += ": " + std::string(why);
    return text;
}

std::optional<ForeignAnswer> foreign_answer_in(std::string_view error) {
    const auto lead = error.find(kForeignLead);
    if (lead == std::string_view::npos) return std::nullopt;
    std::string_view rest = error.substr(lead + kForeignLead.size());
    ForeignAnswer answer;
    std::size_t digits = 0;
    std::uint32_t port = 0;
    while (digits < rest.size() && digits < 5 && rest[digits] >= '0' && rest[digits] <= '9')
        port = port * 10 + std::uint32_t(rest[digits++] - '0');
    if (digits == 0 || port > 65535) return std::nullopt;
    answer.port = std::uint16_t(port);
    rest.remove_prefix(digits);
    if (rest.starts_with(" (")) {
        const auto close = rest.find(std::string(")") + std::string(kForeignTail));
        if (close == std::string_view::npos) return std::nullopt;
        answer.program = std::string(rest.substr(2, close - 2));
        rest.remove_prefix(close + 1);
    }
    if (!rest.starts_with(kForeignTail)) return std::nullopt;
    return answer;
}

ForeignAnswerText describe_foreign_answer(const ForeignAnswer& answer, std::string_view locale) {
    const std::string port = std::to_string(answer.port);
    if (core::language_of(locale) == core::Language::zh) {
        const std::string who = answer.program.empty() ? "另一个程序" : "另一个程序（" + answer.program + "）";
        return {"端口 " + port + " 上回应的是" + who + "，不是 KEL 守护进程",
                "请停止那个程序，或把 KEL_PORT 设为一个空闲端口后再启动 KEL Desktop。"};
    }
    const std::string who = answer.program.empty() ? "" : " (" + answer.program + ")";
    return {"Another program answers on port " + port + who + ", not the KEL daemon",
            "Stop that program, or start KEL Desktop with KEL_PORT set to a free port."};
}

std::string foreign_answer_reason(const ForeignAnswer& answer, std::string_view locale) {
    auto text = describe_foreign_answer(answer, locale);
    if (core::language_of(locale) == core::Language::zh) return text.what + "。" + text.advice;
    // "Another program…" continues the sentence before it.
    if (!text.what.empty() && text.what.front() >= 'A' && text.what.front() <= 'Z') text.what.front() += 'a' - 'A';
    return text.what + ". " + text.advice;
}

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
    return LoadFailure{kind, std::string(error), 0};
}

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

LoadFailure load_failure_from_http(std::uint16_t status, std::string_view body) {
    LoadFailure failure;
    if (auto answer = core::JsonValue::parse(body); answer && answer->is_object())
        failure = load_failure_from_answer(*answer);
    const LoadFailure by_status = load_failure_from_call(status, {});
    if (by_status.kind != Kind::Failed) failure.kind = by_status.kind;
    // A daemon that will not send a file that big says so in words, with 400 or 413.
    if (failure.kind == Kind::Failed &&
        (status == 413 || mentions(failure.message, "larger than") ||
         mentions(failure.message, "too large")))
        failure.kind = Kind::TooLarge;
    failure.status = status;
    return failure;
}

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

// Chinese sets a Latin word or a path apart from the characters around it with a space.
std::string zh(std::string_view before, std::string_view middle, std::string_view after = {}) {
    auto latin = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    std::string out(before);
    if (!middle.empty() && !before.empty() && latin(middle.front())) out += ' ';
    out += middle;
    if (!middle.empty() && !after.empty() && latin(middle.back())) out += ' ';
    out += after;
    return out;
}

// "this picture" leads a sentence as "This picture"; a path stays as it is.
std::string leading(std::string_view where) {
    std::string out(where);
    if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() = char(out.front() - 'a' + 'A');
    return out;
}

// The detail naming where the failure came from, in English or in Chinese: the source's own
// words after its name, or without words what the source is.
std::string said_by(const LoadFailure& failure, bool chinese) {
    using Source = LoadFailure::Source;
    struct Said {
        const char* en_said;   // before the source's message
        const char* zh_said;
        const char* en_alone;  // without a message
        const char* zh_alone;
    };
    auto said = [&]() -> Said {
        switch (failure.source) {
            case Source::Daemon: return {"The daemon said: ", "守护进程说：", "", ""};
            case Source::WebServer:
                return {"The web server said: ", "网络服务器说：", "The web server sent no picture",
                        "网络服务器没有发来图片"};
            case Source::Peer:
                return {"The peer said: ", "对等实例说：", "The peer sent no picture", "对等实例没有发来图片"};
            case Source::DataUrl:
                return {"The page's data URL: ", "页面的 data URL：", "The picture is written in the page as a data URL",
                        "这张图片以 data URL 写在页面里"};
            case Source::File:
                return {"Reading the file: ", "读取文件：", "The picture is a file of the app or site",
                        "这张图片是应用或网站自己的文件"};
            case Source::Address:
                return {"", "", "The program does not fetch pictures from this address", "程序不从这种地址获取图片"};
        }
        return {"", "", "", ""};
    }();
    if (failure.message.empty()) return chinese ? said.zh_alone : said.en_alone;
    return (chinese ? said.zh_said : said.en_said) + failure.message;
}

LoadFailureText describe_in_chinese(const LoadFailure& failure, std::string_view where) {
    const std::string port = std::to_string(failure.port);
    const std::string said = said_by(failure, true);
    switch (failure.kind) {
        case Kind::NotSignedIn: return {zh("未登录：登录后才能查看", where), said, true};
        case Kind::DaemonNotRunning:
            return {"守护进程没有在端口 " + port + " 上运行",
                    "启动命令：" + daemon_start_command(failure.port), false};
        case Kind::NotFound: return {zh("找不到", where), said, false};
        case Kind::Forbidden: return {zh("无权打开", where), said, false};
        case Kind::TimedOut: return {zh("等待", where, "超时：守护进程没有及时回应"), "", false};
        case Kind::Cancelled: return {zh("已停止载入", where), "守护进程回应后会自动重新载入。", false};
        case Kind::Unreadable: return {zh("无法读取守护进程对", where, "的回答"), failure.message, false};
        case Kind::ForeignProgram:
            if (auto answer = foreign_answer_in(failure.message)) {
                auto text = describe_foreign_answer(*answer, "zh");
                return {std::move(text.what), std::move(text.advice), false};
            }
            break;
        case Kind::NotAPicture: return {"这个文件不是程序能显示的图片", said, false};
        case Kind::TooLarge: return {"图片超过 25 MB，程序不读取这么大的图片", said, false};
        case Kind::Failed: break;
    }
    return {zh("无法载入", where), said, false};
}

}  // namespace

LoadFailureText describe_load_failure(const LoadFailure& failure, std::string_view path,
                                      std::string_view locale) {
    if (core::language_of(locale) == core::Language::zh) return describe_in_chinese(failure, path);
    const std::uint16_t port = failure.port;
    const std::string where(path);
    const std::string said = said_by(failure, false);
    switch (failure.kind) {
        case Kind::NotSignedIn:
            return {"Not signed in: sign in to see " + where, said, true};
        case Kind::DaemonNotRunning:
            return {"The daemon is not running on port " + std::to_string(port),
                    "Start it with: " + daemon_start_command(port), false};
        case Kind::NotFound:
            return {leading(where) + " was not found", said, false};
        case Kind::Forbidden:
            return {"You may not open " + where, said, false};
        case Kind::TimedOut:
            return {"The daemon did not answer in time for " + where, "", false};
        case Kind::Cancelled:
            return {"Stopped loading " + where, "It loads again by itself once the daemon answers.", false};
        case Kind::Unreadable:
            return {"The daemon's answer for " + where + " could not be read", failure.message, false};
        case Kind::ForeignProgram:
            if (auto answer = foreign_answer_in(failure.message)) {
                auto text = describe_foreign_answer(*answer, "en");
                return {std::move(text.what), std::move(text.advice), false};
            }
            break;
        // Only a picture's bytes can be these, whatever `path` names.
        case Kind::NotAPicture:
            return {"The file is not a picture the program can show", said, false};
        case Kind::TooLarge:
            return {"The picture is over 25 MB, more than the program reads", said, false};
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

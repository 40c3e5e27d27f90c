#include "runtime/plain_messages.hpp"

#include "core/language.hpp"
#include "runtime/locations.hpp"

namespace runtime {
namespace {

bool chinese(std::string_view locale) {
    return core::language_of(locale) == core::Language::zh;
}

bool mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

enum class Why { NotRunning, TimedOut, Cancelled, DiskFull, NotSignedIn, NotFound, Forbidden, Unreadable, Foreign, Own };

Why why_of(LoadFailure::Kind kind) {
    using Kind = LoadFailure::Kind;
    switch (kind) {
        case Kind::DaemonNotRunning: return Why::NotRunning;
        case Kind::TimedOut: return Why::TimedOut;
        case Kind::Cancelled: return Why::Cancelled;
        case Kind::NotSignedIn: return Why::NotSignedIn;
        case Kind::NotFound: return Why::NotFound;
        case Kind::Forbidden: return Why::Forbidden;
        case Kind::Unreadable: return Why::Unreadable;
        case Kind::ForeignProgram: return Why::Foreign;
        default: return Why::Own;
    }
}

// A full disk is told the same whoever ran out of room: the daemon's write, its upload or this
// program's own file.
Why why_of(std::string_view raw, LoadFailure::Kind kind) {
    if (mentions(raw, "No space left on device") || mentions(raw, "ENOSPC")) return Why::DiskFull;
    if (mentions(raw, "authentication required")) return Why::NotSignedIn;
    return why_of(kind);
}

struct Reason {
    std::string en, zh;
};

// A stopped daemon's reason names the tool as this program finds it (an installed copy has no
// tool on PATH under the shipped name).
Reason reason(Why why, std::uint16_t port) {
    switch (why) {
        case Why::NotRunning: {
            const std::string start = daemon_start_command(port);
            return {"the daemon is not running. Try again in a moment; if it stays down, start it with: " + start,
                    "守护进程没有运行。请稍后再试；如果它一直没有恢复，请用以下命令启动：" + start};
        }
        case Why::TimedOut:
            return {"the daemon did not answer in time. Try again in a moment.",
                    "守护进程没有及时回应。请稍后再试。"};
        case Why::Cancelled: return {"you stopped waiting for the daemon.", "已停止等待守护进程。"};
        case Why::DiskFull: return {"the disk is full. Free some space and try again.", "磁盘已满。请腾出空间后再试。"};
        case Why::NotSignedIn: return {"you are not signed in. Sign in and try again.", "你尚未登录。请登录后再试。"};
        case Why::NotFound:
            return {"it was not found; it may have been moved or deleted.", "找不到它，可能已被移动或删除。"};
        case Why::Forbidden: return {"this is not allowed.", "不允许这样做。"};
        case Why::Unreadable:
            return {"the daemon's answer could not be read. Try again.", "无法读取守护进程的回答。请再试一次。"};
        case Why::Foreign:
        case Why::Own: break;
    }
    return {"", ""};
}

PlainMessage compose(FailedAct act, std::string_view subject, std::string_view raw, Why why,
                     std::string_view locale, std::uint16_t port) {
    const std::string what = failed_act_text(act, subject, locale);
    const bool zh = chinese(locale);
    const std::string_view colon = zh ? "：" : ": ";
    if (why == Why::Own) {
        if (raw.empty()) return {what + (zh ? "。" : "."), ""};
        // Words that name their subject already ("Folder 'a' already exists") say it alone.
        if (!subject.empty() && mentions(raw, subject)) return {std::string(raw), ""};
        return {what + std::string(colon) + std::string(raw), ""};
    }
    if (why == Why::Foreign) {
        if (auto answer = foreign_answer_in(raw))
            return {what + std::string(colon) + foreign_answer_reason(*answer, locale), std::string(raw)};
    }
    const Reason r = reason(why, port);
    return {what + std::string(colon) + (zh ? r.zh : r.en), std::string(raw)};
}

}  // namespace

std::string failed_act_text(FailedAct act, std::string_view subject, std::string_view locale) {
    const std::string s(subject);
    if (chinese(locale)) {
        switch (act) {
            case FailedAct::Upload: return "无法上传 " + s;
            case FailedAct::Open: return "无法打开 " + s;
            case FailedAct::CreateFolder: return "无法新建文件夹 " + s;
            case FailedAct::Save: return "无法保存 " + s;
            case FailedAct::Deliver: return "消息未送达 " + s;
            case FailedAct::Action: return s.empty() ? "操作失败" : "操作失败：" + s;
        }
    }
    switch (act) {
        case FailedAct::Upload: return "Could not upload " + s;
        case FailedAct::Open: return "Could not open " + s;
        case FailedAct::CreateFolder: return "Could not create the folder " + s;
        case FailedAct::Save: return "Could not save " + s;
        case FailedAct::Deliver: return "Message not delivered to " + s;
        case FailedAct::Action: return s.empty() ? "The action failed" : "The action failed: " + s;
    }
    return s;
}

std::string upload_subject(const std::vector<std::string>& names, std::string_view locale) {
    if (names.empty()) return chinese(locale) ? "文件" : "the files";
    if (names.size() == 1) return names.front();
    const std::string more = std::to_string(names.size() - 1);
    if (chinese(locale)) return names.front() + " 等 " + std::to_string(names.size()) + " 个文件";
    return names.front() + " and " + more + " more";
}

PlainMessage plain_fault(FailedAct act, std::string_view subject, std::string_view raw,
                         std::string_view locale, std::uint16_t port) {
    return compose(act, subject, raw, why_of(raw, load_failure_from_transport(raw).kind), locale, port);
}

PlainMessage plain_fault(FailedAct act, std::string_view subject, const LoadFailure& failure,
                         std::string_view locale, std::uint16_t port) {
    return compose(act, subject, failure.message, why_of(failure.message, failure.kind), locale, port);
}

PlainMessage foreign_folder_fault(FailedAct act, std::string_view subject, std::string_view folder,
                                  std::string_view why, std::string_view locale) {
    const std::string what = failed_act_text(act, subject, locale);
    const std::string f(folder);
    const std::string detail = f + ": " + std::string(why);
    if (chinese(locale))
        return {what + "：存放它的文件夹 " + f +
                    " 不只属于你，所以没有在那里写入任何内容。请删除这个文件夹（或请它的所有者删除）后再试。",
                detail};
    return {what + ": the folder for it, " + f +
                ", is not yours alone, so nothing was written there. Remove that folder (or ask "
                "its owner to) and try again.",
            detail};
}

std::string agent_silence_text(const AgentSilence& silence, std::string_view channel,
                               std::string_view locale) {
    const std::string seconds = std::to_string(silence.waited_seconds);
    const std::string name = "#" + std::string(channel);
    if (chinese(locale))
        return silence.reads_failed
                   ? seconds + " 秒内没有收到回答：守护进程的频道聊天已停止响应。"
                   : seconds + " 秒内没有收到回答：" + name + " 上没有谁回答问题。";
    return silence.reads_failed
               ? "No answer came within " + seconds + " s: the daemon's channel chat stopped answering."
               : "No answer came within " + seconds + " s: nothing answers questions on " + name + ".";
}

std::string daemon_restarted_text(std::string_view locale) {
    return chinese(locale) ? "守护进程停止了，已自动重新启动；页面已重新载入。"
                           : "The daemon had stopped and was started again; the page was reloaded.";
}

}  // namespace runtime

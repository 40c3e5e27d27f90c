/*
 * Turns a failure into the sentence a person reads and the raw text kept behind it. Both
 * plain_fault forms sort the failure into a Why, and compose joins what failed, from
 * failed_act_text, with the reason for that Why. The remaining functions build their texts
 * directly, without a Why. The English sentences are handed to runtime_texts together with the
 * locale or language, and no state is kept here between calls.
 */
#include "runtime/plain_messages.hpp"

#include "core/language.hpp"
#include "runtime/locations.hpp"
#include "runtime/runtime_texts.hpp"

namespace runtime {
namespace {

bool chinese(std::string_view locale) {
    return core::language_of(locale) == core::Language::zh;
}

bool mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Own means that no reason is known here and the raw text speaks for itself. DiskFull has no
// failure kind mapped to it: it is found only in the raw text.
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
        // A kind without a case of its own lands here, so its raw text is shown as it is until a
        // case is added above.
        default: return Why::Own;
    }
}

// A full disk is told the same whoever ran out of room: the daemon's write, its upload or this
// program's own file.
Why why_of(std::string_view raw, LoadFailure::Kind kind) {
    // The raw text is asked before the kind, so a specific cause wins over a general one: a
    // Forbidden failure whose text has "ENOSPC" is told as a full disk. The matches are
    // case-sensitive, and the disk is tested before the sign-in.
    if (mentions(raw, "No space left on device") || mentions(raw, "ENOSPC")) return Why::DiskFull;
    if (mentions(raw, "authentication required")) return Why::NotSignedIn;
    return why_of(kind);
}

// A stopped daemon's reason names the tool as this program finds it (an installed copy has no
// tool on PATH under the shipped name).
std::string reason(Why why, std::uint16_t port, core::Language language) {
    const auto& texts = runtime_texts();
    auto said = [&](std::string_view english) { return std::string(texts(english, language)); };
    switch (why) {
        // Only this reason uses the port, which goes into the start command; the others are fixed
        // sentences.
        case Why::NotRunning:
            return texts.format(
                "the daemon is not running. Try again in a moment; if it stays down, start it "
                "with: {0}",
                language, {daemon_start_command(port)});
        case Why::TimedOut:
            return said("the daemon did not answer in time. Try again in a moment.");
        case Why::Cancelled:
            return said("you stopped waiting for the daemon.");
        case Why::DiskFull:
            return said("the disk is full. Free some space and try again.");
        case Why::NotSignedIn:
            return said("you are not signed in. Sign in and try again.");
        case Why::NotFound:
            return said("it was not found; it may have been moved or deleted.");
        case Why::Forbidden:
            return said("this is not allowed.");
        case Why::Unreadable:
            return said("the daemon's answer could not be read. Try again.");
        case Why::Foreign:
        case Why::Own: break;
    }
    return "";
}

// For a known reason the text is what failed plus the reason, and the raw text becomes the detail:
// Save, "a.txt" and "ENOSPC" give, in English, "Could not save a.txt: the disk is full. Free some
// space and try again." with the detail "ENOSPC".
PlainMessage compose(FailedAct act, std::string_view subject, std::string_view raw, Why why,
                     std::string_view locale, std::uint16_t port) {
    const std::string what = failed_act_text(act, subject, locale);
    const core::Language language = core::language_of(locale);
    const auto& texts = runtime_texts();
    // The raw text, if there is one, is part of the message here, so the detail stays empty. An
    // empty subject must be ruled out before the search below, since an empty string is found in
    // every text and what failed would then be dropped. With the subject "a.txt" and the raw text
    // "too large", a failed save reads "Could not save a.txt: too large".
    if (why == Why::Own) {
        if (raw.empty()) return {texts.format("{0}.", language, {what}), ""};
        // Words that name their subject already ("Folder 'a' already exists") say it alone.
        if (!subject.empty() && mentions(raw, subject)) return {std::string(raw), ""};
        return {texts.format("{0}: {1}", language, {what, raw}), ""};
    }
    if (why == Why::Foreign) {
        // The reason is drawn from the foreign answer found in the raw text, which is still kept
        // whole as the detail.
        if (auto answer = foreign_answer_in(raw))
            return {
                texts.format("{0}: {1}", language, {what, foreign_answer_reason(*answer, locale)}),
                std::string(raw)};
    }
    return {texts.format("{0}: {1}", language, {what, reason(why, port, language)}),
            std::string(raw)};
}

}  // namespace

std::string failed_act_text(FailedAct act, std::string_view subject, std::string_view locale) {
    const auto& texts = runtime_texts();
    auto with = [&](std::string_view english) { return texts.format(english, locale, {subject}); };
    switch (act) {
        case FailedAct::Upload:
            return with("Could not upload {0}");
        case FailedAct::Open:
            return with("Could not open {0}");
        case FailedAct::CreateFolder:
            return with("Could not create the folder {0}");
        case FailedAct::Save:
            return with("Could not save {0}");
        case FailedAct::Deliver:
            return with("Message not delivered to {0}");
        case FailedAct::Action:
            // Without a subject the sentence has to change, or it would end in a colon with
            // nothing after it.
            return subject.empty() ? std::string(texts("The action failed", locale))
                                   : with("The action failed: {0}");
    }
    // Each listed act returns above, so this serves only a value outside the enum and gives the
    // function a result on that path.
    return std::string(subject);
}

std::string upload_subject(const std::vector<std::string>& names, std::string_view locale) {
    const auto& texts = runtime_texts();
    // This test must come first: front() is undefined on an empty vector, and size() - 1 would
    // wrap around to a huge count.
    if (names.empty()) return std::string(texts("the files", locale));
    if (names.size() == 1) return names.front();
    // English counts the other files ("a.txt and 2 more"), Chinese all of them ("a.txt 等 3
    // 个文件").
    const std::size_t counted = chinese(locale) ? names.size() : names.size() - 1;
    return texts.format("{0} and {1} more", locale, {names.front(), std::to_string(counted)});
}

// Only a text is given, so the kind is first read out of it; why_of then looks through the same
// text again and may override that kind.
PlainMessage plain_fault(FailedAct act, std::string_view subject, std::string_view raw,
                         std::string_view locale, std::uint16_t port) {
    return compose(act, subject, raw, why_of(raw, load_failure_from_transport(raw).kind), locale, port);
}

PlainMessage plain_fault(FailedAct act, std::string_view subject, const LoadFailure& failure,
                         std::string_view locale, std::uint16_t port) {
    return compose(act, subject, failure.message, why_of(failure.message, failure.kind), locale, port);
}

// Does not go through compose, because no daemon is involved and the reason has to name the
// folder. The cause in why is left out of the sentence and appears only in the detail, after the
// folder and a colon.
PlainMessage foreign_folder_fault(FailedAct act, std::string_view subject, std::string_view folder,
                                  std::string_view why, std::string_view locale) {
    const std::string what = failed_act_text(act, subject, locale);
    const std::string detail = std::string(folder) + ": " + std::string(why);
    return {runtime_texts().format(
                "{0}: the folder for it, {1}, is not yours alone, so nothing was written "
                "there. Remove that folder (or ask its owner to) and try again.",
                locale, {what, folder}),
            detail};
}

std::string agent_silence_text(const AgentSilence& silence, std::string_view channel,
                               std::string_view locale) {
    const std::string seconds = std::to_string(silence.waited_seconds);
    // The "#" is added here, so the channel is passed without it. The name is used only when the
    // reads worked and nobody answered.
    const std::string name = "#" + std::string(channel);
    return silence.reads_failed
               ? runtime_texts().format(
                     "No answer came within {0} s: the daemon's channel chat stopped answering.",
                     locale, {seconds})
               : runtime_texts().format(
                     "No answer came within {0} s: nothing answers questions on {1}.", locale,
                     {seconds, name});
}

std::string daemon_restarted_text(std::string_view locale) {
    return std::string(runtime_texts()(
        "The daemon had stopped and was started again; the page was reloaded.", locale));
}

}  // namespace runtime

#pragma once

// What a person reads when something fails: what happened and what to do, in the page's language
// (English or Chinese), with the technical text (the client's transport error, the daemon's own
// message) kept apart as the detail a "Details" control shows. The one place where raw texts such
// as "Failed to connect to 127.0.0.1 port 4951: Connection refused" or "Operation timed out after
// 20020 milliseconds with 0 bytes received" become words.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/load_failure.hpp"

namespace runtime {

struct PlainMessage {
    std::string text;    // what failed, why, and what to do
    std::string detail;  // the raw text behind it; empty when the text is that text already
    bool operator==(const PlainMessage&) const = default;
};

// What a person was doing when it failed, named with its subject (a file, a folder, a channel).
enum class FailedAct { Upload, Open, CreateFolder, Save, Deliver, Action };
std::string failed_act_text(FailedAct act, std::string_view subject, std::string_view locale);

// The files of one upload as its message names them: "a.txt", "a.txt and 2 more".
std::string upload_subject(const std::vector<std::string>& names, std::string_view locale);

// `raw` (a transport error or the daemon's message) after what failed, from the daemon on `port`
// (0: not known), whose start command a stopped daemon's text names. A raw text the mapping does
// not know is taken as words already (the program's or the daemon's) and shown as it is.
PlainMessage plain_fault(FailedAct act, std::string_view subject, std::string_view raw,
                         std::string_view locale, std::uint16_t port);
// The same for a fetch whose failure is already read.
PlainMessage plain_fault(FailedAct act, std::string_view subject, const LoadFailure& failure,
                         std::string_view locale, std::uint16_t port);

// A file for another program (a copy to open) that was not written: the folder for it, `folder`,
// is there but not this account's alone; `why` (what is wrong with it) is the detail.
PlainMessage foreign_folder_fault(FailedAct act, std::string_view subject, std::string_view folder,
                                  std::string_view why, std::string_view locale);

// Why an agent channel's question got no answer within its deadline: nothing answered while the
// channel was read, or the reads themselves failed.
struct AgentSilence {
    int waited_seconds = 0;
    bool reads_failed = false;
    bool operator==(const AgentSilence&) const = default;
};
// The agent panel's line for it, naming the channel.
std::string agent_silence_text(const AgentSilence& silence, std::string_view channel,
                               std::string_view locale);

// The program starts the shared daemon again once it stopped: the quiet line that says so.
std::string daemon_restarted_text(std::string_view locale);

}  // namespace runtime

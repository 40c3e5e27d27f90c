#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kel {

// The longest recording the transcribe action takes.
inline constexpr std::chrono::seconds kMaxTranscribeAudio{60};

// The live decision for a transcript when no script names one, by rules a person can predict:
// nothing but fillers is "ignore"; a last word "wait" is "wait_more"; a last "send" or "send it" is
// "send"; anything else is "wait_more", so nothing is sent until the person says so.
std::string_view decide_from_transcript(std::string_view text);

// One recognition at a time for each caller (a login, a page session, or the loopback caller of an
// open daemon); a few more wait for their turn, the rest are refused.
class TranscriptionTurns {
public:
    static constexpr std::size_t kMaxWaiting = 4;

    class Turn {
    public:
        Turn(TranscriptionTurns& turns, std::string caller) : turns_(&turns), caller_(std::move(caller)) {}
        Turn(Turn&& other) noexcept : turns_(std::exchange(other.turns_, nullptr)), caller_(std::move(other.caller_)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        TranscriptionTurns* turns_;
        std::string caller_;
    };

    // The caller's turn, after those before it have finished; fails when too many already wait or
    // the turn does not come within `patience`.
    std::expected<Turn, std::string> take(const std::string& caller, std::chrono::milliseconds patience);
    // How many of the caller's transcriptions wait for their turn now.
    std::size_t waiting(const std::string& caller);

private:
    struct Lane {
        bool busy = false;
        std::size_t waiting = 0;
    };
    void release(const std::string& caller);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Lane> lanes_;
};

}  // namespace kel

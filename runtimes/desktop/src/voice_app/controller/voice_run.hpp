#pragma once

// One dictation run of a page window and the state of each segment it sent for transcription.
// Runs live on the UI thread only; background work names a run by its id, never by reference.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "voice/segmenter.hpp"
#include "voice/voice_settings.hpp"
#include "voice/voice_target.hpp"
#include "voice_app/capture/capture.hpp"
#include "core/json.hpp"

namespace voice_controller {

using Instant = std::chrono::steady_clock::time_point;

// Qt's `slots` keyword macro would swallow the member name `slots` below.
#pragma push_macro("slots")
#undef slots

struct SegSlot {
    // The segment's sequence number in the run's clip, once its WAV is stored.
    std::optional<std::uint64_t> seq;
    std::string text;
    std::string raw_text;
    std::string language;
    std::string error;
    std::string wav_name;
    bool done = false;
    bool ok = false;
    // A chat segment too quiet to be sent.
    bool silent = false;
    // Its text went into the run's parts.
    bool used = false;

    bool failed() const { return done && !ok && !silent; }
};

struct VoiceRun {
    std::string key;
    voice::VoiceTarget target;
    voice::VoiceConfig config;
    core::JsonObject props;
    std::optional<voice_capture::Capture> capture;
    voice_capture::SharedCaptureBuf capture_buf;
    std::optional<voice::Segmenter> segmenter;
    std::string base_text;
    std::string lang_lock;
    std::vector<SegSlot> slots;
    std::vector<std::string> parts;
    std::vector<std::string> raws;
    std::string detected_language;
    std::string model;
    std::string polish_model;
    std::string clip_id;
    Instant started_at{};
    std::optional<Instant> stop_deadline;
    std::uint64_t id = 0;
    std::size_t commit_cursor = 0;
    std::size_t in_flight = 0;
    std::uint64_t started_unix_ms = 0;
    std::uint64_t decide_seq = 0;
    voice::VadParams vad;
    bool is_chat = false;
    bool live = false;
    bool stopping = false;
    bool send_requested = false;
    bool retain_audio = false;

    // Stops and releases the microphone tap, when there is one.
    void stop_capture();
    bool has_failed_slot() const;
};

#pragma pop_macro("slots")

// Takes every run out (the active one first, then the stopped ones) and stops each capture.
template <class Run, class Stop>
std::vector<Run> cancel_runs_for_navigation(std::optional<Run>& active,
                                            std::map<std::uint64_t, Run>& stopped, Stop stop) {
    std::vector<Run> out;
    if (active) {
        out.push_back(std::move(*active));
        active.reset();
        stop(out.back());
    }
    for (auto& [id, run] : stopped) {
        out.push_back(std::move(run));
        stop(out.back());
    }
    stopped.clear();
    return out;
}

// Takes out the runs that `pick` accepts, the active one first, and stops each capture.
template <class Run, class Pick, class Stop>
std::vector<Run> cancel_dock_runs(std::optional<Run>& active, std::map<std::uint64_t, Run>& stopped,
                                  Pick pick, Stop stop) {
    std::vector<Run> out;
    if (active && pick(*active)) {
        out.push_back(std::move(*active));
        active.reset();
        stop(out.back());
    }
    std::vector<std::uint64_t> ids;
    for (const auto& [id, run] : stopped)
        if (pick(run)) ids.push_back(id);
    for (std::uint64_t id : ids) {
        auto node = stopped.extract(id);
        out.push_back(std::move(node.mapped()));
        stop(out.back());
    }
    return out;
}

}  // namespace voice_controller

#pragma once

// A microphone for machines without one: it plays an audio file (WAV or any other format
// libsndfile reads) in real time, in 4096-frame chunks, and then delivers silence until stopped.
// Every start plays the file from its beginning.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "voice_capture/capture.hpp"

namespace voice_capture {

class WavFileMic final : public MicBackend {
public:
    // Checks that the file opens as audio; it is read again on every start.
    static std::expected<std::unique_ptr<WavFileMic>, std::string> open(std::filesystem::path file);

    MicPermission permission() override { return MicPermission::Granted; }
    void request_permission(std::function<void(bool)> answer) override { answer(true); }
    bool bundled_without_usage_description() override { return false; }
    std::expected<std::unique_ptr<MicTap>, std::string> start(SharedCaptureBuf buf) override;

private:
    explicit WavFileMic(std::filesystem::path file) : file_(std::move(file)) {}
    class Tap;

    std::filesystem::path file_;
};

// Start-up's hook for `KEL_DESKTOP_FAKE_MIC`: when `value` names a file, installs a `WavFileMic`
// playing it for the rest of the process. Gives the problem when the file cannot be played (the
// real microphone then stays in use); nothing when it installed one or `value` is empty.
std::optional<std::string> install_wav_mic_from_env(const char* value);

}  // namespace voice_capture

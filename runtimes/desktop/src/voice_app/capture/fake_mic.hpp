#pragma once

// A scripted microphone for tests: tones, noise, zeros and NaN at any rate, channel count and
// sample kind, delivered through the same downmix as a real device when the test pumps frames.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "voice_app/capture/capture.hpp"

namespace voice_capture {

struct FakePart {
    enum class Kind : std::uint8_t { Sine, Noise, Zero, NaN };
    Kind kind = Kind::Zero;
    double seconds = 0;
    double hz = 0;
    float amplitude = 0;
};

class FakeMic final : public MicBackend {
public:
    struct Format {
        double rate = 48000;
        int channels = 2;
        SampleKind kind = SampleKind::F32;
        bool planar = false;
    };

    FakeMic(Format format, std::vector<FakePart> script);

    // Knobs. `request_answer` empty: a request is kept unanswered until the test answers or
    // drops it.
    MicPermission permission_answer = MicPermission::Granted;
    std::optional<bool> request_answer = true;
    bool fail_start = false;

    // The request kept unanswered: answers it, or drops its continuation without calling it.
    // False when none is kept.
    bool answer_request(bool granted);
    bool drop_request();

    // Delivers up to `frames` frames of the script as one buffer; gives how many were delivered.
    std::size_t pump(std::size_t frames);
    // The engine stops on its own: the tap stops running.
    void stop_engine();
    void inject_error(std::string message);
    std::size_t remaining_frames() const;
    bool running() const;

    MicPermission permission() override { return permission_answer; }
    void request_permission(std::function<void(bool)> answer) override;
    bool bundled_without_usage_description() override { return false; }
    std::expected<std::unique_ptr<MicTap>, std::string> start(SharedCaptureBuf buf) override;

private:
    class Tap;
    float sample_at(std::size_t frame, int channel);

    Format format_;
    std::vector<FakePart> script_;
    std::size_t total_frames_ = 0;
    std::size_t position_ = 0;
    std::uint64_t noise_state_ = 0x9E3779B97F4A7C15ull;
    SharedCaptureBuf buf_;
    std::shared_ptr<std::atomic<bool>> running_;
    std::function<void(bool)> pending_request_;
};

}  // namespace voice_capture

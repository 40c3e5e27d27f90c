/*
 * Plays a script of tones, noise, zeros and NaN as a microphone whose clock is the caller: audio
 * moves only when pump is called. Starting keeps the shared buffer and raises a running flag; pump
 * then renders the next frames in the configured sample kind and layout, sends them through
 * extract_pcm_mono and appends the mono result. The tap handed out shares the flag, so stopping
 * either the tap or the engine makes later pumps deliver nothing. The script position is not
 * rewound by a new start.
 */
#include "voice_app/capture/fake_mic.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace voice_capture {

// Holds the shared flag and not the FakeMic, so a tap may outlive the microphone. Taps of
// successive starts share that one flag.
class FakeMic::Tap final : public MicTap {
public:
    explicit Tap(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
    void stop() override { running_->store(false); }
    bool is_running() const override { return running_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> running_;
};

FakeMic::FakeMic(Format format, std::vector<FakePart> script)
    : format_(format),
      script_(std::move(script)),
      running_(std::make_shared<std::atomic<bool>>(false)) {
    // Each part is rounded to whole frames by itself, exactly as sample_at does, so both agree on
    // where a part ends: 0.01 s at 48000 Hz is 480 frames.
    for (const auto& part : script_)
        total_frames_ += static_cast<std::size_t>(std::llround(part.seconds * format_.rate));
}

std::size_t FakeMic::remaining_frames() const {
    // Cannot wrap below zero, since pump never moves the position past the total.
    return total_frames_ - position_;
}
bool FakeMic::running() const {
    return running_->load();
}

void FakeMic::request_permission(std::function<void(bool)> answer) {
    if (request_answer) {
        answer(*request_answer);
    } else {
        pending_request_ = std::move(answer);
    }
}

bool FakeMic::answer_request(bool granted) {
    if (!pending_request_) return false;
    // The slot is emptied before the call, so an answer that makes a new request does not have it
    // wiped afterwards.
    auto answer = std::exchange(pending_request_, nullptr);
    answer(granted);
    return true;
}

bool FakeMic::drop_request() {
    if (!pending_request_) return false;
    pending_request_ = nullptr;
    return true;
}

std::expected<std::unique_ptr<MicTap>, std::string> FakeMic::start(SharedCaptureBuf buf) {
    if (fail_start) return std::unexpected(std::string(kMicUnavailable));
    buf_ = std::move(buf);
    running_->store(true);
    return std::make_unique<Tap>(running_);
}

void FakeMic::stop_engine() {
    running_->store(false);
}

void FakeMic::inject_error(std::string message) {
    if (buf_) buf_->set_error(std::move(message));
}

// Walks the parts to find the one holding the frame, with time counted from that part's start. The
// channel is ignored, but noise advances its state on each call, so channels get different noise
// and equal tones.
float FakeMic::sample_at(std::size_t frame, int) {
    std::size_t start = 0;
    for (const auto& part : script_) {
        const auto len = static_cast<std::size_t>(std::llround(part.seconds * format_.rate));
        if (frame < start + len) {
            const double t = static_cast<double>(frame - start) / format_.rate;
            switch (part.kind) {
                case FakePart::Kind::Sine:
                    return part.amplitude *
                           static_cast<float>(std::sin(2 * std::numbers::pi * part.hz * t));
                case FakePart::Kind::Noise: {
                    noise_state_ = noise_state_ * 6364136223846793005ull + 1442695040888963407ull;
                    // The top 53 bits divided by 2^53 give a value in [0, 1), which the next line
                    // maps to [-1, 1).
                    const double unit =
                        static_cast<double>(noise_state_ >> 11) / 9007199254740992.0;
                    return part.amplitude * static_cast<float>(unit * 2 - 1);
                }
                case FakePart::Kind::Zero:
                    return 0.0f;
                case FakePart::Kind::NaN:
                    return std::numeric_limits<float>::quiet_NaN();
            }
        }
        start += len;
    }
    return 0.0f;
}

namespace {

template <class T>
T quantize(float x) {
    if constexpr (std::is_same_v<T, float>) {
        return x;
    } else {
        // Integers have no NaN and casting one is undefined, so it becomes silence.
        if (std::isnan(x)) return 0;
        // Full scale is the magnitude of the type's minimum. For 16 bits 0.5 gives 16384, while
        // 1.0 gives 32768 and is clamped to 32767.
        const double scaled = std::clamp(static_cast<double>(x), -1.0, 1.0) *
                              -static_cast<double>(std::numeric_limits<T>::min());
        return static_cast<T>(std::clamp(scaled, static_cast<double>(std::numeric_limits<T>::min()),
                                         static_cast<double>(std::numeric_limits<T>::max())));
    }
}

}  // namespace

std::size_t FakeMic::pump(std::size_t frames) {
    if (!buf_ || !running_->load()) return 0;
    frames = std::min(frames, remaining_frames());
    if (frames == 0) return 0;
    const auto channels = static_cast<std::size_t>(format_.channels);
    auto deliver = [&]<class T>(T) {
        std::vector<T> data(frames * channels);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c) {
                // With 2 channels and 4 frames, frame 1 of channel 1 sits at index 5 when planar
                // and at 3 when interleaved.
                const std::size_t index = format_.planar ? c * frames + f : f * channels + c;
                data[index] = quantize<T>(sample_at(position_ + f, static_cast<int>(c)));
            }
        PcmBuffer pcm;
        pcm.sample_rate = format_.rate;
        pcm.frame_length = frames;
        pcm.stride = format_.planar ? 1 : channels;
        pcm.kind = format_.kind;
        for (std::size_t c = 0; c < channels; ++c)
            pcm.channels.push_back(format_.planar ? data.data() + c * frames : data.data() + c);
        // A format the extraction refuses, such as a rate below 8000, appends nothing, yet the
        // frames still count as delivered.
        if (auto mono = extract_pcm_mono(pcm)) buf_->append({std::move(mono->samples), mono->rate});
    };
    switch (format_.kind) {
        case SampleKind::F32:
            deliver(float{});
            break;
        case SampleKind::I16:
            deliver(std::int16_t{});
            break;
        case SampleKind::I32:
            deliver(std::int32_t{});
            break;
    }
    position_ += frames;
    return frames;
}

}  // namespace voice_capture

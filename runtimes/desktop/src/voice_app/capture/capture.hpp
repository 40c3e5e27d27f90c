#pragma once

// Microphone capture: a backend delivers mono chunks into a shared locked buffer from its own
// thread; the voice controller drains the buffer on the UI thread. The backend in use is process
// wide: the Qt Multimedia one unless start-up or a test installed another (a fake microphone).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace voice_capture {

inline constexpr std::string_view kMicUnavailable = "Unable to access microphone";

struct CaptureChunk {
    std::vector<float> samples;
    std::uint32_t rate = 0;
};

struct CaptureBuf {
    std::mutex mutex;
    std::vector<CaptureChunk> chunks;
    std::optional<std::string> error;

    // Called on the audio thread: never throws (a chunk that cannot be stored is dropped).
    void append(CaptureChunk chunk) noexcept;
    void set_error(std::string message) noexcept;
};
using SharedCaptureBuf = std::shared_ptr<CaptureBuf>;

SharedCaptureBuf new_buf();

struct Drained {
    std::vector<CaptureChunk> chunks;
    std::optional<std::string> error;
};
// Moves every chunk out and takes the error.
Drained drain(const SharedCaptureBuf& buf);

// One PCM buffer as an audio system hands it over: each channel is an array read at
// frame x stride, so interleaved data (one base pointer per channel offset, stride = channels)
// and planar data (one pointer per plane, stride 1) read alike.
enum class SampleKind : std::uint8_t { F32, I16, I32 };
struct PcmBuffer {
    double sample_rate = 0;
    std::uint64_t frame_length = 0;
    std::uint64_t stride = 1;
    std::optional<SampleKind> kind;  // none: no channel data of a known kind
    std::vector<const void*> channels;
};

struct MonoSamples {
    std::vector<float> samples;
    std::uint32_t rate = 0;
};
std::optional<MonoSamples> extract_pcm_mono(const PcmBuffer& buffer);
std::vector<float> downmix_slices_f32(std::span<const float* const> channels, std::uint64_t frames,
                                      std::uint64_t stride);
std::vector<float> downmix_slices_i16(std::span<const std::int16_t* const> channels,
                                      std::uint64_t frames, std::uint64_t stride);
std::vector<float> downmix_slices_i32(std::span<const std::int32_t* const> channels,
                                      std::uint64_t frames, std::uint64_t stride);

enum class MicPermission : std::uint8_t { Granted, Undetermined, Denied };

// One running tap of a backend.
class MicTap {
public:
    virtual ~MicTap() = default;
    // Idempotent: a second call does nothing.
    virtual void stop() = 0;
    // False once stopped, or when the source stopped or failed on its own.
    virtual bool is_running() const = 0;
};

class MicBackend {
public:
    virtual ~MicBackend() = default;
    virtual MicPermission permission() = 0;
    // Calls `answer` at most once, from any thread.
    virtual void request_permission(std::function<void(bool)> answer) = 0;
    virtual bool bundled_without_usage_description() = 0;
    virtual std::expected<std::unique_ptr<MicTap>, std::string> start(SharedCaptureBuf buf) = 0;

    // The backend in use; the Qt Multimedia one unless another was installed.
    static MicBackend& current();
    // Installs a backend (nullptr restores the default); the caller keeps it alive.
    static void install(MicBackend* backend);
};

// A running capture; releasing it stops the tap.
class Capture {
public:
    explicit Capture(std::unique_ptr<MicTap> tap) : tap_(std::move(tap)) {}
    Capture(Capture&&) noexcept = default;
    Capture& operator=(Capture&&) noexcept;
    ~Capture();

    MicTap& tap() { return *tap_; }
    void stop() {
        if (tap_) tap_->stop();
    }
    bool is_running() const { return tap_ && tap_->is_running(); }

private:
    std::unique_ptr<MicTap> tap_;
};

// Every failure is "Unable to access microphone".
std::expected<Capture, std::string> start_mic(SharedCaptureBuf buf);
MicPermission mic_permission();
void request_mic_permission(std::function<void(bool)> answer);
bool bundled_without_usage_description();

}  // namespace voice_capture

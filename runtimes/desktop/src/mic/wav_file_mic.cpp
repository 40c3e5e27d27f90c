/*
 * Plays an audio file through the same MicBackend and MicTap interfaces as a real microphone.
 * open_wav_file tests the file once and keeps its path; each start opens it again and hands the
 * handle to a Tap. The Tap's thread reads a chunk, waits until it is due, turns it into mono and
 * appends it to the shared buffer. One mutex guards the stop flag, and the condition variable cuts
 * the wait short.
 */
#include "mic/backends.hpp"

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace voice_capture {

namespace {

constexpr sf_count_t kFileChunkFrames = 4096;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

struct OpenedFile {
    SndFilePtr file;
    // Zeroed because libsndfile expects a cleared format field when it opens a file for reading.
    SF_INFO info{};
};

std::expected<OpenedFile, std::string> open_audio(const std::filesystem::path& path) {
    OpenedFile opened;
    opened.file.reset(sf_open(path.c_str(), SFM_READ, &opened.info));
    if (!opened.file) return std::unexpected(path.string() + ": " + sf_strerror(nullptr));
    // The channel count sizes the frame buffer and the rate is a divisor in run(), so neither may
    // be zero.
    if (opened.info.channels <= 0 || opened.info.samplerate < 8000)
        return std::unexpected(path.string() + ": needs at least one channel and 8000 Hz");
    return opened;
}

// Plays a file in real time, then silence; every start reads the file from its beginning.
class WavFileMic final : public MicBackend {
public:
    explicit WavFileMic(std::filesystem::path file) : file_(std::move(file)) {}

    MicPermission permission() override { return MicPermission::Granted; }
    void request_permission(std::function<void(bool)> answer) override { answer(true); }
    bool bundled_without_usage_description() override { return false; }
    std::expected<std::unique_ptr<MicTap>, std::string> start(SharedCaptureBuf buf) override;

private:
    class Tap;

    std::filesystem::path file_;
};

}  // namespace

// Delivers the file on its own thread, each chunk when a real device would have finished
// recording it, so the voice controller sees the same pace as from a microphone.
class WavFileMic::Tap final : public MicTap {
public:
    Tap(OpenedFile opened, SharedCaptureBuf buf)
        : opened_(std::move(opened)), buf_(std::move(buf)), thread_([this] { run(); }) {}
    ~Tap() override {
        stop();
        thread_.join();
    }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
        }
        wake_.notify_all();
    }
    // Stays true through the silence after the file's end; only stop() makes it false.
    bool is_running() const override {
        std::lock_guard lock(mutex_);
        return !stopped_;
    }

private:
    void run() {
        const int channels = opened_.info.channels;
        const double rate = opened_.info.samplerate;
        std::vector<float> frames(static_cast<std::size_t>(kFileChunkFrames * channels));
        const auto started = std::chrono::steady_clock::now();
        bool file_done = false;
        for (std::uint64_t delivered = 0;;) {
            sf_count_t got = 0;
            if (!file_done) {
                got = sf_readf_float(opened_.file.get(), frames.data(), kFileChunkFrames);
                if (got < kFileChunkFrames) file_done = true;
            }
            if (got <= 0) {
                // Past the end: silence, a full chunk at a time.
                std::fill(frames.begin(), frames.end(), 0.0f);
                got = kFileChunkFrames;
            }
            delivered += static_cast<std::uint64_t>(got);
            // Counting from the start time with the total delivered keeps delays from adding up. A
            // 10000-frame file at 8000 Hz gives chunks of 4096, 4096 and 1808 frames due at 0.512,
            // 1.024 and 1.25 s, then 4096 frames of silence due at 1.762 s.
            const auto due =
                started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(delivered) / rate));
            {
                std::unique_lock lock(mutex_);
                // True means stop() was called, and the chunk in hand is dropped; false means the
                // due time came.
                if (wake_.wait_until(lock, due, [this] { return stopped_; })) return;
            }
            PcmBuffer pcm;
            pcm.sample_rate = rate;
            pcm.frame_length = static_cast<std::uint64_t>(got);
            pcm.stride = static_cast<std::uint64_t>(channels);
            pcm.kind = SampleKind::F32;
            // libsndfile interleaves the channels: in stereo, channel 1 sits at samples 1, 3, 5
            // and so on.
            for (int c = 0; c < channels; ++c) pcm.channels.push_back(frames.data() + c);
            if (auto mono = extract_pcm_mono(pcm))
                buf_->append({std::move(mono->samples), mono->rate});
        }
    }

    OpenedFile opened_;
    SharedCaptureBuf buf_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;  // last: it starts reading the members above
};

std::expected<std::unique_ptr<MicBackend>, std::string> open_wav_file(
    const std::filesystem::path& file) {
    // This handle is closed on return; opening here lets a bad file fail early with a detailed
    // message, where start() reports only kMicUnavailable.
    auto opened = open_audio(file);
    if (!opened) return std::unexpected(opened.error());
    return std::make_unique<WavFileMic>(file);
}

std::expected<std::unique_ptr<MicTap>, std::string> WavFileMic::start(SharedCaptureBuf buf) {
    auto opened = open_audio(file_);
    if (!opened) return std::unexpected(std::string(kMicUnavailable));
    // Starting the Tap's thread can throw std::system_error, which becomes an ordinary failed
    // start here.
    try {
        return std::make_unique<Tap>(std::move(*opened), std::move(buf));
    } catch (const std::system_error&) {
        return std::unexpected(std::string(kMicUnavailable));
    }
}

}  // namespace voice_capture

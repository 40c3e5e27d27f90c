// The default microphone backend on Qt Multimedia: a QAudioSource on the default input in push
// mode, writing into our own QIODevice on a thread with its own event loop. The sound server
// delivers bursts of any size; they are cut into 4096-frame mono chunks and the rest is flushed
// when the source stops. Qt 6.4 has no permission interface: access counts as granted.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

#include "mic/backends.hpp"

namespace voice_capture {

namespace {

constexpr std::size_t kChunkFrames = 4096;
constexpr std::chrono::milliseconds kStallCheck{250};
constexpr std::chrono::seconds kStallLimit{3};

std::optional<SampleKind> kind_of(QAudioFormat::SampleFormat f) {
    switch (f) {
        case QAudioFormat::Float:
            return SampleKind::F32;
        case QAudioFormat::Int16:
            return SampleKind::I16;
        case QAudioFormat::Int32:
            return SampleKind::I32;
        default:
            return std::nullopt;
    }
}

// Receives the source's bytes on the capture thread and turns them into mono chunks.
class ChunkSink final : public QIODevice {
public:
    ChunkSink(SharedCaptureBuf buf, QAudioFormat format) : buf_(std::move(buf)), format_(format) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // When the source last handed over data (or the sink was made).
    std::chrono::steady_clock::time_point last_data() const { return last_data_; }

    void flush_rest() {
        if (!pending_.empty())
            buf_->append({std::move(pending_), static_cast<std::uint32_t>(format_.sampleRate())});
        pending_.clear();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        last_data_ = std::chrono::steady_clock::now();
        partial_.append(data, static_cast<std::size_t>(len));
        const auto frame_bytes = static_cast<std::size_t>(format_.bytesPerFrame());
        const std::size_t frames = frame_bytes ? partial_.size() / frame_bytes : 0;
        if (frames > 0) {
            PcmBuffer pcm;
            pcm.sample_rate = format_.sampleRate();
            pcm.frame_length = frames;
            pcm.stride = static_cast<std::uint64_t>(format_.channelCount());
            pcm.kind = kind_of(format_.sampleFormat());
            const auto sample_bytes = static_cast<std::size_t>(format_.bytesPerSample());
            for (int c = 0; c < format_.channelCount(); ++c)
                pcm.channels.push_back(partial_.data() +
                                       static_cast<std::size_t>(c) * sample_bytes);
            if (auto mono = extract_pcm_mono(pcm)) push(std::move(mono->samples));
            partial_.erase(0, frames * frame_bytes);
        }
        return len;
    }

private:
    void push(std::vector<float> samples) {
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        std::size_t at = 0;
        while (pending_.size() - at >= kChunkFrames) {
            std::vector<float> chunk(
                pending_.begin() + static_cast<std::ptrdiff_t>(at),
                pending_.begin() + static_cast<std::ptrdiff_t>(at + kChunkFrames));
            buf_->append({std::move(chunk), static_cast<std::uint32_t>(format_.sampleRate())});
            at += kChunkFrames;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    SharedCaptureBuf buf_;
    QAudioFormat format_;
    std::string partial_;  // bytes of an incomplete frame
    std::vector<float> pending_;
    std::chrono::steady_clock::time_point last_data_ = std::chrono::steady_clock::now();
};

class QtMicTap final : public MicTap {
public:
    QtMicTap() {
        // The invocation target living on the capture thread; deleted there when it ends.
        worker_ = new QObject;
        worker_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
        thread_.start();
    }
    ~QtMicTap() override {
        stop();
        thread_.quit();
        thread_.wait();
    }

    // Creates and starts the source on the capture thread; false when it did not start.
    bool start(const QAudioDevice& device, const QAudioFormat& format, SharedCaptureBuf buf) {
        bool started = false;
        QMetaObject::invokeMethod(
            worker_,
            [&] {
                sink_ = std::make_unique<ChunkSink>(std::move(buf), format);
                source_ = std::make_unique<QAudioSource>(device, format);
                running_ = true;
                QObject::connect(source_.get(), &QAudioSource::stateChanged, source_.get(),
                                 [this](QAudio::State s) {
                                     if (s == QAudio::StoppedState) running_ = false;
                                 });
                source_->start(sink_.get());
                started =
                    source_->error() == QAudio::NoError && source_->state() != QAudio::StoppedState;
                if (!started) {
                    running_ = false;
                    release_on_thread();
                    return;
                }
                watch_stalls();
            },
            Qt::BlockingQueuedConnection);
        return started;
    }

    void stop() override {
        if (stopped_.exchange(true)) return;
        running_ = false;
        if (!source_ && !sink_) return;
        QMetaObject::invokeMethod(
            worker_, [this] { release_on_thread(); }, Qt::BlockingQueuedConnection);
    }

    bool is_running() const override { return running_.load(); }

private:
    // Qt's PulseAudio source only logs a stream that failed (its device went away, the server
    // killed it) and stays active, delivering nothing. A running source always delivers, silence
    // included, so a long gap means the microphone is gone.
    void watch_stalls() {
        watchdog_ = std::make_unique<QTimer>();
        watchdog_->setInterval(kStallCheck);
        QObject::connect(watchdog_.get(), &QTimer::timeout, watchdog_.get(), [this] {
            if (!sink_ || std::chrono::steady_clock::now() - sink_->last_data() < kStallLimit)
                return;
            running_ = false;
            watchdog_->stop();
            if (source_) source_->stop();
        });
        watchdog_->start();
    }

    void release_on_thread() {
        watchdog_.reset();
        if (source_) source_->stop();
        if (sink_) sink_->flush_rest();
        source_.reset();
        sink_.reset();
    }

    QThread thread_;
    QObject* worker_ = nullptr;
    std::unique_ptr<ChunkSink> sink_;
    std::unique_ptr<QAudioSource> source_;
    std::unique_ptr<QTimer> watchdog_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
};

class QtMicBackend final : public MicBackend {
public:
    MicPermission permission() override { return MicPermission::Granted; }
    void request_permission(std::function<void(bool)> answer) override { answer(true); }
    bool bundled_without_usage_description() override { return false; }

    std::expected<std::unique_ptr<MicTap>, std::string> start(SharedCaptureBuf buf) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const auto fail = std::unexpected(std::string(kMicUnavailable));
        if (device.isNull()) return fail;
        const QAudioFormat preferred = device.preferredFormat();
        if (preferred.sampleRate() < 8000 || preferred.channelCount() <= 0) return fail;
        QAudioFormat format;
        format.setSampleRate(preferred.sampleRate());
        format.setChannelCount(std::min(preferred.channelCount(), 2));
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) format = preferred;
        auto tap = std::make_unique<QtMicTap>();
        const bool started = tap->start(device, format, std::move(buf));
        // Both of Qt's connections to the server exist now, the devices' and the sources'.
        stop_sound_server_threads_at_exit();
        if (!started) return fail;
        return tap;
    }
};

}  // namespace

MicBackend& qt_mic_backend() {
    static QtMicBackend backend;
    return backend;
}

}  // namespace voice_capture

/*
 * Starts microphone recordings through a replaceable backend and hands recorded chunks over from a
 * shared buffer. A start passes the buffer to the backend and wraps the returned tap in a Capture,
 * which stops it on destruction. Draining empties the buffer under its lock.
 */
#include "voice_app/capture/capture.hpp"

#include <atomic>
#include <system_error>

namespace voice_capture {

SharedCaptureBuf new_buf() {
    return std::make_shared<CaptureBuf>();
}

Drained drain(const SharedCaptureBuf& buf) {
    Drained out;
    if (!buf) return out;
    // Locking is deferred into the try block so that a failed lock becomes an error result.
    std::unique_lock lock(buf->mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        out.error = std::string(kMicUnavailable);
        return out;
    }
    out.chunks = std::move(buf->chunks);
    buf->chunks.clear();
    out.error = std::move(buf->error);
    // A moved-from optional still holds a value, so without the reset the next drain would report
    // an error again.
    buf->error.reset();
    return out;
}

Capture& Capture::operator=(Capture&& other) noexcept {
    if (this != &other) {
        // The current recording is stopped before its tap is replaced.
        stop();
        tap_ = std::move(other.tap_);
    }
    return *this;
}

Capture::~Capture() {
    stop();
}

namespace {

std::atomic<MicBackend*> g_installed{nullptr};

}  // namespace

MicBackend& default_mic_backend();

MicBackend& MicBackend::current() {
    if (MicBackend* b = g_installed.load()) return *b;
    return default_mic_backend();
}

// The pointer is stored without taking ownership; null brings back the default backend.
void MicBackend::install(MicBackend* backend) {
    g_installed.store(backend);
}

std::expected<Capture, std::string> start_mic(SharedCaptureBuf buf) {
    auto& backend = MicBackend::current();
    if (backend.bundled_without_usage_description())
        return std::unexpected(std::string(kMicUnavailable));
    auto tap = backend.start(std::move(buf));
    if (!tap || !*tap) return std::unexpected(std::string(kMicUnavailable));
    return Capture(std::move(*tap));
}

MicPermission mic_permission() {
    return MicBackend::current().permission();
}

void request_mic_permission(std::function<void(bool)> answer) {
    auto& backend = MicBackend::current();
    if (backend.bundled_without_usage_description()) {
        answer(false);
        return;
    }
    backend.request_permission(std::move(answer));
}

bool bundled_without_usage_description() {
    return MicBackend::current().bundled_without_usage_description();
}

}  // namespace voice_capture

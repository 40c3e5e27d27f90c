// What every microphone backend needs from the capture side: storing chunks and turning the
// sound system's buffers into mono samples. The microphone's library (kel-desktop-mic.so) is built
// with its own copy of this file, since it links none of the program's libraries.

#include <algorithm>
#include <cmath>

#include "voice_app/capture/capture.hpp"

namespace voice_capture {

void CaptureBuf::append(CaptureChunk chunk) noexcept {
    try {
        std::lock_guard lock(mutex);
        chunks.push_back(std::move(chunk));
    } catch (...) {
        // Out of memory on the audio thread: the chunk is lost, capture goes on.
    }
}

void CaptureBuf::set_error(std::string message) noexcept {
    try {
        std::lock_guard lock(mutex);
        error = std::move(message);
    } catch (...) {
    }
}

namespace {

// The average over the channels of each frame: each sample converted to `Acc` by `to_unit`,
// summed and scaled in `Acc`, the result narrowed to f32.
template <class Acc, class T, class ToUnit>
std::vector<float> downmix(std::span<const T* const> channels, std::uint64_t frames,
                           std::uint64_t stride, ToUnit to_unit) {
    std::vector<float> out(frames);
    const Acc scale = Acc(1) / static_cast<Acc>(channels.size());
    for (std::uint64_t i = 0; i < frames; ++i) {
        Acc sum = 0;
        for (const T* ch : channels) sum += to_unit(ch[i * stride]);
        out[i] = static_cast<float>(sum * scale);
    }
    return out;
}

}  // namespace

std::vector<float> downmix_slices_f32(std::span<const float* const> channels, std::uint64_t frames,
                                      std::uint64_t stride) {
    // Float data is taken as it is, without clamping.
    return downmix<float>(channels, frames, stride, [](float x) { return x; });
}

std::vector<float> downmix_slices_i16(std::span<const std::int16_t* const> channels,
                                      std::uint64_t frames, std::uint64_t stride) {
    return downmix<float>(channels, frames, stride, [](std::int16_t x) {
        return std::clamp(static_cast<float>(x) * (1.0f / 32768.0f), -1.0f, 1.0f);
    });
}

std::vector<float> downmix_slices_i32(std::span<const std::int32_t* const> channels,
                                      std::uint64_t frames, std::uint64_t stride) {
    return downmix<double>(channels, frames, stride, [](std::int32_t x) {
        return std::clamp(static_cast<double>(x) * (1.0 / 2147483648.0), -1.0, 1.0);
    });
}

namespace {

template <class T>
std::vector<const T*> typed(const std::vector<const void*>& channels) {
    std::vector<const T*> out;
    out.reserve(channels.size());
    for (const void* p : channels) out.push_back(static_cast<const T*>(p));
    return out;
}

}  // namespace

std::optional<MonoSamples> extract_pcm_mono(const PcmBuffer& b) {
    if (b.channels.empty() || !std::isfinite(b.sample_rate) || b.sample_rate < 8000 ||
        b.frame_length == 0)
        return std::nullopt;
    if (std::ranges::any_of(b.channels, [](const void* p) { return p == nullptr; }))
        return std::nullopt;
    const std::uint64_t stride = b.stride == 0 ? 1 : b.stride;
    std::uint64_t last_index = 0;
    if (__builtin_mul_overflow(b.frame_length - 1, stride, &last_index)) return std::nullopt;
    // std::round rounds halves away from zero.
    const double rounded = std::round(b.sample_rate);
    const auto rate = static_cast<std::uint32_t>(std::min(rounded, 4294967295.0));
    if (!b.kind) return std::nullopt;
    MonoSamples mono;
    mono.rate = rate;
    switch (*b.kind) {
        case SampleKind::F32:
            mono.samples = downmix_slices_f32(typed<float>(b.channels), b.frame_length, stride);
            break;
        case SampleKind::I16:
            mono.samples =
                downmix_slices_i16(typed<std::int16_t>(b.channels), b.frame_length, stride);
            break;
        case SampleKind::I32:
            mono.samples =
                downmix_slices_i32(typed<std::int32_t>(b.channels), b.frame_length, stride);
            break;
    }
    if (mono.samples.empty()) return std::nullopt;
    return mono;
}

}  // namespace voice_capture

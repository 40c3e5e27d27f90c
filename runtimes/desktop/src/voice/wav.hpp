#pragma once

// Band-limited resampling (libsoxr) and the 16 kHz mono 16-bit WAV form every segment is
// transcribed from.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace voice {

inline constexpr std::uint32_t kWavRate = 16000;
inline constexpr std::size_t kWavHeaderBytes = 44;

// Low-pass filtered to the lower rate's band, so nothing above it aliases into speech. The
// output holds round(n × to / from) samples, at least one. A source rate of 0 counts as the
// target rate.
std::vector<float> resample_mono(std::span<const float> samples, std::uint32_t from_rate,
                                 std::uint32_t to_rate);

struct EncodedWav {
    std::string bytes;
    // Measured on the clamped signal before quantisation.
    double rms = 0;
    double peak = 0;
};

// Nothing for an empty input.
std::optional<EncodedWav> encode_wav16k_mono(std::span<const float> samples, std::uint32_t rate);

}  // namespace voice

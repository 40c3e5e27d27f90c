#include "voice/wav.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <soxr.h>

#include "core/system_library.hpp"

namespace voice {

namespace {

// libsoxr is loaded with the first recording to resample rather than with the program (a start
// records nothing); only its header is compiled in.
struct Soxr {
    decltype(&soxr_io_spec) io_spec = nullptr;
    decltype(&soxr_quality_spec) quality_spec = nullptr;
    decltype(&soxr_oneshot) oneshot = nullptr;
};

const Soxr* soxr() {
    return core::load_system_library<Soxr>(
        "libsoxr.so.0", "recordings cannot be resampled", [](Soxr& lib, auto resolve) {
            resolve(lib.io_spec, "soxr_io_spec");
            resolve(lib.quality_spec, "soxr_quality_spec");
            resolve(lib.oneshot, "soxr_oneshot");
        });
}

std::uint64_t saturating_u64(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

void write_header(std::string& out, std::uint32_t samples) {
    const std::uint32_t data_bytes = samples * 2;
    out += "RIFF";
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, kWavRate);
    put_u32(out, kWavRate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
}

std::int16_t quantize(double c) {
    if (std::isnan(c)) return 0;
    return static_cast<std::int16_t>(c < 0 ? std::trunc(c * 32768.0) : std::trunc(c * 32767.0));
}

}  // namespace

std::vector<float> resample_mono(std::span<const float> in, std::uint32_t from_rate,
                                 std::uint32_t to_rate) {
    const double target = std::max<std::uint32_t>(to_rate, 1);
    const double source = from_rate == 0 ? target : from_rate;
    if (std::abs(source - target) < std::numeric_limits<double>::epsilon())
        return {in.begin(), in.end()};
    const double ratio = source / target;
    const std::size_t n = in.size();
    const std::uint64_t out_len = std::max<std::uint64_t>(
        saturating_u64(std::floor(static_cast<double>(n) / ratio + 0.5)), 1);
    std::vector<float> out(out_len, 0.0f);
    if (n == 0) return out;
    const Soxr* lib = soxr();
    if (lib == nullptr) return out;
    // High quality: flat to 91% of the lower Nyquist frequency, so the whole speech band passes, and
    // everything above the new Nyquist frequency filtered out instead of folding back into it.
    const soxr_io_spec_t io = lib->io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = lib->quality_spec(SOXR_HQ, 0);
    // A filter spreads each sample over its neighbours: one NaN or infinity from a faulty device
    // would blank a stretch instead of one sample, so those are silence here.
    std::vector<float> finite(in.begin(), in.end());
    for (float& x : finite) {
        if (!std::isfinite(x)) x = 0.0f;
    }
    std::size_t done = 0;
    if (lib->oneshot(source, target, 1, finite.data(), n, nullptr, out.data(), out.size(), &done, &io, &quality,
                     nullptr) != nullptr) {
        std::fill(out.begin(), out.end(), 0.0f);
    }
    return out;
}

std::optional<EncodedWav> encode_wav16k_mono(std::span<const float> samples, std::uint32_t rate) {
    if (samples.empty()) return std::nullopt;
    const auto resampled = resample_mono(samples, rate, kWavRate);
    const auto m = static_cast<std::uint32_t>(resampled.size());
    EncodedWav wav;
    wav.bytes.reserve(kWavHeaderBytes + 2 * static_cast<std::size_t>(m));
    write_header(wav.bytes, m);
    double sum = 0;
    double peak = 0;
    for (float x : resampled) {
        const double c =
            std::isnan(x) ? static_cast<double>(x) : std::clamp(static_cast<double>(x), -1.0, 1.0);
        put_u16(wav.bytes, static_cast<std::uint16_t>(quantize(c)));
        sum += c * c;
        if (std::abs(c) > peak) peak = std::abs(c);  // a NaN never becomes the peak
    }
    wav.rms = std::sqrt(sum / m);
    wav.peak = peak;
    return wav;
}

}  // namespace voice

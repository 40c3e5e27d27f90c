/*
 * Measures three steps on input built before the timed loops: feeding a segmenter, turning samples
 * into WAV bytes and then base64 text, and listing clip records put into a cache on disk. A
 * generated sine serves as the sound. The segmenter and the cache live across iterations, while
 * the encoded data is made afresh in each.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "net/hox/hox_answers.hpp"
#include "voice/clip_store.hpp"
#include "voice/segmenter.hpp"
#include "voice/wav.hpp"

// The voice work done on the UI thread: one capture tick into the segmenter, encoding a segment
// for transcription, and listing a full clip scope.

namespace {

std::vector<float> tone(std::size_t n, std::uint32_t rate) {
    std::vector<float> out(n);
    // The product is already a double when divided by the rate, so the time is not cut to whole
    // seconds.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = 0.1f * static_cast<float>(std::sin(6.283185307 * 220 * i / rate));
    return out;
}

// A 64 ms tick at 48 kHz holds 3072 frames; the device delivers 4096-frame chunks.
void BM_SegmenterTick48k(benchmark::State& state) {
    const auto params = voice::VadParams::chat_preset(core::JsonObject{});
    voice::Segmenter segmenter(params, false, 48000, 32);
    const auto chunk = tone(4096, 48000);
    for (auto _ : state) {
        // One segmenter takes every chunk, so its state carries over between iterations; each push
        // adds 4096 / 48000 s, about 85 ms.
        auto events = segmenter.push_at_rate(chunk, 48000);
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_SegmenterTick48k)->Unit(benchmark::kMicrosecond);

void BM_WavAndBase64Of6sSegment(benchmark::State& state) {
    const auto samples = tone(6 * 48000, 48000);
    for (auto _ : state) {
        auto wav = voice::encode_wav16k_mono(samples, 48000);
        auto b64 = runtime::base64_encode(wav->bytes);
        benchmark::DoNotOptimize(b64);
    }
}
BENCHMARK(BM_WavAndBase64Of6sSegment)->Unit(benchmark::kMicrosecond);

void BM_ListFullScope(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "kel-voice-bench-scope";
    // Leftovers of a run that stopped early could add to the 30 clips listed.
    std::filesystem::remove_all(dir);
    voice::ClipCache cache(dir);
    for (int i = 0; i < 30; ++i) {
        voice::ClipMeta m;
        m.id = "vi_" + std::to_string(1700000000000 + i) + "_1";
        m.created_at = 1700000000000 + i;
        m.mime_type = "audio/wav";
        m.size_bytes = 192044;
        for (int s = 0; s < 4; ++s) {
            m.segments.push_back(m.id + "-" + std::to_string(s) + ".wav");
            // Reads the name pushed just above, so slot and segment list agree.
            m.slots.push_back(
                {static_cast<std::uint64_t>(s), m.segments.back(), std::nullopt, std::nullopt});
        }
        m.target = "chat:main:composer";
        (void)cache.put(m);
    }
    for (auto _ : state) {
        auto clips = cache.list();
        benchmark::DoNotOptimize(clips);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListFullScope)->Unit(benchmark::kMicrosecond);

}  // namespace

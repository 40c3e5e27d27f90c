#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_client.hpp"
#include "support/test_paths.hpp"
#include "voice/wav.hpp"

namespace kel::testing {

// `phrase` spoken by espeak-ng in US English, as the 16 kHz mono WAV the program sends: resampled
// and encoded by the program's own encoder, with `pad_seconds` of silence on each side. Empty when
// espeak-ng fails. `phrase` is a fixed test text (it goes through the shell).
inline std::string spoken_wav(const std::string& phrase, double pad_seconds = 0.3) {
    test_support::TempDir dir;
    const auto file = dir.path() / "phrase.wav";
    const std::string command = "espeak-ng -v en-us -w '" + file.string() + "' '" + phrase + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = slurp(file);
    // A RIFF file of 16-bit mono PCM: walk the chunks to "fmt " and "data".
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        return v;
    };
    uint32_t rate = 0;
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = std::min<size_t>(le(at + 4, 4), bytes.size() - at - 8);
        if (id == "fmt ") rate = le(at + 12, 4);
        if (id == "data") {
            samples.assign(size_t(pad_seconds * rate), 0.0f);
            for (size_t i = 0; i + 1 < size; i += 2) samples.push_back(float(int16_t(le(at + 8 + i, 2))) / 32768.0f);
            samples.resize(samples.size() + size_t(pad_seconds * rate), 0.0f);
            break;
        }
        at += 8 + size + (size & 1);
    }
    EXPECT_GT(rate, 0u) << "espeak-ng wrote no WAV";
    auto wav = voice::encode_wav16k_mono(samples, rate);
    return wav ? wav->bytes : std::string();
}

}  // namespace kel::testing

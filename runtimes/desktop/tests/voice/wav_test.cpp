/*
 * Checks the resampler's output length and frequency response, and the WAV encoder's header bytes,
 * sample rounding and level figures. The resampler is driven with sine tones whose level is
 * compared before and after. The encoder's output is read back byte by byte through two small
 * readers, so the expected numbers do not depend on the code under test.
 */
#include "voice/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Reads four bytes as little-endian, highest byte first. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended over the others.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::int16_t sample_at(const std::string& b, std::size_t i) {
    std::int16_t v;
    std::memcpy(&v, b.data() + voice::kWavHeaderBytes + 2 * i, 2);
    return v;
}

TEST(ResampleMono, Lengths) {
    struct Row {
        std::size_t n;
        std::uint32_t from, to;
        std::size_t expected;
    };
    // The length is n * to / from rounded down, but at least 1: 4096 * 16000 / 44100 = 1486.08
    // gives 1486, and one sample at 48 kHz stays one. A source rate of 0 leaves the length alone.
    for (const auto& row : std::vector<Row>{{4096, 48000, 16000, 1365},
                                            {4096, 44100, 16000, 1486},
                                            {100, 8000, 16000, 200},
                                            {1, 48000, 16000, 1},
                                            {10, 0, 16000, 10},
                                            {10, 16000, 0, 1}}) {
        SCOPED_TRACE(row.n);
        std::vector<float> in(row.n, 0.25f);
        EXPECT_EQ(voice::resample_mono(in, row.from, row.to).size(), row.expected);
    }
    // Equal rates give the input back bit for bit, even the 2.0 outside the usual range.
    std::vector<float> odd{0.3f, -0.7f, 2.0f};
    EXPECT_EQ(voice::resample_mono(odd, 16000, 16000), odd);
}

// The level of a tone of `hz` after 48 → 16 kHz, in dB against its level before, measured on the
// middle of one second so the filter's start and end do not count.
double level_after_resampling_db(double hz) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<float> in(48000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * static_cast<float>(std::sin(2 * kPi * hz * i / 48000.0));
    const auto out = voice::resample_mono(in, 48000, 16000);
    EXPECT_EQ(out.size(), 16000u);
    // Samples 4000 to 11999 span half a second, which holds whole cycles of each tone tested here
    // (50 at 100 Hz), so no partial cycle skews the RMS.
    double sum = 0;
    for (std::size_t i = 4000; i < 12000; ++i) sum += double(out[i]) * out[i];
    const double rms = std::sqrt(sum / 8000);
    // The floor of 1e-12 keeps the logarithm finite if the output is pure silence.
    return 20 * std::log10(std::max(rms, 1e-12) / (0.5 / std::sqrt(2.0)));
}

TEST(ResampleMono, TheSpeechBandPassesAndNothingAboveFoldsIntoIt) {
    // Measured with the linear interpolation used before: 0.0 dB at every frequency below, since
    // taking every third sample keeps a 12 kHz tone whole, folded down to 4 kHz, right in speech.
    for (double hz : {100.0, 300.0, 1000.0, 3400.0, 6000.0, 7000.0}) {
        EXPECT_NEAR(level_after_resampling_db(hz), 0.0, 0.1) << hz << " Hz";
    }
    // These lie above 8 kHz, half the new rate. Unfiltered, 9 kHz would fold to 7 kHz and 20 kHz
    // to 4 kHz.
    for (double hz : {9000.0, 12000.0, 16000.0, 20000.0, 23000.0}) {
        EXPECT_LT(level_after_resampling_db(hz), -80.0) << hz << " Hz";
    }
}

TEST(EncodeWav, HeaderOf4096SamplesAt48k) {
    std::vector<float> in(4096, 0.0f);
    auto wav = voice::encode_wav16k_mono(in, 48000);
    ASSERT_TRUE(wav);
    const auto& b = wav->bytes;
    // 4096 samples become 1365, so 2730 data bytes plus the 44-byte header; the RIFF size leaves
    // out its first 8 bytes, giving 2766.
    ASSERT_EQ(b.size(), 2774u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), 2766u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(b, 16), 16u);
    EXPECT_EQ(u32_at(b, 20), 1u | (1u << 16));  // PCM, mono
    EXPECT_EQ(u32_at(b, 24), 16000u);
    EXPECT_EQ(u32_at(b, 28), 32000u);
    EXPECT_EQ(u32_at(b, 32), 2u | (16u << 16));
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32_at(b, 40), 2730u);
    EXPECT_EQ(voice::encode_wav16k_mono(std::vector<float>{0.1f}, 48000)->bytes.size(), 46u);
    EXPECT_FALSE(voice::encode_wav16k_mono({}, 16000));
}

TEST(EncodeWav, QuantisesWithClampingAndMeasuresClampedSignal) {
    std::vector<float> in{1.5f, -2.0f, 0.5f, -0.5f, 1.0f, -1.0f, NAN, 0.0f};
    // With a source rate of 0 the samples are not resampled, so each output sample matches one
    // input.
    auto wav = voice::encode_wav16k_mono(in, 0);
    ASSERT_TRUE(wav);
    // Positive values scale by 32767 and negative ones by 32768, cut towards zero: 0.5 gives
    // 16383.5, stored as 16383. NaN becomes 0.
    const std::vector<std::int16_t> expected{32767, -32768, 16383, -16384, 32767, -32768, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sample_at(wav->bytes, i), expected[i]) << i;
    EXPECT_DOUBLE_EQ(wav->peak, 1.0);

    std::vector<float> clean{1.5f, -2.0f, 0.5f, -0.5f};
    auto measured = voice::encode_wav16k_mono(clean, 16000);
    EXPECT_DOUBLE_EQ(measured->rms, std::sqrt((1 + 1 + 0.25 + 0.25) / 4.0));
    EXPECT_DOUBLE_EQ(measured->peak, 1.0);
}

}  // namespace

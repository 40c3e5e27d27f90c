#include "voice/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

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

TEST(ResampleMono, LengthsAndInterpolation) {
    struct Row {
        std::size_t n;
        std::uint32_t from, to;
        std::size_t expected;
    };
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
    std::vector<float> ramp;
    for (int i = 0; i < 100; ++i) ramp.push_back(static_cast<float>(i));
    auto up = voice::resample_mono(ramp, 8000, 16000);
    EXPECT_FLOAT_EQ(up[1], 0.5f);
    EXPECT_FLOAT_EQ(up[199], 99.0f);  // the last repeats the last input sample
    std::vector<float> odd{0.3f, -0.7f, 2.0f};
    EXPECT_EQ(voice::resample_mono(odd, 16000, 16000), odd);
}

TEST(EncodeWav, HeaderOf4096SamplesAt48k) {
    std::vector<float> in(4096, 0.0f);
    auto wav = voice::encode_wav16k_mono(in, 48000);
    ASSERT_TRUE(wav);
    const auto& b = wav->bytes;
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
    auto wav = voice::encode_wav16k_mono(in, 0);
    ASSERT_TRUE(wav);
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

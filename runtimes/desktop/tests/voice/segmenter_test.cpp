/*
 * Feeds synthetic audio to the segmenter and checks when it cuts, and why. Samples are gathered
 * into frames, each frame counts as speech or silence by loudness and, for chat, by zero-crossing
 * rate, and the running totals decide on a cut. Results come back from push as events: a segment,
 * a dropped stretch or the end of the recording. Most tests push up to one frame before a limit,
 * expect nothing, then push the frame that crosses it.
 */
#include "voice/segmenter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "voice/voice_test_util.hpp"

namespace {

using voice::CutReason;
using voice::Segmenter;
using voice::SegmenterEvent;
using voice::VadParams;
using Kind = SegmenterEvent::Kind;

constexpr std::uint32_t kRate = 16000;

// 64 ms frames at 16 kHz: 1024 samples.
std::vector<float> tone(std::size_t n, float amp, double hz = 200, std::uint32_t rate = kRate) {
    // At 200 Hz and 16000 samples a second the sine changes sign about 400 times a second, a rate
    // of 0.025, so a loud tone passes as speech.
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amp * static_cast<float>(
                           std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

std::vector<float> frames(std::size_t count, float amp, std::size_t frame_len = 1024) {
    return tone(count * frame_len, amp);
}

// The JSON overrides single settings of the preset; the default empty object leaves the preset as
// it is.
VadParams chat(const char* props = "{}") {
    return VadParams::chat_preset(voice_tests::json(props).as_object());
}
VadParams input(const char* props = "{}") {
    return VadParams::primitive_preset(voice_tests::json(props).as_object());
}

TEST(ZeroCrossingRate, DeadZoneAndSigns) {
    struct Row {
        std::vector<float> frame;
        float rate;
    };
    // The rate is sign changes divided by the number of samples minus one. Samples near zero and
    // NaN are passed over without resetting the sign, so 0.5, 0.005, -0.5 has one change over two
    // steps, 0.5. A single sample has no steps and gives 0.
    const std::vector<Row> rows = {
        {{0.5f, 0.005f, -0.5f}, 0.5f},
        {{0.008f, -0.008f, 0.001f, -0.007f}, 0.0f},
        {{0.5f, -0.5f, 0.5f, -0.5f, 0.5f}, 1.0f},
        {{0.5f, NAN, -0.5f}, 0.5f},
        {{0.9f}, 0.0f},
    };
    for (const auto& row : rows) EXPECT_FLOAT_EQ(voice::zero_crossing_rate(row.frame), row.rate);
}

TEST(Segmenter, FrameLengthFromRateAndFrame) {
    // A chat frame lasts 64 ms, 3072 samples at 48000; an input frame lasts 100 ms, 1600 samples
    // at 16000.
    EXPECT_EQ(Segmenter(chat(), false, 48000, 32).frame_len(), 3072u);
    EXPECT_EQ(Segmenter(input(), false, 16000, 16).frame_len(), 1600u);
    // A rate of 0 is raised to 1, and a frame holds at least one sample, so neither can cause a
    // division by zero or an endless loop.
    Segmenter zero(chat(), false, 0, 4);
    EXPECT_EQ(zero.rate(), 1u);
    EXPECT_EQ(zero.frame_len(), 1u);
}

TEST(Segmenter, HissIsNotSpeechInChatButIsInInput) {
    // Alternating samples: zero-crossing rate 1, far above 0.48.
    std::vector<float> hiss(1024 * 20);
    for (std::size_t i = 0; i < hiss.size(); ++i) hiss[i] = i % 2 ? 0.2f : -0.2f;
    Segmenter c(chat(), false, kRate, 32);
    c.push(hiss);
    EXPECT_EQ(c.speech_ms(), 0u);
    // The input preset does not treat a high crossing rate as noise, so the same samples count as
    // speech.
    Segmenter in(input(), false, kRate, 16);
    in.push(hiss);
    EXPECT_GT(in.speech_ms(), 0u);
}

TEST(Segmenter, PushToTalkChatCutsOnPause) {
    Segmenter s(chat(), false, kRate, 32);
    EXPECT_TRUE(s.push(frames(5, 0.2f)).empty());
    EXPECT_EQ(s.speech_ms(), 320u);
    // 15 silent frames are 960 ms, just short of the pause; the 16th makes 1024 ms and cuts.
    EXPECT_TRUE(s.push(frames(15, 0.0f)).empty());
    auto events = s.push(frames(1, 0.0f));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Segment);
    EXPECT_EQ(events[0].segment->reason, CutReason::ChatPause);
    EXPECT_EQ(events[0].segment->speech_ms, 320u);
    EXPECT_EQ(events[0].segment->duration_ms, 21u * 64);
    EXPECT_EQ(s.segment_len(), 0u);
    // The levels outlive the cut and hold the newest frame last. Of 32 places the 21 frames fill
    // the end, so the first speech frame sits at index 11.
    auto levels = s.levels();
    EXPECT_EQ(levels.size(), 32u);
    EXPECT_GT(levels[32 - 21], 0.0f);
    EXPECT_EQ(levels.back(), 0.0f);
}

TEST(Segmenter, LiveChatNeedsMoreSpeechAndSilence) {
    Segmenter s(chat(), true, kRate, 32);
    s.push(frames(5, 0.2f));
    EXPECT_TRUE(s.push(frames(30, 0.0f)).empty());  // 320 ms of speech is not enough live
    Segmenter t(chat(), true, kRate, 32);
    t.push(frames(7, 0.2f));                        // 448 ms
    EXPECT_TRUE(t.push(frames(28, 0.0f)).empty());  // 1792 ms of silence
    // The 29th silent frame brings the pause to 1856 ms, which is enough in live mode.
    auto events = t.push(frames(1, 0.0f));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].segment->reason, CutReason::ChatPause);
}

TEST(Segmenter, SilentCutsDropDigitalSilenceButKeepFaintNoise) {
    struct Row {
        const char* props;
        float amp;
        std::size_t frames_to_cut;
        Kind kind;
    };
    // 6000 ms is 93.75 frames: the cut happens at frame 94; 15000 ms at frame 235 (234.4).
    const std::vector<Row> rows = {
        {"{}", 0.0f, 94, Kind::Dropped},
        {"{}", 0.0035f, 94, Kind::Segment},
        {"{}", 0.0034f, 94, Kind::Dropped},
        {R"({"voiceRollover":false})", 0.0f, 235, Kind::Dropped},
        {R"({"voiceRollover":false})", 0.0035f, 235, Kind::Segment},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.props) + " amp " + std::to_string(row.amp));
        Segmenter s(chat(row.props), false, kRate, 32);
        // Sparse clicks: the peak is the amplitude, the RMS a tenth of it, so the peak decides.
        std::vector<float> quiet(row.frames_to_cut * 1024, 0.0f);
        for (std::size_t i = 0; i < quiet.size(); i += 100) quiet[i] = row.amp;
        std::span<const float> all(quiet);
        // Everything but the last frame must stay silent, which proves that the cut falls on
        // exactly that frame.
        EXPECT_TRUE(s.push(all.first(quiet.size() - 1024)).empty());
        auto events = s.push(all.last(1024));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, row.kind);
        EXPECT_EQ(events[0].reason, CutReason::SilentRecycle);
    }
}

TEST(Segmenter, InputRunCutsOnlyAtChunkMaxUnlessLive) {
    Segmenter s(input(), false, kRate, 16);
    // 100 ms frames of 1600 samples; 6000 ms is 60 frames.
    auto loud = tone(1600 * 5, 0.2f);
    // 5400 ms of silence after speech causes no cut here: outside live mode the input preset does
    // not cut on pauses. The next frame completes 60 frames and reaches the chunk limit.
    auto quiet = std::vector<float>(1600 * 54, 0.0f);
    EXPECT_TRUE(s.push(loud).empty());
    EXPECT_TRUE(s.push(quiet).empty());
    auto events = s.push(std::vector<float>(1600, 0.0f));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].segment->reason, CutReason::ChunkMax);

    Segmenter live(input(), true, kRate, 16);
    live.push(loud);
    // In live mode 1800 ms of silence is enough, long before the chunk limit.
    auto cut = live.push(std::vector<float>(1600 * 18, 0.0f));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].segment->reason, CutReason::InputPause);

    Segmenter unvoiced(input(), false, kRate, 16);
    auto dropped = unvoiced.push(std::vector<float>(1600 * 60, 0.0f));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].kind, Kind::Dropped);
    // The input preset reports the chunk limit even when nothing was said, while chat reports a
    // silent recycle.
    EXPECT_EQ(dropped[0].reason, CutReason::ChunkMax);
}

TEST(Segmenter, RolloverChunkWithoutSpeechIsRecycleNotChunkMax) {
    Segmenter s(chat(), false, kRate, 32);
    // Peak 0.01 keeps it; RMS 0.007 stays below the speech threshold.
    std::vector<float> hum(1024 * 94, 0.01f);
    for (std::size_t i = 0; i < hum.size(); i += 2) hum[i] = 0.0f;
    // 94 frames are 6016 ms, where a rollover is due anyway; without speech the reason must still
    // be the recycle.
    auto events = s.push(hum);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reason, CutReason::SilentRecycle);
}

TEST(Segmenter, MaxTotalFinishesAndStopTakesTheOpenSegment) {
    Segmenter s(chat(R"({"voiceRollover":false})"), false, kRate, 32);
    ASSERT_EQ(s.params().max_total_ms, 180000u);
    // Speech keeps the recycle rule away; 180000 ms is 2880000 samples, 2812.5 frames.
    auto speech = frames(2812, 0.2f);
    EXPECT_TRUE(s.push(speech).empty());
    // 2812 frames are 179968 ms, so the first of these three crosses the limit and the other two
    // are discarded.
    auto events = s.push(frames(3, 0.2f));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::MaxTotalReached);
    EXPECT_TRUE(s.finished());
    EXPECT_EQ(s.total_samples(), 2813u * 1024);  // the rest of the chunk is not taken in
    EXPECT_TRUE(s.push(frames(1, 0.2f)).empty());
    // Reaching the limit does not hand out the open segment; stop does, once, and a second call
    // returns nothing.
    auto last = s.stop();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->reason, CutReason::Stop);
    EXPECT_EQ(last->samples.size(), 2813u * 1024);
    EXPECT_FALSE(s.stop());
}

TEST(Segmenter, ResamplesForeignRatesFirst) {
    Segmenter s(chat(), false, 48000, 32);
    // 4410 samples at 44100 are 100 ms, which is 4800 samples at the segmenter's 48000.
    s.push_at_rate(tone(4410, 0.2f, 200, 44100), 44100);
    EXPECT_EQ(s.total_samples(), 4800u);
    // A rate of 0 cannot be converted from, so the 100 samples are taken in unchanged.
    s.push_at_rate(std::vector<float>(100, 0.0f), 0);
    EXPECT_EQ(s.total_samples(), 4900u);
    s.push_at_rate({}, 44100);
    EXPECT_EQ(s.total_samples(), 4900u);
}

}  // namespace

/*
 * Tests how raw device buffers become mono float chunks and how a capture behaves from start to
 * release. The downmix is called directly on hand-built buffers. The other tests install a
 * scripted microphone as the process-wide backend, start a capture into a shared buffer, pump
 * frames by hand and drain the result. One of them passes the drained chunks on to the speech
 * segmenter, as a push-to-talk recording would.
 */
#include "voice_app/capture/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "voice/segmenter.hpp"
#include "voice_app/capture/fake_mic.hpp"

namespace {

using namespace voice_capture;

// Describes interleaved data without copying it, so the data must outlive the result. Channel c
// starts c samples into the first frame and steps by the channel count; sample_bytes has to match
// the kind.
PcmBuffer interleaved(const void* data, int channels, std::uint64_t frames, double rate,
                      SampleKind kind, std::size_t sample_bytes) {
    PcmBuffer b;
    b.sample_rate = rate;
    b.frame_length = frames;
    b.stride = static_cast<std::uint64_t>(channels);
    b.kind = kind;
    for (int c = 0; c < channels; ++c)
        b.channels.push_back(static_cast<const char*>(data) + c * sample_bytes);
    return b;
}

TEST(ExtractPcmMono, DownmixesEveryKindAndLayout) {
    // Six interleaved float channels are averaged over all six.
    const std::vector<float> six{0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 1.2f, 1.2f, 1.2f, 1.2f, 1.2f, 1.2f};
    auto m = extract_pcm_mono(interleaved(six.data(), 6, 2, 48000, SampleKind::F32, 4));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rate, 48000u);
    EXPECT_FLOAT_EQ(m->samples[0], 0.1f);
    EXPECT_FLOAT_EQ(m->samples[1], 1.2f);  // float data is not clamped

    // Integers are divided by 32768, so the lowest value is exactly -1 and the highest falls just
    // short of 1.
    const std::vector<std::int16_t> i16{-32768, -32768, 32767, 32767};
    auto s = extract_pcm_mono(interleaved(i16.data(), 2, 2, 44100.5, SampleKind::I16, 2));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rate, 44101u);  // halves round away from zero
    EXPECT_FLOAT_EQ(s->samples[0], -1.0f);
    EXPECT_FLOAT_EQ(s->samples[1], 32767.0f / 32768.0f);

    // One frame with a separate pointer per channel: -1.0 and 0.5 average to -0.25.
    const std::vector<std::int32_t> i32{std::numeric_limits<std::int32_t>::min(), 1 << 30};
    PcmBuffer planar;
    planar.sample_rate = 16000.4;
    planar.frame_length = 1;
    planar.kind = SampleKind::I32;
    planar.stride = 0;  // taken as 1
    planar.channels = {&i32[0], &i32[1]};
    auto p = extract_pcm_mono(planar);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rate, 16000u);
    EXPECT_FLOAT_EQ(p->samples[0], -0.25f);

    // A rate just below 8000 Hz, a NaN rate, no frames or no sample kind each give no result.
    EXPECT_FALSE(extract_pcm_mono(interleaved(six.data(), 6, 2, 7999, SampleKind::F32, 4)));
    EXPECT_FALSE(extract_pcm_mono(interleaved(six.data(), 6, 2, NAN, SampleKind::F32, 4)));
    EXPECT_FALSE(extract_pcm_mono(interleaved(six.data(), 6, 0, 48000, SampleKind::F32, 4)));
    PcmBuffer no_kind = interleaved(six.data(), 6, 2, 48000, SampleKind::F32, 4);
    no_kind.kind.reset();
    EXPECT_FALSE(extract_pcm_mono(no_kind));
    // The third frame would sit at twice the largest 64-bit stride. That offset cannot be
    // represented, so the buffer has to be refused before anything is read.
    PcmBuffer overflow = interleaved(six.data(), 2, 3, 48000, SampleKind::F32, 4);
    overflow.stride = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(extract_pcm_mono(overflow));
}

// The backend is a global pointer to a mic that is a local of the test body, so it is cleared
// before the next test can use it.
class FakeMicTest : public ::testing::Test {
protected:
    void TearDown() override { MicBackend::install(nullptr); }
};

// The 1.1 s silence must end the first segment on its own; the second tone has no pause after it
// and comes out only when the segmenter is stopped.
TEST_F(FakeMicTest, PushToTalkChatRunGivesPauseCutThenStopSegment) {
    const double tone_hz = 220;
    FakeMic mic({48000, 2, SampleKind::F32, false}, {{FakePart::Kind::Sine, 0.6, tone_hz, 0.1f},
                                                     {FakePart::Kind::Zero, 1.1, 0, 0},
                                                     {FakePart::Kind::Sine, 0.4, tone_hz, 0.1f}});
    MicBackend::install(&mic);
    ASSERT_EQ(mic_permission(), MicPermission::Granted);
    auto buf = new_buf();
    auto capture = start_mic(buf);
    ASSERT_TRUE(capture);

    const auto params = voice::VadParams::chat_preset(core::JsonObject{});
    std::optional<voice::Segmenter> segmenter;
    std::vector<voice::SegmenterEvent> events;
    // The segmenter is created on the first chunk because the rate is known only then.
    auto tick = [&] {
        for (auto& chunk : drain(buf).chunks) {
            if (!segmenter) segmenter.emplace(params, false, chunk.rate, 32);
            for (auto& e : segmenter->push_at_rate(chunk.samples, chunk.rate))
                events.push_back(std::move(e));
        }
    };
    while (mic.pump(4096) > 0) tick();
    capture->stop();
    EXPECT_FALSE(capture->is_running());
    // Drains again after the stop, so that whatever the capture still held reaches the segmenter
    // before that is stopped too.
    tick();
    ASSERT_TRUE(segmenter);
    auto last = segmenter->stop();

    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].kind, voice::SegmenterEvent::Kind::Segment);
    EXPECT_EQ(events[0].segment->reason, voice::CutReason::ChatPause);
    EXPECT_EQ(events[0].segment->rate, 48000u);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->reason, voice::CutReason::Stop);
    // The last tone lasts 400 ms; the bound leaves 80 ms for detection to miss.
    EXPECT_GE(last->speech_ms, 320u);
}

TEST_F(FakeMicTest, KnobsForPermissionStartStopAndErrors) {
    FakeMic mic({16000, 1, SampleKind::I16, false}, {{FakePart::Kind::Noise, 1.0, 0, 0.5f}});
    MicBackend::install(&mic);

    mic.permission_answer = MicPermission::Denied;
    EXPECT_EQ(mic_permission(), MicPermission::Denied);
    std::vector<bool> answers;
    // No answer set means the request stays open: the callback is not called. With false set, it
    // is called once, and the list of one also shows that the first request was not answered late.
    mic.request_answer = std::nullopt;
    request_mic_permission([&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty());
    mic.request_answer = false;
    request_mic_permission([&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, std::vector<bool>{false});

    mic.fail_start = true;
    EXPECT_EQ(start_mic(new_buf()).error(), kMicUnavailable);
    mic.fail_start = false;

    auto buf = new_buf();
    {
        auto capture = start_mic(buf);
        ASSERT_TRUE(capture);
        EXPECT_EQ(mic.pump(100), 100u);
        // An error travels beside the chunks already captured and does not discard them. The first
        // drain takes it, so the second finds none.
        mic.inject_error("device lost");
        auto drained = drain(buf);
        ASSERT_EQ(drained.chunks.size(), 1u);
        EXPECT_EQ(drained.chunks[0].rate, 16000u);
        EXPECT_EQ(drained.error, "device lost");
        EXPECT_FALSE(drain(buf).error);
        // Ends the engine from the device's side: the capture must notice although nobody called
        // its stop.
        mic.stop_engine();
        EXPECT_FALSE(capture->is_running());
    }
    // The buffer can serve a second capture once the first is gone.
    auto again = start_mic(buf);
    ASSERT_TRUE(again);
    { Capture released = std::move(*again); }
    EXPECT_FALSE(mic.running());  // a released capture stops
    EXPECT_EQ(mic.pump(10), 0u);
}

TEST_F(FakeMicTest, NanPartsAndPlanarInt32ReachTheBuffer) {
    FakeMic mic({44100, 3, SampleKind::I32, true},
                {{FakePart::Kind::Sine, 0.01, 1000, 0.5f}, {FakePart::Kind::NaN, 0.01, 0, 0}});
    MicBackend::install(&mic);
    auto buf = new_buf();
    auto capture = start_mic(buf);
    ASSERT_TRUE(capture);
    // Two parts of 0.01 s at 44100 Hz hold 441 frames each, so the pump delivers 882 although
    // 10000 were asked for.
    EXPECT_EQ(mic.pump(10000), 882u);
    auto drained = drain(buf);
    ASSERT_EQ(drained.chunks.size(), 1u);
    const auto& s = drained.chunks[0].samples;
    // A quarter cycle of 1000 Hz is 11.025 samples, so sample 11 lies almost at the peak of 0.5.
    EXPECT_NEAR(s[11], 0.5f * std::sin(2 * M_PI * 1000 * 11 / 44100.0), 1e-6);
    // Sample 500 falls in the NaN part, which begins at 441.
    EXPECT_EQ(s[500], 0.0f);  // NaN cannot be stored as an integer sample
}

}  // namespace

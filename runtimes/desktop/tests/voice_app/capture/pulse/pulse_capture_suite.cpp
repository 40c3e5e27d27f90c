// The Qt Multimedia microphone against a private PulseAudio server whose default source plays
// what the test writes into its FIFO. Qt reaches the sound server once per process, so this suite
// is its own executable and points `PULSE_SERVER` at the server before Qt starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <thread>

#include "support/skip_report.hpp"
#include "ui/program_library.hpp"
#include "voice_app/capture/capture.hpp"
#include "voice_app/capture/pulse/private_pulse.hpp"

namespace {

using namespace voice_capture;

std::optional<test_support::PrivatePulse> g_pulse;

constexpr float kAmplitude = 0.4f;
constexpr double kToneHz = 441;

// One sample of the left channel; no sample is exactly zero, so the tone's start is plain.
float tone(std::size_t n, std::uint32_t rate) {
    return kAmplitude *
           static_cast<float>(std::sin(2 * std::numbers::pi * kToneHz * n / rate + 0.3));
}

// Writes `frames` frames of the tone on the left channel and silence on the right, as the
// source's float32 interleaved frames, then three chunks of silence: the source delivers only what
// is written, so the silence pushes the tone's last frames through. The FIFO paces the writer.
bool write_tone(const std::filesystem::path& fifo, std::size_t frames, std::uint32_t rate,
                std::uint32_t channels) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<float> data((frames + 3 * 4096) * channels, 0.0f);
    for (std::size_t n = 0; n < frames; ++n) data[n * channels] = tone(n, rate);
    const char* bytes = reinterpret_cast<const char*>(data.data());
    std::size_t left = data.size() * sizeof(float);
    while (left > 0) {
        const ssize_t wrote = ::write(fd, bytes, left);
        if (wrote <= 0) break;
        bytes += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return left == 0;
}

TEST(PulseCapture, AToneReachesTheBufferAsMonoChunksAtTheSourceRate) {
    ASSERT_TRUE(g_pulse);
    const auto rate = g_pulse->source().rate;
    const auto channels = g_pulse->source().channels;
    EXPECT_EQ(mic_permission(), MicPermission::Granted);
    EXPECT_FALSE(bundled_without_usage_description());

    auto buf = new_buf();
    auto capture = start_mic(buf);
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_TRUE(capture->is_running());

    const std::size_t tone_frames = rate;  // one second
    bool written = false;
    std::thread writer([&] { written = write_tone(g_pulse->fifo(), tone_frames, rate, channels); });

    std::vector<CaptureChunk> chunks;
    std::size_t heard = 0;
    std::size_t after_tone = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Until the whole tone and one more chunk arrived (or the bound passed).
    while (std::chrono::steady_clock::now() < deadline &&
           (heard < tone_frames || after_tone == 0)) {
        auto drained = drain(buf);
        ASSERT_FALSE(drained.error) << *drained.error;
        for (auto& chunk : drained.chunks) {
            std::size_t loud = 0;
            for (float x : chunk.samples) loud += std::fabs(x) > 1e-6f;
            if (heard >= tone_frames && loud == 0) ++after_tone;
            heard += loud;
            chunks.push_back(std::move(chunk));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer.join();
    ASSERT_TRUE(written);
    capture->stop();
    EXPECT_FALSE(capture->is_running());
    capture->stop();  // a second stop does nothing
    for (auto& chunk : drain(buf).chunks) chunks.push_back(std::move(chunk));

    ASSERT_FALSE(chunks.empty());
    std::vector<float> samples;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].rate, rate);
        // Bursts of any size are cut into full chunks; only the rest flushed at stop is shorter.
        if (i + 1 < chunks.size()) {
            EXPECT_EQ(chunks[i].samples.size(), 4096u) << i;
        }
        samples.insert(samples.end(), chunks[i].samples.begin(), chunks[i].samples.end());
    }
    std::size_t start = 0;
    while (start < samples.size() && std::fabs(samples[start]) <= 1e-6f) ++start;
    ASSERT_LE(start + tone_frames, samples.size()) << "the tone did not arrive in full";
    double sum = 0;
    for (std::size_t i = start; i < start + tone_frames; ++i)
        sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(tone_frames));
    // The left channel carries the tone and the right one silence: the mono mix halves it.
    const double expected = kAmplitude / 2 / std::numbers::sqrt2;
    EXPECT_NEAR(rms, expected, expected * 0.01);
}

// Runs last in a shared process: it takes the source away.
TEST(PulseCapture, ACaptureRunsWhileAudioFlowsAndEndsWhenTheSourceGoesAway) {
    ASSERT_TRUE(g_pulse);
    const auto rate = g_pulse->source().rate;
    const auto channels = g_pulse->source().channels;
    auto buf = new_buf();
    auto capture = start_mic(buf);
    ASSERT_TRUE(capture) << capture.error();

    // The device: 10 ms of tone at a time until the source is gone.
    std::atomic<bool> feeding = true;
    std::thread device([&] {
        const int fd = ::open(g_pulse->fifo().c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::vector<float> block(rate / 100 * channels);
        for (std::size_t n = 0; n < rate / 100; ++n) block[n * channels] = tone(n, rate);
        while (feeding && ::write(fd, block.data(), block.size() * sizeof(float)) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
    });

    // Audio flowing for longer than any gap the capture tolerates keeps it running.
    const auto first = std::chrono::steady_clock::now();
    std::size_t received = 0;
    while (std::chrono::steady_clock::now() - first < std::chrono::seconds(4)) {
        for (const auto& chunk : drain(buf).chunks) received += chunk.samples.size();
        ASSERT_TRUE(capture->is_running()) << received << " samples so far";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(received, std::size_t{rate});

    auto answer = g_pulse->command("unload-module module-pipe-source");
    ASSERT_TRUE(answer) << answer.error();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (capture->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(capture->is_running()) << *answer;
    feeding = false;
    device.join();
    capture->stop();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Writing into the FIFO after the source closed it must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    // Listing the tests needs no server.
    if (!GTEST_FLAG_GET(list_tests)) {
        auto pulse = test_support::PrivatePulse::start({.rate = 44100, .channels = 2});
        if (!pulse) {
            std::fprintf(stderr, "%s\n", pulse.error().c_str());
            return 1;
        }
        ::setenv("PULSE_SERVER", pulse->server().c_str(), 1);
        g_pulse = std::move(*pulse);
    }
    ui::set_program_library_dir(KEL_PROGRAM_LIBRARY_DIR);
    QCoreApplication app(argc, argv);
    const int result = test_support::exit_code_with_skips(RUN_ALL_TESTS());
    // The server goes on talking while the process ends: each change of a sink reaches Qt's
    // connections to it, so their exit-time teardown meets busy connections, and the process must
    // still end cleanly.
    if (g_pulse && g_pulse->command("load-module module-null-sink sink_name=churn")) {
        // Its own copy: the global goes with the exit handlers while this thread still runs.
        const auto* pulse = new test_support::PrivatePulse(*g_pulse);
        std::thread([pulse] {
            for (int i = 0;; ++i)
                (void)pulse->command("set-sink-volume churn " +
                                     std::to_string(0x4000 + i % 2 * 0x4000));
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return result;
}

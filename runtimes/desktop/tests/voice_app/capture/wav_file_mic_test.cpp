/*
 * Tests a microphone backend that plays a WAV file in place of a device. The tests write small
 * files with libsndfile, open them as a microphone, install that as the global backend and compare
 * the captured chunks with the known ramp. They also cover files that must be refused, a file that
 * vanishes between opening and starting, and installation from an environment value. A file has to
 * be closed before it is opened for playing, and a mic must outlive its time as the backend.
 */
#include "voice_app/capture/wav_file_mic.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace voice_capture;

// A ramp every format stores exactly: 16-bit steps of 256, written as integers (libsndfile would
// scale floats by 32767 on the way into integer formats) and read back as floats.
std::int16_t ramp16(std::size_t i) {
    // Runs from -25600 at i = 0 to 25344 at i = 199, then repeats. The remainder is made signed
    // before 100 is taken off; unsigned arithmetic would wrap for the lower half.
    return static_cast<std::int16_t>((static_cast<int>(i % 200) - 100) * 256);
}
// Dividing by a power of two is exact in float, which lets the tests compare with plain equality.
float ramp(std::size_t i) {
    return static_cast<float>(ramp16(i)) / 32768.0f;
}

// An ASSERT here leaves only this helper, not the calling test, which goes on with whatever file
// there is.
void write_audio(const fs::path& path, int format, int channels, int rate, std::size_t frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The first channel carries the ramp, the others silence.
    const auto n = frames * static_cast<std::size_t>(channels);
    sf_count_t wrote = 0;
    if (format == SF_FORMAT_FLOAT) {
        std::vector<float> data(n, 0.0f);
        for (std::size_t i = 0; i < frames; ++i)
            data[i * static_cast<std::size_t>(channels)] = ramp(i);
        wrote = sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
    } else {
        // libsndfile's int samples are left-justified 32-bit values.
        std::vector<int> data(n, 0);
        // Multiplying by 65536 moves the 16-bit value into the upper half of the int. The largest
        // magnitude, 25600 * 65536 = 1677721600, still fits, and the 24-bit format drops only zero
        // bits.
        for (std::size_t i = 0; i < frames; ++i)
            data[i * static_cast<std::size_t>(channels)] = ramp16(i) * 65536;
        wrote = sf_writef_int(f, data.data(), static_cast<sf_count_t>(frames));
    }
    ASSERT_EQ(wrote, static_cast<sf_count_t>(frames));
    // Closing completes the header and the data on disk, so the file can be read once this
    // returns.
    sf_close(f);
}

// Drains until `count` samples arrived, or 10 s passed.
std::vector<CaptureChunk> collect(const SharedCaptureBuf& buf, std::size_t count) {
    // Chunks are kept whole, so more than `count` samples may come back, and fewer after a
    // timeout. Callers therefore check what they got.
    std::vector<CaptureChunk> chunks;
    std::size_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (have < count && std::chrono::steady_clock::now() < deadline) {
        auto drained = drain(buf);
        for (auto& c : drained.chunks) {
            have += c.samples.size();
            chunks.push_back(std::move(c));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return chunks;
}

// TearDown runs before the members are destroyed, so the backend is dropped while the temporary
// directory object still exists.
class WavFileMicTest : public ::testing::Test {
protected:
    void TearDown() override { MicBackend::install(nullptr); }
    test_support::TempDir tmp;
};

TEST_F(WavFileMicTest, PlaysEveryFormatAsTheSameSamplesThenSilence) {
    struct Row {
        const char* name;
        int format;
        int channels;
    };
    const Row rows[] = {{"16-bit", SF_FORMAT_PCM_16, 1},
                        {"24-bit", SF_FORMAT_PCM_24, 2},
                        {"float", SF_FORMAT_FLOAT, 1}};
    // 5000 frames are one full chunk of 4096 and a rest of 904, so both a full and a short chunk
    // are covered.
    constexpr std::size_t kFrames = 5000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = tmp.path() / (std::string(row.name) + ".wav");
        write_audio(file, row.format, row.channels, 16000, kFrames);
        auto mic = open_wav_file_mic(file);
        ASSERT_TRUE(mic) << mic.error();
        // The backend gets a bare pointer; `mic` stays the owner.
        MicBackend::install(mic->get());
        EXPECT_EQ(mic_permission(), MicPermission::Granted);

        auto buf = new_buf();
        auto capture = start_mic(buf);
        ASSERT_TRUE(capture);
        EXPECT_TRUE(capture->is_running());
        // Asks for 4096 samples beyond the file, so that at least some of the silence after its
        // end is captured.
        auto chunks = collect(buf, kFrames + 4096);
        capture->stop();
        EXPECT_FALSE(capture->is_running());

        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].samples.size(), 4096u);
        // The file's last chunk is delivered short, not filled up with silence: the silence starts
        // in a chunk of its own.
        EXPECT_EQ(chunks[1].samples.size(), kFrames - 4096);
        EXPECT_EQ(chunks[2].samples.size(), 4096u);
        std::vector<float> played;
        for (const auto& c : chunks) {
            EXPECT_EQ(c.rate, 16000u);
            played.insert(played.end(), c.samples.begin(), c.samples.end());
        }
        // The silent second channel halves the ramp in the stereo file: the first sample,
        // -0.78125, arrives as -0.390625. Scaling by 1 or 0.5 is exact, so equality still holds.
        const float scale = 1.0f / static_cast<float>(row.channels);
        for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(played[i], ramp(i) * scale) << i;
        for (std::size_t i = kFrames; i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << i;
        // The mic dies at the end of this pass, so the global pointer has to be cleared first;
        // TearDown would come too late for the next row.
        MicBackend::install(nullptr);
    }
}

TEST_F(WavFileMicTest, RefusesWhatItCannotPlay) {
    const fs::path text = tmp.path() / "notes.wav";
    std::ofstream(text) << "not audio at all";
    const fs::path slow = tmp.path() / "slow.wav";
    // One hertz below the lowest accepted rate; the error must name that limit.
    write_audio(slow, SF_FORMAT_PCM_16, 1, 7999, 100);

    EXPECT_FALSE(open_wav_file_mic(tmp.path() / "missing.wav"));
    EXPECT_FALSE(open_wav_file_mic(text));
    auto too_slow = open_wav_file_mic(slow);
    ASSERT_FALSE(too_slow);
    EXPECT_NE(too_slow.error().find("8000 Hz"), std::string::npos) << too_slow.error();

    // A file removed after it was installed makes the start fail as a missing device does.
    const fs::path gone = tmp.path() / "gone.wav";
    // Opening succeeds while the file is there, so the failure can only come from the start, which
    // needs the file again.
    write_audio(gone, SF_FORMAT_PCM_16, 1, 16000, 100);
    auto mic = open_wav_file_mic(gone);
    ASSERT_TRUE(mic);
    MicBackend::install(mic->get());
    fs::remove(gone);
    EXPECT_EQ(start_mic(new_buf()).error(), kMicUnavailable);
}

// The result is a problem text, so nullopt covers two cases: nothing was asked for (null or
// empty), or the file was installed. Comparing the backend's address tells them apart.
TEST_F(WavFileMicTest, EnvironmentInstallsOnlyAPlayableFile) {
    const fs::path file = tmp.path() / "speech.wav";
    write_audio(file, SF_FORMAT_PCM_16, 1, 16000, 4096);

    EXPECT_EQ(install_wav_mic_from_env(nullptr), std::nullopt);
    EXPECT_EQ(install_wav_mic_from_env(""), std::nullopt);
    const MicBackend* before = &MicBackend::current();
    // A bad path is reported with its name and leaves the current backend in place.
    auto problem = install_wav_mic_from_env((tmp.path() / "missing.wav").c_str());
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("missing.wav"), std::string::npos) << *problem;
    EXPECT_EQ(&MicBackend::current(), before);

    // The test gets no owner for this mic, unlike with open_wav_file_mic, so it has nothing to
    // keep alive while capturing.
    EXPECT_EQ(install_wav_mic_from_env(file.c_str()), std::nullopt);
    EXPECT_NE(&MicBackend::current(), before);
    auto buf = new_buf();
    {
        auto capture = start_mic(buf);
        ASSERT_TRUE(capture);
        auto chunks = collect(buf, 4096);
        ASSERT_FALSE(chunks.empty());
        // Mono input is not scaled: sample 1 is -99 * 256 / 32768 = -0.7734375, a non-zero value
        // that silence could not match.
        EXPECT_EQ(chunks[0].samples[1], ramp(1));
    }
}

}  // namespace

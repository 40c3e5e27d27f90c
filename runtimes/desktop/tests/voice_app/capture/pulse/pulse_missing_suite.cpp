// The Qt Multimedia microphone with no sound server to reach. `PULSE_SERVER` names a socket that
// does not exist, so libpulse fails at once instead of spawning the machine's own daemon; Qt reads
// it once per process, hence this executable of its own.

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstdlib>

#include <unistd.h>

#include "support/process_maps.hpp"
#include "support/skip_report.hpp"
#include "support/test_paths.hpp"
#include "ui/program_library.hpp"
#include "voice_app/capture/capture.hpp"

namespace {

using namespace voice_capture;

TEST(NoSoundServer, StartingTheMicrophoneFailsWithTheOneMessage) {
    // The sound stack comes with the microphone's first use, from the program's own library.
    const pid_t self = ::getpid();
    for (const char* lib : {"kel-desktop-mic.so", "libQt6Multimedia.so", "libpulse.so"})
        EXPECT_FALSE(test_support::maps_file(self, lib)) << lib;
    auto buf = new_buf();
    auto capture = start_mic(buf);
    for (const char* lib : {"kel-desktop-mic.so", "libQt6Multimedia.so", "libpulse.so"})
        EXPECT_TRUE(test_support::maps_file(self, lib)) << lib;
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), "Unable to access microphone");
    EXPECT_FALSE(drain(buf).error);
    // Qt 6.4 has no permission interface: access counts as granted and a request says yes.
    EXPECT_EQ(mic_permission(), MicPermission::Granted);
    std::optional<bool> answer;
    request_mic_permission([&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, true);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    test_support::TempDir dir;
    ::setenv("PULSE_SERVER", ("unix:" + (dir.path() / "no-server").string()).c_str(), 1);
    ui::set_program_library_dir(KEL_PROGRAM_LIBRARY_DIR);
    QCoreApplication app(argc, argv);
    return test_support::exit_code_with_skips(RUN_ALL_TESTS());
}

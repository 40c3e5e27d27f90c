// The Qt Multimedia microphone with no sound server to reach. `PULSE_SERVER` names a socket that
// does not exist, so libpulse fails at once instead of spawning the machine's own daemon; Qt reads
// it once per process, hence this executable of its own.

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cstdlib>

#include "support/skip_report.hpp"
#include "support/test_paths.hpp"
#include "voice_capture/capture.hpp"

namespace {

using namespace voice_capture;

TEST(NoSoundServer, StartingTheMicrophoneFailsWithTheOneMessage) {
    auto buf = new_buf();
    auto capture = start_mic(buf);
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
    QCoreApplication app(argc, argv);
    return test_support::exit_code_with_skips(RUN_ALL_TESTS());
}

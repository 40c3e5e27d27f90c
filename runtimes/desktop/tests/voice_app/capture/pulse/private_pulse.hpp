#pragma once

// A PulseAudio server of the test's own: its socket, its runtime and home directories and the
// FIFO of its default source (`module-pipe-source`) live in a fresh temporary directory, so it
// works as root and never meets the machine's own sound server.
//
// Start it before Qt reaches the sound server and leave it running: libpulse aborts when its
// server vanishes mid-connection. It ends, and its directory goes, when the test process ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace test_support {

struct PulseSource {
    std::uint32_t rate = 44100;
    std::uint32_t channels = 2;
};

class PrivatePulse {
public:
    // Starts the server and waits (at most 10 s) until its socket accepts connections.
    static std::expected<PrivatePulse, std::string> start(PulseSource source);

    // For `PULSE_SERVER`: "unix:" and the socket's path.
    std::string server() const { return "unix:" + socket_.string(); }
    // Interleaved float32 little-endian frames written here come out of the default source.
    const std::filesystem::path& fifo() const { return fifo_; }
    const PulseSource& source() const { return source_; }
    // Runs one command of the server's command language (as in a `.pa` script); gives its output.
    std::expected<std::string, std::string> command(const std::string& line) const;

private:
    PulseSource source_;
    std::filesystem::path socket_;
    std::filesystem::path fifo_;
    std::filesystem::path cli_;
};

}  // namespace test_support

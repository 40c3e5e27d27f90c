#pragma once

// The microphone's backends come from a library of their own, kel-desktop-mic.so, which alone
// links the sound stack (Qt Multimedia, the sound server's client, libsndfile and its codecs):
// the program loads it with the first use of the microphone, so windows that never record never
// map it. Only the capture interfaces and the standard library cross.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "voice_app/capture/capture.hpp"

namespace voice_capture {

class MicLibrary {
public:
    virtual ~MicLibrary() = default;
    // The default input of the sound server, through Qt Multimedia.
    virtual MicBackend& system_mic() = 0;
    // A backend playing `file` (any format libsndfile reads, at 8000 Hz or more); why not, when
    // the file does not open as such audio.
    virtual std::expected<std::unique_ptr<MicBackend>, std::string> open_file_mic(
        const std::filesystem::path& file) = 0;
};

inline constexpr const char* kMicLibraryName = "kel-desktop-mic.so";
// The name the library exports its backends under: `voice_capture::MicLibrary* kel_desktop_mic()`.
inline constexpr const char* kMicLibraryEntry = "kel_desktop_mic";

// The library, loaded on the first call; none, with one diagnostic line, when it cannot be loaded.
MicLibrary* mic_library();

}  // namespace voice_capture

#pragma once

// The backends inside the microphone's library (kel-desktop-mic.so); the program reaches them only
// through voice_capture::MicLibrary.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "voice_capture/capture.hpp"

namespace voice_capture {

// The default input of the sound server through Qt Multimedia (qt_mic.cpp).
MicBackend& qt_mic_backend();
// A file played in real time, then silence (wav_file_mic.cpp).
std::expected<std::unique_ptr<MicBackend>, std::string> open_wav_file(
    const std::filesystem::path& file);

}  // namespace voice_capture

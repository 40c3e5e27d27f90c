#pragma once

// The backends inside the microphone's library (kel-desktop-mic.so); the program reaches them only
// through voice_capture::MicLibrary.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "voice_app/capture/capture.hpp"

namespace voice_capture {

// The default input of the sound server through Qt Multimedia (qt_mic.cpp).
MicBackend& qt_mic_backend();
// A file played in real time, then silence (wav_file_mic.cpp).
std::expected<std::unique_ptr<MicBackend>, std::string> open_wav_file(
    const std::filesystem::path& file);
// Makes the process stop the sound server's client threads before Qt Multimedia's exit-time
// teardown; called once its connections exist (sound_server_threads.cpp).
void stop_sound_server_threads_at_exit();

}  // namespace voice_capture

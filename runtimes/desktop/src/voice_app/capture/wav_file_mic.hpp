#pragma once

// A microphone for machines without one: it plays an audio file (WAV or any other format
// libsndfile reads) in real time, in 4096-frame chunks, and then delivers silence until stopped.
// Every start plays the file from its beginning. It lives in the microphone's library
// (voice_app/capture/mic_library.hpp), loaded by the first of these calls.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "voice_app/capture/capture.hpp"

namespace voice_capture {

// Checks that the file opens as audio; it is read again on every start.
std::expected<std::unique_ptr<MicBackend>, std::string> open_wav_file_mic(
    const std::filesystem::path& file);

// Start-up's hook for `KEL_DESKTOP_FAKE_MIC`: when `value` names a file, installs a file
// microphone playing it for the rest of the process. Gives the problem when the file cannot be
// played (the real microphone then stays in use); nothing when it installed one or `value` is
// empty.
std::optional<std::string> install_wav_mic_from_env(const char* value);

}  // namespace voice_capture

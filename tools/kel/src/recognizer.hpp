#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kel {

// The offline speech recognizer behind the transcribe action: PocketSphinx with Debian's US English
// model. It runs in a child process (this executable's `recognize` command) so that its time and
// memory can be capped and a stuck or runaway decode costs the daemon nothing but a kill.

// How long and how large one recognition may grow, and the executable whose `recognize` command
// runs it (empty: this one).
struct RecognizerLimits {
    std::chrono::milliseconds wall{50'000};
    uint64_t address_space_bytes = uint64_t(512) << 20;
    std::string program;
};

// The model a language tag names ("en", "en-US", "en_us", any case), none when no packaged model
// covers it.
std::optional<std::string> recognizer_model_for(std::string_view language);

// The recognised words of 16 kHz mono 16-bit little-endian samples, lower case and separated by
// single spaces; empty when nothing was recognised. Fails with one message when the recognizer is
// missing, overran its limits or crashed.
std::expected<std::string, std::string> recognize_speech(std::string_view model, std::string_view samples,
                                                         const RecognizerLimits& limits = {});

// The child's side: `recognize <model>` reads samples from standard input and writes the words to
// standard output. Returns the exit status.
int run_recognizer_command(std::string_view model);

}  // namespace kel

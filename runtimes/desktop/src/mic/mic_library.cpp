// The entry of the microphone's library: the program loads it with the first use of the
// microphone (voice_app/capture/mic_library.hpp) and asks everything of it through MicLibrary.

#include <QtGlobal>

#include "mic/backends.hpp"
#include "voice_app/capture/mic_library.hpp"

namespace voice_capture {
namespace {

class Backends final : public MicLibrary {
public:
    MicBackend& system_mic() override { return qt_mic_backend(); }
    std::expected<std::unique_ptr<MicBackend>, std::string> open_file_mic(
        const std::filesystem::path& file) override {
        return open_wav_file(file);
    }
};

}  // namespace
}  // namespace voice_capture

extern "C" Q_DECL_EXPORT voice_capture::MicLibrary* kel_desktop_mic() {
    static voice_capture::Backends backends;
    return &backends;
}

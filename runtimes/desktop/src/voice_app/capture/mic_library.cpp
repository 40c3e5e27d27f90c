#include "voice_app/capture/mic_library.hpp"

#include "ui/program_library.hpp"
#include "voice_app/capture/wav_file_mic.hpp"
#include "runtime/diagnostics.hpp"

namespace voice_capture {

namespace {

// Stands in for the system microphone when the library cannot be loaded: every start fails as
// on a machine without a microphone.
class NoMic final : public MicBackend {
public:
    MicPermission permission() override { return MicPermission::Granted; }
    void request_permission(std::function<void(bool)> answer) override { answer(true); }
    bool bundled_without_usage_description() override { return false; }
    std::expected<std::unique_ptr<MicTap>, std::string> start(SharedCaptureBuf) override {
        return std::unexpected(std::string(kMicUnavailable));
    }
};

}  // namespace

MicLibrary* mic_library() {
    static MicLibrary* const library = []() -> MicLibrary* {
        const auto entry = ui::program_library_entry(kMicLibraryName, kMicLibraryEntry);
        MicLibrary* made = entry ? reinterpret_cast<MicLibrary* (*)()>(*entry)() : nullptr;
        if (made == nullptr)
            runtime::report_diagnostic(
                "microphone unavailable: " +
                (entry ? std::string("the library made no microphone") : entry.error()));
        return made;
    }();
    return library;
}

// The backend `MicBackend::current` falls back to.
MicBackend& default_mic_backend() {
    if (MicLibrary* library = mic_library()) return library->system_mic();
    static NoMic none;
    return none;
}

std::expected<std::unique_ptr<MicBackend>, std::string> open_wav_file_mic(
    const std::filesystem::path& file) {
    MicLibrary* library = mic_library();
    if (library == nullptr)
        return std::unexpected(std::string("the microphone's library cannot be loaded"));
    return library->open_file_mic(file);
}

std::optional<std::string> install_wav_mic_from_env(const char* value) {
    if (!value || !*value) return std::nullopt;
    auto mic = open_wav_file_mic(value);
    if (!mic) return mic.error();
    // Lives until the process ends: windows may hold captures until then.
    static std::unique_ptr<MicBackend> installed;
    MicBackend::install(mic->get());
    installed = std::move(*mic);
    return std::nullopt;
}

}  // namespace voice_capture

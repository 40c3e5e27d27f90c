// Live send decisions and clip retries. Until they are built, a decision sends nothing and a
// retry leaves the clip as it is, which is what their refusals do too.

#include "voice_controller/voice_controller.hpp"

namespace voice_controller {

void VoiceController::voice_decide(std::uint64_t, std::string, std::string, std::string,
                                   std::uint32_t) {}

void VoiceController::voice_retry(const voice::VoiceTarget&, std::string) {}

}  // namespace voice_controller

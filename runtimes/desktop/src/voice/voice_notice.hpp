#pragma once

// How long a chat composer's voice notice shows: the notices renderer hides it on the first frame
// after this, and the controller arms that frame when it sets the notice.

#include <chrono>

namespace voice {

inline constexpr std::chrono::seconds kNoticeShownFor{6};

}  // namespace voice

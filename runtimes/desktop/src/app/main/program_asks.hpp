#pragma once

// What a page in the program's web views may ask of the program: a link to the program's own URL
// scheme (the one the sign-in returns through), which the views never load. An app's page on the
// daemon asks for the app's own page window with "app.kel.desktop:/open-window?tinket=ID", the
// window `kel-desktop` opens for that app's flag. Only the daemon's own pages may ask, and an app's
// own host only for that app: any other page of any other origin is ignored.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/main/open_requests.hpp"

namespace app {

inline constexpr std::string_view kOpenWindowAsk = "/open-window";

// The page window an ask opens, given the address asked and the address of the page that asks;
// none for anything else, and for a page that may not ask it.
std::optional<NativeWindowRequest> asked_window(std::string_view url, std::string_view from,
                                                std::uint16_t port);

// Where asks go from now on: the daemon's port the pages must come from, and the opener.
void answer_program_asks(std::uint16_t port, std::function<void(const OpenRequest&)> open);

// Carries an ask out, on the UI thread; ignored before `answer_program_asks` and when refused.
void program_ask(std::string_view url, std::string_view from);

}  // namespace app

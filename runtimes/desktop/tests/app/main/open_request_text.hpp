/*
 * Turns open requests into short strings, so that a test can compare a whole list of windows at
 * once. A list is converted one request at a time, each by the kind it holds, with size and
 * position written the same way for every kind that has them.
 */
#pragma once

// One line per open request, so tests compare whole window lists as readable tables.

#include <string>
#include <vector>

#include "app/main/open_requests.hpp"

namespace test_support {

inline std::string bounds_text(const WindowBounds& b) {
    const std::string size = std::to_string(b.width) + "x" + std::to_string(b.height);
    // Both coordinates are needed; with only one the window reads as centred. With x 20, y 40 and
    // 900 by 600 the text is "at 20,40 900x600".
    if (!b.x || !b.y) return "centred " + size;
    return "at " + std::to_string(*b.x) + "," + std::to_string(*b.y) + " " + size;
}

inline std::string request_text(const app::OpenRequest& request) {
    struct Describe {
        std::string operator()(const app::NativeWindowRequest& r) const {
            return "native " + r.key + " " + r.app_spec + " " + r.tinket + " " +
                   bounds_text(r.bounds);
        }
        std::string operator()(const app::WebWindowRequest& r) const {
            return "web " + r.key + " " + r.url + " " + bounds_text(r.bounds);
        }
        std::string operator()(const app::DesktopShellRequest&) const { return "shell main"; }
        std::string operator()(const app::ChatWindowRequest& r) const {
            return "chat " + r.key + " " + std::to_string(r.chat_port) +
                   (r.dark ? " dark " : " light ") + bounds_text(r.bounds);
        }
    };
    // Describe needs an overload for each kind of request; a new kind without one does not
    // compile.
    return std::visit(Describe{}, request);
}

inline std::vector<std::string> requests_text(const std::vector<app::OpenRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(request_text(r));
    return out;
}

}  // namespace test_support

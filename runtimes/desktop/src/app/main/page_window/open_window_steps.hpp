#pragma once

// "open-window" steps: which package page a step opens, and the window that shows it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"

class VopRuntimeStore;

namespace page_window {

// The targets of the "open-window" steps whose `when` holds, in step order, read before any step
// runs: the `tinket` text, or for "$state.KEY" the non-empty string that the first node in tree
// order holding KEY in its state has; then the aliases ("agent", "ostrivel", "photos").
std::vector<std::string> open_window_targets(const VopRuntimeStore* store,
                                             const std::vector<VopEventStep>& steps,
                                             const core::JsonObject& args);

struct OpenWindowRequest {
    std::string key;      // "app:" and the whole target
    std::string address;  // the package page on the daemon's loopback origin
};
// Nothing when the name or page holds anything but ASCII letters, digits, "-" and "_".
std::optional<OpenWindowRequest> open_window_request(const std::string& target, std::uint16_t port);

}  // namespace page_window

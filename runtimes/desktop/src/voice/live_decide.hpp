#pragma once

// Whether a live-listening chat run sends what it heard: a local heuristic settles what the text
// alone shows, the daemon's decide action is asked otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace voice {

inline constexpr std::string_view kDecidePath = "/dev/ai/.actions/decide";

struct DecideResult {
    // "send", "wait_more" or "ignore".
    std::string_view choice;
    std::string_view reason;
};

DecideResult decide_heuristic(std::string_view accumulated, std::string_view latest);
core::JsonObject decide_exec_args(std::string_view accumulated, std::string_view latest,
                                  std::string_view language, std::uint32_t silence_ms);
std::optional<std::string> decide_choice(const core::JsonValue& answer);

}  // namespace voice

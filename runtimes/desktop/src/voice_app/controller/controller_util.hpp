#pragma once

// Small helpers shared by the controller's files.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/executor.hpp"
#include "voice_app/controller/voice_run.hpp"
#include "core/json.hpp"

namespace voice_controller::detail {

// Voice debug lines are written only while KEL_DESKTOP_VOICE_DEBUG is exactly "1".
inline bool voice_debug() {
    const char* value = std::getenv("KEL_DESKTOP_VOICE_DEBUG");
    return value && std::string_view(value) == "1";
}

inline bool is_json_true(const core::JsonValue* v) {
    return v && v->is_bool() && v->as_bool();
}
inline bool is_json_false(const core::JsonValue* v) {
    return v && v->is_bool() && !v->as_bool();
}

inline std::string join_with_space(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ' ';
        out += parts[i];
    }
    return out;
}

// Milliseconds since the run started, on the executor's clock.
inline std::uint64_t run_elapsed_ms(const VoiceRun& run) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        ui::Executor::current().now() - run.started_at);
    return std::uint64_t(std::max<std::int64_t>(0, elapsed.count()));
}

}  // namespace voice_controller::detail

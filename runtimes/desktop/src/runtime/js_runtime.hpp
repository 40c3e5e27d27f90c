#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/bounded_run.hpp"

namespace runtime {

// Which JavaScript runtime runs a driver script, with its executable's path.
struct VopJsRuntime {
    enum class Kind { Shipped, Bun, Node };
    Kind kind;
    std::filesystem::path path;

    friend bool operator==(const VopJsRuntime&, const VopJsRuntime&) = default;

    // A command that runs `script` as a module; the caller appends the script's own arguments,
    // which reach it after "--". With `use_nice` the runtime runs at a lower priority.
    static ChildCommand command_for_inline_script(const VopJsRuntime& runtime,
                                                  std::string_view script, bool use_nice);
};

// The program that lowers priority: `system_nice` when it is a regular file, else "nice" found on
// PATH (the bare name when PATH has none, so that starting it reports the failure).
std::string nice_program_from(const std::filesystem::path& system_nice);

}  // namespace runtime

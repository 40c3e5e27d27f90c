/*
 * Builds the command line that runs a script given as text in one of several JavaScript runtimes,
 * optionally through `nice`; it starts nothing itself.
 */
#include "runtime/js_runtime.hpp"

#include "runtime/discovery.hpp"
#include "runtime/process_env.hpp"

namespace runtime {

std::string nice_program_from(const std::filesystem::path& system_nice) {
    if (regular_file_exists(system_nice)) return system_nice.string();
    if (auto found = find_executable_in_path_or_fallbacks("nice", {})) return found->string();
    return "nice";
}

ChildCommand VopJsRuntime::command_for_inline_script(const VopJsRuntime& runtime,
                                                     std::string_view script, bool use_nice) {
    ChildCommand command;
    // With `nice` the runtime's path becomes an argument, so it must come before the flags added
    // below, which are meant for the runtime.
    if (use_nice) {
        command.program = nice_program_from("/usr/bin/nice");
        command.arg("-n").arg("10").arg(runtime.path.string());
    } else {
        command.program = runtime.path.string();
    }
    switch (runtime.kind) {
        case Kind::Shipped:
            // The shipped executable is also the daemon's tool; this makes it a plain runtime.
            command.env.emplace_back("BUN_BE_BUN", "1");
            break;
        case Kind::Node:
            command.arg("--input-type=module");
            break;
        case Kind::Bun:
            break;
    }
    // "--" ends the runtime's own options, so an argument appended later that begins with "-" goes
    // to the script.
    command.arg("-e").arg(std::string(script)).arg("--");
    return command;
}

}  // namespace runtime

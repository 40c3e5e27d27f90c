#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kel::testing {

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs the built executable (or a copy of it at `executable`) with `args`; `env` entries set (a
// nullopt value removes the variable).
ToolRun run_tool(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {},
                 const std::string& executable = KEL_DAEMON_BINARY);

}  // namespace kel::testing

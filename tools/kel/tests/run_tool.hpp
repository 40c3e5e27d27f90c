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

// Runs the built executable with `args`; `env` entries set (a nullopt value removes the variable).
ToolRun run_tool(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace kel::testing

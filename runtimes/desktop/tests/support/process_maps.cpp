#include "support/process_maps.hpp"

#include <fstream>

namespace test_support {

std::set<std::string> mapped_files(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos) names.insert(line.substr(slash + 1));
    }
    return names;
}

bool maps_file(pid_t pid, const std::string& prefix) {
    for (const auto& name : mapped_files(pid))
        if (name.starts_with(prefix)) return true;
    return false;
}

}  // namespace test_support

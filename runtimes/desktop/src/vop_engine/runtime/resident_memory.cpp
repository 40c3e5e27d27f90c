/*
 * Reads the process's resident memory from Linux's /proc status text, giving -1 when no VmRSS line
 * is found.
 */
#include "vop_engine/runtime/resident_memory.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace runtime {

long resident_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace runtime

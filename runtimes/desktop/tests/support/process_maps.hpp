#pragma once

// Which shared libraries a process has mapped, read from /proc/<pid>/maps: the tests of what the
// program loads only on first use.

#include <sys/types.h>

#include <set>
#include <string>

namespace test_support {

// The file names (no folders) of every file the process maps.
std::set<std::string> mapped_files(pid_t pid);

// Whether one of those names starts with `prefix` ("libpulse.so" matches "libpulse.so.0.24.2").
bool maps_file(pid_t pid, const std::string& prefix);

// The kB this process holds resident of the files whose name holds `part`, in its mappings that
// cannot be written and hold no page it wrote (relocations): their code and constants, the file's
// own bytes.
long resident_code_kib(const std::string& part);

// The sonames the dynamic loader maps for `binary` before its main runs (what its link brings, with
// everything those libraries bring), as the loader itself lists them without running the program.
std::set<std::string> libraries_before_main(const std::string& binary);

}  // namespace test_support

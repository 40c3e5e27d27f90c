#pragma once

// How much memory this process holds in RAM, for long runs that watch their own growth.

namespace runtime {

// The process's resident set in KiB (VmRSS of /proc/self/status); -1 where it cannot be read.
long resident_memory_kib();

}  // namespace runtime

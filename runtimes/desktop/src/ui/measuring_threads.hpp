#pragma once

// The threads that work out texts' measurements beside the thread that asks for them: a long
// column's new rows are shaped on several cores at once, each thread with its own fonts and
// caches (Qt's text classes are reentrant, not shared across threads). They are the runtime's
// pool of helpers, ending after a while without a batch so that their fonts go with them.

#include <cstddef>

#include "runtime/worker_pool.hpp"

namespace ui {

using MeasuringThreads = runtime::WorkerPool;

// The cores this process may run on (a machine's own, or the share a container or `taskset`
// leaves it), which the machine's count overstates.
std::size_t usable_cores();

// The program's measuring threads: as many helpers as the machine has cores beyond the calling
// one, at most three (none on a single core), each ending after two idle seconds.
MeasuringThreads& measuring_threads();

}  // namespace ui

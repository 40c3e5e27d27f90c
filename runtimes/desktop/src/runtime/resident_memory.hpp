#pragma once

// How much memory this process holds in RAM, for long runs that watch their own growth, and the
// allocator settings that let it give back what it frees.

#include <cstddef>

namespace runtime {

// The process's resident set in KiB (VmRSS of /proc/self/status); -1 where it cannot be read.
long resident_memory_kib();

// Called once at start-up, before any window opens. The C library maps a large block on its own
// and unmaps it on free, but raises that size to the largest block freed so far, so after the
// first window-sized picture is dropped every later one lands in the shared heap, where a small
// block allocated after it pins the pages it leaves free. A fixed size keeps pictures, rasters
// and layouts of a closed window returnable; resident memory then follows what is in use.
void keep_large_blocks_mapped();

// Called once at start-up, before any thread but the first is made. The C library gives each
// thread that meets another in the allocator a heap of its own, up to eight per core: the
// program's pool threads each left one, about a megabyte between them, holding a few blocks
// apiece that the trim cannot give back. Two heaps for the whole process are enough for a UI
// thread and background work that allocates little besides its pictures, which are mapped on
// their own.
void share_heap_arenas();

// Gives the pages the heap holds free back to the system, not only those at its top: after a
// window closes, what its tree and pictures used lies in holes between blocks still in use.
void return_free_memory();

// How many libraries (the executable among them) the process has loaded so far, in the order it
// loaded them: a mark for the call below.
std::size_t loaded_library_count();

// Lets this process's resident pages of the code and read-only data of the libraries loaded after
// the first `mark` go, and returns how many bytes of them were resident. Those pages hold only
// their file's bytes: the next use maps them again from the page cache (a minor fault, no disk
// read while the system keeps the file cached), so this suits libraries no thread uses for a
// while, such as the web engine's with no view left. Written pages (relocated data, anything a
// debugger patched) stay. Linux; elsewhere nothing is let go.
std::size_t let_go_of_library_pages(std::size_t mark);

}  // namespace runtime

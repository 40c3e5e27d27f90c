#pragma once

// How much memory this process holds in RAM, for long runs that watch their own growth, and the
// allocator settings that let it give back what it frees.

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

}  // namespace runtime

#include "runtime/resident_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/tree_arena.hpp"

namespace runtime {

namespace {
// The C library's own starting size: blocks of a wide icon and up are mapped.
constexpr int kMappedBlockBytes = 128 * 1024;
constexpr int kHeapArenas = 2;

#if defined(__linux__)
// A mapping of a file in this process, as the kernel reports it.
struct FileMapping {
    std::uintptr_t start = 0, end = 0;
    bool writable = false;
    // Pages of it that are no longer the file's own: copies the process wrote.
    long anonymous_kib = 0;
    long resident_kib = 0;
};

std::vector<FileMapping> file_mappings() {
    std::vector<FileMapping> out;
    std::ifstream smaps("/proc/self/smaps");
    FileMapping* current = nullptr;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        int name_at = 0;
        // A mapping's first line: its range, permissions, offset, device, inode and name.
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &name_at) >= 3 &&
            name_at > 0) {
            current = nullptr;
            if (line.size() > std::size_t(name_at) && line[std::size_t(name_at)] == '/') {
                out.push_back({start, end, perms[1] == 'w', 0, 0});
                current = &out.back();
            }
        } else if (current != nullptr) {
            if (line.starts_with("Rss:")) current->resident_kib = std::atol(line.c_str() + 4);
            else if (line.starts_with("Anonymous:")) current->anonymous_kib = std::atol(line.c_str() + 10);
        }
    }
    return out;
}

// A library whose code the loader writes to when it relocates it: its code pages are copies.
bool has_text_relocations(const dl_phdr_info& info) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_DYNAMIC) continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + segment.p_vaddr);
             entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL) return true;
            if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
        }
    }
    return false;
}

struct LibraryWalk {
    std::size_t mark = 0;
    std::size_t index = 0;
    std::vector<FileMapping> mappings;
    std::uintptr_t page = 4096;
    std::size_t let_go_bytes = 0;
};

// Run with the loader's lock held, so no library is unloaded (and its range reused) meanwhile.
int let_go_of_pages_of(dl_phdr_info* info, std::size_t, void* data) {
    auto& walk = *static_cast<LibraryWalk*>(data);
    // Read under the lock too, so each range read is still the library's.
    if (walk.index == 0) walk.mappings = file_mappings();
    if (walk.index++ < walk.mark || has_text_relocations(*info)) return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
        // The whole pages of the segment only: a page it shares with a written one is left.
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t lo = (from + walk.page - 1) & ~(walk.page - 1);
        const std::uintptr_t hi = (from + std::min(segment.p_filesz, segment.p_memsz)) & ~(walk.page - 1);
        for (const FileMapping& m : walk.mappings) {
            const std::uintptr_t start = std::max(lo, m.start), end = std::min(hi, m.end);
            // Dropped, a written page would read as the file again.
            if (start >= end || m.writable || m.anonymous_kib != 0) continue;
            if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) != 0) continue;
            walk.let_go_bytes +=
                std::size_t(double(m.resident_kib) * 1024 * double(end - start) / double(m.end - m.start));
        }
    }
    return 0;
}
#endif
}  // namespace

long resident_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

void keep_large_blocks_mapped() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
#endif
}

void share_heap_arenas() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

void return_free_memory() {
    core::release_kept_tree_arena_chunks();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

std::size_t loaded_library_count() {
#if defined(__linux__)
    std::size_t count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            ++*static_cast<std::size_t*>(data);
            return 0;
        },
        &count);
    return count;
#else
    return 0;
#endif
}

std::size_t let_go_of_library_pages(std::size_t mark) {
#if defined(__linux__)
    LibraryWalk walk;
    walk.mark = mark;
    walk.page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    ::dl_iterate_phdr(let_go_of_pages_of, &walk);
    return walk.let_go_bytes;
#else
    (void)mark;
    return 0;
#endif
}

}  // namespace runtime

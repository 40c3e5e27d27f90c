#include "core/system_library.hpp"

#if defined(__linux__)
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace core {

#if defined(__linux__)
namespace {

// A library opened by soname: the load addresses of the objects its opening mapped, and whether a
// call reached it since calls were last forgotten.
struct NotedLibrary {
    std::vector<std::uintptr_t> objects;
    std::atomic<bool> called{true};
};

// As many as there are libraries the program opens by soname, with room to spare.
constexpr std::size_t kNotedLibraries = 32;

// Never destroyed: a library's table may be asked for while the process ends.
struct NotedLibraries {
    std::mutex mutex;  // held while a library opens, so each opening sees only its own objects
    std::array<NotedLibrary, kNotedLibraries> libraries;
    std::atomic<std::size_t> count{0};
};

NotedLibraries& noted_libraries() {
    static auto* noted = new NotedLibraries;
    return *noted;
}

// The load address of each loaded object.
std::set<std::uintptr_t> loaded_objects() {
    std::set<std::uintptr_t> out;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::set<std::uintptr_t>*>(data)->insert(info->dlpi_addr);
            return 0;
        },
        &out);
    return out;
}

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
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms,
                        &name_at) >= 3 &&
            name_at > 0) {
            current = nullptr;
            if (line.size() > std::size_t(name_at) && line[std::size_t(name_at)] == '/') {
                out.push_back({start, end, perms[1] == 'w', 0, 0});
                current = &out.back();
            }
        } else if (current != nullptr) {
            if (line.starts_with("Rss:")) current->resident_kib = std::atol(line.c_str() + 4);
            else if (line.starts_with("Anonymous:"))
                current->anonymous_kib = std::atol(line.c_str() + 10);
        }
    }
    return out;
}

struct LibraryWalk {
    const LibraryPick* pick = nullptr;
    std::size_t index = 0;
    std::vector<FileMapping> mappings;
    std::uintptr_t page = 4096;
    std::size_t let_go_bytes = 0;
};

// Run with the loader's lock held, so no library is loaded, relocated or unloaded (and its range
// reused) between reading the mappings and letting their pages go.
int let_go_of_pages_of(dl_phdr_info* info, std::size_t, void* data) {
    auto& walk = *static_cast<LibraryWalk*>(data);
    if (walk.index == 0) walk.mappings = file_mappings();
    const std::size_t index = walk.index++;
    if (!(*walk.pick)(index, info->dlpi_addr)) return 0;
    // The ranges first, then the pages let go: the program headers lie in the object's first
    // page, which reading them after would bring back.
    struct Range {
        std::uintptr_t start, end;
        const FileMapping* mapping;
    };
    std::vector<Range> ranges;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        // Every page the segment touches: what decides is the mapping a page lies in, its
        // permissions now (data made read-only once relocated included) and its written pages.
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t lo = from & ~(walk.page - 1);
        const std::uintptr_t hi = (from + segment.p_memsz + walk.page - 1) & ~(walk.page - 1);
        for (const FileMapping& m : walk.mappings) {
            const std::uintptr_t start = std::max(lo, m.start), end = std::min(hi, m.end);
            // Dropped, a written page would read as the file again: relocated data, and code a
            // library with text relocations had written when it loaded.
            if (start >= end || m.writable || m.anonymous_kib != 0 || m.resident_kib == 0)
                continue;
            ranges.push_back({start, end, &m});
        }
    }
    for (const Range& r : ranges) {
        if (::madvise(reinterpret_cast<void*>(r.start), r.end - r.start, MADV_DONTNEED) != 0)
            continue;
        const FileMapping& m = *r.mapping;
        walk.let_go_bytes += std::size_t(double(m.resident_kib) * 1024 * double(r.end - r.start) /
                                         double(m.end - m.start));
    }
    return 0;
}

}  // namespace

std::size_t loaded_library_count() {
    std::size_t count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info*, std::size_t, void* data) {
            ++*static_cast<std::size_t*>(data);
            return 0;
        },
        &count);
    return count;
}

std::size_t let_go_of_library_pages(const LibraryPick& pick) {
    LibraryWalk walk;
    walk.pick = &pick;
    walk.page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    ::dl_iterate_phdr(let_go_of_pages_of, &walk);
    return walk.let_go_bytes;
}

std::size_t let_go_of_libraries_loaded_after(std::size_t mark) {
    return let_go_of_library_pages([mark](std::size_t index, std::uintptr_t) { return index >= mark; });
}

void* open_noted_library(const char* soname, int* noted) {
    NotedLibraries& all = noted_libraries();
    std::lock_guard lock(all.mutex);
    const std::set<std::uintptr_t> before = loaded_objects();
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    const std::size_t index = all.count.load();
    if (index == kNotedLibraries) return handle;
    NotedLibrary& library = all.libraries[index];
    for (const std::uintptr_t address : loaded_objects())
        if (!before.contains(address)) library.objects.push_back(address);
    all.count.store(index + 1);
    *noted = int(index);
    return handle;
}

void note_library_call(int noted) {
    if (noted < 0 || std::size_t(noted) >= noted_libraries().count.load()) return;
    // Read first: a library called on every frame does not write to a shared line each time.
    std::atomic<bool>& called = noted_libraries().libraries[std::size_t(noted)].called;
    if (!called.load(std::memory_order_relaxed)) called.store(true, std::memory_order_relaxed);
}

void forget_library_calls() {
    NotedLibraries& all = noted_libraries();
    const std::size_t count = all.count.load();
    for (std::size_t i = 0; i < count; ++i)
        all.libraries[i].called.store(false, std::memory_order_relaxed);
}

std::size_t give_back_uncalled_library_code() {
    NotedLibraries& all = noted_libraries();
    std::set<std::uintptr_t> idle;
    {
        std::lock_guard lock(all.mutex);
        const std::size_t count = all.count.load();
        for (std::size_t i = 0; i < count; ++i)
            if (!all.libraries[i].called.load(std::memory_order_relaxed))
                idle.insert(all.libraries[i].objects.begin(), all.libraries[i].objects.end());
    }
    if (idle.empty()) return 0;
    return let_go_of_library_pages(
        [&idle](std::size_t, std::uintptr_t load_address) { return idle.contains(load_address); });
}

#else
// Elsewhere libraries are opened as they are and nothing is let go.
std::size_t loaded_library_count() { return 0; }
std::size_t let_go_of_library_pages(const LibraryPick&) { return 0; }
std::size_t let_go_of_libraries_loaded_after(std::size_t) { return 0; }
void* open_noted_library(const char* soname, int*) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }
void note_library_call(int) {}
void forget_library_calls() {}
std::size_t give_back_uncalled_library_code() { return 0; }
#endif

}  // namespace core

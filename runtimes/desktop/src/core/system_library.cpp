#include "core/system_library.hpp"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

namespace {

// An address range [first, second).
using AddressSpan = std::pair<std::uintptr_t, std::uintptr_t>;

// A library opened by soname: the address spans of the objects its opening mapped, and whether a
// call reached it since calls were last forgotten.
struct NotedLibrary {
    std::vector<AddressSpan> spans;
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

// Each loaded object by its load address, with the span its segments take.
std::vector<std::pair<std::uintptr_t, AddressSpan>> loaded_objects() {
    std::vector<std::pair<std::uintptr_t, AddressSpan>> out;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            std::uintptr_t low = UINTPTR_MAX, high = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
                high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
            }
            if (low < high)
                static_cast<decltype(out)*>(data)->push_back({info->dlpi_addr, {low, high}});
            return 0;
        },
        &out);
    return out;
}

// A /proc/self/smaps field's kB, at `at` past its name and colon.
long smaps_kib(const std::string& line, std::size_t at) {
    return std::atol(line.c_str() + at);
}

}  // namespace

void* open_noted_library(const char* soname, int* noted) {
    NotedLibraries& all = noted_libraries();
    std::lock_guard lock(all.mutex);
    std::set<std::uintptr_t> before;
    for (const auto& [address, span] : loaded_objects()) before.insert(address);
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    const std::size_t index = all.count.load();
    if (index == kNotedLibraries) return handle;
    NotedLibrary& library = all.libraries[index];
    for (const auto& [address, span] : loaded_objects())
        if (!before.contains(address)) library.spans.push_back(span);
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
    std::vector<AddressSpan> idle;
    {
        std::lock_guard lock(all.mutex);
        const std::size_t count = all.count.load();
        for (std::size_t i = 0; i < count; ++i)
            if (!all.libraries[i].called.load(std::memory_order_relaxed))
                idle.insert(idle.end(), all.libraries[i].spans.begin(),
                            all.libraries[i].spans.end());
    }
    if (idle.empty()) return 0;
    // Only a mapping of a file that cannot be written and holds no page of its own (a page
    // written once, as relocations are, is the process's alone) is let go: what a page of it
    // read again is the file's, byte for byte.
    struct Candidate {
        AddressSpan range;
        long resident = 0, own = -1;  // kB; own unread, -1, lets nothing go
    };
    std::vector<Candidate> candidates;
    std::ifstream smaps("/proc/self/smaps");
    Candidate* current = nullptr;
    for (std::string line; std::getline(smaps, line);) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            current = nullptr;
            char* end = nullptr;
            const std::uintptr_t low = std::strtoull(line.c_str(), &end, 16);
            const std::uintptr_t high = std::strtoull(end + 1, &end, 16);
            // address range, permissions, offset, device, inode
            const std::string_view rest(end);
            const bool writable = rest.size() > 2 && rest[2] == 'w';
            const bool in_idle = std::any_of(idle.begin(), idle.end(), [&](const AddressSpan& s) {
                return low >= s.first && high <= s.second;
            });
            if (in_idle && !writable) {
                candidates.push_back({{low, high}});
                current = &candidates.back();
            }
        } else if (current && line.starts_with("Rss:")) {
            current->resident = smaps_kib(line, 4);
        } else if (current && line.starts_with("Anonymous:")) {
            current->own = smaps_kib(line, 10);
        }
    }
    std::size_t given = 0;
    for (const Candidate& c : candidates) {
        if (c.own != 0 || c.resident == 0) continue;
        if (::madvise(reinterpret_cast<void*>(c.range.first), c.range.second - c.range.first,
                      MADV_DONTNEED) == 0)
            given += std::size_t(c.resident) * 1024;
    }
    return given;
}

}  // namespace core

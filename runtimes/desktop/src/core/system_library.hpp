#pragma once

// System libraries that the first frame does not need (the HTTP client, the Secret Service
// client, the SVG renderer, HEIF decoding, Graphviz) are opened by soname with their first use
// rather than linked: each one linked costs every start its loading and symbol binding before
// main, and a start that never needs one never maps it. Only their headers are compiled in, so
// each function is looked up by name.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <type_traits>

namespace core {

// How many objects (the executable among them) the process has loaded so far, in the order it
// loaded them: a mark for a pick below.
std::size_t loaded_library_count();
// Asked of each loaded object, by its place in the load order and its load address.
using LibraryPick = std::function<bool(std::size_t index, std::uintptr_t load_address)>;
// Lets this process's resident pages of the code and read-only data of the objects `pick` picks
// go, and returns how many bytes of them were resident. Those pages hold only their file's bytes:
// the next use maps them again from the system's cache of the file (a minor fault, no disk read
// while the file stays cached), so this suits libraries no thread uses for a while. Only pages
// of mappings that cannot be written and hold no page the process wrote go (relocated data and
// anything a debugger patched stay), under the loader's lock. Linux; elsewhere nothing is let go.
std::size_t let_go_of_library_pages(const LibraryPick& pick);
// The same for the objects loaded after the first `mark` (a loaded_library_count()).
std::size_t let_go_of_libraries_loaded_after(std::size_t mark);

// dlopen(soname) (now, locally), noting the objects the opening mapped, the library and those it
// needs that were not loaded yet, under `*noted`; null as dlopen is.
void* open_noted_library(const char* soname, int* noted);
// A call reached the library noted as `noted`.
void note_library_call(int noted);
// A window built a page: the libraries called from now on are the ones the page shown calls.
void forget_library_calls();
// Lets go the resident pages of the code of the noted libraries no call reached since calls were
// last forgotten, as closing them would, without closing them: a library that registered types
// with GLib cannot be opened again once closed. A later call reads its pages again, from the
// system's cache of the file. Returns the bytes let go.
std::size_t give_back_uncalled_library_code();

// Opens the library `soname` (the one the headers describe) and hands `look_up` a
// `resolve(fn, name)` that fills each function pointer. True when the library opened and had every
// function; otherwise false after one standard-error line saying what cannot be done and why.
// With `noted`, the opening is noted there (see open_noted_library).
template <class LookUp>
bool open_system_library(const char* soname, const char* without_it, LookUp&& look_up,
                         int* noted = nullptr) {
    void* handle = noted ? open_noted_library(soname, noted)
                         : ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "kel-desktop: %s: %s\n", without_it, ::dlerror());
        return false;
    }
    const char* missing = nullptr;
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
        if (fn == nullptr && missing == nullptr) missing = name;
    };
    look_up(resolve);
    if (missing != nullptr) {
        std::fprintf(stderr, "kel-desktop: %s: %s lacks %s\n", without_it, soname, missing);
        return false;
    }
    return true;
}

// The table of `soname`'s functions, filled by `bind(table, resolve)` once, by the first call from
// any thread; null, after `open_system_library`'s one line, when the library cannot be loaded
// whole. Each call site's `bind` is a type of its own, so each keeps its own table. Each call
// counts as a call reaching the library, whose code is let go while none does.
template <class Table, class Bind>
const Table* load_system_library(const char* soname, const char* without_it, Bind bind) {
    static int noted = -1;
    static const std::optional<Table> loaded = [&]() -> std::optional<Table> {
        Table table;
        if (!open_system_library(
                soname, without_it, [&](auto resolve) { bind(table, resolve); }, &noted))
            return std::nullopt;
        return table;
    }();
    if (!loaded) return nullptr;
    note_library_call(noted);
    return &*loaded;
}

}  // namespace core

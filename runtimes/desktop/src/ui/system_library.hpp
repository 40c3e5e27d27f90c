#pragma once

// System libraries that few pages need (HEIF decoding, Graphviz) are opened by soname with their
// first use rather than linked: a start that never needs them never maps them. Only their headers
// are compiled in, so each function is looked up by name.

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

namespace ui {

// Opens the library `soname` (the one the headers describe) and hands `look_up` a
// `resolve(fn, name)` that fills each function pointer. True when the library opened and had every
// function; otherwise false after one standard-error line saying what cannot be done and why.
template <class LookUp>
bool open_system_library(const char* soname, const char* without_it, LookUp&& look_up) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "kel-desktop: %s: %s\n", without_it, ::dlerror());
        return false;
    }
    bool whole = true;
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
        whole = whole && fn != nullptr;
    };
    look_up(resolve);
    if (!whole) std::fprintf(stderr, "kel-desktop: %s: %s lacks a function\n", without_it, soname);
    return whole;
}

}  // namespace ui

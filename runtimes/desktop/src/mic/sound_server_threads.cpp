// Qt Multimedia 6.4 closes its sound-server connections from its exit-time destructors without
// the lock of the threaded mainloop whose thread still serves them. Whenever the server is talking
// at that moment (it always is just after a recording stops: the stream's removal and the
// source's state change reach both of Qt's connections), that thread and the exit path free the
// same connection and libpulse aborts the process. So the mainloops are tracked as they are made
// and their threads stopped before those destructors run: a disconnect with no thread left is
// single-threaded.
//
// Tracking works by defining libpulse's constructor and destructor here: Qt Multimedia is loaded
// with this library, which comes first in its symbol lookup (the program links neither), so its
// calls land here and are passed on to libpulse. Were libpulse ever linked by the program, nothing
// would be tracked and the exit would be Qt's own again.

#include <dlfcn.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "mic/backends.hpp"

struct pa_threaded_mainloop;

namespace voice_capture {

namespace {

struct Mainloops {
    std::mutex mutex;
    std::vector<pa_threaded_mainloop*> live;
};

Mainloops& mainloops() {
    // Never destroyed: exit-time destructors free mainloops after every static of ours is gone.
    static auto* state = new Mainloops;
    return *state;
}

// libpulse's own definition of `name`, the next one after this library's.
template <class F>
F* libpulse(const char* name) {
    return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

void stop_mainloop_threads() {
    using Stop = void(pa_threaded_mainloop*);
    static Stop* const stop = libpulse<Stop>("pa_threaded_mainloop_stop");
    if (stop == nullptr) return;
    auto& state = mainloops();
    std::lock_guard lock(state.mutex);
    for (pa_threaded_mainloop* loop : state.live) stop(loop);
}

}  // namespace

void stop_sound_server_threads_at_exit() {
    // Exit handlers run last-registered first: registered after Qt Multimedia made its connections,
    // this runs before their destructors.
    static const bool registered = std::atexit(stop_mainloop_threads) == 0;
    (void)registered;
}

}  // namespace voice_capture

extern "C" Q_DECL_EXPORT pa_threaded_mainloop* pa_threaded_mainloop_new() {
    using New = pa_threaded_mainloop*();
    static New* const make = voice_capture::libpulse<New>("pa_threaded_mainloop_new");
    pa_threaded_mainloop* loop = make ? make() : nullptr;
    if (loop != nullptr) {
        auto& state = voice_capture::mainloops();
        std::lock_guard lock(state.mutex);
        state.live.push_back(loop);
    }
    return loop;
}

extern "C" Q_DECL_EXPORT void pa_threaded_mainloop_free(pa_threaded_mainloop* loop) {
    using Free = void(pa_threaded_mainloop*);
    static Free* const release = voice_capture::libpulse<Free>("pa_threaded_mainloop_free");
    {
        auto& state = voice_capture::mainloops();
        std::lock_guard lock(state.mutex);
        std::erase(state.live, loop);
    }
    if (release != nullptr) release(loop);
}

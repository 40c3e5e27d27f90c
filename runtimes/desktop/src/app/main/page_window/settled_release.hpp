#pragma once

// A page window's part that gives memory back once the window settles: when no build has come for
// a second, it packs the pictures (and diagrams) of the views the window left, lets the text
// answers of a long page left go, lets go the code of the libraries opened by soname that nothing
// called since the build and the pages read of font files, and gives the heap's free pages back,
// off the UI thread, with the pages of the web engine's libraries once its last view has gone.

#include <QObject>

#include <chrono>

namespace page_window {

class SettledRelease {
public:
    // `window` is the timers' context; this part goes with it.
    explicit SettledRelease(QObject& window) : window_(window) {}
    SettledRelease(const SettledRelease&) = delete;
    SettledRelease& operator=(const SettledRelease&) = delete;

    // A build starts: the libraries opened by soname that it and the frames after it call are the
    // ones the page shown needs.
    void building();
    // A build came: the window has not settled until a second after it.
    void built();

private:
    void release_after(std::chrono::milliseconds delay);

    static constexpr std::chrono::milliseconds kSettledAfter{1000};
    QObject& window_;
    // When the last build came, and whether a wait for the window to settle runs.
    std::chrono::steady_clock::time_point last_build_at_{};
    bool pending_ = false;
};

}  // namespace page_window

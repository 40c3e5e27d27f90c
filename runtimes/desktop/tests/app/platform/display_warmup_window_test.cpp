// What a first window's show asks the X server is asked ahead: the display's warm-up leaves Xlib
// and the cursor library answering those questions without a request of their own.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <dlfcn.h>

#include "app/platform/display_warmup.hpp"

namespace {

// Xlib's and the cursor library's entry points, from the copies Qt loaded with its X connection.
struct XEntryPoints {
    _XDisplay* (*open)(const char*) = nullptr;
    int (*close)(_XDisplay*) = nullptr;
    unsigned long (*next_request)(_XDisplay*) = nullptr;
    unsigned long (*intern_atom)(_XDisplay*, const char*, int) = nullptr;
    int (*cursor_size)(_XDisplay*) = nullptr;

    bool complete() const {
        return open && close && next_request && intern_atom && cursor_size;
    }
};

template <class F>
void look_up(void* library, const char* name, F*& out) {
    out = library != nullptr ? reinterpret_cast<F*>(::dlsym(library, name)) : nullptr;
}

XEntryPoints x_entry_points() {
    XEntryPoints x;
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY);
    void* cursors = ::dlopen("libXcursor.so.1", RTLD_LAZY);
    look_up(x11, "XOpenDisplay", x.open);
    look_up(x11, "XCloseDisplay", x.close);
    look_up(x11, "XNextRequest", x.next_request);
    look_up(x11, "XInternAtom", x.intern_atom);
    look_up(cursors, "XcursorGetDefaultSize", x.cursor_size);
    return x;
}

// What asking costs on `display`: the requests sent for the title's atom and for the cursor
// library's settings, and their answers.
struct Asked {
    unsigned long atom = 0;
    unsigned long atom_requests = 0;
    int cursor_size = 0;
    unsigned long cursor_requests = 0;
};

Asked ask(const XEntryPoints& x, _XDisplay* display) {
    Asked out;
    unsigned long before = x.next_request(display);
    out.atom = x.intern_atom(display, "COMPOUND_TEXT", 0);
    out.atom_requests = x.next_request(display) - before;
    before = x.next_request(display);
    out.cursor_size = x.cursor_size(display);
    out.cursor_requests = x.next_request(display) - before;
    return out;
}

TEST(XDisplayWarmup, AWarmedDisplayAnswersTheTitlesAtomAndTheCursorSettingsWithoutARequest) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    const XEntryPoints x = x_entry_points();
    if (!x.complete()) GTEST_SKIP() << "no Xlib or cursor library to look into";

    // Two connections of their own, so nothing this process asked before is kept for either.
    _XDisplay* cold = x.open(nullptr);
    _XDisplay* warmed = x.open(nullptr);
    ASSERT_NE(cold, nullptr);
    ASSERT_NE(warmed, nullptr);
    app::warm_x_display(warmed);
    const Asked first = ask(x, cold);
    const Asked after_warm_up = ask(x, warmed);
    // Without the warm-up each question is a request (a round trip the show would wait for).
    EXPECT_GE(first.atom_requests, 1u);
    EXPECT_GE(first.cursor_requests, 1u);
    EXPECT_EQ(after_warm_up.atom_requests, 0u);
    EXPECT_EQ(after_warm_up.cursor_requests, 0u);
    // The answers kept are the server's own.
    EXPECT_NE(first.atom, 0u);
    EXPECT_EQ(after_warm_up.atom, first.atom);
    EXPECT_EQ(after_warm_up.cursor_size, first.cursor_size);
    x.close(cold);
    x.close(warmed);
}

}  // namespace

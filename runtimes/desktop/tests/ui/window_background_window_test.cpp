// A window shows its first frame from the moment it is mapped, before it returns to the event loop
// to paint: never the black the X server leaves in a window without a background, nor an empty
// window. Once painted, what the server uncovers later shows the window's background colour.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "support/private_x_server.hpp"
#include "ui/surface/window.hpp"
#include "ui/paint/x_shared_picture.hpp"

namespace {

// The pixel the server shows at (x, y) of `window`, as 0xRRGGBB.
std::uint32_t pixel_on_screen(xcb_connection_t* connection, xcb_window_t window, int x, int y) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(x),
                                          std::int16_t(y), 1, 1, ~0u),
                            nullptr),
        &std::free);
    if (reply == nullptr || xcb_get_image_data_length(reply.get()) < 4) return 0xdeadbeef;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(reply.get()), sizeof pixel);
    return pixel & 0xffffffu;
}

TEST(WindowBackground, TheFirstPixelsOnScreenAreTheFirstFrameThenTheBackgroundColour) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "window tests run on the X11 platform";
    xcb_connection_t* connection = x11->connection();

    // A green box in the top left corner of a window whose own colour is blue.
    ui::Window w([](ui::Cx&) { return ui::div().bg(ui::Color{20, 120, 60, 255}).w(100).h(80); });
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, QColor(0x3b, 0x6e, 0xa5));
    w.setPalette(palette);
    w.resize(300, 200);
    // Shown without returning to the event loop: nothing has been painted yet, so what the server
    // shows is what the window handed it before the map.
    w.show();
    xcb_flush(connection);
    const auto window = static_cast<xcb_window_t>(w.winId());
    EXPECT_EQ(pixel_on_screen(connection, window, 50, 40), 0x14783cu) << "the page's box";
    EXPECT_EQ(pixel_on_screen(connection, window, 200, 150), 0x3b6ea5u) << "around the box";

    // Painted, then made wider behind Qt's back: the strip the server uncovers, before the window
    // can paint it, is the window's colour, not the first frame again.
    bool painted = false;
    w.after_next_frame([&] { painted = true; });
    for (int i = 0; i < 500 && !painted; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(painted);
    const std::uint32_t wider = 500;
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH, &wider);
    xcb_flush(connection);
    EXPECT_EQ(pixel_on_screen(connection, window, 350, 40), 0x3b6ea5u) << "the uncovered strip";
}

// Bytes this process has handed to write calls so far, sockets included.
long long bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// The frame is megabytes the server would have to read off the connection before it could map the
// window queued behind them; shared with the server, it crosses no socket, and shows all the same,
// from its first row to its last.
TEST(WindowBackground, ALargeFirstFrameReachesTheServerWithoutCrossingTheConnection) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "window tests run on the X11 platform";
    xcb_connection_t* connection = x11->connection();

    // A red box in the top left corner and a green one in the bottom right of a blue page.
    ui::Window w([](ui::Cx&) {
        return ui::div()
            .bg(ui::Color{0x3b, 0x6e, 0xa5, 255})
            .w(1440)
            .h(900)
            .child(ui::div().absolute().left(0).top(0).bg(ui::Color{200, 30, 40, 255}).w(60).h(50))
            .child(ui::div()
                       .absolute()
                       .left(1380)
                       .top(850)
                       .bg(ui::Color{20, 120, 60, 255})
                       .w(60)
                       .h(50));
    });
    w.resize(1440, 900);
    xcb_flush(connection);
    const long long before = bytes_written();
    ASSERT_GE(before, 0) << "the kernel reports this process's writes";
    w.show();
    xcb_flush(connection);
    const long long written = bytes_written() - before;
    const long long frame_bytes = 1440LL * 900 * 4;
    EXPECT_LT(written, frame_bytes / 8) << "bytes written while the window was shown";

    const auto window = static_cast<xcb_window_t>(w.winId());
    EXPECT_EQ(pixel_on_screen(connection, window, 10, 10), 0xc81e28u) << "the top left box";
    EXPECT_EQ(pixel_on_screen(connection, window, 1430, 890), 0x14783cu) << "the bottom right box";
    EXPECT_EQ(pixel_on_screen(connection, window, 720, 450), 0x3b6ea5u) << "the page between";
}


// Memory is handed over as a descriptor sent down the connection, which a TCP connection cannot
// carry: trying would end it. A display reached over TCP gets no shared picture, and its
// connection goes on working.
TEST(WindowBackground, ADisplayReachedOverTcpIsOfferedNoSharedMemory) {
    // A server of its own that listens on TCP only.
    test_support::PrivateXServer server("64x48x24", {"-listen", "tcp", "-nolisten", "unix"},
                                        "localhost");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb to start a TCP-only server with";
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0) << server.display();

    EXPECT_EQ(ui::XSharedPicture::begin(connection, QSize(64, 48)), nullptr);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    EXPECT_EQ(xcb_connection_has_error(connection), 0) << "the connection still works";
    xcb_disconnect(connection);
}

}  // namespace

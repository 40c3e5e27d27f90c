// A window shows its background colour from the moment it is mapped, before its first frame is
// drawn, never the black the X server leaves in a window without a background.

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

#include "ui/window.hpp"

namespace {

TEST(WindowBackground, TheFirstPixelsOnScreenAreTheWindowsBackgroundNotBlack) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "window tests run on the X11 platform";
    xcb_connection_t* connection = x11->connection();

    ui::Window w([](ui::Cx&) { return ui::div().bg(ui::Color{20, 120, 60, 255}).w(300).h(200); });
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, QColor(0x3b, 0x6e, 0xa5));
    w.setPalette(palette);
    w.resize(300, 200);
    // Shown without returning to the event loop: nothing has been painted yet, so what the server
    // shows is the window's own background.
    w.show();
    xcb_flush(connection);
    const auto window = static_cast<xcb_window_t>(w.winId());
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 150, 100,
                                          1, 1, ~0u),
                            nullptr),
        &std::free);
    ASSERT_NE(reply, nullptr) << "the window is not mapped";
    ASSERT_GE(xcb_get_image_data_length(reply.get()), 4);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(reply.get()), sizeof pixel);
    EXPECT_EQ(pixel & 0xffffffu, 0x3b6ea5u);
}

}  // namespace

#pragma once

#include <QSize>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace ui {

// A picture of 32-bit pixels in memory the program shares with a local X server (MIT-SHM over a
// memory file), which the server makes a pixmap of without a byte of it crossing the connection:
// a window's first frame sent with put_image is megabytes the server must read off the socket
// before it handles the map queued behind them.
//
// Making one only sends requests; their answers are read when the pixmap is asked for, by which
// time they have long arrived. The pixmap holds the server's mapping of the memory, so this
// object may go as soon as the pixmap is made.
class XSharedPicture {
public:
    // Null where the server has no shared-memory extension or the memory cannot be made; a server
    // that turns the memory down is found out by `make_pixmap`.
    static std::unique_ptr<XSharedPicture> begin(xcb_connection_t* connection, QSize pixels);
    ~XSharedPicture();
    XSharedPicture(const XSharedPicture&) = delete;
    XSharedPicture& operator=(const XSharedPicture&) = delete;

    QSize size() const { return pixels_; }
    int bytes_per_line() const { return pixels_.width() * 4; }
    uchar* bits() const { return bits_; }
    std::size_t byte_count() const { return bytes_; }

    // A pixmap of `depth` on `drawable`'s screen showing the memory as it is now; 0 where the
    // server cannot share it (a remote or older server, one without shared pixmaps).
    xcb_pixmap_t make_pixmap(xcb_drawable_t drawable, std::uint8_t depth);

private:
    XSharedPicture(xcb_connection_t* connection, QSize pixels, uchar* bits, std::size_t bytes);
    // Whether the server took the memory, read once.
    bool attached();

    xcb_connection_t* connection_;
    QSize pixels_;
    uchar* bits_;
    std::size_t bytes_;
    xcb_shm_seg_t segment_ = 0;
    xcb_shm_query_version_cookie_t version_{};
    xcb_void_cookie_t attach_{};
    xcb_get_input_focus_cookie_t fence_{};
    bool version_read_ = false, shared_pixmaps_ = false;
    bool attach_read_ = false, attached_ = false;
};

}  // namespace ui

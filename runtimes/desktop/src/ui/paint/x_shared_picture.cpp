#include "ui/paint/x_shared_picture.hpp"

#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ui {

std::unique_ptr<XSharedPicture> XSharedPicture::begin(xcb_connection_t* connection, QSize pixels) {
#if defined(__linux__)
    if (connection == nullptr || pixels.isEmpty()) return nullptr;
    // The memory goes to the server as a descriptor sent over the connection, which only a local
    // socket carries: the connection ends where sending one fails.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                      &length) != 0 ||
        address.ss_family != AF_UNIX)
        return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present) return nullptr;
    const std::size_t bytes = std::size_t(pixels.width()) * 4 * std::size_t(pixels.height());
    const int fd = ::memfd_create("kel-first-frame", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* memory = MAP_FAILED;
    if (::ftruncate(fd, off_t(bytes)) == 0)
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<XSharedPicture> out(
        new XSharedPicture(connection, pixels, static_cast<uchar*>(memory), bytes));
    out->version_ = xcb_shm_query_version(connection);
    out->segment_ = xcb_generate_id(connection);
    // The connection sends the descriptor with the request and closes it.
    out->attach_ = xcb_shm_attach_fd_checked(connection, out->segment_, fd, 0);
    // A request answered after the attach: once its answer is in, the attach's error, if any, is
    // too, and checking the attach needs no round trip of its own.
    out->fence_ = xcb_get_input_focus(connection);
    xcb_flush(connection);
    return out;
#else
    (void)connection;
    (void)pixels;
    return nullptr;
#endif
}

XSharedPicture::XSharedPicture(xcb_connection_t* connection, QSize pixels, uchar* bits,
                               std::size_t bytes)
    : connection_(connection), pixels_(pixels), bits_(bits), bytes_(bytes) {}

XSharedPicture::~XSharedPicture() {
    if (!version_read_) xcb_discard_reply(connection_, version_.sequence);
    // The server's pixmap keeps its own mapping of the memory past the detach.
    if (attached()) xcb_shm_detach(connection_, segment_);
#if defined(__linux__)
    ::munmap(bits_, bytes_);
#endif
}

bool XSharedPicture::attached() {
    if (!std::exchange(attach_read_, true)) {
        std::free(xcb_get_input_focus_reply(connection_, fence_, nullptr));
        xcb_generic_error_t* error = xcb_request_check(connection_, attach_);
        attached_ = error == nullptr;
        std::free(error);
    }
    return attached_;
}

xcb_pixmap_t XSharedPicture::make_pixmap(xcb_drawable_t drawable, std::uint8_t depth) {
    if (!std::exchange(version_read_, true)) {
        xcb_shm_query_version_reply_t* version =
            xcb_shm_query_version_reply(connection_, version_, nullptr);
        // Memory files came with version 1.2; pixmaps of it must hold whole pixels.
        shared_pixmaps_ = version != nullptr && version->shared_pixmaps != 0 &&
                          (version->major_version > 1 ||
                           (version->major_version == 1 && version->minor_version >= 2)) &&
                          version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
        std::free(version);
    }
    if (!shared_pixmaps_ || !attached()) return 0;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_shm_create_pixmap(connection_, pixmap, drawable, std::uint16_t(pixels_.width()),
                          std::uint16_t(pixels_.height()), depth, segment_, 0);
    return pixmap;
}

}  // namespace ui

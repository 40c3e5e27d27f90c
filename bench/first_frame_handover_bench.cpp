#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/paint/x_shared_picture.hpp"

// A 1440×900 window's first frame handed to the X server as the window's background, then the
// window mapped, until a pixel of its far corner reads back as the frame's: sent with put_image
// (argument 0), the way a server that takes no shared memory gets it, or drawn into memory shared
// with the server (argument 1, `ui::XSharedPicture`), the way a local server does. The frame is
// drawn before the clock starts, with its pages mapped, as a window's show has it. Needs an X
// server: xvfb-run build/bench/kel_bench --benchmark_filter=FirstFrameHandover.

namespace first_frame_handover {

constexpr int kWidth = 1440, kHeight = 900;
constexpr std::uint32_t kFrameWord = 0xff446688u;

using Clock = std::chrono::steady_clock;

void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Sends the frame as put_image requests in bands that each fit one request.
xcb_pixmap_t put_frame(xcb_connection_t* c, xcb_window_t window,
                       const std::vector<std::uint32_t>& frame) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, window, kWidth, kHeight);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::size_t stride = kWidth * 4;
    const std::size_t room = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int band = int(std::max<std::size_t>(1, room / stride));
    for (int y = 0; y < kHeight; y += band) {
        const int rows = std::min(band, kHeight - y);
        xcb_put_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kWidth, std::uint16_t(rows), 0,
            std::int16_t(y), 0, 24, std::uint32_t(std::size_t(rows) * stride),
            reinterpret_cast<const std::uint8_t*>(frame.data() + std::size_t(y) * kWidth));
    }
    xcb_free_gc(c, gc);
    return pixmap;
}

}  // namespace first_frame_handover

static void BM_FirstFrameHandover(benchmark::State& state) {
    using namespace first_frame_handover;
    const bool shared = state.range(0) == 1;
    state.SetLabel(shared ? "shared memory" : "put_image");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        state.SkipWithError("no X server");
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24) {
        state.SkipWithError("the benchmark draws for a 24-bit screen");
        xcb_disconnect(c);
        return;
    }
    const std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight, kFrameWord);
    bool wrong = false;
    for (auto _ : state) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, 24, window, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        std::unique_ptr<ui::XSharedPicture> picture;
        if (shared) {
            picture = ui::XSharedPicture::begin(c, QSize(kWidth, kHeight));
            if (picture == nullptr) {
                state.SkipWithError("the server takes no shared memory");
                break;
            }
            std::memcpy(picture->bits(), frame.data(), picture->byte_count());
        }
        sync(c);

        const auto start = Clock::now();
        const xcb_pixmap_t pixmap =
            shared ? picture->make_pixmap(window, 24) : put_frame(c, window, frame);
        if (pixmap == 0) {
            state.SkipWithError("the server would not make a pixmap of the memory");
            break;
        }
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_free_pixmap(c, pixmap);
        // The window keeps the memory until its first paint.
        xcb_map_window(c, window);
        auto* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, kWidth - 2, kHeight - 2, 1, 1, ~0u),
            nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        std::uint32_t pixel = 0;
        if (reply != nullptr && xcb_get_image_data_length(reply) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(reply), sizeof pixel);
        std::free(reply);
        wrong = wrong || (pixel & 0xffffffu) != (kFrameWord & 0xffffffu);
        picture.reset();
        xcb_destroy_window(c, window);
        sync(c);
    }
    if (wrong) state.SkipWithError("the window did not show the frame");
    xcb_disconnect(c);
}
BENCHMARK(BM_FirstFrameHandover)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

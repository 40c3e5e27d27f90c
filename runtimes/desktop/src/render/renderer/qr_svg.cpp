#include "render/renderer/qr_svg.hpp"

#include <qrencode.h>

#include <memory>

#include "core/system_library.hpp"

namespace renderer {

namespace {

// libqrencode is loaded with the first QR code rather than with the program (most pages draw
// none); only its header is compiled in.
struct QrEncode {
    QRcode* (*encode_data)(int, const unsigned char*, int, QRecLevel) = nullptr;
    void (*free_code)(QRcode*) = nullptr;
};

const QrEncode* qrencode() {
    return core::load_system_library<QrEncode>(
        "libqrencode.so.4", "QR codes cannot be drawn", [](QrEncode& lib, auto resolve) {
            resolve(lib.encode_data, "QRcode_encodeData");
            resolve(lib.free_code, "QRcode_free");
        });
}

}  // namespace

std::optional<std::string> qr_svg(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const QrEncode* lib = qrencode();
    if (lib == nullptr) return std::nullopt;
    constexpr int kModule = 4, kMargin = 8;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        lib->encode_data(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                         QR_ECLEVEL_M),
        lib->free_code);
    if (!code) return std::nullopt;
    const int n = code->width;
    const std::string side = std::to_string(n * kModule + 2 * kMargin);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + side + "\" height=\"" +
                      side + "\" viewBox=\"0 0 " + side + " " + side +
                      "\" shape-rendering=\"crispEdges\"><rect width=\"" + side + "\" height=\"" +
                      side + "\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"";
    // One square per dark module, row by row: readers of the path rely on that layout.
    const std::string m = std::to_string(kModule);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                svg += "M" + std::to_string(kMargin + x * kModule) + " " +
                       std::to_string(kMargin + y * kModule) + "h" + m + "v" + m + "h-" + m + "z";
    svg += "\"/></svg>";
    return svg;
}

}  // namespace renderer

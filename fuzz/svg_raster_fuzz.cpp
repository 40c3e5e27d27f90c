// libFuzzer target: SVG from pages and peers through the toolkit's path: the size guard, parsing
// (by the painter's own reader, or with text laid out along paths by our own code first) and
// drawing into pixels, fitted and at a scale.

#include <QImage>

#include "fuzz_support.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (text.empty() || text.size() > ui::kMaxSvgBytes) return 0;
    // The painter's reading first (librsvg for what it refuses), then librsvg's alone.
    for (auto renderer : {ui::SvgRenderer::Any, ui::SvgRenderer::Full}) {
        auto document = ui::SvgDocument::parse(text, renderer);
        if (!document) {
            fuzz::check(!document.error().empty());
            continue;
        }
        (void)document->intrinsic_size();
        QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        (void)document->draw_fitted(image);
        (void)document->draw(image, 0.5, 0.75);
    }
    return 0;
}

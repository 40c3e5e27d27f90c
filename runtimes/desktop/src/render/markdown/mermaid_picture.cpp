#include <memory>

#include "ui/svg_raster.hpp"
#include "render/markdown/mermaid.hpp"

namespace markdown {
namespace {

constexpr std::size_t kMaxMermaidBytes = 32768;
constexpr float kDiagramCap = 2400;

}  // namespace

ui::SvgRasterCache& mermaid_cache() {
    static ui::SvgRasterCache cache;
    return cache;
}

std::optional<ui::SvgRaster> render_mermaid_to_image(std::string_view source) {
    if (source.empty() || source.size() > kMaxMermaidBytes) return std::nullopt;
    return ui::cached_svg_raster(
        mermaid_cache(), source, [&](ui::KeptChanged counted) -> std::optional<ui::SvgRaster> {
            auto drawing = mermaid_to_drawing(source);
            if (!drawing) return std::nullopt;
            // The labels are drawn by the toolkit's inline layout over every raster the picture
            // is drawn at, so they stay sharp on any screen.
            auto labels =
                std::make_shared<const std::vector<DiagramLabel>>(std::move(drawing->labels));
            ui::SvgOverlay overlay;
            if (!labels->empty())
                overlay = std::make_shared<const std::function<void(QPainter&)>>(
                    [labels](QPainter& p) { draw_diagram_labels(p, *labels); });
            return ui::rasterise_svg_picture(
                drawing->svg, {.cap = kDiagramCap, .opaque_white = true, .overlay = overlay},
                std::move(counted));
        });
}

}  // namespace markdown

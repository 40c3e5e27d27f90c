#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "ui/executor.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/surface/window.hpp"
#include "render/markdown/mermaid.hpp"

namespace markdown {
namespace {

constexpr std::size_t kMaxMermaidBytes = 32768;
constexpr float kDiagramCap = 2400;
// Diagrams made at once: each may hold a worker for its whole layout budget.
constexpr int kDiagramWorkers = 2;

bool accepted(std::string_view source) {
    return !source.empty() && source.size() <= kMaxMermaidBytes;
}

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The diagrams waiting to be made or being made, and which failures were for size: the picture
// cache keeps a failure as no picture, and a page says something else for each.
struct Making {
    std::mutex mu;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::unordered_set<std::string, Hash, std::equal_to<>> pending;  // queued or being made
    std::unordered_set<std::size_t> too_large;  // hashes of the sources, as many as the cache
    int workers = 0;
    std::size_t asked = 0;  // diagrams ever queued
};

Making& making() {
    static auto* m = new Making;  // never destroyed: workers may outlive static destruction
    return *m;
}

std::size_t key_hash(std::string_view source) {
    return std::hash<std::string_view>{}(source);
}

void note_too_large(std::string_view source) {
    Making& m = making();
    std::lock_guard lock(m.mu);
    if (m.too_large.size() >= ui::SvgRasterCache::kCapacity) m.too_large.clear();
    m.too_large.insert(key_hash(source));
}

void make_queued() {
    Making& m = making();
    for (;;) {
        std::string source;
        {
            std::lock_guard lock(m.mu);
            if (m.queue.empty()) {
                --m.workers;
                m.changed.notify_all();
                return;
            }
            source = std::move(m.queue.front());
            m.queue.pop_front();
        }
        (void)render_mermaid_to_image(source);
        {
            std::lock_guard lock(m.mu);
            m.pending.erase(m.pending.find(std::string_view(source)));
        }
        m.changed.notify_all();
        ui::Executor::current().on_ui(nullptr, [] { ui::notify_every_window(); });
    }
}

}  // namespace

ui::SvgRasterCache& mermaid_cache() {
    static ui::SvgRasterCache cache;
    return cache;
}

std::optional<ui::SvgRaster> render_mermaid_to_image(std::string_view source) {
    if (!accepted(source)) return std::nullopt;
    return ui::cached_svg_raster(
        mermaid_cache(), source, [&](ui::KeptChanged counted) -> std::optional<ui::SvgRaster> {
            auto drawing = mermaid_to_drawing(source);
            if (!drawing) {
                if (drawing.error() == kDiagramTooLarge) note_too_large(source);
                return std::nullopt;
            }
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

DiagramPicture mermaid_picture(std::string_view source) {
    using State = DiagramPicture::State;
    if (!accepted(source)) return {State::Unreadable, std::nullopt};
    if (auto found = mermaid_cache().find(source)) {
        if (*found) return {State::Drawn, *found};
        Making& m = making();
        std::lock_guard lock(m.mu);
        return {m.too_large.contains(key_hash(source)) ? State::TooLarge : State::Unreadable,
                std::nullopt};
    }
    Making& m = making();
    bool start = false;
    {
        std::lock_guard lock(m.mu);
        if (!m.pending.contains(source)) {
            m.queue.emplace_back(source);
            m.pending.emplace(source);
            ++m.asked;
            start = m.workers < kDiagramWorkers;
            if (start) ++m.workers;
        }
    }
    if (start) ui::Executor::current().background(make_queued);
    return {State::Drawing, std::nullopt};
}

bool finish_diagrams(std::chrono::steady_clock::time_point until) {
    Making& m = making();
    std::unique_lock lock(m.mu);
    return m.changed.wait_until(lock, until, [&] { return m.pending.empty() && m.workers == 0; });
}

std::size_t diagrams_asked() {
    Making& m = making();
    std::lock_guard lock(m.mu);
    return m.asked;
}

}  // namespace markdown

#include "vop_engine/markdown/svg_image.hpp"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/image.hpp"
#include "ui/svg_document.hpp"
#include "vop_engine/markdown/mermaid.hpp"
#include "vop_engine/runtime/base64.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown {

namespace {

std::size_t decoded_bytes(const std::optional<CachedMermaid>& value) {
    if (!value || !value->image) return 0;
    return ui::held_bytes(*value->image);
}

std::atomic<std::size_t> rasterisations{0};

}  // namespace

std::optional<std::optional<CachedMermaid>> PictureCache::find(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.value;
}

void PictureCache::drop_oldest() {
    auto it = map_.find(uses_.back());
    bytes_ -= it->second.bytes;
    map_.erase(it);
    uses_.pop_back();
}

void PictureCache::recount(std::string_view key, const ui::Image& image) {
    std::lock_guard lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end() || !it->second.value || it->second.value->image.get() != &image) return;
    const std::size_t size = ui::held_bytes(image);
    bytes_ = bytes_ - it->second.bytes + size;
    it->second.bytes = size;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    // The picture just drawn stays, even alone over the budget: its window holds it anyway.
    while (map_.size() > 1 && bytes_ > kByteBudget) drop_oldest();
}

void PictureCache::store(std::string_view key, std::optional<CachedMermaid> value) {
    std::lock_guard lock(mu_);
    const std::size_t size = decoded_bytes(value);
    if (auto it = map_.find(key); it != map_.end()) {
        bytes_ -= it->second.bytes;
        uses_.erase(it->second.use);
        map_.erase(it);
    }
    if (map_.size() >= kCapacity) drop_oldest();
    while (!map_.empty() && bytes_ + size > kByteBudget) drop_oldest();
    uses_.emplace_front(key);
    map_.emplace(std::string(key), Entry{std::move(value), size, uses_.begin()});
    bytes_ += size;
    ++stores_;
}

std::size_t PictureCache::size() {
    std::lock_guard lock(mu_);
    return map_.size();
}

bool PictureCache::contains(std::string_view key) {
    std::lock_guard lock(mu_);
    return map_.contains(key);
}

std::size_t PictureCache::bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
}

PictureCache& svg_data_cache() {
    static PictureCache cache;
    return cache;
}

PictureCache& mermaid_cache() {
    static PictureCache cache;
    return cache;
}

namespace {

constexpr std::size_t kMaxSvgTextBytes = 65536;
constexpr std::size_t kMaxTrustedSvgTextBytes = 1 << 20;
constexpr std::size_t kMaxMermaidBytes = 32768;
constexpr float kSvgCap = 1600;
constexpr float kDiagramCap = 2400;
// Pixels all of a picture's filters may cover together, counting each use at the picture's size:
// about three full-size blurs, well under a second.
constexpr double kMaxFilteredPixels = 8e6;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.';
}

// Pictures inside a picture never load: librsvg would decode a data URL behind an <image> or
// <feImage> by itself, so their references are emptied before parsing. Files and other URLs
// are never loaded anyway (no base file).
std::string without_image_references(std::string_view svg) {
    std::string out;
    out.reserve(svg.size());
    std::size_t i = 0;
    while (i < svg.size()) {
        auto lt = svg.find('<', i);
        if (lt == std::string_view::npos) break;
        std::size_t name_end = lt + 1;
        while (name_end < svg.size() && is_name_char(svg[name_end])) ++name_end;
        auto name = svg.substr(lt + 1, name_end - lt - 1);
        auto colon = name.rfind(':');
        auto local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        out.append(svg.substr(i, name_end - i));
        i = name_end;
        if (local != "image" && local != "feImage") continue;
        // Attributes up to the end of the tag; an href's value is dropped.
        while (i < svg.size() && svg[i] != '>') {
            if (!is_name_char(svg[i])) {
                out += svg[i++];
                continue;
            }
            std::size_t a = i;
            while (i < svg.size() && is_name_char(svg[i])) ++i;
            auto attr = svg.substr(a, i - a);
            out.append(attr);
            auto ac = attr.rfind(':');
            bool href = (ac == std::string_view::npos ? attr : attr.substr(ac + 1)) == "href";
            std::size_t j = i;
            while (j < svg.size() &&
                   (svg[j] == ' ' || svg[j] == '\t' || svg[j] == '\n' || svg[j] == '\r'))
                ++j;
            if (j >= svg.size() || svg[j] != '=') continue;
            ++j;
            while (j < svg.size() &&
                   (svg[j] == ' ' || svg[j] == '\t' || svg[j] == '\n' || svg[j] == '\r'))
                ++j;
            if (j >= svg.size() || (svg[j] != '"' && svg[j] != '\'')) continue;
            auto close = svg.find(svg[j], j + 1);
            if (close == std::string_view::npos) close = svg.size() - 1;
            if (href) {
                out += "=\"\"";
            } else {
                out.append(svg.substr(i, close + 1 - i));
            }
            i = close + 1;
        }
    }
    out.append(svg.substr(std::min(i, svg.size())));
    return out;
}

std::uint32_t saturating_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.f) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

// How a filter is asked for: an attribute, or a style property (inline or in a <style> sheet).
constexpr std::string_view kFilterUses[] = {"filter=\"url(", "filter='url(", "filter:url(",
                                            "filter: url("};

std::size_t count_filter_uses(std::string_view svg) {
    std::size_t count = 0;
    for (std::string_view use : kFilterUses)
        for (auto at = svg.find(use); at != std::string_view::npos; at = svg.find(use, at + 1))
            ++count;
    return count;
}

// The picture without its filters: each use is renamed to a property nothing reads.
std::string without_filters(std::string_view svg) {
    std::string out(svg);
    for (std::string_view use : kFilterUses) {
        const std::string renamed = "data-unfiltered-" + std::string(use);
        for (auto at = out.find(use); at != std::string::npos;
             at = out.find(use, at + renamed.size()))
            out.replace(at, use.size(), renamed);
    }
    return out;
}

// Text drawn over a picture's shapes (a diagram's labels), shared by its redraws.
using Labels = std::shared_ptr<const std::vector<DiagramLabel>>;

// Where a document lands: its own size and the pixels of its first raster.
struct Frame {
    ui::Size size;
    QSize natural;
};

// Draws the parsed `text` into `pixels` as its first raster would be drawn there: scaled to fit
// `frame.natural`, anchored at the top-left corner, then stretched with the pixels (a box of other
// proportions, a stretched chart, gets what the raster stretched would show), and `labels` over
// it. A blur or other filter costs up to the picture's whole area each time it is used, so past a
// budget of filtered pixels the picture is drawn without its filters: its bounded form.
std::optional<QImage> draw_into(std::string_view text, ui::SvgDocument doc, Frame frame,
                                QSize pixels, bool opaque_white, const Labels& labels) {
    const float k = std::min(float(frame.natural.width()) / frame.size.width,
                             float(frame.natural.height()) / frame.size.height);
    const double kx = double(k) * pixels.width() / frame.natural.width();
    const double ky = double(k) * pixels.height() / frame.natural.height();
    if (!opaque_white && (kx == 0 || ky == 0 || std::isinf(k))) return std::nullopt;
    QImage buffer(pixels, QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull()) return std::nullopt;
    buffer.fill(opaque_white ? Qt::white : Qt::transparent);
    const double filtered_pixels =
        double(count_filter_uses(text)) * double(pixels.width()) * double(pixels.height());
    if (filtered_pixels > kMaxFilteredPixels) {
        auto unfiltered = ui::SvgDocument::parse(without_filters(text));
        if (!unfiltered) return std::nullopt;
        doc = std::move(*unfiltered);
    }
    ++rasterisations;
    if (!doc.draw(buffer, kx, ky)) return std::nullopt;
    if (labels && !labels->empty()) {
        QPainter p(&buffer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.scale(kx, ky);
        draw_diagram_labels(p, *labels);
    }
    return buffer;
}

// A parsed picture and the pixels of its first raster: its own size scaled by
// min(2, C / w, C / h).
struct Parsed {
    std::string text;
    ui::SvgDocument doc;
    Frame frame;
};

std::optional<Parsed> parse_picture(std::string_view svg, float cap) {
    std::string text = without_image_references(svg);
    auto doc = ui::SvgDocument::parse(text);
    if (!doc) return std::nullopt;
    auto size = doc->intrinsic_size();
    const float w = size.width, h = size.height;
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
    const float s = std::min({2.f, cap / w, cap / h});
    if (!(s > 0)) return std::nullopt;
    auto side = [&](float v) {
        auto px = saturating_u32(std::ceil(v * s));
        return std::clamp<std::uint32_t>(px, 1, std::uint32_t(cap));
    };
    return Parsed{std::move(text), std::move(*doc), {size, QSize(int(side(w)), int(side(h)))}};
}

// Draws the picture afresh at any size. `first`, when it holds one, is the document already
// parsed, used by the first drawing only; a picture's drawings run one at a time under its lock.
ui::Redraw redraw_of(std::string text, Frame frame, bool opaque_white, Labels labels,
                     std::shared_ptr<std::optional<ui::SvgDocument>> first = nullptr) {
    return [text = std::move(text), frame, opaque_white, labels = std::move(labels),
            first = std::move(first)](QSize at) -> QImage {
        std::optional<ui::SvgDocument> doc;
        if (first) doc.swap(*first);
        if (!doc)
            if (auto parsed = ui::SvgDocument::parse(text)) doc = std::move(*parsed);
        if (!doc) return {};
        return draw_into(text, std::move(*doc), frame, at, opaque_white, labels)
            .value_or(QImage());
    };
}

// Parses and draws the first raster now.
std::optional<CachedMermaid> rasterise(std::string_view svg, float cap, bool opaque_white,
                                       ui::KeptChanged kept_changed, Labels labels = nullptr) {
    auto parsed = parse_picture(svg, cap);
    if (!parsed) return std::nullopt;
    const Frame frame = parsed->frame;
    auto buffer = draw_into(parsed->text, std::move(parsed->doc), frame, frame.natural,
                            opaque_white, labels);
    if (!buffer) return std::nullopt;
    return CachedMermaid{
        std::make_shared<const ui::Image>(
            std::move(*buffer),
            redraw_of(std::move(parsed->text), frame, opaque_white, std::move(labels)),
            std::move(kept_changed)),
        frame.size.width, frame.size.height};
}

// Parses now and draws when a screen first shows the picture, at the pixels it covers there, with
// the document parsed here.
std::optional<CachedMermaid> picture_on_demand(std::string_view svg, ui::KeptChanged kept_changed) {
    auto parsed = parse_picture(svg, kSvgCap);
    if (!parsed) return std::nullopt;
    const Frame frame = parsed->frame;
    auto first = std::make_shared<std::optional<ui::SvgDocument>>(std::move(parsed->doc));
    return CachedMermaid{
        std::make_shared<const ui::Image>(
            frame.natural,
            redraw_of(std::move(parsed->text), frame, false, nullptr, std::move(first)),
            std::move(kept_changed)),
        frame.size.width, frame.size.height};
}

// `make` is handed what its picture tells when it keeps another size, so the cache counts it.
std::optional<CachedMermaid> cached(PictureCache& cache, std::string_view key, auto&& make) {
    if (auto hit = cache.find(key)) return *hit;
    std::optional<CachedMermaid> result = make(
        [&cache, key = std::string(key)](const ui::Image& image) { cache.recount(key, image); });
    cache.store(key, result);
    return result;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode_percent(std::string_view payload) {
    std::string out;
    out.reserve(payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '%' && i + 2 < payload.size()) {
            int hi = hex_value(payload[i + 1]), lo = hex_value(payload[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += payload[i];
    }
    return out;
}

}  // namespace

std::string drop_display_p3_stops(std::string_view svg) {
    if (svg.find("color(display-p3") == std::string_view::npos) return std::string(svg);
    constexpr std::string_view kStop = "stop-color:color(display-p3";
    std::string out;
    out.reserve(svg.size());
    std::size_t at = 0;
    while (true) {
        auto hit = svg.find(kStop, at);
        if (hit == std::string_view::npos) {
            out.append(svg.substr(at));
            break;
        }
        out.append(svg.substr(at, hit - at));
        auto end = svg.find_first_of(";\"", hit);
        if (end == std::string_view::npos) break;
        if (svg[end] == '"') out += '"';
        at = end + 1;
    }
    return out;
}

std::optional<std::string> decode_svg_data_uri(std::string_view uri) {
    auto comma = uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto header = uri.substr(0, comma);
    auto payload = uri.substr(comma + 1);
    if (header.find(";base64") != std::string_view::npos) {
        auto bytes = runtime::base64_decode_lenient(payload);
        if (!bytes || !runtime::is_valid_utf8(*bytes)) return std::nullopt;
        return bytes;
    }
    return runtime::utf8_lossy(decode_percent(payload));
}

namespace {

std::optional<CachedMermaid> svg_text_picture(std::string_view svg, std::size_t max_bytes,
                                              bool on_demand) {
    auto text = runtime::trim_unicode_whitespace(svg);
    if (text.size() < 4 || text.size() > max_bytes || !text.starts_with("<svg"))
        return std::nullopt;
    auto key = drop_display_p3_stops(text);
    return cached(svg_data_cache(), key, [&](ui::KeptChanged counted) {
        return on_demand ? picture_on_demand(key, std::move(counted))
                         : rasterise(key, kSvgCap, false, std::move(counted));
    });
}

}  // namespace

std::size_t svg_rasterisations() { return rasterisations.load(); }

std::optional<CachedMermaid> render_svg_raw(std::string_view svg) {
    return svg_text_picture(svg, kMaxSvgTextBytes, false);
}

std::optional<CachedMermaid> render_svg_trusted(std::string_view svg) {
    return svg_text_picture(svg, kMaxTrustedSvgTextBytes, true);
}

std::optional<CachedMermaid> render_svg_data_uri(std::string_view uri) {
    auto text = runtime::trim_unicode_whitespace(uri);
    if (text.size() < 18 || text.size() > kMaxSvgTextBytes ||
        !text.starts_with("data:image/svg+xml"))
        return std::nullopt;
    return cached(svg_data_cache(), text,
                  [&](ui::KeptChanged counted) -> std::optional<CachedMermaid> {
                      auto svg = decode_svg_data_uri(text);
                      if (!svg) return std::nullopt;
                      return rasterise(*svg, kSvgCap, false, counted);
                  });
}

std::optional<CachedMermaid> render_mermaid_to_image(std::string_view source) {
    if (source.empty() || source.size() > kMaxMermaidBytes) return std::nullopt;
    return cached(
        mermaid_cache(), source, [&](ui::KeptChanged counted) -> std::optional<CachedMermaid> {
            auto drawing = mermaid_to_drawing(source);
            if (!drawing) return std::nullopt;
            return rasterise(
                drawing->svg, kDiagramCap, true, counted,
                std::make_shared<const std::vector<DiagramLabel>>(std::move(drawing->labels)));
        });
}

}  // namespace markdown

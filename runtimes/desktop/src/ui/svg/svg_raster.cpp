#include "ui/svg/svg_raster.hpp"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ui/image.hpp"
#include "ui/svg/svg_document.hpp"
#include "runtime/base64.hpp"
#include "runtime/unicode_text.hpp"

namespace ui {

namespace {

std::size_t decoded_bytes(const std::optional<SvgRaster>& value) {
    if (!value || !value->image) return 0;
    return held_bytes(*value->image);
}

std::atomic<std::size_t> rasterisations{0};

}  // namespace

// g++ 12 takes the copied optional's members for maybe uninitialised once this is inlined, a false
// positive of its flow analysis.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::optional<std::optional<SvgRaster>> SvgRasterCache::find(std::string_view key) {
    std::lock_guard lock(mu_);
    const auto now = now_();
    auto it = map_.find(key);
    if (it == map_.end()) {
        drop_idle(now);
        return std::nullopt;
    }
    touch(it->second, now);
    auto value = it->second.value;
    drop_idle(now);
    return value;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void SvgRasterCache::touch(Entry& entry, Clock::time_point now) {
    uses_.splice(uses_.begin(), uses_, entry.use);
    entry.used = now;
}

void SvgRasterCache::drop_idle(Clock::time_point now) {
    if (now - last_idle_check_ < std::chrono::seconds(1)) return;
    last_idle_check_ = now;
    // The use order is the order of last use, so the idle entries are the oldest run of it.
    for (auto use = uses_.end(); use != uses_.begin();) {
        --use;
        auto it = map_.find(*use);
        if (now - it->second.used < kIdleLifetime) break;
        const ImageRef* image = it->second.value ? &it->second.value->image : nullptr;
        // A picture some window still holds costs nothing more kept here.
        if (!it->second.large || !image || image->use_count() > 1) continue;
        bytes_ -= it->second.bytes;
        map_.erase(it);
        use = uses_.erase(use);
    }
}

void SvgRasterCache::pack_unheld() {
    std::vector<std::pair<std::string, ImageRef>> unheld;
    {
        std::lock_guard lock(mu_);
        for (const auto& [key, entry] : map_) {
            const ImageRef* image = entry.value ? &entry.value->image : nullptr;
            if ((entry.large || entry.bytes >= kPackBytes) && image && *image &&
                image->use_count() == 1)
                unheld.emplace_back(key, *image);
        }
    }
    // Packed without the lock: the pictures' own locks guard them, and finds go on meanwhile.
    for (auto& [key, image] : unheld) {
        if (!image->pack_kept_sizes()) continue;
        std::lock_guard lock(mu_);
        auto it = map_.find(key);
        if (it == map_.end() || !it->second.value || it->second.value->image != image) continue;
        const std::size_t size = held_bytes(*image);
        bytes_ = bytes_ - it->second.bytes + size;
        it->second.bytes = size;
    }
}

void SvgRasterCache::drop_oldest() {
    auto it = map_.find(uses_.back());
    bytes_ -= it->second.bytes;
    map_.erase(it);
    uses_.pop_back();
}

void SvgRasterCache::recount(std::string_view key, const Image& image) {
    std::lock_guard lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end() || !it->second.value || it->second.value->image.get() != &image) return;
    const std::size_t size = held_bytes(image);
    bytes_ = bytes_ - it->second.bytes + size;
    it->second.bytes = size;
    it->second.large = it->second.large || size >= kIdleDropBytes;
    touch(it->second, now_());
    // The picture just drawn stays, even alone over the budget: its window holds it anyway.
    while (map_.size() > 1 && bytes_ > kByteBudget) drop_oldest();
}

void SvgRasterCache::store(std::string_view key, std::optional<SvgRaster> value) {
    std::lock_guard lock(mu_);
    const std::size_t size = decoded_bytes(value);
    if (auto it = map_.find(key); it != map_.end()) {
        bytes_ -= it->second.bytes;
        uses_.erase(it->second.use);
        map_.erase(it);
    }
    if (map_.size() >= kCapacity) drop_oldest();
    while (!map_.empty() && bytes_ + size > kByteBudget) drop_oldest();
    const auto now = now_();
    uses_.emplace_front(key);
    map_.emplace(std::string(key),
                 Entry{std::move(value), size, uses_.begin(), now, size >= kIdleDropBytes});
    bytes_ += size;
    ++stores_;
    drop_idle(now);
}

std::size_t SvgRasterCache::size() {
    std::lock_guard lock(mu_);
    return map_.size();
}

bool SvgRasterCache::contains(std::string_view key) {
    std::lock_guard lock(mu_);
    return map_.contains(key);
}

std::vector<std::string> SvgRasterCache::drawn_texts(std::size_t max_bytes) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    std::size_t total = 0;
    for (const std::string& key : uses_) {
        if (!key.starts_with("<svg") || key.size() > max_bytes - total) continue;
        const auto& value = map_.find(key)->second.value;
        if (!value || !value->image || value->image->draws_on_demand()) continue;
        out.push_back(key);
        total += key.size();
    }
    return out;
}

std::size_t SvgRasterCache::bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
}

SvgRasterCache& svg_data_cache() {
    static SvgRasterCache cache;
    return cache;
}

namespace {

constexpr std::size_t kMaxSvgTextBytes = 65536;
constexpr std::size_t kMaxTrustedSvgTextBytes = 1 << 20;
constexpr float kSvgCap = 1600;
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

// Where a document lands: its own size and the pixels of its first raster.
struct Frame {
    Size size;
    QSize natural;
};

// Draws the parsed `text` into `pixels` as its first raster would be drawn there: scaled to fit
// `frame.natural`, anchored at the top-left corner, then stretched with the pixels (a box of other
// proportions, a stretched chart, gets what the raster stretched would show), and `overlay` over
// it. A blur or other filter costs up to the picture's whole area each time it is used, so past a
// budget of filtered pixels the picture is drawn without its filters: its bounded form.
std::optional<QImage> draw_into(std::string_view text, SvgDocument doc, Frame frame, QSize pixels,
                                bool opaque_white, const SvgOverlay& overlay) {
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
        auto unfiltered = SvgDocument::parse(without_filters(text));
        if (!unfiltered) return std::nullopt;
        doc = std::move(*unfiltered);
    }
    ++rasterisations;
    if (!doc.draw(buffer, kx, ky)) return std::nullopt;
    if (overlay && *overlay) {
        QPainter p(&buffer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.scale(kx, ky);
        (*overlay)(p);
    }
    return buffer;
}

// A parsed picture and the pixels of its first raster: its own size scaled by
// min(2, C / w, C / h).
struct Parsed {
    std::string text;
    SvgDocument doc;
    Frame frame;
};

std::optional<Parsed> parse_picture(std::string_view svg, float cap) {
    std::string text = without_image_references(svg);
    auto doc = SvgDocument::parse(text);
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
Redraw redraw_of(std::string text, Frame frame, bool opaque_white, SvgOverlay overlay,
                 std::shared_ptr<std::optional<SvgDocument>> first = nullptr) {
    return [text = std::move(text), frame, opaque_white, overlay = std::move(overlay),
            first = std::move(first)](QSize at) -> QImage {
        std::optional<SvgDocument> doc;
        if (first) doc.swap(*first);
        if (!doc)
            if (auto parsed = SvgDocument::parse(text)) doc = std::move(*parsed);
        if (!doc) return {};
        return draw_into(text, std::move(*doc), frame, at, opaque_white, overlay)
            .value_or(QImage());
    };
}

// Parses and draws the first raster now.
std::optional<SvgRaster> rasterise(std::string_view svg, float cap, bool opaque_white,
                                   KeptChanged kept_changed, SvgOverlay overlay = nullptr) {
    auto parsed = parse_picture(svg, cap);
    if (!parsed) return std::nullopt;
    const Frame frame = parsed->frame;
    auto buffer = draw_into(parsed->text, std::move(parsed->doc), frame, frame.natural,
                            opaque_white, overlay);
    if (!buffer) return std::nullopt;
    return SvgRaster{std::make_shared<const Image>(std::move(*buffer),
                                                   redraw_of(std::move(parsed->text), frame,
                                                             opaque_white, std::move(overlay)),
                                                   std::move(kept_changed)),
                     frame.size.width, frame.size.height};
}

// Parses now and draws when a screen first shows the picture, at the pixels it covers there, with
// the document parsed here.
std::optional<SvgRaster> picture_on_demand(std::string_view svg, KeptChanged kept_changed) {
    auto parsed = parse_picture(svg, kSvgCap);
    if (!parsed) return std::nullopt;
    const Frame frame = parsed->frame;
    auto first = std::make_shared<std::optional<SvgDocument>>(std::move(parsed->doc));
    return SvgRaster{std::make_shared<const Image>(frame.natural,
                                                   redraw_of(std::move(parsed->text), frame, false,
                                                             nullptr, std::move(first)),
                                                   std::move(kept_changed)),
                     frame.size.width, frame.size.height};
}

// `make` is handed what its picture tells when it keeps another size, so the cache counts it.
std::optional<SvgRaster> cached(SvgRasterCache& cache, std::string_view key, auto&& make) {
    if (auto hit = cache.find(key)) return *hit;
    std::optional<SvgRaster> result =
        make([&cache, key = std::string(key)](const Image& image) { cache.recount(key, image); });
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

std::optional<SvgRaster> svg_text_picture(std::string_view svg, std::size_t max_bytes,
                                          bool on_demand) {
    auto text = runtime::trim_unicode_whitespace(svg);
    if (text.size() < 4 || text.size() > max_bytes || !text.starts_with("<svg"))
        return std::nullopt;
    auto key = drop_display_p3_stops(text);
    return cached(svg_data_cache(), key, [&](KeptChanged counted) {
        return on_demand ? picture_on_demand(key, std::move(counted))
                         : rasterise(key, kSvgCap, false, std::move(counted));
    });
}

}  // namespace

std::size_t svg_rasterisations() {
    return rasterisations.load();
}

std::optional<SvgRaster> render_svg_raw(std::string_view svg) {
    return svg_text_picture(svg, kMaxSvgTextBytes, false);
}

std::optional<SvgRaster> render_svg_trusted(std::string_view svg) {
    return svg_text_picture(svg, kMaxTrustedSvgTextBytes, true);
}

std::optional<SvgRaster> render_svg_data_uri(std::string_view uri) {
    auto text = runtime::trim_unicode_whitespace(uri);
    if (text.size() < 18 || text.size() > kMaxSvgTextBytes ||
        !text.starts_with("data:image/svg+xml"))
        return std::nullopt;
    return cached(svg_data_cache(), text, [&](KeptChanged counted) -> std::optional<SvgRaster> {
        auto svg = decode_svg_data_uri(text);
        if (!svg) return std::nullopt;
        return rasterise(*svg, kSvgCap, false, counted);
    });
}

std::optional<SvgRaster> rasterise_svg_picture(std::string_view svg, const SvgPictureLook& look,
                                               KeptChanged kept_changed) {
    return rasterise(svg, look.cap, look.opaque_white, std::move(kept_changed), look.overlay);
}

std::optional<SvgRaster> cached_svg_raster(
    SvgRasterCache& cache, std::string_view key,
    const std::function<std::optional<SvgRaster>(KeptChanged)>& make) {
    return cached(cache, key, make);
}

}  // namespace ui

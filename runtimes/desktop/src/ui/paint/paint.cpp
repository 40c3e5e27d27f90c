#include "ui/paint/paint.hpp"

#include <QHash>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/bounded_cache.hpp"
#include "ui/image.hpp"
#include "ui/paint_blit.hpp"
#include "ui/scroll.hpp"
#include "ui/text/text.hpp"

namespace ui {

namespace {

QColor qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}
QRectF qrect(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

Corners scaled(const Rect& r, Corners c) {
    // CSS Backgrounds §5.5: shrink all radii by one factor until adjacent ones fit.
    float f = 1;
    auto fit = [&](float side, float a, float b) {
        if (a + b > side && a + b > 0) f = std::min(f, side / (a + b));
    };
    fit(r.width, c.top_left, c.top_right);
    fit(r.width, c.bottom_left, c.bottom_right);
    fit(r.height, c.top_left, c.bottom_left);
    fit(r.height, c.top_right, c.bottom_right);
    return {c.top_left * f, c.top_right * f, c.bottom_right * f, c.bottom_left * f};
}

Corners inset_corners(const Corners& c, const Edges<float>& w) {
    return {std::max(0.f, c.top_left - std::max(w.left, w.top)),
            std::max(0.f, c.top_right - std::max(w.right, w.top)),
            std::max(0.f, c.bottom_right - std::max(w.right, w.bottom)),
            std::max(0.f, c.bottom_left - std::max(w.left, w.bottom))};
}

Rect deflate(const Rect& r, const Edges<float>& e) {
    return {r.x + e.left, r.y + e.top, std::max(0.f, r.width - e.left - e.right),
            std::max(0.f, r.height - e.top - e.bottom)};
}

// A kept fill's picture (see FillPictures) and the rectangle inside it whose pixels are all one
// value, transparent or opaque: a box's middle. Blending such a middle changes nothing or writes
// that value, so a copy skips it or fills it, and reads only the edges of a large picture.
struct FillPicture {
    QImage picture;
    QRect uniform;
    QRgb uniform_pixel = 0;
    PixelRuns runs;  // for a painter whose clip is known in device pixels
};

// Paths of boxes, kept by their exact geometry: a rebuilt page puts the same boxes in the same
// places, and a kept path also keeps Qt's converted form of it.
class PathCache {
public:
    using Key = std::array<float, 13>;

    // A path, and the kept picture its last copied fill came from (see FillPictures) with that
    // fill's colour: the next fill of the box in that colour copies it without looking it up.
    struct Kept {
        QPainterPath path;
        QRgb fill_color = 0;
        QPointF fill_at;
        std::weak_ptr<const FillPicture> fill;  // the kept fills own their pictures and may drop them
    };

    // The kept path, valid until the next call.
    template <typename Build>
    Kept& get(const Key& key, Build build) {
        if (!paint_caches()) {
            scratch_ = {build()};
            return scratch_;
        }
        if (auto it = paths_.find(key); it != paths_.end()) {
            it->second.asked = true;
            return it->second.kept;
        }
        if (paths_.size() > 8192) paths_.clear();  // bounded: a new page brings new boxes
        return paths_.emplace(key, Slot{Kept{build()}, true}).first->second.kept;
    }

    // Lets the paths go that no paint asked for since the last call. A box's key is its place in
    // the window, so the boxes of a view the window left are never asked for again, and each kept
    // Qt's converted form of its path as well (half a megabyte after the ten views of an app).
    void drop_unasked() {
        for (auto it = paths_.begin(); it != paths_.end();)
            it = std::exchange(it->second.asked, false) ? std::next(it) : paths_.erase(it);
    }

    std::size_t size() const { return paths_.size(); }

private:
    struct Hash {
        std::size_t operator()(const Key& k) const { return qHashRange(k.begin(), k.end()); }
    };
    struct Slot {
        Kept kept;
        bool asked = false;  // since the last drop_unasked
    };
    std::unordered_map<Key, Slot, Hash> paths_;
    Kept scratch_;
};

PathCache& path_cache() {
    static PathCache cache;
    return cache;
}

PathCache::Key path_key(float kind, const Rect& r, const Corners& c, const Edges<float>& w = {}) {
    return {kind,           r.x,           r.y,   r.width, r.height, c.top_left, c.top_right,
            c.bottom_right, c.bottom_left, w.top, w.right, w.bottom, w.left};
}

PathCache::Kept& kept_box_path(const Rect& r, const Corners& radii) {
    return path_cache().get(path_key(0, r, radii), [&] { return rounded_path(r, radii); });
}

QPainterPath box_path(const Rect& r, const Corners& radii) {
    return kept_box_path(r, radii).path;
}

// Solid antialiased fills copied from kept pictures. Qt rasterises a path afresh for every fill, at
// a cost per row and per curve, while a rebuilt page fills the same few shapes at the same
// fractions of a pixel every frame (cards, their borders, dots, pills). A fill into a clear
// picture keeps the colour times the coverage, and copying the picture blends that over the
// target with the arithmetic the fill itself uses, so a copy gives the same pixels wherever the
// painter blends a copy as it blends a fill: source-over at full opacity, antialiased, moved by
// whole device pixels, clipped by rectangles at most. A shape is kept the second time it is
// filled, so a frame drawn once (a glide's) makes no pictures.
class FillPictures {
public:
    // Fills the shape from a kept picture when the painter allows it; false: nothing was drawn.
    // `pixels`: the painter's clip in device pixels, where it is known.
    bool fill(QPainter& p, PathCache::Kept& kept_path, const QColor& color,
              const std::optional<QRect>& pixels, bool keeps_new) {
        const QImage* target = paint_caches() ? copy_target(p) : nullptr;
        if (!target || !p.testRenderHint(QPainter::Antialiasing)) return false;
        const Target to{*target, pixels};
        if (kept_path.fill_color == color.rgba())
            if (const std::shared_ptr<const FillPicture> picture = kept_path.fill.lock()) {
                copy(p, to, kept_path.fill_at, *picture);
                return true;
            }
        const QPainterPath& shape = kept_path.path;
        const QRectF bounds = shape.controlPointRect();
        const double left = std::floor(bounds.left()), top = std::floor(bounds.top());
        const double width = std::ceil(bounds.right()) - left + 1,
                     height = std::ceil(bounds.bottom()) - top + 1;
        if (!(width * height <= kMaxPixels)) return false;
        // The pixels follow from the shape's place within its first pixel, its points taken
        // from there, the fill rule and the colour.
        key_.clear();
        const auto put = [this](const auto& v) {
            key_.append(reinterpret_cast<const char*>(&v), sizeof v);
        };
        put(color.rgba());
        put(shape.fillRule());
        for (int i = 0; i < shape.elementCount(); ++i) {
            const QPainterPath::Element& e = shape.elementAt(i);
            put(e.type);
            put(e.x - left);
            put(e.y - top);
        }
        const QPointF at(left, top);
        const auto remember = [&](const std::shared_ptr<const FillPicture>& picture) {
            kept_path.fill_color = color.rgba();
            kept_path.fill_at = at;
            kept_path.fill = picture;
        };
        if (const auto* kept = kept_.find(key_)) {
            copy(p, to, at, **kept);
            remember(*kept);
            return true;
        }
        // A glide's places come back only by chance (see LinePictures).
        if (!keeps_new || seen_.first(key_)) return false;
        QImage picture(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        picture.fill(0);
        {
            QPainter pp(&picture);
            pp.setRenderHint(QPainter::Antialiasing);
            pp.translate(-left, -top);  // the shape's own points, as the fill would take them
            pp.fillPath(shape, color);
        }
        p.drawImage(at, picture);
        auto made = std::make_shared<FillPicture>(FillPicture{std::move(picture), {}, 0, {}});
        find_uniform_middle(*made);
        made->runs = PixelRuns(made->picture, made->uniform);
        const auto bytes = std::size_t(made->picture.sizeInBytes()) + made->runs.bytes();
        remember(made);
        kept_.put(key_, std::move(made), bytes);
        return true;
    }

    std::size_t bytes() const { return kept_.bytes(); }

    void clear() {
        kept_.clear();
        seen_.clear();
    }

private:
    static constexpr double kMaxPixels = 256 * 1024;

    // The largest run of the middle row's value through the centre, grown up and down while the
    // rows keep it: the straight part of a box between its rounded corners. Kept only when it
    // saves more than the extra copies cost.
    static void find_uniform_middle(FillPicture& fill) {
        const QImage& image = fill.picture;
        const int w = image.width(), h = image.height();
        if (w < 32 || h < 32) return;
        const auto row = [&](int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
        const QRgb value = row(h / 2)[w / 2];
        if (value != 0 && qAlpha(value) != 255) return;
        const QRgb* middle = row(h / 2);
        int left = w / 2, right = w / 2 + 1;
        while (left > 0 && middle[left - 1] == value) --left;
        while (right < w && middle[right] == value) ++right;
        const auto keeps = [&](int y) {
            return holds(image, QRect(left, y, right - left, 1), value);
        };
        int top = h / 2, bottom = h / 2 + 1;
        while (top > 0 && keeps(top - 1)) --top;
        while (bottom < h && keeps(bottom)) ++bottom;
        const QRect uniform(left, top, right - left, bottom - top);
        if (qint64(uniform.width()) * uniform.height() * 2 < qint64(w) * h) return;
        fill.uniform = uniform;
        fill.uniform_pixel = value;
    }

    // The image a copy lands on, and the painter's clip in its pixels where it is known.
    struct Target {
        const QImage& image;
        const std::optional<QRect>& pixels;
    };

    // The picture blended at `at` (whole device pixels), its uniform middle skipped or filled:
    // the rest written from its runs where the clip is known, else drawn.
    static void copy(QPainter& p, const Target& to, QPointF at, const FillPicture& fill) {
        const QRect& u = fill.uniform;
        if (to.pixels) {
            const QTransform& t = p.deviceTransform();
            const QPoint device(int(at.x() + t.dx()), int(at.y() + t.dy()));
            fill.runs.blend(fill.picture, to.image, device, *to.pixels);
            if (fill.uniform_pixel != 0)
                fill_pixels(to.image, u.translated(device) & *to.pixels, fill.uniform_pixel);
            return;
        }
        if (u.isEmpty()) {
            p.drawImage(at, fill.picture);
            return;
        } else {
            const int w = fill.picture.width(), h = fill.picture.height();
            const auto piece = [&](const QRect& r) {
                if (!r.isEmpty()) p.drawImage(at + QPointF(r.topLeft()), fill.picture, QRectF(r));
            };
            piece({0, 0, w, u.top()});
            piece({0, u.top(), u.left(), u.height()});
            piece({u.left() + u.width(), u.top(), w - u.left() - u.width(), u.height()});
            piece({0, u.top() + u.height(), w, h - u.top() - u.height()});
        }
        if (fill.uniform_pixel != 0)
            p.fillRect(QRectF(at + QPointF(u.topLeft()), QSizeF(u.size())),
                       QColor::fromRgba(fill.uniform_pixel));
    }

    BoundedCache<std::string, std::shared_ptr<const FillPicture>, std::hash<std::string>> kept_{
        512, kMaxKeptFillBytes};
    SeenOnce seen_;
    std::string key_;                       // reused: a hit allocates nothing
};

FillPictures& fill_pictures() {
    static FillPictures pictures;
    return pictures;
}

// `copies`: whether a kept picture may stand for the fill.
void fill_solid(QPainter& p, PathCache::Kept& shape, const QColor& color, const CopyClip& copies) {
    if (!copies.allowed || !fill_pictures().fill(p, shape, color, copies.pixels, copies.keeps_new))
        p.fillPath(shape.path, color);
}

// The half width of the box blur_alpha runs for a blur radius.
int blur_box_half(float radius) {
    const float sigma = radius / 2;
    return std::max(1, int(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1)))) / 2;
}

// Separable box blur run three times: close to a Gaussian of sigma = radius / 2 (CSS shadows).
void blur_alpha(QImage& img, float radius) {
    if (radius <= 0) return;
    int r = blur_box_half(radius);
    int w = img.width(), h = img.height();
    uchar* bits = img.bits();  // one detach, then raw access
    const qsizetype stride = img.bytesPerLine();
    std::vector<int> line(std::max(w, h));
    const int span = 2 * r + 1;
    for (int pass = 0; pass < 3; ++pass) {
        for (int axis = 0; axis < 2; ++axis) {
            int len = axis == 0 ? w : h, count = axis == 0 ? h : w;
            qsizetype step = axis == 0 ? 1 : stride;
            for (int k = 0; k < count; ++k) {
                uchar* base = axis == 0 ? bits + k * stride : bits + k;
                for (int i = 0; i < len; ++i) line[i] = base[i * step];
                int sum = 0;
                for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < len) ? line[i] : 0;
                for (int i = 0; i < len; ++i) {
                    base[i * step] = uchar(sum / span);
                    int add = i + r + 1, sub = i - r;
                    sum += (add < len ? line[add] : 0) - (sub >= 0 ? line[sub] : 0);
                }
            }
        }
    }
}

// The shape (a rounded rectangle of `size` at `margin` from the edges, in px) filled and blurred at
// `ratio` screen pixels per px, as an alpha mask of screen pixels.
QImage blurred_shape_mask(Size size, const Corners& radii, int margin, float blur, double ratio) {
    const int margins = int(std::ceil(2.f * float(margin) * float(ratio)));
    QImage mask(int(std::ceil(size.width * ratio)) + margins,
                int(std::ceil(size.height * ratio)) + margins, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        if (ratio != 1) mp.scale(ratio, ratio);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.fillPath(rounded_path({float(margin), float(margin), size.width, size.height}, radii),
                    Qt::black);
    }
    blur_alpha(mask, blur * float(ratio));
    return mask;
}

struct ShadowKey {
    float bw, bh, sx, sy, sw, sh;
    int margin;
    Corners box_radii, radii;
    float blur;
    quint32 rgba;
    double ratio;
    bool operator==(const ShadowKey&) const = default;
};
struct ShadowKeyHash {
    std::size_t operator()(const ShadowKey& k) const {
        return qHashMulti(0, k.bw, k.bh, k.sx, k.sy, k.sw, k.sh, k.margin, k.radii.top_left,
                          k.radii.top_right, k.radii.bottom_right, k.radii.bottom_left,
                          k.box_radii.top_left, k.blur, k.rgba, k.ratio);
    }
};

// A shadow as it is kept: its picture at a short length, in screen pixels, and the row and column
// that repeat to stretch it to its box's length.
struct ShortShadow {
    QImage picture;
    int split = 0;
    // The repeated column side by side and the repeated row one under another kStripLength
    // times, at one screen pixel per px: a stretched edge is copied from them at its own size.
    QImage columns, rows;
    // The runs of the picture, the columns and the rows, shared by the copies of a kept shadow.
    std::shared_ptr<const std::array<PixelRuns, 3>> runs;
};

inline constexpr int kStripLength = 128;

std::size_t bytes_of(const ShortShadow& s) {
    std::size_t runs = 0;
    if (s.runs)
        for (const PixelRuns& r : *s.runs) runs += r.bytes();
    return std::size_t(s.picture.sizeInBytes() + s.columns.sizeInBytes() + s.rows.sizeInBytes()) +
           runs;
}

// Scaling a picture blends its pixels one at a time, while copying one at its size blends many at
// once; the pixels are the same (each target pixel blends the one source pixel it stands for).
void add_strips(ShortShadow& s) {
    const QImage& picture = s.picture;
    s.columns = QImage(kStripLength, picture.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(picture.constScanLine(y))[s.split];
        auto* line = reinterpret_cast<QRgb*>(s.columns.scanLine(y));
        std::fill(line, line + kStripLength, pixel);
    }
    s.rows = QImage(picture.width(), kStripLength, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kStripLength; ++y)
        std::copy_n(picture.constScanLine(s.split), picture.bytesPerLine(), s.rows.scanLine(y));
    s.runs = std::make_shared<const std::array<PixelRuns, 3>>(
        std::array{PixelRuns(s.picture), PixelRuns(s.columns), PixelRuns(s.rows)});
}

BoundedCache<ShadowKey, ShortShadow, ShadowKeyHash>& shadow_cache() {
    static BoundedCache<ShadowKey, ShortShadow, ShadowKeyHash> cache(256, kMaxCachedShadowBytes);
    return cache;
}

// How a shadow is stretched: the screen pixels drawn whole at each end and how many copies of the
// row (column) between them fill the rest.
struct Stretch {
    int kept = 0, extra_x = 0, extra_y = 0;
};

// Along a straight stretch of edge, further from the corners than the blur reaches and where the
// box's own edge runs straight too, every row (column) of a blurred shadow with its box cut out is
// the same. So a long shadow is made at a short length and its middle row and column repeated
// when drawn: the same pixels, at the cost of its corners, whatever the box's size. A window-sized
// card's shadow drawn whole took milliseconds and weighed megabytes.
Stretch stretch_of(Rect shape, const Corners& radii, const Corners& box_radii, const BoxShadow& s,
                   double ratio) {
    const auto r = float(ratio);
    const auto largest = [](const Corners& c) {
        return std::max({c.top_left, c.top_right, c.bottom_right, c.bottom_left, 0.f});
    };
    const float device_blur = s.blur * r;
    // Three passes of the box blur move a difference by three half widths; one more pixel for the
    // antialiased corner's edge. The box sits off the shape by its offset and spread, and its
    // corners must fall in the part drawn whole too.
    const int shape_reach = int(std::ceil(largest(radii) * r)) +
                            (device_blur > 0 ? 3 * blur_box_half(device_blur) : 0) + 2;
    const float box_off = std::max(std::abs(s.offset_x), std::abs(s.offset_y)) + std::abs(s.spread);
    const int box_reach = int(std::ceil((largest(box_radii) + box_off) * r)) + 2;
    Stretch out;
    out.kept = std::max(shape_reach, box_reach);
    const auto repeated = [&](float length) {
        return std::max(0, int(std::floor(length)) - 2 * out.kept - 1);
    };
    out.extra_x = repeated(shape.width * r);
    out.extra_y = repeated(shape.height * r);
    return out;
}

// A blurred, tinted shadow at its short length with the box it belongs to cut out (outer shadows
// never show beneath their box), at the screen's pixels (`ratio` per px); cards repeat the same
// few, and boxes of other lengths with the same corners share one, so they are kept.
ShortShadow short_shadow(Size box, const Corners& box_radii, Rect shape, const Corners& radii,
                         const BoxShadow& s, int margin, double ratio, const Stretch& stretch) {
    const auto r = float(ratio);
    const float cut_x = float(stretch.extra_x) / r, cut_y = float(stretch.extra_y) / r;
    box = {box.width - cut_x, box.height - cut_y};
    shape = {shape.x, shape.y, shape.width - cut_x, shape.height - cut_y};
    auto& cache = shadow_cache();
    // The shape's place relative to the box is all that matters, not where the box is.
    ShadowKey key{
        box.width,
        box.height,
        shape.x,
        shape.y,
        shape.width,
        shape.height,
        margin,
        box_radii,
        radii,
        s.blur,
        quint32(s.color.r) << 24 | quint32(s.color.g) << 16 | quint32(s.color.b) << 8 | s.color.a,
        ratio};
    if (paint_caches())
        if (const ShortShadow* hit = cache.find(key)) return *hit;
    const QImage mask =
        blurred_shape_mask({shape.width, shape.height}, radii, margin, s.blur, ratio);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(qcolor(s.color));
    {
        QPainter tp(&tinted);
        tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tp.drawImage(0, 0, mask);
        tp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        if (ratio != 1) tp.scale(ratio, ratio);
        tp.setRenderHint(QPainter::Antialiasing);
        tp.fillPath(
            rounded_path({margin - shape.x, margin - shape.y, box.width, box.height}, box_radii),
            Qt::black);
    }
    ShortShadow made{std::move(tinted), int(std::floor(float(margin) * r)) + stretch.kept, {}, {}};
    if (paint_caches() && ratio == 1) add_strips(made);
    if (paint_caches()) cache.put(key, made, bytes_of(made));
    return made;
}

// Draws a short shadow at `at` (px) stretched by `stretch`: each end whole and the repeated row
// and column scaled over the rest, or copied from its strips where copying blends as scaling does
// (`copies`), and written from their runs where the clip is known in device pixels. The middle
// is inside the box, cut out, so not drawn.
void draw_stretched(QPainter& p, QPointF at, const ShortShadow& shadow, const Stretch& stretch,
                    double ratio, const CopyClip& copies) {
    // The pieces start on whole screen pixels, where a whole picture's corner would be rounded
    // to: Qt rounds a picture drawn at its size and one scaled each their own way, and a line
    // left between them would show.
    const QTransform to_device = p.deviceTransform();
    if (to_device.type() <= QTransform::TxScale) {
        const QPointF d = to_device.map(at);
        at = to_device.inverted().map(QPointF(qRound(d.x()), qRound(d.y())));
    }
    struct Piece {
        int from, length, to, drawn;
    };
    struct Pieces {
        std::array<Piece, 3> piece;
        std::size_t count;
    };
    const auto pieces = [&](int size, int extra) {
        if (extra == 0) return Pieces{{{{0, size, 0, size}}}, 1};
        return Pieces{{{{0, shadow.split, 0, shadow.split},
                        {shadow.split, 1, shadow.split, extra},
                        {shadow.split, size - shadow.split, shadow.split + extra,
                         size - shadow.split}}},
                      3};
    };
    const Pieces across = pieces(shadow.picture.width(), stretch.extra_x);
    const Pieces down = pieces(shadow.picture.height(), stretch.extra_y);
    const bool strips =
        copies.allowed && !shadow.columns.isNull() && to_device.type() <= QTransform::TxTranslate;
    const QImage* target = strips && copies.pixels && shadow.runs ? copy_target(p) : nullptr;
    // A piece of an image at its size, `to` on whole device pixels.
    const auto copy = [&](const QImage& image, std::size_t runs, QPointF to, const QRect& from) {
        if (!target) {
            p.drawImage(to, image, QRectF(from));
            return;
        }
        const QPoint device(qRound(to.x() + to_device.dx()), qRound(to.y() + to_device.dy()));
        (*shadow.runs)[runs].blend(image, *target, device - from.topLeft(),
                                   *copies.pixels & QRect(device, from.size()));
    };
    for (std::size_t row = 0; row < down.count; ++row)
        for (std::size_t column = 0; column < across.count; ++column) {
            if (row == 1 && column == 1) continue;
            const Piece& x = across.piece[column];
            const Piece& y = down.piece[row];
            if (strips && (row == 1 || column == 1)) {
                const bool along = column == 1;  // a top or bottom edge: the column repeated
                const int length = along ? x.drawn : y.drawn;
                for (int done = 0; done < length; done += kStripLength) {
                    const int n = std::min(kStripLength, length - done);
                    if (along)
                        copy(shadow.columns, 1, QPointF(at.x() + x.to + done, at.y() + y.to),
                             QRect(0, y.from, n, y.length));
                    else
                        copy(shadow.rows, 2, QPointF(at.x() + x.to, at.y() + y.to + done),
                             QRect(x.from, 0, x.length, n));
                }
                continue;
            }
            if (target) {  // a corner, at its size
                copy(shadow.picture, 0, QPointF(at.x() + x.to, at.y() + y.to),
                     QRect(x.from, y.from, x.length, y.length));
                continue;
            }
            p.drawImage(QRectF(at.x() + x.to / ratio, at.y() + y.to / ratio, x.drawn / ratio,
                               y.drawn / ratio),
                        shadow.picture, QRectF(x.from, y.from, x.length, y.length));
        }
}

void paint_shadows(QPainter& p, const Rect& box, const Corners& radii,
                   const std::vector<BoxShadow>& shadows, const CopyClip& copies) {
    const double ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        const BoxShadow& s = *it;
        // The shadow's shape relative to the box's corner.
        Rect shape{s.offset_x - s.spread, s.offset_y - s.spread, box.width + 2 * s.spread,
                   box.height + 2 * s.spread};
        if (shape.width <= 0 || shape.height <= 0 || !s.color.visible()) continue;
        Corners rr = radii;
        for (float* c : {&rr.top_left, &rr.top_right, &rr.bottom_right, &rr.bottom_left})
            if (*c > 0) *c = std::max(0.f, *c + s.spread);
        int margin = int(std::ceil(s.blur * 1.5f)) + 2;
        const Stretch stretch = stretch_of(shape, rr, radii, s, ratio);
        const ShortShadow shadow =
            short_shadow({box.width, box.height}, radii, shape, rr, s, margin, ratio, stretch);
        draw_stretched(p, QPointF(box.x + shape.x - margin, box.y + shape.y - margin), shadow,
                       stretch, ratio, copies);
    }
}

void paint_gradient(QPainter& p, const QPainterPath& shape, const Rect& box,
                    const LinearGradient& g) {
    if (g.stops.empty()) return;
    double a = g.angle_deg * std::numbers::pi / 180.0;
    double dx = std::sin(a), dy = -std::cos(a);
    // CSS Images §3.1: the gradient line is long enough that the corners get the end colours.
    double len = std::abs(box.width * std::sin(a)) + std::abs(box.height * std::cos(a));
    QPointF c(box.x + box.width / 2.0, box.y + box.height / 2.0);
    QLinearGradient lg(c - QPointF(dx, dy) * len / 2, c + QPointF(dx, dy) * len / 2);
    for (const auto& s : g.stops)
        lg.setColorAt(std::clamp(double(s.position), 0.0, 1.0), qcolor(s.color));
    p.fillPath(shape, lg);
}

void draw_image(QPainter& p, const Image& img, const Rect& box, ImageFit fit,
                const QPainterPath& clip) {
    Rect target = fit_rect(img.natural_size(), box, fit);
    p.save();
    p.setClipPath(clip, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw_picture(p, qrect(target), img);
    p.restore();
}

void paint_borders(QPainter& p, const Rect& box, const Corners& radii, const Style& s,
                   const CopyClip& copies) {
    const auto& w = s.border_width;
    if (w.top <= 0 && w.right <= 0 && w.bottom <= 0 && w.left <= 0) return;
    const auto& c = s.border_color;
    // One fill for the whole ring only when every side has width: where an edge of the hole
    // lies on the outer edge, antialiasing draws the zero-width strip between them as a hairline.
    const bool all_sides = w.top > 0 && w.right > 0 && w.bottom > 0 && w.left > 0;
    if (all_sides && c.top == c.right && c.top == c.bottom && c.top == c.left) {
        if (!c.top.visible()) return;
        // One colour: the outer shape with the inner one as a hole, no path arithmetic.
        PathCache::Kept& ring = path_cache().get(path_key(1, box, radii, w), [&] {
            QPainterPath ring = rounded_path(box, radii);
            ring.addPath(rounded_path(deflate(box, w), inset_corners(radii, w)));
            ring.setFillRule(Qt::OddEvenFill);
            return ring;
        });
        fill_solid(p, ring, qcolor(c.top), copies);
        return;
    }
    // Each side owns the trapezoid between the outer and inner corners, as CSS joins them. The
    // pieces are kept with the box's paths: cutting them out of the ring is path arithmetic that
    // a rebuilt page would otherwise repeat every frame.
    std::optional<QPainterPath> ring;
    Rect in = deflate(box, w);
    QPointF o_tl(box.x, box.y), o_tr(box.right(), box.y), o_br(box.right(), box.bottom()),
        o_bl(box.x, box.bottom());
    QPointF i_tl(in.x, in.y), i_tr(in.right(), in.y), i_br(in.right(), in.bottom()),
        i_bl(in.x, in.bottom());
    auto side = [&](float kind, float width, Color col, std::array<QPointF, 4> corners) {
        if (width <= 0 || !col.visible()) return;
        PathCache::Kept& piece = path_cache().get(path_key(kind, box, radii, w), [&] {
            if (!ring)
                ring = rounded_path(box, radii).subtracted(
                    rounded_path(in, inset_corners(radii, w)));
            QPainterPath area;
            area.addPolygon(QPolygonF({corners[0], corners[1], corners[2], corners[3]}));
            area.closeSubpath();
            return ring->intersected(area);
        });
        fill_solid(p, piece, qcolor(col), copies);
    };
    side(2, w.top, c.top, {o_tl, o_tr, i_tr, i_tl});
    side(3, w.right, c.right, {o_tr, o_br, i_br, i_tr});
    side(4, w.bottom, c.bottom, {o_br, o_bl, i_bl, i_br});
    side(5, w.left, c.left, {o_bl, o_tl, i_tl, i_bl});
}

Rect visual_bounds(const Rect& box, const Style& s) {
    float grow = 0;
    for (const auto& sh : s.shadows())
        grow = std::max(grow, std::abs(sh.offset_x) + std::abs(sh.offset_y) + sh.blur * 1.5f +
                                  std::max(0.f, sh.spread) + 2);
    return {box.x - grow, box.y - grow, box.width + 2 * grow, box.height + 2 * grow};
}

bool intersects(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

bool clips(const Style& s) {
    return s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
}

// The parts of `area` no rectangle of `covers` overlaps, as rectangles: bands between the covers'
// edges, each band's gaps between the covers crossing it, a gap running on down the next bands
// with the same sides kept as one rectangle.
std::vector<QRect> uncovered(const QRect& area, std::vector<QRect>& covers) {
    std::erase_if(covers, [&](QRect& c) { return (c = c.intersected(area)).isEmpty(); });
    std::vector<int> edges{area.top(), area.top() + area.height()};
    for (const QRect& c : covers) edges.insert(edges.end(), {c.top(), c.top() + c.height()});
    std::ranges::sort(edges);
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::ranges::sort(covers, {}, &QRect::left);
    std::vector<QRect> out;
    std::vector<std::size_t> open, next;  // the rectangles that reach down to this band
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        const int top = edges[band], bottom = edges[band + 1];
        next.clear();
        std::size_t continued = 0;  // open rectangles lie left to right, as the gaps do
        const auto gap = [&](int left, int right) {
            if (right <= left) return;
            while (continued < open.size() && out[open[continued]].left() < left) ++continued;
            if (continued < open.size() && out[open[continued]].left() == left &&
                out[open[continued]].left() + out[open[continued]].width() == right) {
                QRect& r = out[open[continued]];
                r.setHeight(bottom - r.top());
                next.push_back(open[continued]);
                return;
            }
            next.push_back(out.size());
            out.emplace_back(left, top, right - left, bottom - top);
        };
        int x = area.left();
        for (const QRect& c : covers) {
            if (c.top() > top || c.top() + c.height() < bottom) continue;
            gap(x, c.left());
            x = std::max(x, c.left() + c.width());
        }
        gap(x, area.left() + area.width());
        std::swap(open, next);
    }
    return out;
}

// Whether a coordinate lies on a pixel's edge, and near enough to the origin for an int.
bool on_pixel_edge(double v) { return v == std::floor(v) && std::abs(v) < 1e8; }

// What a box clips its children to: its padding box, unbounded along an axis it does not clip.
Rect children_clip(const Rect& box, const Style& s) {
    Rect r = deflate(box, s.border_width);
    if (s.overflow_x == Overflow::Visible) r.x -= 1e5f, r.width += 2e5f;
    if (s.overflow_y == Overflow::Visible) r.y -= 1e5f, r.height += 2e5f;
    return r;
}

struct Deferred {
    const Element* el;
    TextStyle text;
    float opacity;
    int priority;
    std::size_t order;
};

class TreePainter {
public:
    TreePainter(QPainter& p, const PaintState& st) : p_(p), st_(st) {}

    void paint_root(const Element& root, const TextStyle& base) {
        // The drop target's ancestors, like the hover path, may be restyled past their reach.
        if (st_.drag_over) path_to(root, st_.drag_over);
        QRectF device(0, 0, p_.device() ? p_.device()->width() : 1e5,
                      p_.device() ? p_.device()->height() : 1e5);
        QRectF v = p_.transform().inverted().mapRect(device);
        if (p_.hasClipping()) v = v.intersected(p_.clipBoundingRect());
        visible_ = {float(v.x()), float(v.y()), float(v.width()), float(v.height())};
        // A window's paint event clips to the region it updates, which may be many rectangles.
        const QPaintEngine* engine = p_.paintEngine();
        const bool system_clip_plain = engine && engine->systemClip().rectCount() <= 1;
        const CopyClip unclipped{system_clip_plain,
                                 system_clip_plain ? unclipped_pixels() : std::nullopt,
                                 !st_.gliding};
        copies_.allowed =
            system_clip_plain && (!p_.hasClipping() || p_.clipRegion().rectCount() == 1);
        copies_.pixels = unclipped.pixels;
        copies_.keeps_new = unclipped.keeps_new;
        if (copies_.allowed && copies_.pixels && p_.hasClipping()) {
            const QTransform& t = p_.deviceTransform();
            copies_.pixels = narrowed(copies_.pixels,
                                      p_.clipBoundingRect().translated(t.dx(), t.dy()), true, true);
        }
        paint_element(root, base, 1.f, false);
        if (st_.under_layers && *st_.under_layers && !deferred_.empty()) {
            p_.save();
            (*st_.under_layers)(p_);
            p_.restore();
        }
        // Deferred layers: higher priority above, equal priorities in tree order. They paint
        // outside every ancestor clip. Deferred layers found inside deferred layers go on the list
        // too.
        for (std::size_t i = 0; i < deferred_.size(); ++i) {
            std::stable_sort(
                deferred_.begin() + long(i), deferred_.end(),
                [](const Deferred& a, const Deferred& b) { return a.priority < b.priority; });
            Deferred d = deferred_[i];
            p_.save();
            p_.setClipping(false);
            Rect saved = visible_;
            visible_ = {-1e6f, -1e6f, 2e6f, 2e6f};  // outside every clip
            copies_ = unclipped;
            paint_element(*d.el, d.text, d.opacity, true);
            visible_ = saved;
            p_.restore();
        }
    }

private:
    // The device pixels the painter draws on without its own clip: its image, cut by the system
    // clip; unknown where its transform does not move by whole pixels.
    std::optional<QRect> unclipped_pixels() const {
        const QPaintEngine* engine = p_.paintEngine();
        if (!p_.device() || !lands_on_whole_pixels(p_.deviceTransform())) return std::nullopt;
        QRect r(0, 0, p_.device()->width(), p_.device()->height());
        if (const QRegion system = engine->systemClip(); !system.isEmpty())
            r &= system.boundingRect();
        return r;
    }

    // `pixels` cut by a clip rectangle (device coordinates) along the axes it clips; unknown
    // once an edge falls within a pixel, where the raster engine rounds it its own way.
    static std::optional<QRect> narrowed(const std::optional<QRect>& pixels, const QRectF& clip,
                                         bool along_x, bool along_y) {
        if (!pixels) return std::nullopt;
        QRect r = *pixels;
        if (along_x) {
            if (!on_pixel_edge(clip.left()) || !on_pixel_edge(clip.right())) return std::nullopt;
            r.setLeft(std::max(r.left(), int(clip.left())));
            r.setRight(std::min(r.right(), int(clip.right()) - 1));
        }
        if (along_y) {
            if (!on_pixel_edge(clip.top()) || !on_pixel_edge(clip.bottom())) return std::nullopt;
            r.setTop(std::max(r.top(), int(clip.top())));
            r.setBottom(std::min(r.bottom(), int(clip.bottom()) - 1));
        }
        return r;
    }

    bool hovered(const Element& el) const {
        return st_.hovered &&
               std::find(st_.hovered->begin(), st_.hovered->end(), &el) != st_.hovered->end();
    }

    bool path_to(const Element& el, const Element* target) {
        drag_path_.push_back(&el);
        if (&el == target) return true;
        for (const auto& c : el.children)
            if (path_to(c, target)) return true;
        drag_path_.pop_back();
        return false;
    }

    // Whether nothing of the subtree can show: its reach lies outside the visible area, and no
    // hover or drop style of an element in it can draw past that reach.
    bool out_of_view(const Element& el) const { return out_of(el, visible_); }
    bool out_of(const Element& el, const Rect& visible) const {
        const Rect& reach = el.layout.reach;
        return reach.width >= 0 && !intersects(reach, visible) && !hovered(el) &&
               std::find(drag_path_.begin(), drag_path_.end(), &el) == drag_path_.end();
    }

    // Whether a hover or drop style restyles the element as it is painted now.
    bool refined(const Element& el) const {
        return el.handlers && ((el.handlers->hover_style && hovered(el)) ||
                               (el.handlers->drag_over_style && st_.drag_over == &el));
    }

    // A rectangular background filled only where no opaque box of the element's subtree is drawn
    // over it later: a window's or a panel's background lies mostly under its cards, and filling
    // it there wrote a window's worth of pixels that the cards then overwrote. Source-over with an
    // opaque colour at full coverage leaves that colour whatever lay under it, so the pixels are
    // the same.
    void fill_uncovered(const Element& el, const Style& s, const Rect& box, const Corners& radii,
                        const QColor& color) {
        if (!paint_caches() || !copies_.allowed || !on_pixel_edge(box.x) ||
            !on_pixel_edge(box.y) || !on_pixel_edge(box.width) || !on_pixel_edge(box.height) ||
            p_.opacity() != 1.0 || p_.compositionMode() != QPainter::CompositionMode_SourceOver ||
            !lands_on_whole_pixels(p_.deviceTransform())) {
            p_.fillRect(qrect(box), color);
            return;
        }
        // An opaque colour on whole pixels leaves the same pixels written straight as filled.
        const QImage* target = copies_.pixels && color.alpha() == 255 ? copy_target(p_) : nullptr;
        const QTransform& t = p_.deviceTransform();
        const QPoint device(int(t.dx()), int(t.dy()));
        const auto fill = [&](const QRect& r) {
            if (target)
                fill_pixels(*target, r.translated(device) & *copies_.pixels, color.rgba());
            else
                p_.fillRect(QRectF(r), color);
        };
        const QRect pixels(int(box.x), int(box.y), int(box.width), int(box.height));
        covers_.clear();
        if (!el.children.empty() && double(box.width) * box.height >= kLeastUncovered) {
            int budget = kCoverWalkBudget;
            collect_child_covers(el, s, radii, true, visible_, budget);
        }
        if (covers_.empty()) {
            fill(pixels);
            return;
        }
        for (const QRect& r : uncovered(pixels, covers_)) fill(r);
    }

    // Adds the whole pixels `el` and its subtree paint opaque over what lies under them, as
    // paint_element draws them within `visible`: a box at full opacity with an opaque
    // background, its rounded corners left out, cut by the rectangles its ancestors clip to.
    // Subtrees whose drawing is not certain add nothing: restyled by a hover, translucent,
    // clipped to a rounded shape, deferred (drawn later, past the clips), past the walk's budget.
    void collect_covers(const Element& el, const Rect& visible, int& budget) {
        // The reach first: it lies apart from the style, and most of a long list lies out of view.
        const Style& s = el.style;
        if (--budget < 0 || out_of(el, visible) || s.display == Display::None ||
            s.deferred_priority || refined(el) || !(s.opacity >= 1))
            return;
        const Rect& box = el.layout.bounds;
        const bool on_screen = intersects(visual_bounds(box, s), visible);
        if (!on_screen && (clips(s) || el.children.empty())) return;
        const Corners radii = scaled(box, s.radius);
        // What the children of a cover draw lies mostly on it: they are not looked at. A rounded
        // box covers all but its corners: the band between its top and bottom corners and the
        // one between its left and right corners, where its edges run straight.
        if (on_screen && s.background.a == 255) {
            const float top = std::max(radii.top_left, radii.top_right),
                        bottom = std::max(radii.bottom_left, radii.bottom_right);
            add_cover({box.x, box.y + top, box.width, box.height - top - bottom}, visible);
            if (top > 0 || bottom > 0) {
                const float left = std::max(radii.top_left, radii.bottom_left),
                            right = std::max(radii.top_right, radii.bottom_right);
                add_cover({box.x + left, box.y, box.width - left - right, box.height}, visible);
            }
            return;
        }
        collect_child_covers(el, s, radii, on_screen, visible, budget);
    }

    // The children's covers, within the clip paint_children sets for them.
    void collect_child_covers(const Element& el, const Style& s, const Corners& radii,
                              bool on_screen, Rect visible, int& budget) {
        if (el.children.empty()) return;
        const bool clip_x = s.overflow_x != Overflow::Visible,
                   clip_y = s.overflow_y != Overflow::Visible;
        if (clip_x || clip_y) {
            if (on_screen && clip_x && clip_y && radii.any()) return;
            visible = visible.intersected(children_clip(el.layout.bounds, s));
        }
        const ChildRange range = children_meeting(el, visible.y, visible.bottom());
        settle_children(el, range.begin, range.end);
        for (std::size_t i = range.begin; i < range.end; ++i)
            collect_covers(el.children[i], visible, budget);
    }

    void add_cover(const Rect& r, const Rect& visible) {
        const Rect in = r.intersected(visible);
        const int left = int(std::ceil(in.x)), top = int(std::ceil(in.y)),
                  right = int(std::floor(in.right())), bottom = int(std::floor(in.bottom()));
        if (right > left && bottom > top) covers_.emplace_back(left, top, right - left, bottom - top);
    }

    void paint_element(const Element& el, const TextStyle& inherited, float opacity,
                       bool as_deferred) {
        // Whether it can show at all is read first from its reach, which lies apart from its
        // style, and most of a long list lies out of view; a deferred layer's is unbounded.
        if (out_of_view(el)) return;
        if (el.style.display == Display::None) return;
        if (el.style.deferred_priority && !as_deferred) {
            deferred_.push_back(
                {&el, inherited, opacity, *el.style.deferred_priority, deferred_.size()});
            return;
        }
        const Style* style = &el.style;
        // Built only for a hovered or drag target, on the heap: a style is large, and an empty
        // optional of one would still be cleared on the stack for every element painted.
        std::unique_ptr<Style> refined;
        if (el.handlers && ((el.handlers->hover_style && hovered(el)) ||
                            (el.handlers->drag_over_style && st_.drag_over == &el))) {
            refined = std::make_unique<Style>(el.style);
            if (el.handlers->hover_style && hovered(el)) el.handlers->hover_style(*refined);
            if (el.handlers->drag_over_style && st_.drag_over == &el)
                el.handlers->drag_over_style(*refined);
            style = &*refined;
        }
        const Style& s = *style;
        float alpha = opacity * std::clamp(s.opacity, 0.f, 1.f);
        if (alpha <= 0) return;
        const Rect& box = el.layout.bounds;
        bool on_screen = intersects(visual_bounds(box, s), visible_);
        // Off-screen boxes draw nothing; their children may still overflow into view unless
        // clipped.
        if (!on_screen && (clips(s) || el.children.empty())) return;
        std::optional<TextStyle> own;
        const TextStyle* ts = &inherited;
        if (!s.text.empty()) {
            own.emplace(inherited);
            s.text.apply_to(*own);
            ts = &*own;
        }
        if (!on_screen) {
            // Nothing of its own to draw and no clip: only children that overflow into view paint.
            paint_children(el, s, *ts, box, {}, alpha);
            return;
        }
        Corners radii = scaled(box, s.radius);
        // Drawing a box leaves the painter's state as it found it; only a new opacity needs the
        // state kept.
        const bool own_opacity = alpha != float(p_.opacity());
        if (own_opacity) {
            p_.save();
            p_.setOpacity(alpha);
        }
        paint_box(el, s, *ts, box, radii);
        if (!el.children.empty()) paint_children(el, s, *ts, box, radii, alpha);
        if (own_opacity) p_.restore();
    }


    void paint_box(const Element& el, const Style& s, const TextStyle& ts, const Rect& box,
                   const Corners& radii) {
        paint_shadows(p_, box, radii, s.shadows(), copies_);
        if (s.background.visible()) {
            if (radii.any())
                fill_solid(p_, kept_box_path(box, radii), qcolor(s.background), copies_);
            else
                fill_uncovered(el, s, box, radii, qcolor(s.background));
        }
        if (s.gradient() || !s.background_images().empty()) {
            QPainterPath shape = box_path(box, radii);
            if (s.gradient()) paint_gradient(p_, shape, box, *s.gradient());
            for (const auto& layer : s.background_images())
                if (layer.image) draw_image(p_, *layer.image, box, layer.fit, shape);
        }
        paint_borders(p_, box, radii, s, copies_);

        Rect content = deflate(box, el.layout.content_inset);
        if (el.image().image && !el.image().image->empty())
            draw_image(
                p_, *el.image().image, content, el.image().fit,
                rounded_path(deflate(box, s.border_width), inset_corners(radii, s.border_width)));
        if (el.has_text()) {
            // A link run under the pointer ends the hover path.
            const Element* link =
                st_.hovered && !st_.hovered->empty() ? st_.hovered->back() : nullptr;
            draw_text(p_, el.runs, ts, content, link, copies_);
        }
        if (el.painter()) {
            p_.save();
            el.painter()(p_, content);
            p_.restore();
        }
    }

    void paint_children(const Element& el, const Style& s, const TextStyle& ts, const Rect& box,
                        const Corners& radii, float alpha) {
        Rect saved_visible = visible_;
        const CopyClip saved_copies = copies_;
        bool clip_x = s.overflow_x != Overflow::Visible, clip_y = s.overflow_y != Overflow::Visible;
        // Children set their own opacity; only a clip needs the painter's state kept.
        if (clip_x || clip_y) {
            p_.save();
            const Rect clip = children_clip(box, s);
            if (clip_x && clip_y && radii.any()) {
                p_.setClipPath(box_path(clip, inset_corners(radii, s.border_width)),
                               Qt::IntersectClip);
                copies_ = {};  // an antialiased clip weighs a fill and a copy apart
            } else {
                p_.setClipRect(qrect(clip), Qt::IntersectClip);
                const QTransform& t = p_.deviceTransform();
                copies_.pixels = narrowed(copies_.pixels, qrect(clip).translated(t.dx(), t.dy()),
                                          clip_x, clip_y);
            }
            visible_ = visible_.intersected(clip);
        }
        if (const ChildIndex* index = el.children_index();
            index && !index->order.empty() && index->order.size() == el.children.size()) {
            for (std::uint32_t i : index->order) paint_element(el.children[i], ts, alpha, false);
        } else if (!paints_in_tree_order(el)) {
            for (const Element* c : paint_order(el)) paint_element(*c, ts, alpha, false);
        } else {
            paint_in_view(el, ts, alpha);
        }
        if (clip_x || clip_y) p_.restore();
        visible_ = saved_visible;
        copies_ = saved_copies;
    }

    // Children in tree order: those whose reach meets the part in view, and any outside it on
    // the hover or drop path (a hover style may draw past the reach).
    void paint_in_view(const Element& el, const TextStyle& ts, float alpha) {
        const std::size_t n = el.children.size();
        const ChildRange range = children_meeting(el, visible_.y, visible_.bottom());
        settle_children(el, range.begin, range.end);
        if (range.begin == 0 && range.end == n) {
            for (const auto& c : el.children) paint_element(c, ts, alpha, false);
            return;
        }
        std::array<std::size_t, 2> extra{n, n};
        std::size_t extras = 0;
        const auto add_extra = [&](const Element* e) {
            if (e < el.children.data() || e >= el.children.data() + n) return;
            const auto i = std::size_t(e - el.children.data());
            if ((i < range.begin || i >= range.end) && extras < extra.size() &&
                std::find(extra.begin(), extra.end(), i) == extra.end()) {
                settle_children(el, i, i + 1);
                extra[extras++] = i;
            }
        };
        if (st_.hovered)
            for (const Element* e : *st_.hovered) add_extra(e);
        for (const Element* e : drag_path_) add_extra(e);
        std::sort(extra.begin(), extra.begin() + long(extras));
        std::size_t next = 0;
        for (; next < extras && extra[next] < range.begin; ++next)
            paint_element(el.children[extra[next]], ts, alpha, false);
        for (std::size_t i = range.begin; i < range.end; ++i)
            paint_element(el.children[i], ts, alpha, false);
        for (; next < extras; ++next) paint_element(el.children[extra[next]], ts, alpha, false);
    }

    QPainter& p_;
    const PaintState& st_;
    std::vector<Deferred> deferred_;
    std::vector<const Element*> drag_path_;  // the drop target and its ancestors
    Rect visible_;  // what can still show, in painter coordinates
    CopyClip copies_;  // kept fills may be copied, and where the clip lies in device pixels
    std::vector<QRect> covers_;  // reused by fill_uncovered

    // The fewest pixels a background must have for its covers to be looked for, and the most
    // elements looked at for them.
    static constexpr double kLeastUncovered = 32 * 1024;
    static constexpr int kCoverWalkBudget = 4096;

public:
    static bool needs_reorder(const Element& el) {
        for (const auto& c : el.children)
            if (c.style.z_index != 0 || c.style.position == Position::Absolute) return true;
        return false;
    }
    // Children in paint order: by z-index, positioned ones after in-flow ones, else tree order.
    static std::vector<const Element*> paint_order(const Element& el) {
        std::vector<const Element*> out;
        out.reserve(el.children.size());
        if (const ChildIndex* index = el.children_index();
            index && !index->order.empty() && index->order.size() == el.children.size()) {
            for (std::uint32_t i : index->order) out.push_back(&el.children[i]);
            return out;
        }
        for (const auto& c : el.children) out.push_back(&c);
        std::stable_sort(out.begin(), out.end(), [](const Element* a, const Element* b) {
            auto key = [](const Element* e) {
                return std::pair{e->style.z_index, int(e->style.position == Position::Absolute)};
            };
            return key(a) < key(b);
        });
        return out;
    }
};

}  // namespace

namespace detail {

Rect paint_reach_of(const Element& el) {
    constexpr Rect unbounded{0, 0, -1, -1};
    // A deferred layer paints above everything, wherever its parent lies.
    if (el.style.deferred_priority) return unbounded;
    const Rect own = visual_bounds(el.layout.bounds, el.style);
    // Painting skips an off-screen box that clips along either axis, its children with it.
    if (clips(el.style) || el.children.empty()) return own;
    if (el.scroll_handle) return unbounded;
    float left = own.x, top = own.y, right = own.right(), bottom = own.bottom();
    for (const Element& c : el.children) {
        if (c.style.display == Display::None) continue;
        const Rect& r = c.layout.reach;
        if (r.width < 0) return unbounded;
        left = std::min(left, r.x), top = std::min(top, r.y);
        right = std::max(right, r.right()), bottom = std::max(bottom, r.bottom());
    }
    return {left, top, right - left, bottom - top};
}

void index_children_of(Element& el) {
    const std::size_t n = el.children.size();
    if (n < kIndexedChildren) {
        if (el.rare) el.rare->children_index.reset();
        return;
    }
    auto index = std::make_shared<ChildIndex>();
    index->count = n;
    index->origin = {el.layout.bounds.x - el.layout.scroll.x,
                     el.layout.bounds.y - el.layout.scroll.y};
    // One walk forward finds whether they paint in an order of their own and whether every shown
    // child's reach is known, keeping the running bottoms and the sides as it goes; one walk back
    // keeps the tops. A long column's index is made again at every slice of its rows, and each
    // walk over its boxes reads them from memory.
    const float y = index->origin.y;
    index->bottoms.resize(n);
    bool reorder = false, known = true;
    float bottom = -kInfinity, left = kInfinity, right = -kInfinity;
    for (std::size_t i = 0; i < n; ++i) {
        const Element& c = el.children[i];
        if (c.style.z_index != 0 || c.style.position == Position::Absolute) {
            reorder = true;
            break;
        }
        if (c.style.display != Display::None) {
            known = known && c.layout.reach.width >= 0;
            bottom = std::max(bottom, c.layout.reach.bottom() - y);
            left = std::min(left, c.layout.reach.x - index->origin.x);
            right = std::max(right, c.layout.reach.right() - index->origin.x);
        }
        index->bottoms[i] = bottom;
    }
    if (reorder) {
        index->bottoms = {};
        // Ordered once here, not sorted on every frame; all of them are entered.
        index->order.reserve(n);
        for (const Element* c : TreePainter::paint_order(el))
            index->order.push_back(std::uint32_t(c - el.children.data()));
        el.rare_mut().children_index = std::move(index);
        return;
    }
    if (known) {
        index->tops.resize(n);
        float top = kInfinity;
        for (std::size_t i = n; i-- > 0;) {
            const Element& c = el.children[i];
            if (c.style.display != Display::None) top = std::min(top, c.layout.reach.y - y);
            index->tops[i] = top;
        }
        if (left <= right && top <= bottom) index->reach = {left, top, right - left, bottom - top};
    } else {
        index->bottoms = {};
    }
    el.rare_mut().children_index = std::move(index);
}

}  // namespace detail

ChildRange children_meeting(const Element& el, float top, float bottom) {
    const std::size_t n = el.children.size();
    const ChildIndex* index = el.children_index();
    if (!index || index->bottoms.size() != n) return {0, n};
    // Where the children stand now; a pixel more each way for the rounding of far coordinates.
    const float y = el.layout.bounds.y - el.layout.scroll.y;
    const float from = top - y - 1, to = bottom - y + 1;
    const auto begin = std::upper_bound(index->bottoms.begin(), index->bottoms.end(), from);
    const auto first = std::size_t(begin - index->bottoms.begin());
    const auto end = std::lower_bound(index->tops.begin() + long(first), index->tops.end(), to);
    return {first, std::size_t(end - index->tops.begin())};
}

namespace {

// Whether the children of a box are moved only as they are read.
const ChildIndex* moves_lazily(const Element& el) {
    const ChildIndex* index = el.children_index();
    return index && !index->bottoms.empty() && index->bottoms.size() == el.children.size()
               ? index
               : nullptr;
}

}  // namespace

void place_moved(Element& el, float origin_x, float origin_y) {
    el.layout.bounds = {origin_x + el.layout.x, origin_y + el.layout.y, el.layout.size.width,
                        el.layout.size.height};
    el.layout.scroll = el.scroll_handle ? el.scroll_handle->offset() : Point{};
    const float cx = el.layout.bounds.x - el.layout.scroll.x,
                cy = el.layout.bounds.y - el.layout.scroll.y;
    if (const ChildIndex* index = moves_lazily(el)) {
        // Its reach as paint_reach finds it, from what the children reached where they stood.
        const Style& s = el.style;
        if (s.deferred_priority || el.scroll_handle) {
            el.layout.reach = s.deferred_priority || !clips(s) ? Rect{0, 0, -1, -1}
                                                               : visual_bounds(el.layout.bounds, s);
            return;
        }
        Rect r = visual_bounds(el.layout.bounds, s);
        if (!clips(s) && index->reach.width >= 0 && index->reach.height >= 0) {
            const float left = std::min(r.x, index->reach.x + cx),
                        top = std::min(r.y, index->reach.y + cy),
                        right = std::max(r.right(), index->reach.right() + cx),
                        bottom = std::max(r.bottom(), index->reach.bottom() + cy);
            r = {left, top, right - left, bottom - top};
        }
        el.layout.reach = r;
        return;
    }
    for (auto& c : el.children)
        if (c.style.display != Display::None) place_moved(c, cx, cy);
    el.layout.reach = paint_reach(el);
}

bool moves_children_lazily(const Element& el) { return moves_lazily(el) != nullptr; }

void settle_children(const Element& el, std::size_t begin, std::size_t end) {
    if (!moves_lazily(el)) return;
    // The tree's boxes are its owner's; reading them settles them as a cache would.
    auto& box = const_cast<Element&>(el);
    const float cx = box.layout.bounds.x - box.layout.scroll.x,
                cy = box.layout.bounds.y - box.layout.scroll.y;
    end = std::min(end, box.children.size());
    for (std::size_t i = begin; i < end; ++i) {
        Element& c = box.children[i];
        if (c.style.display == Display::None) continue;
        if (c.layout.bounds.x != cx + c.layout.x || c.layout.bounds.y != cy + c.layout.y)
            place_moved(c, cx, cy);
    }
}

void settle_path(const std::vector<const Element*>& path) {
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        const Element& parent = *path[k];
        const Element* child = path[k + 1];
        const Element* first = parent.children.data();
        if (child >= first && child < first + parent.children.size()) {
            const auto i = std::size_t(child - first);
            settle_children(parent, i, i + 1);
        }
    }
}

void settle_tree(const Element& root) {
    settle_children(root, 0, root.children.size());
    for (const Element& c : root.children)
        if (c.style.display != Display::None) settle_tree(c);
}

bool paints_in_tree_order(const Element& el) {
    // An index made for another list of children (one changed since) is not read.
    if (const ChildIndex* index = el.children_index(); index && index->count == el.children.size())
        return index->order.empty();
    return !TreePainter::needs_reorder(el);
}

namespace {

bool draws_ink(const Element& el) {
    const Style& s = el.style;
    if (s.background.visible() || s.gradient() || !s.background_images().empty() ||
        !s.shadows().empty())
        return true;
    const auto& w = s.border_width;
    const auto& c = s.border_color;
    if ((w.top > 0 && c.top.visible()) || (w.right > 0 && c.right.visible()) ||
        (w.bottom > 0 && c.bottom.visible()) || (w.left > 0 && c.left.visible()))
        return true;
    return el.has_text() || el.painter() || (el.image().image && !el.image().image->empty());
}

void collect_layer_ink(const Element& el, Rect clip, bool layer_root, std::vector<Rect>& out) {
    const Style& s = el.style;
    if (s.display == Display::None || !(s.opacity > 0)) return;
    if (s.deferred_priority && !layer_root) return;
    if (draws_ink(el)) {
        const Rect r = visual_bounds(el.layout.bounds, s).intersected(clip);
        if (r.width > 0 && r.height > 0) out.push_back(r);
    }
    if (clips(s)) clip = clip.intersected(children_clip(el.layout.bounds, s));
    for (const Element& c : el.children) collect_layer_ink(c, clip, false, out);
}

}  // namespace

std::vector<Rect> layer_ink(const Element& layer) {
    std::vector<Rect> out;
    collect_layer_ink(layer, {-1e6f, -1e6f, 2e6f, 2e6f}, true, out);
    return out;
}

QPainterPath rounded_path(const Rect& r, const Corners& radii_in) {
    QPainterPath path;
    if (!radii_in.any()) {
        path.addRect(qrect(r));
        return path;
    }
    Corners c = scaled(r, radii_in);
    path.moveTo(r.x + c.top_left, r.y);
    path.lineTo(r.right() - c.top_right, r.y);
    if (c.top_right > 0)
        path.arcTo(r.right() - 2 * c.top_right, r.y, 2 * c.top_right, 2 * c.top_right, 90, -90);
    path.lineTo(r.right(), r.bottom() - c.bottom_right);
    if (c.bottom_right > 0)
        path.arcTo(r.right() - 2 * c.bottom_right, r.bottom() - 2 * c.bottom_right,
                   2 * c.bottom_right, 2 * c.bottom_right, 0, -90);
    path.lineTo(r.x + c.bottom_left, r.bottom());
    if (c.bottom_left > 0)
        path.arcTo(r.x, r.bottom() - 2 * c.bottom_left, 2 * c.bottom_left, 2 * c.bottom_left, 270,
                   -90);
    path.lineTo(r.x, r.y + c.top_left);
    if (c.top_left > 0) path.arcTo(r.x, r.y, 2 * c.top_left, 2 * c.top_left, 180, -90);
    path.closeSubpath();
    return path;
}

void paint(const Element& root, QPainter& p, const PaintState& state, const TextStyle& base) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    TreePainter(p, state).paint_root(root, base);
}

std::vector<const Element*> paint_order_of(const Element& el) {
    return TreePainter::paint_order(el);
}

std::size_t cached_shadow_bytes() {
    return shadow_cache().bytes();
}

void drop_undrawn_shadows() {
    shadow_cache().drop_unasked();
}

std::size_t kept_fill_bytes() {
    return fill_pictures().bytes();
}

void drop_kept_fills() {
    fill_pictures().clear();
    drop_kept_lines();
}

std::size_t kept_path_count() {
    return path_cache().size();
}

void drop_unasked_paths() {
    path_cache().drop_unasked();
}

}  // namespace ui

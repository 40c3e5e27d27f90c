#include "ui/paint_blit.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui {

namespace {

#if defined(__SSE2__)
// blend_over for the pixels in the four lanes: the same products and rounding per channel as one
// at a time (and as Qt's own vector blending).
inline __m128i blend_over_lanes(__m128i s, __m128i d) {
    const __m128i low_bytes = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(0x80);
    __m128i a = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, low_bytes), a);
    __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), a);
    rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
    ag = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half), 8);
    return _mm_add_epi8(s, _mm_or_si128(rb, _mm_slli_epi16(ag, 8)));
}
#endif

#if defined(__SSE2__)
// blend_over for the last one to three pixels of a run, two in two lanes and one in one: most
// blended runs are a box's edge, a pixel or two wide, and one pixel in a lane takes as many steps
// as two (or as the halves of blend_over).
inline void blend_tail(const QRgb* from, QRgb* to, int n) {
    if (n >= 2) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(to));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), blend_over_lanes(s, d));
        from += 2, to += 2, n -= 2;
    }
    if (n > 0)
        *to = QRgb(_mm_cvtsi128_si32(
            blend_over_lanes(_mm_cvtsi32_si128(int(*from)), _mm_cvtsi32_si128(int(*to)))));
}
#endif

// blend_over for a run of pixels, four at a time where the processor has the lanes for it.
inline void blend_run(const QRgb* from, QRgb* to, int n) {
#if defined(__SSE2__)
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), blend_over_lanes(s, d));
    }
    blend_tail(from + x, to + x, n - x);
#else
    for (int x = 0; x < n; ++x) to[x] = blend_over(from[x], to[x]);
#endif
}

// blend_over of one pixel value onto a run of pixels.
inline void blend_value(QRgb value, QRgb* to, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int(value));
    for (; x + 4 <= n; x += 4) {
        auto* at = reinterpret_cast<__m128i*>(to + x);
        _mm_storeu_si128(at, blend_over_lanes(s, _mm_loadu_si128(at)));
    }
    if (n - x >= 2) {
        auto* at = reinterpret_cast<__m128i*>(to + x);
        _mm_storel_epi64(at, blend_over_lanes(s, _mm_loadl_epi64(at)));
        x += 2;
    }
    if (x < n) to[x] = QRgb(_mm_cvtsi128_si32(blend_over_lanes(s, _mm_cvtsi32_si128(int(to[x])))));
#else
    for (; x < n; ++x) to[x] = blend_over(value, to[x]);
#endif
}

// Whether the n pixels from `row` on all hold `value`, sixteen and then four at a time where the
// processor can.
bool all_hold(const QRgb* row, int n, QRgb value) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(value));
    __m128i same = _mm_set1_epi32(-1);
    const auto is = [&](int at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), v);
    };
    for (; x + 16 <= n; x += 16)
        same = _mm_and_si128(same, _mm_and_si128(_mm_and_si128(is(x), is(x + 4)),
                                                 _mm_and_si128(is(x + 8), is(x + 12))));
    for (; x + 4 <= n; x += 4)
        same = _mm_and_si128(
            same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), v));
    if (_mm_movemask_epi8(same) != 0xffff) return false;
#endif
    for (; x < n; ++x)
        if (row[x] != value) return false;
    return true;
}

// `value` in n pixels from `row` on, thirty-two at a time where the processor has the lanes. A
// long row goes to the C library's fill of wide characters where those are pixels' size: it
// stores with the widest lanes the processor has, chosen as the program starts.
inline void fill_row(QRgb* row, int n, QRgb value) {
    if constexpr (sizeof(wchar_t) == sizeof(QRgb)) {
        if (n >= 64) {
            std::wmemset(reinterpret_cast<wchar_t*>(row), std::bit_cast<wchar_t>(value),
                         std::size_t(n));
            return;
        }
    }
    int x = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(value));
    if (n < 16) {  // the gap between two boxes, a row at a time: no loop across it
        auto* to = reinterpret_cast<__m128i*>(row);
        switch (n >> 2) {
        case 3: _mm_storeu_si128(to + 2, v); [[fallthrough]];
        case 2: _mm_storeu_si128(to + 1, v); [[fallthrough]];
        case 1: _mm_storeu_si128(to, v); break;
        default: break;
        }
        x = n & ~3;
    }
    for (; x + 32 <= n; x += 32) {
        auto* to = reinterpret_cast<__m128i*>(row + x);
        for (int i = 0; i < 8; ++i) _mm_storeu_si128(to + i, v);
    }
    for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
#endif
    for (; x < n; ++x) row[x] = value;
}

}  // namespace

void fill_pixels(const QImage& target, const QRect& area, QRgb value) {
    const QRect in = area & target.rect();
    if (in.isEmpty()) return;
    // The painter's own buffer: constBits does not detach an image another copy shares.
    auto* bits = const_cast<uchar*>(target.constBits());
    const qsizetype stride = target.bytesPerLine();
    for (int y = in.top(); y <= in.bottom(); ++y)
        fill_row(reinterpret_cast<QRgb*>(bits + y * stride) + in.left(), in.width(), value);
}

bool holds(const QImage& image, const QRect& area, QRgb value) {
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (!all_hold(reinterpret_cast<const QRgb*>(bits + y * stride) + area.left(), area.width(),
                      value))
            return false;
    return true;
}

void PixelRuns::add_run(const QRgb* row, int x, int length, bool opaque) {
    const bool one = all_hold(row + x, length, row[x]);
    const Kind kind = one ? (opaque ? Kind::fill : Kind::blend_one)
                          : (opaque ? Kind::copy : Kind::blend);
    runs_.push_back({x, length, one ? row[x] : 0, kind});
}

void PixelRuns::finish(const QImage& picture) {
    const std::size_t h = rows_.size();
    rows_.push_back({int(runs_.size()), 1});
    const auto same = [&](std::size_t a, std::size_t b) {
        const int n = rows_[a + 1].first - rows_[a].first;
        if (n != rows_[b + 1].first - rows_[b].first) return false;
        const auto* pa = reinterpret_cast<const QRgb*>(picture.constScanLine(int(a)));
        const auto* pb = reinterpret_cast<const QRgb*>(picture.constScanLine(int(b)));
        for (int i = 0; i < n; ++i) {
            const Run &p = runs_[std::size_t(rows_[a].first + i)],
                      &q = runs_[std::size_t(rows_[b].first + i)];
            if (p.x != q.x || p.length != q.length || p.kind != q.kind || p.pixel != q.pixel ||
                !std::equal(pa + p.x, pa + p.x + p.length, pb + q.x))
                return false;
        }
        return true;
    };
    for (std::size_t y = h; y-- > 1;)
        if (same(y - 1, y)) rows_[y - 1].repeat = rows_[y].repeat + 1;
}

PixelRuns::PixelRuns(const QImage& picture, const QRect& left_out) {
    const int w = picture.width(), h = picture.height();
    rows_.reserve(std::size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        start_row();
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const bool cut = y >= left_out.top() && y <= left_out.bottom();
        const auto skipped = [&](int x) {
            return row[x] == 0 || (cut && x >= left_out.left() && x <= left_out.right());
        };
        for (int x = 0; x < w;) {
            if (skipped(x)) {
                ++x;
                continue;
            }
            const int start = x;
            const bool opaque = qAlpha(row[x]) == 255;
            while (x < w && !skipped(x) && (qAlpha(row[x]) == 255) == opaque) ++x;
            add_run(row, start, x - start, opaque);
        }
    }
    finish(picture);
}

PixelRuns PixelRuns::over(const QImage& picture, QRgb held) {
    PixelRuns out;
    const int w = picture.width(), h = picture.height();
    out.rows_.reserve(std::size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        out.start_row();
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int first = 0, last = w - 1;
        while (first < w && row[first] == held) ++first;
        while (last > first && row[last] == held) --last;
        if (first <= last) out.add_run(row, first, last - first + 1, true);
    }
    out.finish(picture);
    return out;
}

namespace {

// n pixels copied, a short run without a call: from both of its ends in lanes that overlap in
// its middle, all read before any is written (the picture and the target are apart).
inline void copy_pixels(const QRgb* from, QRgb* to, int n) {
    if (n > 8) {
        std::memcpy(to, from, std::size_t(n) * sizeof(QRgb));
        return;
    }
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 4), tail);
    } else if (n >= 2) {
        const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + n - 2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), head);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n - 2), tail);
    } else if (n == 1) {
        *to = *from;
    }
#else
    for (int x = 0; x < n; ++x) to[x] = from[x];
#endif
}

// One run's pixels, n from `from` (the picture's) to `to` (the target's), on `count` rows of the
// target that repeat them.
inline void write_run(const PixelRuns::Run& run, const QRgb* from, uchar* to, int n, int count,
                      qsizetype stride) {
    const QRgb pixel = run.pixel;
    switch (run.kind) {
    case PixelRuns::Kind::fill:
        if (n == 1)
            for (int k = 0; k < count; ++k, to += stride) *reinterpret_cast<QRgb*>(to) = pixel;
        else
            for (int k = 0; k < count; ++k, to += stride)
                fill_row(reinterpret_cast<QRgb*>(to), n, pixel);
        return;
    case PixelRuns::Kind::blend_one:
        for (int k = 0; k < count; ++k, to += stride)
            blend_value(pixel, reinterpret_cast<QRgb*>(to), n);
        return;
    case PixelRuns::Kind::copy:
        for (int k = 0; k < count; ++k, to += stride)
            copy_pixels(from, reinterpret_cast<QRgb*>(to), n);
        return;
    case PixelRuns::Kind::blend:
#if defined(__SSE2__)
        if (n < 4) {  // a box's edge: without the set-up of the loop of four
            for (int k = 0; k < count; ++k, to += stride)
                blend_tail(from, reinterpret_cast<QRgb*>(to), n);
            return;
        }
#endif
        for (int k = 0; k < count; ++k, to += stride)
            blend_run(from, reinterpret_cast<QRgb*>(to), n);
        return;
    }
}

}  // namespace

void PixelRuns::blend(const QImage& picture, const QImage& target, QPoint at,
                      const QRect& clip) const {
    const QRect area = QRect(at, picture.size()) & clip & target.rect();
    if (area.isEmpty()) return;
    // The painter's own buffer: constBits does not detach an image another copy shares.
    uchar* line = const_cast<uchar*>(target.constBits()) + area.top() * target.bytesPerLine() +
                  qsizetype(at.x()) * qsizetype(sizeof(QRgb));
    const uchar* source = picture.constBits();
    const qsizetype stride = target.bytesPerLine(), source_stride = picture.bytesPerLine();
    const int left = area.left() - at.x(), right = area.right() + 1 - at.x();
    // Held apart from the members: a store to the target's pixels could otherwise be taken to
    // change the tables, to be read again after each.
    const Run* const runs = runs_.data();
    const Row* const rows = rows_.data();
    const int last = area.bottom() + 1 - at.y();
    for (int row = area.top() - at.y(); row < last;) {
        const int count = std::min(rows[row].repeat, last - row);
        const Run* const end = runs + rows[row + 1].first;
        const auto* from = reinterpret_cast<const QRgb*>(source + qsizetype(row) * source_stride);
        for (const Run* run = runs + rows[row].first; run != end; ++run) {
            const int a = std::max(run->x, left), b = std::min(run->x + run->length, right);
            if (a < b)
                write_run(*run, from + a, line + qsizetype(a) * qsizetype(sizeof(QRgb)), b - a,
                          count, stride);
        }
        row += count;
        line += count * stride;
    }
}

}  // namespace ui

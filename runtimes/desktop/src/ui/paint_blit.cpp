#include "ui/paint_blit.hpp"

#include <algorithm>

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

// blend_over for a run of pixels, four at a time where the processor has the lanes for it.
inline void blend_run(const QRgb* from, QRgb* to, int n) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), blend_over_lanes(s, d));
    }
    for (; x < n; ++x)  // in one lane: fewer steps than the two halves of blend_over
        to[x] = QRgb(_mm_cvtsi128_si32(
            blend_over_lanes(_mm_cvtsi32_si128(int(from[x])), _mm_cvtsi32_si128(int(to[x])))));
#endif
    for (; x < n; ++x) to[x] = blend_over(from[x], to[x]);
}

// Whether the n pixels from `row` on all hold `value`, four at a time where the processor can.
bool all_hold(const QRgb* row, int n, QRgb value) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(value));
    __m128i same = _mm_set1_epi32(-1);
    for (; x + 4 <= n; x += 4)
        same = _mm_and_si128(
            same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), v));
    if (_mm_movemask_epi8(same) != 0xffff) return false;
#endif
    for (; x < n; ++x)
        if (row[x] != value) return false;
    return true;
}

// `value` in n pixels from `row` on, sixteen at a time where the processor has the lanes.
inline void fill_row(QRgb* row, int n, QRgb value) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(value));
    for (; x + 16 <= n; x += 16) {
        auto* to = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(to, v);
        _mm_storeu_si128(to + 1, v);
        _mm_storeu_si128(to + 2, v);
        _mm_storeu_si128(to + 3, v);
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

PixelRuns::PixelRuns(const QImage& picture, const QRect& left_out) {
    const int w = picture.width(), h = picture.height();
    rows_.reserve(std::size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        rows_.push_back(int(runs_.size()));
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
            runs_.push_back({start, x - start, opaque});
        }
    }
    rows_.push_back(int(runs_.size()));
}

PixelRuns PixelRuns::over(const QImage& picture, QRgb held) {
    PixelRuns out;
    const int w = picture.width(), h = picture.height();
    out.rows_.reserve(std::size_t(h) + 1);
    for (int y = 0; y < h; ++y) {
        out.rows_.push_back(int(out.runs_.size()));
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int first = 0, last = w - 1;
        while (first < w && row[first] == held) ++first;
        while (last > first && row[last] == held) --last;
        if (first <= last) out.runs_.push_back({first, last - first + 1, true});
    }
    out.rows_.push_back(int(out.runs_.size()));
    return out;
}

void PixelRuns::blend(const QImage& picture, const QImage& target, QPoint at,
                      const QRect& clip) const {
    const QRect area = QRect(at, picture.size()) & clip & target.rect();
    if (area.isEmpty()) return;
    // The painter's own buffer: constBits does not detach an image another copy shares.
    auto* bits = const_cast<uchar*>(target.constBits());
    const uchar* source = picture.constBits();
    const qsizetype stride = target.bytesPerLine(), source_stride = picture.bytesPerLine();
    const int left = area.left() - at.x(), right = area.right() + 1 - at.x();
    const bool whole_rows = left == 0 && right == picture.width();
    // A run costs more than most of its pixels (the edges of a box are a pixel or two wide), so
    // short opaque runs are copied without a call.
    constexpr int kShort = 8;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto row = std::size_t(y - at.y());
        const Run* run = runs_.data() + rows_[row];
        const Run* const end = runs_.data() + rows_[row + 1];
        if (run == end) continue;
        const auto* from = reinterpret_cast<const QRgb*>(source + qsizetype(row) * source_stride);
        auto* to = reinterpret_cast<QRgb*>(bits + y * stride) + at.x();
        for (; run != end; ++run) {
            int a = run->x, b = run->x + run->length;
            if (!whole_rows) {
                a = std::max(a, left), b = std::min(b, right);
                if (a >= b) continue;
            }
            if (run->opaque) {
                if (b - a > kShort)
                    std::copy(from + a, from + b, to + a);
                else
                    for (int x = a; x < b; ++x) to[x] = from[x];
            } else {
                blend_run(from + a, to + a, b - a);
            }
        }
    }
}

}  // namespace ui

#pragma once

// The catalogue of outlines an avatar is drawn on, by name: a polygon in design units for
// clipping and fields, and path data in pixels for drawing (smooth where the outline is curved).

#include <span>
#include <string>
#include <string_view>

#include "render/runemark/geometry.hpp"

namespace runemark {

struct PathSeg {
    enum class Kind { Line, Cubic };
    Kind kind = Kind::Line;
    Point c1;  // controls, for a cubic
    Point c2;
    Point end;

    static constexpr PathSeg line(Point end) { return {Kind::Line, {}, {}, end}; }
    static constexpr PathSeg cubic(Point c1, Point c2, Point end) {
        return {Kind::Cubic, c1, c2, end};
    }
};

// Unknown names (the empty one and other spellings included) give the regular 32-gon.
Polygon get_silhouette_base(std::string_view name);
std::string get_silhouette_svg_path(std::string_view name, double size, double scale);

Polygon wave_polygon(unsigned n, double base, double amp, double freq);
std::string wave_bezier_svg_path(unsigned n, double base, double amp, double freq, double size,
                                 double scale);
// Ten points per cubic; the closing point is dropped when it meets the start.
Polygon sample_cubic_chain(std::span<const PathSeg> segments, Point start);
std::string render_cubic_chain_svg_path(std::span<const PathSeg> segments, Point start, double size,
                                        double scale);

// Design units to pixels, scaled about the centre, each coordinate rounded to 0.1.
Polygon scale_polygon(const Polygon& points, double size, double scale);

}  // namespace runemark

#pragma once

// Emblem shapes (wings, crests, totems) and the field divisions cut from the inner field by
// clipping, all in design units.

#include <span>
#include <vector>

#include "render/runemark/geometry.hpp"

namespace runemark {

// Polygons laid end to end in one point list, by their point counts (a 0 count ends the list).
std::vector<Polygon> polygons_from_runs(std::span<const Point> points,
                                        std::span<const unsigned char> runs);

std::vector<Polygon> wing_polygons(unsigned kind);   // kind & 7
std::vector<Polygon> crest_polygons(unsigned kind);  // kind & 7
std::vector<Polygon> totem_polygons(unsigned kind);  // kind & 15

// The division's shapes clipped from the field; polygons of 2 points or fewer are left out.
// A small avatar widens the saltire and draws the paly as one pale.
std::vector<Polygon> get_division_polygons(unsigned index, const Polygon& field, bool small);

// The part where a*x + b*y + c >= 0 (one Sutherland-Hodgman pass). Kept vertices are unchanged,
// crossing points rounded to 0.1; the result may have fewer than 3 points.
Polygon clip_polygon_half_plane(const Polygon& poly, double a, double b, double c);
Polygon clip_rect_box(const Polygon& poly, double x0, double y0, double x1, double y1);
Polygon scale_about_centre(const Polygon& poly, double factor);

}  // namespace runemark

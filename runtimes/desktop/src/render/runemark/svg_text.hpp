#pragma once

// The text every avatar writes: one number form, point lists, escaping, the positional format
// filler, the maker mark and the shield's inscription path. The same input always gives the same
// bytes, because the picture's raster cache is keyed by the text.

#include <initializer_list>
#include <string>
#include <string_view>

#include "render/runemark/geometry.hpp"

namespace runemark {

// Rounds to one decimal, halves away from zero (the bias just below one half keeps values such as
// 0.49999999999999994 from rounding up); a zero result is +0.
double round1(double v);

// round1 of v as text: whole values without a decimal point, others with exactly one decimal,
// never "-0".
std::string fmt_num(double v);
void append_num(std::string& out, double v);

// "x,y" per point, joined by single spaces.
std::string points_attr(const Polygon& points);

// Fills a format: "{n}" is argument n, a bare "{}" the argument after the one the placeholder
// before it used (the first bare "{}" takes argument 0). Every other byte is copied.
void append_format(std::string& out, std::string_view format,
                   std::initializer_list<std::string_view> args);
std::string fill_format(std::string_view format, std::initializer_list<std::string_view> args);

// The maker mark centred on (cx, cy) and h tall in design units, as one <g>.
std::string render_hallmark_group(double cx, double cy, double h, double size, double opacity);

// The open path inside a shield's border that carries its inscription, in pixels.
std::string shield_inscription_svg_path(std::string_view silhouette, double size);

}  // namespace runemark

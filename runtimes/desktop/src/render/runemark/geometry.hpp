#pragma once

// Avatar shapes live in a 100 x 100 design box, centre (50, 50), y downwards.

#include <vector>

namespace runemark {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Implicitly closed: the last point joins the first, which is not repeated.
using Polygon = std::vector<Point>;

}  // namespace runemark

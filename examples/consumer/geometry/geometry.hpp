// The consumer's own code under check: points on a grid and the distances between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace geometry {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The number of unit steps along the axes from `a` to `b`.
int manhattan(Point a, Point b);

// The straight-line distance from `a` to `b`.
double euclidean(Point a, Point b);

// "x,y" as a point; throws std::invalid_argument for any other text.
Point parse_point(std::string_view text);

// The point `steps` unit steps in `direction` ('n', 'e', 's' or 'w') from `from`, if the direction
// is one of those.
std::optional<Point> step(Point from, char direction, int steps);

}  // namespace geometry

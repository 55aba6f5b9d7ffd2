/*
 * Pure functions over grid points, where malformed text is reported by an exception but an unknown
 * direction by an empty optional.
 */
#include "geometry/geometry.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace geometry {

int manhattan(Point a, Point b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

double euclidean(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point parse_point(std::string_view text)
{
    const std::size_t comma = text.find(',');
    Point point;
    // Checked before parsing, which uses the comma's position as a pointer offset.
    if (comma == std::string_view::npos) throw std::invalid_argument("no comma in \"" + std::string(text) + "\"");
    const auto x = std::from_chars(text.data(), text.data() + comma, point.x);
    const auto y = std::from_chars(text.data() + comma + 1, text.data() + text.size(), point.y);
    // from_chars accepts a numeric prefix, so the end pointers matter too: "1,2x" yields y = 2 but
    // stops at the x and is refused.
    if (x.ec != std::errc{} || x.ptr != text.data() + comma || y.ec != std::errc{} ||
        y.ptr != text.data() + text.size())
        throw std::invalid_argument("not a number in \"" + std::string(text) + "\"");
    return point;
}

std::optional<Point> step(Point from, char direction, int steps)
{
    // North is +y; a negative count moves the opposite way.
    switch (direction) {
    case 'n': return Point{from.x, from.y + steps};
    case 'e': return Point{from.x + steps, from.y};
    case 's': return Point{from.x, from.y - steps};
    case 'w': return Point{from.x - steps, from.y};
    default: return std::nullopt;
    }
}

}  // namespace geometry

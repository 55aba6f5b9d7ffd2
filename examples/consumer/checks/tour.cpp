// A tour of writing checks: every kind of declaration, mark and assertion, on the geometry library.
// Two checks fail on purpose, so that their failure texts show; golden/tour.out holds the run.
#include <profile_check/check.hpp>

#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "geometry/geometry.hpp"

namespace geometry {

// How failure texts show a Point: a `render` in the type's own namespace, found by argument-dependent
// lookup, that appends the text to `out`.
inline void render(std::string& out, const Point& point)
{
    out += '(' + std::to_string(point.x) + ", " + std::to_string(point.y) + ')';
}

}  // namespace geometry

namespace geometry::tests {

// A type that renders through its operator<< instead.
struct Heading {
    char direction;
    friend bool operator==(const Heading&, const Heading&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Heading& heading)
    {
        return out << "heading " << heading.direction;
    }
};

// ---- Plain checks and the assertions ----

// The check may share its name with the function it checks: the call below is geometry::manhattan.
PRC_CHECK(manhattan) { prc::assert_eq(manhattan({0, 0}, {3, -4}), 7); }

PRC_CHECK(orders_and_conditions)
{
    const Point a{1, 2};
    prc::assert_ne(a, Point{2, 1});
    prc::assert_lt(manhattan(a, a), 1);
    prc::assert_le(manhattan(a, {1, 3}), 1);
    prc::assert_gt(manhattan(a, {5, 5}), 6);
    prc::assert_ge(manhattan(a, {5, 5}), 7u);  // integers compare by value whatever their signedness
    prc::assert_true(step(a, 'n', 1).has_value(), "north is a direction");
    prc::assert_false(step(a, 'x', 1).has_value());
}

PRC_CHECK(distances_are_near)
{
    prc::assert_near(euclidean({0, 0}, {1, 1}), 1.41421356, 1e-8);  // absolute
    prc::assert_near(euclidean({0, 0}, {3000, 4000}), 5000.0001, prc::relative(1e-7));
    prc::assert_near(euclidean({0, 0}, {1, 0}) * 0.1 * 3, 0.3, prc::ulps(4));  // 0.30000000000000004
}

PRC_CHECK(containment_and_exceptions)
{
    const std::vector<Point> path{{0, 0}, {0, 1}, {1, 1}};
    prc::assert_contains(path, Point{0, 1});
    prc::assert_contains(std::string_view("north-east"), "east");
    prc::assert_throws<std::invalid_argument>([] { parse_point("3;4"); }, "no comma");
    prc::assert_eq(parse_point("3,4"), Point{3, 4});
}

// Fails on purpose: the failure text shows both values, each rendered as its type renders.
PRC_CHECK(a_failed_assertion_shows_both_values)
{
    const std::map<std::string, Point> named{{"home", {0, 0}}, {"work", {3, 4}}};
    prc::assert_eq(step({0, 0}, 'e', 2), std::optional<Point>(named.at("work")));
}

// Fails on purpose: each expectation that does not hold is reported at once, the check goes on,
// and it fails at its end with the count.
PRC_CHECK(expectations_report_every_wrong_value)
{
    prc::expect_eq(manhattan({0, 0}, {1, 1}), 2);
    prc::expect_eq(std::tuple(1.5, 'x', true), std::tuple(1.25, 'y', true));
    prc::expect_eq(Heading{'n'}, Heading{'s'});
    prc::expect_eq(std::variant<int, std::string>("east"), std::variant<int, std::string>(3));
    const char* missing = nullptr;
    prc::expect_eq(missing, "present");
}

// ---- Marks ----

PRC_CHECK(needs_a_plotter, prc::ignored("no plotter attached")) { prc::panic("must not run"); }

// An exception that leaves the check is a panic with its what() as the message.
PRC_CHECK(rejects_a_point_without_comma, prc::should_panic("no comma")) { parse_point("3;4"); }

PRC_CHECK(walks_a_long_way, prc::CheckKind::Integration)
{
    Point at{0, 0};
    for (int i = 0; i < 1000; ++i) at = *step(at, "nesw"[i % 4], i);
    prc::assert_eq(at, Point{-500, -500});
}

// ---- Death checks: the body runs in a child process, which must end so ----

PRC_CHECK(a_missing_direction_ends_the_walk, prc::exits_with(2))
{
    if (!step({0, 0}, 'x', 1)) std::exit(2);
}

PRC_CHECK(dereferencing_no_step_aborts, prc::killed_by(SIGABRT))
{
    if (!step({0, 0}, '?', 1)) std::abort();
}

// ---- Fixtures: a fresh one per check, built and torn down on the check's thread ----

struct Route {
    std::vector<Point> stops{{0, 0}};
    // Optional: set_up() after the constructor, tear_down() after the body (also when it fails).
    void set_up() { stops.push_back({2, 2}); }
    void tear_down() { prc::assert_eq(stops.front(), Point{0, 0}, "the route starts at home"); }
    int length() const
    {
        int total = 0;
        for (std::size_t i = 1; i < stops.size(); ++i) total += manhattan(stops[i - 1], stops[i]);
        return total;
    }
};

PRC_CHECK_F(Route, a_route_starts_with_its_set_up) { prc::assert_eq(length(), 4); }

PRC_CHECK_F(Route, a_stop_adds_to_the_length)
{
    stops.push_back({2, 5});
    prc::assert_eq(length(), 7);
}

// ---- Tables: one check per row, named after the row's `name` (or its index) ----

struct DistanceCase {
    std::string_view name;
    Point from;
    Point to;
    int distance;
};

constexpr DistanceCase distance_cases[] = {
    {"same_point", {1, 1}, {1, 1}, 0},
    {"along_an_axis", {0, 0}, {0, 5}, 5},
    {"across_quadrants", {-2, -3}, {2, 3}, 10},
};

PRC_CHECK_TABLE(manhattan_of, distance_cases, row) { prc::assert_eq(manhattan(row.from, row.to), row.distance); }

constexpr std::string_view bad_points[] = {"", "1", "1,x"};

PRC_CHECK_TABLE(parse_refuses, bad_points, text)
{
    prc::assert_throws<std::invalid_argument>([&] { parse_point(text); });
}

// ---- Benchmarks: measured with --bench, run once as checks otherwise ----

PRC_BENCHMARK(manhattan_of_a_thousand_points, driver)
{
    std::vector<Point> points;
    for (int i = 0; i < 1000; ++i) points.push_back({i, -i});
    driver.iterate([&] {
        int total = 0;
        for (const Point& point : points) total += manhattan({0, 0}, point);
        prc::keep_value(total);
    });
    return std::nullopt;
}

}  // namespace geometry::tests

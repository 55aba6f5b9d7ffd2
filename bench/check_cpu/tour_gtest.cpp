// The checks of examples/consumer/checks/tour.cpp written with GoogleTest, for the build-CPU and
// line-count comparison of bench/check_cpu/check_cpu.py --tour: the same checks on the same values,
// the same two failures on purpose, each written in the form GoogleTest and its matchers offer for
// it. The tour's benchmark has no counterpart here: GoogleTest has no form for one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// GoogleTest finds this by argument-dependent lookup, so it must stay in Point's own namespace.
void PrintTo(const Point& point, std::ostream* out) { *out << '(' << point.x << ", " << point.y << ')'; }

}  // namespace geometry

namespace geometry::tests {

struct Heading {
    char direction;
    friend bool operator==(const Heading&, const Heading&) = default;
    // GoogleTest falls back to operator<< for a type without PrintTo, so failure messages show the
    // heading as text.
    friend std::ostream& operator<<(std::ostream& out, const Heading& heading)
    {
        return out << "heading " << heading.direction;
    }
};

TEST(Tour, Manhattan) { ASSERT_EQ(manhattan({0, 0}, {3, -4}), 7); }

TEST(Tour, OrdersAndConditions)
{
    const Point a{1, 2};
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    ASSERT_NE(a, (Point{2, 1}));
    ASSERT_LT(manhattan(a, a), 1);
    ASSERT_LE(manhattan(a, {1, 3}), 1);
    ASSERT_GT(manhattan(a, {5, 5}), 6);
    ASSERT_GE(static_cast<unsigned>(manhattan(a, {5, 5})), 7u);
    ASSERT_TRUE(step(a, 'n', 1).has_value()) << "north is a direction";
    ASSERT_FALSE(step(a, 'x', 1).has_value());
}

TEST(Tour, DistancesAreNear)
{
    ASSERT_NEAR(euclidean({0, 0}, {1, 1}), 1.41421356, 1e-8);
    // The tolerance is relative, scaled by the expected value: about 0.0005 here, which admits the
    // difference of 0.0001.
    ASSERT_NEAR(euclidean({0, 0}, {3000, 4000}), 5000.0001, 1e-7 * 5000.0001);
    // In doubles 0.1 * 3 lands one ulp above 0.3, so an exact comparison would fail.
    ASSERT_DOUBLE_EQ(euclidean({0, 0}, {1, 0}) * 0.1 * 3, 0.3);  // within 4 ulps
}

TEST(Tour, ContainmentAndExceptions)
{
    const std::vector<Point> path{{0, 0}, {0, 1}, {1, 1}};
    ASSERT_THAT(path, testing::Contains(Point{0, 1}));
    ASSERT_THAT(std::string_view("north-east"), testing::HasSubstr("east"));
    ASSERT_THAT([] { parse_point("3;4"); },
                testing::ThrowsMessage<std::invalid_argument>(testing::HasSubstr("no comma")));
    ASSERT_EQ(parse_point("3,4"), (Point{3, 4}));
}

TEST(Tour, AFailedAssertionShowsBothValues)
{
    const std::map<std::string, Point> named{{"home", {0, 0}}, {"work", {3, 4}}};
    ASSERT_EQ(step({0, 0}, 'e', 2), std::optional<Point>(named.at("work")));
}

// EXPECT_ macros carry on after a failure, so one run reports all four mismatches after the first
// line passes; ASSERT_ would stop at the tuples. The variants differ by the alternative held, and
// EXPECT_STREQ accepts a null pointer, which is unequal to any string.
TEST(Tour, ExpectationsReportEveryWrongValue)
{
    EXPECT_EQ(manhattan({0, 0}, {1, 1}), 2);
    EXPECT_EQ(std::tuple(1.5, 'x', true), std::tuple(1.25, 'y', true));
    EXPECT_EQ(Heading{'n'}, Heading{'s'});
    EXPECT_EQ((std::variant<int, std::string>("east")), (std::variant<int, std::string>(3)));
    const char* missing = nullptr;
    EXPECT_STREQ(missing, "present");
}

// The DISABLED_ prefix keeps the test compiled but skipped by default.
TEST(Tour, DISABLED_NeedsAPlotter) { FAIL() << "must not run"; }

TEST(Tour, RejectsAPointWithoutComma)
{
    EXPECT_THAT([] { parse_point("3;4"); },
                testing::ThrowsMessage<std::invalid_argument>(testing::HasSubstr("no comma")));
}

TEST(Tour, WalksALongWay)
{
    Point at{0, 0};
    // Each round of four steps goes two further south than north and two further west than east;
    // 250 rounds give -500 on both axes.
    for (int i = 0; i < 1000; ++i) at = *step(at, "nesw"[i % 4], i);
    ASSERT_EQ(at, (Point{-500, -500}));
}

TEST(TourDeathTest, AMissingDirectionEndsTheWalk)
{
    // The statement runs in a child process. Had step returned a point, the statement would finish
    // without exiting and the test would fail.
    EXPECT_EXIT(if (!step({0, 0}, 'x', 1)) std::exit(2), testing::ExitedWithCode(2), "");
}

TEST(TourDeathTest, DereferencingNoStepAborts)
{
    // KilledBySignal needs death by the signal itself; an ordinary exit does not match.
    EXPECT_EXIT(if (!step({0, 0}, '?', 1)) std::abort(), testing::KilledBySignal(SIGABRT), "");
}

// Each test gets a fresh fixture, so stops is (0, 0), (2, 2) when the body starts, whatever other
// tests pushed.
struct Route : testing::Test {
    std::vector<Point> stops{{0, 0}};
    void SetUp() override { stops.push_back({2, 2}); }
    void TearDown() override { ASSERT_EQ(stops.front(), (Point{0, 0})) << "the route starts at home"; }
    int length() const
    {
        int total = 0;
        // Starting at 1 pairs each stop with its predecessor and gives 0 for fewer than two stops.
        for (std::size_t i = 1; i < stops.size(); ++i) total += manhattan(stops[i - 1], stops[i]);
        return total;
    }
};

TEST_F(Route, ARouteStartsWithItsSetUp) { ASSERT_EQ(length(), 4); }

TEST_F(Route, AStopAddsToTheLength)
{
    stops.push_back({2, 5});
    // 4 from the set-up leg plus 3 from (2, 2) to (2, 5).
    ASSERT_EQ(length(), 7);
}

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

struct ManhattanOf : testing::TestWithParam<DistanceCase> {};

TEST_P(ManhattanOf, Distance) { ASSERT_EQ(manhattan(GetParam().from, GetParam().to), GetParam().distance); }

// The row's name becomes the test's suffix, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ManhattanOf, testing::ValuesIn(distance_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ParseRefuses : testing::TestWithParam<std::string_view> {};

TEST_P(ParseRefuses, Text) { ASSERT_THROW(parse_point(GetParam()), std::invalid_argument); }

// Without a name function the cases are numbered from 0 in this order, so reordering them renames
// the tests.
INSTANTIATE_TEST_SUITE_P(Rows, ParseRefuses, testing::Values("", "1", "1,x"));

}  // namespace geometry::tests

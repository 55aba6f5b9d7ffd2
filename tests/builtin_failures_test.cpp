// The built-in failure texts (arithmetic, indexing, slice ranges, demanded values) and
// the positions they record: always the caller's, with the file relative to the source root.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/failure/builtin_failures.hpp"
#include "runner/failure/checked.hpp"
#include "runner/failure/panic.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using namespace runner::failure;
using test_support::catch_panic;

// Raises each built-in failure through a lambda and compares the complete text, which panic_text
// takes from the panic that catch_panic caught. The arithmetic tests run once for each integer
// type in Widths, with limits derived from the type, while index and range failures come from
// tables of parameters. Later tests look at the panic value, to tell fixed texts from built ones,
// and at the recorded position. The position tests depend on source layout: the failing call must
// follow directly after the line that stores __LINE__ + 1, and expect_caller_position also relies
// on its indentation.
template <class F>
std::string panic_text(F&& f)
{
    return catch_panic(std::forward<F>(f)).text;
}

// Division and remainder have separate texts, both for a zero divisor and for overflow, so a check
// that raises the wrong one of the four is noticed.
constexpr std::string_view add_text = "attempt to add with overflow";
constexpr std::string_view sub_text = "attempt to subtract with overflow";
constexpr std::string_view mul_text = "attempt to multiply with overflow";
constexpr std::string_view div_zero_text = "attempt to divide by zero";
constexpr std::string_view rem_zero_text = "attempt to calculate the remainder with a divisor of zero";
constexpr std::string_view div_overflow_text = "attempt to divide with overflow";
constexpr std::string_view rem_overflow_text = "attempt to calculate the remainder with overflow";

// ---------------------------------------------------------------------------------------------
// Arithmetic, for each width.

template <class T>
class CheckedArithmeticTest : public ::testing::Test {
};

using Widths = ::testing::Types<std::uint8_t, std::uint32_t, std::uint64_t, std::int32_t, std::int64_t>;
// The narrow type matters: std::uint8_t operands are promoted to int, where 255 + 1 is simply 256,
// so overflow has to be judged against the narrow type and not by the machine operation. The other
// types cover 32 and 64 bits, signed and unsigned.
TYPED_TEST_SUITE(CheckedArithmeticTest, Widths);

// Stays on the inside edge of each limit, where a check that is too strict by one would raise. The
// type argument is written out because expressions such as max - 1 have type int for the 8-bit
// case.
TYPED_TEST(CheckedArithmeticTest, ExactResultsWithinRange)
{
    using T = TypeParam;
    constexpr T max = std::numeric_limits<T>::max();
    constexpr T min = std::numeric_limits<T>::min();
    EXPECT_EQ(checked_add<T>(max - 1, 1), max);
    EXPECT_EQ(checked_add<T>(max, 0), max);
    EXPECT_EQ(checked_sub<T>(min + 1, 1), min);
    EXPECT_EQ(checked_sub<T>(min, 0), min);
    EXPECT_EQ(checked_mul<T>(max, 1), max);
    // The maximum of each type here is odd, so halving drops a remainder and doubling gives one
    // less than the maximum: 255 / 2 is 127, and 127 × 2 is 254.
    EXPECT_EQ(checked_mul<T>(max / 2, 2), static_cast<T>(max - 1));
    EXPECT_EQ(checked_div<T>(max, 1), max);
    EXPECT_EQ(checked_div<T>(7, 2), T(3));
    EXPECT_EQ(checked_rem<T>(7, 2), T(1));
    EXPECT_EQ(checked_rem<T>(max, max), T(0));
    EXPECT_EQ(checked_div<T>(0, 5), T(0));
}

// Goes one past the upper limit with the operands in either order, then far past it. Signed types
// can also leave the range at the lower end.
TYPED_TEST(CheckedArithmeticTest, AdditionOverflow)
{
    using T = TypeParam;
    constexpr T max = std::numeric_limits<T>::max();
    EXPECT_EQ(panic_text([] { (void)checked_add<T>(max, 1); }), add_text);
    EXPECT_EQ(panic_text([] { (void)checked_add<T>(1, max); }), add_text);
    EXPECT_EQ(panic_text([] { (void)checked_add<T>(max, max); }), add_text);
    if constexpr (std::is_signed_v<T>) {
        constexpr T min = std::numeric_limits<T>::min();
        // Falling below the minimum raises the same text as rising above the maximum; the
        // direction is not reported.
        EXPECT_EQ(panic_text([] { (void)checked_add<T>(min, T(-1)); }), add_text);
        // The two extremes of a signed type add up to a value in range: for 32 bits, -2147483648 +
        // 2147483647 is -1.
        EXPECT_EQ(checked_add<T>(min, max), T(-1));
    }
}

// The lower limit is the common case: 0 - 1 for unsigned types, one below the minimum for signed
// ones. The branches then cover what differs between the two.
TYPED_TEST(CheckedArithmeticTest, SubtractionOverflow)
{
    using T = TypeParam;
    constexpr T min = std::numeric_limits<T>::min();
    EXPECT_EQ(panic_text([] { (void)checked_sub<T>(min, 1); }), sub_text);
    if constexpr (std::is_signed_v<T>) {
        constexpr T max = std::numeric_limits<T>::max();
        // Subtracting a negative number can pass the upper limit.
        EXPECT_EQ(panic_text([] { (void)checked_sub<T>(max, T(-1)); }), sub_text);
        // The minimum has no positive counterpart: for 32 bits, 0 - (-2147483648) would be
        // 2147483648, one more than the maximum.
        EXPECT_EQ(panic_text([] { (void)checked_sub<T>(T(0), min); }), sub_text);
        // Starting one lower just fits: -1 - (-2147483648) is 2147483647, so the minimum as right
        // operand must not be refused outright.
        EXPECT_EQ(checked_sub<T>(T(-1), min), max);
    } else {
        // An unsigned result below 0.
        EXPECT_EQ(panic_text([] { (void)checked_sub<T>(0, 1); }), sub_text);
        // Without the check, the 8-bit result would wrap to 195, which looks like an ordinary
        // value.
        EXPECT_EQ(panic_text([] { (void)checked_sub<T>(3, 64); }), sub_text);
    }
}

TYPED_TEST(CheckedArithmeticTest, MultiplicationOverflow)
{
    using T = TypeParam;
    constexpr T max = std::numeric_limits<T>::max();
    EXPECT_EQ(panic_text([] { (void)checked_mul<T>(max, 2); }), mul_text);
    // The smallest number whose double no longer fits: for 8 bits, 128 × 2 is 256. Together with
    // max / 2 in ExactResultsWithinRange it pins the limit from both sides.
    EXPECT_EQ(panic_text([] { (void)checked_mul<T>(max / 2 + 1, 2); }), mul_text);
    if constexpr (std::is_signed_v<T>) {
        constexpr T min = std::numeric_limits<T>::min();
        // The product would be one more than the maximum. Both orders are tested, as a check that
        // looks at a single operand for -1 would miss the other.
        EXPECT_EQ(panic_text([] { (void)checked_mul<T>(min, T(-1)); }), mul_text);
        EXPECT_EQ(panic_text([] { (void)checked_mul<T>(T(-1), min); }), mul_text);
        // Negating the maximum fits, because the minimum lies one further from zero: for 32 bits
        // the result is -2147483647.
        EXPECT_EQ(checked_mul<T>(max, T(-1)), static_cast<T>(min + 1));
    }
}

TYPED_TEST(CheckedArithmeticTest, DivisionAndRemainderByZero)
{
    using T = TypeParam;
    EXPECT_EQ(panic_text([] { (void)checked_div<T>(1, 0); }), div_zero_text);
    // A dividend of 0 makes no difference: 0 / 0 is reported as a division by zero as well.
    EXPECT_EQ(panic_text([] { (void)checked_div<T>(0, 0); }), div_zero_text);
    EXPECT_EQ(panic_text([] { (void)checked_rem<T>(1, 0); }), rem_zero_text);
    EXPECT_EQ(panic_text([] { (void)checked_rem<T>(0, 0); }), rem_zero_text);
    if constexpr (std::is_signed_v<T>) {
        // Zero is tested before the minimum-by-minus-one case.
        constexpr T min = std::numeric_limits<T>::min();
        EXPECT_EQ(panic_text([] { (void)checked_div<T>(min, 0); }), div_zero_text);
        EXPECT_EQ(panic_text([] { (void)checked_rem<T>(min, 0); }), rem_zero_text);
    }
}

TYPED_TEST(CheckedArithmeticTest, MinimumByMinusOne)
{
    using T = TypeParam;
    constexpr T max = std::numeric_limits<T>::max();
    if constexpr (std::is_signed_v<T>) {
        constexpr T min = std::numeric_limits<T>::min();
        // The quotient would be one more than the maximum, the one case besides a zero divisor in
        // which integer division has no result in range.
        EXPECT_EQ(panic_text([] { (void)checked_div<T>(min, T(-1)); }), div_overflow_text);
        // The mathematical remainder is 0, but C++ leaves the operation undefined when the
        // quotient does not fit, so it is reported and not answered with 0.
        EXPECT_EQ(panic_text([] { (void)checked_rem<T>(min, T(-1)); }), rem_overflow_text);
        EXPECT_EQ(checked_div<T>(max, T(-1)), static_cast<T>(-max));
        EXPECT_EQ(checked_rem<T>(max, T(-1)), T(0));
        EXPECT_EQ(checked_div<T>(static_cast<T>(min + 1), T(-1)), max);
        // Division rounds toward zero and the remainder takes the sign of the dividend: -3 × 2 +
        // -1 is -7. Rounding down would give -4 and 1 instead.
        EXPECT_EQ(checked_div<T>(T(-7), T(2)), T(-3));
        EXPECT_EQ(checked_rem<T>(T(-7), T(2)), T(-1));
    } else {
        // For unsigned types the all-ones divisor is just the maximum: no overflow case.
        EXPECT_EQ(checked_div<T>(max, static_cast<T>(-1)), T(1));
        EXPECT_EQ(checked_rem<T>(max, static_cast<T>(-1)), T(0));
    }
}

TEST(CheckedArithmeticEdgeCases, SpecExamples)
{
    EXPECT_EQ(panic_text([] { (void)checked_add<std::uint8_t>(255, 1); }), add_text);
    EXPECT_EQ(panic_text([] { (void)checked_sub<std::uint32_t>(0, 1); }), sub_text);
    EXPECT_EQ(checked_add<std::uint8_t>(254, 1), 255);
    // 2^32 × 2^31 is 2^63, which fits in 64 bits. The next case doubles the second factor and
    // reaches 2^64, which would wrap to 0.
    EXPECT_EQ(checked_mul<std::uint64_t>(std::uint64_t{1} << 32, std::uint64_t{1} << 31), std::uint64_t{1} << 63);
    EXPECT_EQ(panic_text([] { (void)checked_mul<std::uint64_t>(std::uint64_t{1} << 32, std::uint64_t{1} << 32); }),
              mul_text);
}

// The compiler evaluates these, so a wrong result or a function that is no longer constexpr stops
// the build instead of failing a test. 15 × 17 = 255 is the largest 8-bit value.
TEST(CheckedArithmeticEdgeCases, UsableInConstantExpressions)
{
    static_assert(checked_add<std::uint32_t>(2, 3) == 5);
    static_assert(checked_sub<std::int32_t>(2, 3) == -1);
    static_assert(checked_mul<std::uint8_t>(15, 17) == 255);
    static_assert(checked_div<std::int64_t>(-9, 3) == -3);
    static_assert(checked_rem<std::uint64_t>(10, 4) == 2);
}

// ---------------------------------------------------------------------------------------------
// Indexing and slice ranges.

TEST(ElementTest, WithinBoundsYieldsTheElement)
{
    std::array<int, 5> items{10, 11, 12, 13, 14};
    EXPECT_EQ(element(std::span<int>(items), 0), 10);
    EXPECT_EQ(element(std::span<int>(items), 4), 14);
    // The result is a reference into the span, so an assignment changes the array behind it.
    element(std::span<int>(items), 2) = 42;
    EXPECT_EQ(items[2], 42);
    const std::vector<int> constant{1, 2};
    // Compares addresses, not values: a returned copy could hold the same 2 and still fail here.
    EXPECT_EQ(&element(std::span<const int>(constant), 1), &constant[1]);
}

// A length, an index outside it and the full text expected for that pair.
struct IndexCase {
    std::size_t length;
    std::size_t index;
    const char* text;
};

// Describes a row in GoogleTest's output. The expected text is omitted, since a failed comparison
// shows it anyway.
void PrintTo(const IndexCase& c, std::ostream* out) { *out << "length " << c.length << ", index " << c.index; }

// Named by the length and the index out of its bounds: "len5_index6", or "len1_index_max" for
// the largest index.
std::string index_case_name(const ::testing::TestParamInfo<IndexCase>& param_info)
{
    const IndexCase& c = param_info.param;
    // Gives the largest index a readable name instead of its twenty digits.
    const bool largest = c.index == std::numeric_limits<std::size_t>::max();
    return "len" + std::to_string(c.length) + (largest ? "_index_max" : "_index" + std::to_string(c.index));
}

class ElementFailureTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ElementFailureTest, NamesLengthAndIndex)
{
    const IndexCase& c = GetParam();
    // The elements are filler, as only the length enters the text. A length of 0 gives an empty
    // vector, for which even index 0 fails.
    const std::vector<int> items(c.length, 7);
    EXPECT_EQ(panic_text([&] { (void)element(std::span<const int>(items), c.index); }), c.text);
}

// An index equal to the length is the first one out of bounds, as in the row with 5 and 5. The
// last row shows that the index is printed as an unsigned number in full, with no wrap to -1; its
// digits assume a 64-bit std::size_t.
INSTANTIATE_TEST_SUITE_P(
    IndexTexts, ElementFailureTest,
    ::testing::Values(IndexCase{5, 5, "index out of bounds: the len is 5 but the index is 5"},
                      IndexCase{5, 6, "index out of bounds: the len is 5 but the index is 6"},
                      IndexCase{0, 0, "index out of bounds: the len is 0 but the index is 0"},
                      IndexCase{3, 4, "index out of bounds: the len is 3 but the index is 4"},
                      IndexCase{1, std::numeric_limits<std::size_t>::max(),
                                "index out of bounds: the len is 1 but the index is 18446744073709551615"}),
    index_case_name);

TEST(SubrangeTest, WithinBoundsYieldsTheRange)
{
    const std::array<std::uint8_t, 8> items{0, 1, 2, 3, 4, 5, 6, 7};
    const std::span<const std::uint8_t> all(items);
    // The end is exclusive: 2 to 5 yields the elements 2, 3 and 4. The address check below shows
    // that the result is a view of the same storage.
    const auto middle = subrange(all, 2, 5);
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_EQ(middle.data(), items.data() + 2);
    EXPECT_TRUE(subrange(all, 0, 0).empty());
    // A start equal to the length is allowed as long as the range is empty, so a loop may ask for
    // the rest after the last element.
    EXPECT_TRUE(subrange(all, 8, 8).empty());
    EXPECT_TRUE(subrange(all, 3, 3).empty());
    EXPECT_EQ(subrange(all, 0, 8).size(), 8u);
    // An empty span without storage must work too, provided the range is 0 to 0.
    EXPECT_EQ(subrange(std::span<const std::uint8_t>(), 0, 0).size(), 0u);
}

// A slice length, a range with exclusive end that does not fit it, and the text expected. Several
// rows break more than one rule at once, in order to pin which is reported.
struct RangeCase {
    std::size_t length;
    std::size_t start;
    std::size_t end;
    const char* text;
};

void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << "length " << c.length << ", range " << c.start << ".." << c.end;
}

// Named by the length and the range asked for: "len8_from3_to9".
std::string range_case_name(const ::testing::TestParamInfo<RangeCase>& param_info)
{
    const RangeCase& c = param_info.param;
    // Spells the range in words because the ".." used by PrintTo is not permitted in a test name.
    return "len" + std::to_string(c.length) + "_from" + std::to_string(c.start) + "_to" + std::to_string(c.end);
}

class SubrangeFailureTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SubrangeFailureTest, TextInDocumentedOrder)
{
    const RangeCase& c = GetParam();
    const std::vector<std::uint8_t> items(c.length, 1);
    EXPECT_EQ(panic_text([&] { (void)subrange(std::span<const std::uint8_t>(items), c.start, c.end); }), c.text);
}

// The rules are tested in this order: start beyond the length, end beyond the length, start after
// end. So 9 to 12 of 8 names the start although the end is out too, and 7 to 9 names the end. A
// start equal to the length passes the first test, which is why 4 to 3 of 4 gets as far as the
// order failure.
INSTANTIATE_TEST_SUITE_P(RangeTexts, SubrangeFailureTest,
                         ::testing::Values(
                             // The documented examples.
                             RangeCase{4, 2, 1, "slice index starts at 2 but ends at 1"},
                             RangeCase{8, 3, 9, "range end index 9 out of range for slice of length 8"},
                             RangeCase{8, 9, 12, "range start index 9 out of range for slice of length 8"},
                             // Start beyond the length is tested first, even when the range is also reversed.
                             RangeCase{8, 9, 2, "range start index 9 out of range for slice of length 8"},
                             // End beyond the length before start after end.
                             RangeCase{8, 7, 9, "range end index 9 out of range for slice of length 8"},
                             RangeCase{8, 8, 9, "range end index 9 out of range for slice of length 8"},
                             RangeCase{4, 4, 3, "slice index starts at 4 but ends at 3"},
                             // The built-in check's empty code string.
                             RangeCase{0, 0, 8, "range end index 8 out of range for slice of length 0"},
                             RangeCase{0, 1, 0, "range start index 1 out of range for slice of length 0"}),
                         range_case_name);

// ---------------------------------------------------------------------------------------------
// Demanded values.

TEST(DemandedValueTest, PresentValuesPassThrough)
{
    EXPECT_EQ(require_value(std::optional<int>(3)), 3);
    EXPECT_EQ(expect_value(std::optional<std::string>("x"), "needed x"), "x");
    // An empty text is still a present value; presence is decided by the optional and not by its
    // content.
    EXPECT_EQ(require_value(std::optional<std::string_view>("")), "");
}

TEST(DemandedValueTest, AbsentValueWithoutCallerText)
{
    const std::string text = panic_text([] { (void)require_value(std::optional<int>()); });
    EXPECT_EQ(text, absent_value_text);
    // Compared with the spelled-out text as well as the constant, since a change to the constant
    // would go unnoticed if it were compared with itself.
    EXPECT_EQ(text, "require_value: a value was demanded but none was present");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(panic_text([] { fail_absent(std::source_location::current()); }), absent_value_text);
}

TEST(DemandedValueTest, AbsentValueWithCallerTextIsTheCallerTextAlone)
{
    EXPECT_EQ(panic_text([] { (void)expect_value(std::optional<int>(), "the summary has a code string"); }),
              "the summary has a code string");
    // An empty caller text is used as it is and does not fall back to absent_value_text.
    EXPECT_EQ(panic_text([] { fail_absent("", std::source_location::current()); }), "");
    // The caller's text is copied: it need not outlive the call.
    EXPECT_EQ(panic_text([] {
                  // This string is destroyed while the panic unwinds, before the handler runs, so
                  // a value that merely referred to it would dangle.
                  std::string message = "temporary message";
                  fail_absent(message, std::source_location::current());
              }),
              "temporary message");
}

TEST(DemandedValueTest, ErrorValueWithoutCallerText)
{
    // The error value arrives already rendered: the quotes around bad are part of the argument and
    // are printed unchanged.
    const std::string text = panic_text([] { fail_error("\"bad\"", std::source_location::current()); });
    EXPECT_EQ(text, std::string(error_value_text) + ": \"bad\"");
    EXPECT_EQ(text, "require_success: a success was demanded but an error value was found: \"bad\"");
    EXPECT_EQ(std::string(error_value_text).find('\n'), std::string::npos);
}

TEST(DemandedValueTest, ErrorValueWithCallerText)
{
    // With a caller text, that text replaces error_value_text in front of ": ", and the error
    // value still follows. This differs from an absent value, where the caller's text stands
    // alone.
    EXPECT_EQ(panic_text([] { fail_error("opening the log", "\"no such file\"", std::source_location::current()); }),
              "opening the log: \"no such file\"");
    EXPECT_EQ(panic_text([] { fail_error("code", "3", std::source_location::current()); }), "code: 3");
}

// ---------------------------------------------------------------------------------------------
// Fixed and built values, and positions.

TEST(BuiltinFailureValueTest, TextsWithoutNumbersAreFixed)
{
    const auto add = test_support::panic_of([] { (void)checked_add<std::uint8_t>(255, 1); });
    // Ends the test when nothing was raised, because the next line dereferences the optional.
    ASSERT_TRUE(add.has_value());
    EXPECT_EQ(add->value().fixed_text(), std::optional<std::string_view>(add_text));
    const auto absent = test_support::panic_of([] { (void)require_value(std::optional<int>()); });
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(absent->value().fixed_text(), std::optional<std::string_view>(absent_value_text));
}

TEST(BuiltinFailureValueTest, TextsWithNumbersAreBuiltOnDemand)
{
    const auto panic = test_support::panic_of([] { fail_index(5, 5, std::source_location::current()); });
    ASSERT_TRUE(panic.has_value());
    // The length and the index are part of the text, so it cannot be a fixed literal; it is
    // available through text() instead.
    EXPECT_EQ(panic->value().fixed_text(), std::nullopt);
    EXPECT_EQ(panic->value().text(),
              std::optional<std::string_view>("index out of bounds: the len is 5 but the index is 5"));
    EXPECT_EQ(panic->value().object_payload(), nullptr);
}

// Each failing call below stands alone on its line, after 8 spaces and "(void)", so its name starts
// in column 15. For a defaulted std::source_location argument GCC records the column of the call's
// opening parenthesis (just after the name); other compilers record the start of the call.
std::uint32_t expected_column(std::string_view name)
{
#if defined(__GNUC__) && !defined(__clang__)
    // Eight spaces and the six characters of "(void)" put the name in column 15, so the
    // parenthesis follows at 15 plus its length: for checked_add, 11 characters long, that is
    // column 26.
    return static_cast<std::uint32_t>(15 + name.size());
#else
    (void)name;
    return 15;
#endif
}

// Compares a caught position with the line stored by the lambda and the column worked out from the
// function's name. A mismatch is reported at the lines of this helper and not at the call, so
// `name` is best kept distinct for each use.
void expect_caller_position(const test_support::CaughtPanic& caught, std::uint32_t line, std::string_view name)
{
    EXPECT_EQ(caught.position.file, "tests/builtin_failures_test.cpp");
    EXPECT_FALSE(caught.position.file.starts_with('/'));
    EXPECT_EQ(caught.position.line, line);
    EXPECT_EQ(caught.position.column, expected_column(name));
}

TEST(BuiltinFailurePositionTest, PositionIsTheCallers)
{
    // Three elements, so index 3 and a range ending at 4 are each the first value out of bounds in
    // the calls below.
    const std::vector<int> v(3);
    const std::span<const int> s(v);
    const std::optional<int> none;
    // Shared by the lambdas: each one overwrites it just before its failing call, so its check has
    // to come before the next lambda runs.
    std::uint32_t line = 0;

    // The operands carry their types so that no template argument list is needed. Writing
    // <std::uint8_t> after the name would move the parenthesis and break the column that
    // expected_column computes.
    const auto add = catch_panic([&] {
        line = __LINE__ + 1;
        (void)checked_add(std::uint8_t{255}, std::uint8_t{1});
    });
    expect_caller_position(add, line, "checked_add");

    const auto sub = catch_panic([&] {
        line = __LINE__ + 1;
        (void)checked_sub(std::uint32_t{0}, std::uint32_t{1});
    });
    expect_caller_position(sub, line, "checked_sub");

    // 2^30 × 4 is 2^32, beyond the 32-bit signed maximum of 2^31 - 1.
    const auto mul = catch_panic([&] {
        line = __LINE__ + 1;
        (void)checked_mul(std::int32_t{1 << 30}, std::int32_t{4});
    });
    expect_caller_position(mul, line, "checked_mul");

    const auto div = catch_panic([&] {
        line = __LINE__ + 1;
        (void)checked_div(std::int64_t{1}, std::int64_t{0});
    });
    expect_caller_position(div, line, "checked_div");

    const auto rem = catch_panic([&] {
        line = __LINE__ + 1;
        (void)checked_rem(std::uint64_t{1}, std::uint64_t{0});
    });
    expect_caller_position(rem, line, "checked_rem");

    const auto idx = catch_panic([&] {
        line = __LINE__ + 1;
        (void)element(s, 3);
    });
    expect_caller_position(idx, line, "element");

    const auto range = catch_panic([&] {
        line = __LINE__ + 1;
        (void)subrange(s, 1, 4);
    });
    expect_caller_position(range, line, "subrange");

    const auto absent = catch_panic([&] {
        line = __LINE__ + 1;
        (void)require_value(none);
    });
    expect_caller_position(absent, line, "require_value");

    const auto expected = catch_panic([&] {
        line = __LINE__ + 1;
        (void)expect_value(none, "needed");
    });
    expect_caller_position(expected, line, "expect_value");

    // Checked by hand and without a column: this call has no "(void)" in front, so the column rule
    // of expected_column does not apply to it.
    const auto literal = catch_panic([&] {
        line = __LINE__ + 1;
        panic("stop here");
    });
    EXPECT_EQ(literal.text, "stop here");
    EXPECT_EQ(literal.position.file, "tests/builtin_failures_test.cpp");
    EXPECT_EQ(literal.position.line, line);
}

TEST(BuiltinFailurePositionTest, ExplicitPositionIsKept)
{
    const std::source_location at = std::source_location::current();
    // The position is passed in explicitly, so the panic must carry the line where `at` was taken
    // and not the line of this call.
    const auto caught = catch_panic([&] { fail_range_order(2, 1, at); });
    EXPECT_EQ(caught.text, "slice index starts at 2 but ends at 1");
    EXPECT_EQ(caught.position, SourcePosition::from(at));
    EXPECT_EQ(caught.position.line, at.line());
}

TEST(SourcePositionTest, RendersFileLineColumn)
{
    // The file part is plain text to the renderer and is printed without any look at the file
    // system.
    EXPECT_EQ(to_string(SourcePosition{"src/profile_report", 279, 9}), "src/profile_report:279:9");
    EXPECT_EQ(to_string(SourcePosition{"a/b.cpp", 1, 1}), "a/b.cpp:1:1");
    // The largest 32-bit line is printed unsigned, and a column of 0 is neither dropped nor raised
    // to 1.
    EXPECT_EQ(to_string(SourcePosition{"x", 4294967295u, 0}), "x:4294967295:0");
    const std::source_location here = std::source_location::current();
    const SourcePosition position = SourcePosition::from(here);
    // The conversion yields a path relative to the source root, while line and column are taken
    // over unchanged.
    EXPECT_EQ(position.file, "tests/builtin_failures_test.cpp");
    EXPECT_EQ(position.line, here.line());
    EXPECT_EQ(position.column, here.column());
}

}  // namespace

// The unsigned number rules shared by the command line and the environment.
#include "runner/options/number.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

namespace {

using runner::options::NumberError;
using runner::options::parse_u64;
using runner::options::parse_unsigned;
using runner::options::parse_word;
using runner::options::reason_text;

using Expected = std::variant<std::uint64_t, NumberError>;

struct Case {
    std::string_view text;
    Expected expected;
};

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

const Case u64_cases[] = {
    {"0", std::uint64_t{0}},
    {"7", std::uint64_t{7}},
    {"+4", std::uint64_t{4}},
    {"+0", std::uint64_t{0}},
    {"007", std::uint64_t{7}},
    {"00000000000000000000000000000001", std::uint64_t{1}},  // leading zeros never overflow
    {"18446744073709551615", u64_max},
    {"+18446744073709551615", u64_max},
    {"", NumberError::Empty},
    {"+", NumberError::InvalidDigit},
    {"-", NumberError::InvalidDigit},
    {"-1", NumberError::InvalidDigit},
    {"-0", NumberError::InvalidDigit},
    {"++4", NumberError::InvalidDigit},
    {"+-4", NumberError::InvalidDigit},
    {" 4", NumberError::InvalidDigit},
    {"4 ", NumberError::InvalidDigit},
    {"1_000", NumberError::InvalidDigit},
    {"1,000", NumberError::InvalidDigit},
    {"0x10", NumberError::InvalidDigit},
    {"4+", NumberError::InvalidDigit},
    {"\xd9\xa3", NumberError::InvalidDigit},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
    {std::string_view("1\0", 2), NumberError::InvalidDigit},
    {"18446744073709551616", NumberError::TooLarge},  // 2^64
    {"18446744073709551620", NumberError::TooLarge},  // overflow by the multiplication's carry
    {"99999999999999999999", NumberError::TooLarge},
    {"184467440737095516150", NumberError::TooLarge},  // the largest value followed by another digit
    {"100000000000000000000000", NumberError::TooLarge},
    // Reading from the left, the first problem met decides.
    {"1844674407370955161x", NumberError::InvalidDigit},
    {"18446744073709551615x", NumberError::InvalidDigit},  // at the point of overflow, a non-digit is invalid
    {"18446744073709551615 ", NumberError::InvalidDigit},
    {"18446744073709551616x", NumberError::TooLarge},  // the overflowing digit comes before the x
    {"99999999999999999999-", NumberError::TooLarge},
};

TEST(NumberTest, U64FollowsTheNumberRules)
{
    for (const Case& row : u64_cases) {
        SCOPED_TRACE("text " + testing::PrintToString(std::string(row.text)));
        EXPECT_EQ(parse_u64(row.text), row.expected);
    }
}

TEST(NumberTest, MachineWordFollowsTheSameRules)
{
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the cases assume a 64-bit machine word");
    for (const Case& row : u64_cases) {
        SCOPED_TRACE("text " + testing::PrintToString(std::string(row.text)));
        const auto parsed = parse_word(row.text);
        if (const auto* value = std::get_if<std::uint64_t>(&row.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::size_t>(parsed));
            EXPECT_EQ(std::get<std::size_t>(parsed), *value);
        } else {
            ASSERT_TRUE(std::holds_alternative<NumberError>(parsed));
            EXPECT_EQ(std::get<NumberError>(parsed), std::get<NumberError>(row.expected));
        }
    }
}

// A narrow target shows every boundary: the last digit that fits, the one that does not, and a
// multiplication that would overflow before any digit is added.
TEST(NumberTest, NarrowTargetOverflowsAtItsOwnBoundary)
{
    const Case cases[] = {
        {"255", std::uint64_t{255}},         {"+255", std::uint64_t{255}},       {"0255", std::uint64_t{255}},
        {"256", NumberError::TooLarge},      {"259", NumberError::TooLarge},     {"260", NumberError::TooLarge},
        {"2550", NumberError::TooLarge},     {"1000", NumberError::TooLarge},    {"256x", NumberError::TooLarge},
        {"255x", NumberError::InvalidDigit}, {"25x", NumberError::InvalidDigit}, {"", NumberError::Empty},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("text " + testing::PrintToString(std::string(row.text)));
        EXPECT_EQ(parse_unsigned(row.text, 255), row.expected);
    }
    EXPECT_EQ(parse_unsigned("0", 0), Expected(std::uint64_t{0}));
    EXPECT_EQ(parse_unsigned("1", 0), Expected(NumberError::TooLarge));
    EXPECT_EQ(parse_unsigned("9", 9), Expected(std::uint64_t{9}));
    EXPECT_EQ(parse_unsigned("10", 9), Expected(NumberError::TooLarge));
}

// Every value below the boundary parses to itself; every one above overflows.
TEST(NumberTest, EveryValueAroundANarrowBoundary)
{
    for (std::uint64_t max : {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{10}, std::uint64_t{99},
                              std::uint64_t{100}, std::uint64_t{255}, std::uint64_t{1000}}) {
        for (std::uint64_t value = 0; value <= 2 * max + 20; ++value) {
            SCOPED_TRACE(testing::Message() << "value " << value << ", max " << max);
            const Expected expected = value <= max ? Expected(value) : Expected(NumberError::TooLarge);
            EXPECT_EQ(parse_unsigned(std::to_string(value), max), expected);
        }
    }
}

TEST(NumberTest, ReasonTexts)
{
    EXPECT_EQ(reason_text(NumberError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(reason_text(NumberError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(reason_text(NumberError::TooLarge), "number too large to fit in target type");
}

}  // namespace

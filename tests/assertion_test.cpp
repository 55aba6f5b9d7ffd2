// Assertion texts and panic values: fixed, built at most once, objects.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/failure/assertion.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/panic_value.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using namespace runner::failure;
using test_support::catch_panic;

template <class F>
bool returns_normally(F&& f)
{
    return !test_support::panic_of(std::forward<F>(f)).has_value();
}

TEST(ComparisonKindTest, Symbols)
{
    EXPECT_EQ(symbol(ComparisonKind::Equal), "==");
    EXPECT_EQ(symbol(ComparisonKind::NotEqual), "!=");
    EXPECT_EQ(symbol(ComparisonKind::Matches), "matches");
}

struct TextCase {
    ComparisonKind kind;
    std::optional<std::string_view> message;
    std::string_view left;
    std::string_view right;
    std::string_view text;
};

std::string kind_name(ComparisonKind kind)
{
    switch (kind) {
    case ComparisonKind::Equal: return "Equal";
    case ComparisonKind::NotEqual: return "NotEqual";
    case ComparisonKind::Matches: return "Matches";
    case ComparisonKind::Less: return "Less";
    case ComparisonKind::LessEqual: return "LessEqual";
    case ComparisonKind::Greater: return "Greater";
    case ComparisonKind::GreaterEqual: return "GreaterEqual";
    case ComparisonKind::Contains: return "Contains";
    }
    return "Kind" + std::to_string(static_cast<int>(kind));
}

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << "`left " << symbol(c.kind) << " right`, ";
    if (c.message)
        *out << "message " << ::testing::PrintToString(*c.message);
    else
        *out << "no message";
    *out << ", left " << ::testing::PrintToString(c.left) << ", right " << ::testing::PrintToString(c.right);
}

// Named by the comparison and whether a message is given: "Equal_with_message".
std::string text_case_name(const ::testing::TestParamInfo<TextCase>& param_info)
{
    const TextCase& c = param_info.param;
    const char* message = !c.message ? "_no_message" : c.message->empty() ? "_empty_message" : "_with_message";
    return kind_name(c.kind) + message;
}

class AssertionTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AssertionTextTest, Layout)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(assertion_text(c.kind, c.left, c.right, c.message), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AssertionTextTest,
    ::testing::Values(TextCase{ComparisonKind::Equal, std::nullopt, "[46, 46]", "[46, 47]",
                               "assertion `left == right` failed\n  left: [46, 46]\n right: [46, 47]"},
                      TextCase{ComparisonKind::Equal, "codes differ", "1", "2",
                               "assertion `left == right` failed: codes differ\n  left: 1\n right: 2"},
                      TextCase{ComparisonKind::NotEqual, std::nullopt, "3", "3",
                               "assertion `left != right` failed\n  left: 3\n right: 3"},
                      TextCase{ComparisonKind::NotEqual, "must differ", "\"a\"", "\"a\"",
                               "assertion `left != right` failed: must differ\n  left: \"a\"\n right: \"a\""},
                      TextCase{ComparisonKind::Matches, std::nullopt, "5", "1..=4",
                               "assertion `left matches right` failed\n  left: 5\n right: 1..=4"},
                      TextCase{ComparisonKind::Matches, "out of range", "5", "1..=4",
                               "assertion `left matches right` failed: out of range\n  left: 5\n right: 1..=4"},
                      // An empty message still gets its ": ".
                      TextCase{ComparisonKind::Equal, "", "[]", "[1]",
                               "assertion `left == right` failed: \n  left: []\n right: [1]"}),
    text_case_name);

// ---------------------------------------------------------------------------------------------
// The assertion functions: compare, render both values and raise.

TEST(AssertEqTest, SpecExampleByteSliceAgainstArray)
{
    const std::vector<std::uint8_t> bytes{46, 46};
    const std::array<std::uint8_t, 2> expected{46, 47};
    const auto caught = catch_panic([&] { assert_eq(std::span<const std::uint8_t>(bytes), expected); });
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: [46, 46]\n right: [46, 47]");
}

TEST(AssertEqTest, WithMessage)
{
    const auto caught = catch_panic([] { assert_eq(1, 2, "numbers differ"); });
    EXPECT_EQ(caught.text, "assertion `left == right` failed: numbers differ\n  left: 1\n right: 2");
}

TEST(AssertEqTest, EqualValuesPass)
{
    const std::vector<std::uint8_t> bytes{25, 25};
    const std::array<std::uint8_t, 2> same{25, 25};
    EXPECT_TRUE(returns_normally([&] { assert_eq(std::span<const std::uint8_t>(bytes), same); }));
    EXPECT_TRUE(returns_normally([&] { assert_eq(bytes, same, "with a message"); }));
    EXPECT_TRUE(returns_normally([] { assert_eq(-4, -4); }));
    EXPECT_TRUE(returns_normally([] { assert_eq(std::vector<std::uint8_t>{}, std::array<std::uint8_t, 0>{}); }));
}

TEST(AssertEqTest, LengthDifferenceFails)
{
    const std::vector<std::uint8_t> shorter{25};
    const std::array<std::uint8_t, 2> expected{25, 25};
    const auto caught = catch_panic([&] { assert_eq(shorter, expected); });
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: [25]\n right: [25, 25]");
}

TEST(AssertEqTest, NegativeIntegers)
{
    const auto caught = catch_panic([] { assert_eq(std::int64_t{-1}, std::int64_t{-2}); });
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: -1\n right: -2");
}

TEST(AssertEqTest, TextsAreQuoted)
{
    const auto caught = catch_panic([] { assert_eq(std::string("a\nb"), std::string_view("a\tb")); });
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: \"a\\nb\"\n right: \"a\\tb\"");
}

TEST(AssertEqTest, TextAgainstLiteralComparesTheCharacters)
{
    // A string literal is a character array including its terminating NUL; it must compare by its
    // characters, not as a range one longer than the text.
    const std::string text = "abc";
    EXPECT_TRUE(returns_normally([&] { assert_eq(text, "abc"); }));
    EXPECT_TRUE(returns_normally([&] { assert_eq(std::string_view(text), "abc"); }));
    EXPECT_TRUE(returns_normally([&] { assert_eq("abc", text); }));
    EXPECT_TRUE(returns_normally([] { assert_eq("abc", "abc"); }));
    const auto caught = catch_panic([&] { assert_eq(text, "abd"); });
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: \"abc\"\n right: \"abd\"");
    EXPECT_TRUE(returns_normally([&] { assert_ne(text, "abd"); }));
    const auto same = catch_panic([&] { assert_ne(text, "abc"); });
    EXPECT_EQ(same.text, "assertion `left != right` failed\n  left: \"abc\"\n right: \"abc\"");
}

TEST(AssertNeTest, WithoutAndWithMessage)
{
    const auto without = catch_panic([] { assert_ne(7, 7); });
    EXPECT_EQ(without.text, "assertion `left != right` failed\n  left: 7\n right: 7");
    const auto with = catch_panic([] { assert_ne(7, 7, "seven twice"); });
    EXPECT_EQ(with.text, "assertion `left != right` failed: seven twice\n  left: 7\n right: 7");
    const std::array<std::uint8_t, 2> bytes{1, 2};
    const auto ranges = catch_panic([&] { assert_ne(std::vector<std::uint8_t>{1, 2}, bytes); });
    EXPECT_EQ(ranges.text, "assertion `left != right` failed\n  left: [1, 2]\n right: [1, 2]");
    EXPECT_TRUE(returns_normally([] { assert_ne(7, 8); }));
    EXPECT_TRUE(returns_normally([] { assert_ne(7, 8, "differ"); }));
}

TEST(AssertMatchesTest, WithoutAndWithMessage)
{
    const auto without = catch_panic([] { assert_matches(5, false, "1..=4"); });
    EXPECT_EQ(without.text, "assertion `left matches right` failed\n  left: 5\n right: 1..=4");
    const auto with = catch_panic([] { assert_matches(std::string("x"), false, "\"y\" | \"z\"", "unexpected"); });
    EXPECT_EQ(with.text, "assertion `left matches right` failed: unexpected\n  left: \"x\"\n right: \"y\" | \"z\"");
    EXPECT_TRUE(returns_normally([] { assert_matches(3, true, "1..=4"); }));
    EXPECT_TRUE(returns_normally([] { assert_matches(3, true, "1..=4", "fine"); }));
}

TEST(AssertionPositionTest, MacroRecordsTheStatementStart)
{
    std::uint32_t line = 0;
    const auto eq = catch_panic([&] {
        line = __LINE__ + 1;
        RUNNER_ASSERT_EQ(1, 2);
    });
    EXPECT_EQ(eq.position, (SourcePosition{"tests/assertion_test.cpp", line, 9}));
    const auto ne = catch_panic([&] {
        // The statement starts in column 13 on purpose.
        // clang-format off
        line = __LINE__ + 1;
            RUNNER_ASSERT_NE(std::string("a"), "a");
        // clang-format on
    });
    EXPECT_EQ(ne.text, "assertion `left != right` failed\n  left: \"a\"\n right: \"a\"");
    EXPECT_EQ(ne.position, (SourcePosition{"tests/assertion_test.cpp", line, 13}));
}

TEST(AssertionPositionTest, FunctionRecordsTheCallersLine)
{
    std::uint32_t line = 0;
    const auto caught = catch_panic([&] {
        line = __LINE__ + 1;
        assert_eq(1, 2);
    });
    EXPECT_EQ(caught.position.file, "tests/assertion_test.cpp");
    EXPECT_EQ(caught.position.line, line);
}

TEST(AssertionPositionTest, ExplicitPosition)
{
    const std::source_location at = std::source_location::current();
    const auto caught = catch_panic([&] { fail_assertion(ComparisonKind::Equal, "1", "2", std::nullopt, at); });
    EXPECT_EQ(caught.position, SourcePosition::from(at));
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: 1\n right: 2");
}

TEST(AssertionValueTest, AssertionTextIsBuiltNotFixed)
{
    const auto panic = test_support::panic_of([] { assert_eq(1, 2); });
    ASSERT_TRUE(panic.has_value());
    // A built text is not a fixed one.
    EXPECT_EQ(panic->value().fixed_text(), std::nullopt);
    const auto first = panic->value().text();
    const auto second = panic->value().text();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "assertion `left == right` failed\n  left: 1\n right: 2");
    // Kept after the first request: the same characters are handed out again.
    EXPECT_EQ(first->data(), second->data());
}

// ---------------------------------------------------------------------------------------------
// Panic values.

TEST(PanicValueTest, FixedText)
{
    static constexpr std::string_view literal = "a literal";
    const PanicValue value = PanicValue::fixed(literal);
    EXPECT_EQ(value.text(), std::optional<std::string_view>("a literal"));
    EXPECT_EQ(value.fixed_text(), std::optional<std::string_view>("a literal"));
    EXPECT_EQ(value.text()->data(), literal.data());
    EXPECT_EQ(value.object_payload(), nullptr);
}

TEST(PanicValueTest, BuiltTextIsProducedAtMostOnce)
{
    int calls = 0;
    const PanicValue value = PanicValue::built([&calls] {
        ++calls;
        return std::string("built ") + std::to_string(calls);
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(value.fixed_text(), std::nullopt);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(value.object_payload(), nullptr);
    EXPECT_EQ(value.text(), std::optional<std::string_view>("built 1"));
    EXPECT_EQ(value.text(), std::optional<std::string_view>("built 1"));
    EXPECT_EQ(value.text(), std::optional<std::string_view>("built 1"));
    EXPECT_EQ(calls, 1);
}

TEST(PanicValueTest, BuiltTextCarriedInAPanicIsProducedAtMostOnce)
{
    int calls = 0;
    const auto raised = test_support::run_captured([&calls] {
        raise_panic(PanicValue::built([&calls] {
                        ++calls;
                        return std::string("counted");
                    }),
                    SourcePosition{"here", 1, 2});
    });
    ASSERT_TRUE(raised.panic.has_value());
    // The failure report needed the text, so it was built then, and only then.
    EXPECT_EQ(calls, 1);
    EXPECT_NE(raised.output.find("panicked at here:1:2:\ncounted\n"), std::string::npos) << raised.output;
    EXPECT_EQ(raised.panic->position(), (SourcePosition{"here", 1, 2}));
    EXPECT_EQ(raised.panic->value().text(), std::optional<std::string_view>("counted"));
    EXPECT_EQ(raised.panic->value().text(), std::optional<std::string_view>("counted"));
    EXPECT_EQ(calls, 1);
}

TEST(PanicValueTest, AlreadyBuiltText)
{
    const PanicValue value = PanicValue::built(std::string("ready"));
    EXPECT_EQ(value.text(), std::optional<std::string_view>("ready"));
    EXPECT_EQ(value.fixed_text(), std::nullopt);
}

TEST(PanicValueTest, ObjectHasNoTextOnlyItsType)
{
    const PanicValue value = PanicValue::object(std::any(42));
    EXPECT_EQ(value.text(), std::nullopt);
    EXPECT_EQ(value.fixed_text(), std::nullopt);
    ASSERT_NE(value.object_payload(), nullptr);
    EXPECT_EQ(value.object_payload()->type(), typeid(int));
    EXPECT_EQ(std::any_cast<int>(*value.object_payload()), 42);
}

TEST(PanicTest, LiteralPanicAtCallersPosition)
{
    std::uint32_t line = 0;
    const auto caught = catch_panic([&] {
        line = __LINE__ + 1;
        panic("boom");
    });
    EXPECT_EQ(caught.text, "boom");
    EXPECT_EQ(caught.position.file, "tests/assertion_test.cpp");
    EXPECT_EQ(caught.position.line, line);
}

TEST(PanicTest, NotCaughtAsStdException)
{
    bool caught_as_std = false;
    bool caught_as_panic = false;
    caught_as_panic = test_support::panic_of([&] {
                          try {
                              panic("through");
                          } catch (const std::exception&) {
                              caught_as_std = true;
                          }
                      }).has_value();
    EXPECT_FALSE(caught_as_std);
    EXPECT_TRUE(caught_as_panic);
}

TEST(PanicTest, CleanUpRunsDuringPropagation)
{
    struct Guard {
        int& count;
        ~Guard() { ++count; }
    };
    int cleaned = 0;
    (void)catch_panic([&] {
        Guard outer{cleaned};
        [&] {
            Guard inner{cleaned};
            panic("unwind");
        }();
    });
    EXPECT_EQ(cleaned, 2);
}

}  // namespace

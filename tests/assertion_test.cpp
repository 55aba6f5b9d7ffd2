// Assertion texts and panic values: fixed, built at most once, objects.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/failure/assertion.hpp"
#include "runner/failure/expectation.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/panic_value.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using namespace runner::failure;
using test_support::catch_panic;

// True when running `f` raised no panic: `panic_of` hands back an optional, which is empty then.
// Where one lambda holds several assertions, a false result only says that one of them panicked,
// not which.
template <class F>
bool returns_normally(F&& f)
{
    return !test_support::panic_of(std::forward<F>(f)).has_value();
}

// The symbols of the ordering comparisons and of `contains` are covered by the texts in
// `failure_cases`, which print them between `left` and `right`.
TEST(ComparisonKindTest, Symbols)
{
    EXPECT_EQ(symbol(ComparisonKind::Equal), "==");
    EXPECT_EQ(symbol(ComparisonKind::NotEqual), "!=");
    EXPECT_EQ(symbol(ComparisonKind::Matches), "matches");
}

// One row of the layout test. An absent message and an empty one are different cases: the first
// prints nothing after "failed", the second still prints its ": ". The views refer to string
// literals, so a row may outlive the expression that made it.
struct TextCase {
    ComparisonKind kind;
    std::optional<std::string_view> message;
    std::string_view left;
    std::string_view right;
    std::string_view text;
};

// The comparison's part of a test name, so each result uses only letters and digits, as GoogleTest
// requires of names. The switch has no default label, which lets a compiler that warns about
// unhandled enumerators point out a new one.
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
    // Reached only for a value without a case above. The number keeps the name valid and distinct,
    // for example "Kind9" for the value 9.
    return "Kind" + std::to_string(static_cast<int>(kind));
}

// GoogleTest finds this by argument-dependent lookup when it describes a parameter, so it has to
// stay in the namespace of `TextCase`. Without it a failing case would be shown as raw bytes.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << "`left " << symbol(c.kind) << " right`, ";
    // The optional is tested before it is read, and an empty message is printed as a quoted empty
    // string, so it can be told from "no message".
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
    // Absence is tested first because `c.message->empty()` may not be evaluated on an empty
    // optional. The suffix also keeps the names unique, which GoogleTest demands: `Equal` occurs
    // three times below, once with each suffix.
    const char* message = !c.message ? "_no_message" : c.message->empty() ? "_empty_message" : "_with_message";
    return kind_name(c.kind) + message;
}

class AssertionTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AssertionTextTest, Layout)
{
    // `assertion_text` takes the message last, while `TextCase` holds it second. The operands
    // arrive here already rendered, so quotes in the expected text come from the row itself and
    // are not added by the layout.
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

// The distance counts representable doubles across zero as well: both zeros are one value, and the
// smallest values either side of zero are two apart.
TEST(UlpDistanceTest, CountsRepresentableValuesAcrossZero)
{
    // The smallest positive double, one step above zero. From `-tiny` to `tiny` is therefore two
    // steps, with the two zeros counted as a single value in between.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const struct {
        double a;
        double b;
        // The expected values rest on the order of IEEE 754 bit patterns: for positive doubles the
        // pattern, read as an integer, is the number of steps from zero. So -1.0 to 1.0 is twice
        // the pattern of 1.0, and -2.0 to -1.0 is the difference of two patterns, 2^52, because
        // the sign does not matter within one side.
        std::uint64_t distance;
    } rows[] = {
        {1.0, 1.0, 0},
        {1.0, std::nextafter(1.0, 2.0), 1},
        {std::nextafter(1.0, 2.0), 1.0, 1},
        {-0.0, 0.0, 0},
        {-tiny, tiny, 2},
        {-tiny, 0.0, 1},
        {-1.0, 1.0, 2 * std::bit_cast<std::uint64_t>(1.0)},
        {-2.0, -1.0, std::bit_cast<std::uint64_t>(2.0) - std::bit_cast<std::uint64_t>(1.0)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::ulp_distance(row.a, row.b), row.distance) << row.a << " " << row.b;
    }
}

TEST(AssertEqTest, SpecExampleByteSliceAgainstArray)
{
    // The sides have different types, a span and an array, so they are compared element by element
    // and both print as the same kind of list. The bytes print as numbers: 46 appears as 46, not
    // as the character '.'.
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
    // Two empty ranges are equal, whatever their container types.
    EXPECT_TRUE(returns_normally([] { assert_eq(std::vector<std::uint8_t>{}, std::array<std::uint8_t, 0>{}); }));
}

TEST(AssertEqTest, LengthDifferenceFails)
{
    // The shorter side is a prefix of the longer one, so a comparison that stopped at the end of
    // the shorter range would pass here.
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
    // Control characters are escaped in the report, so a line break within a value cannot be
    // mistaken for the break between the left and right lines.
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
    // Here both sides are character arrays, with no string object on either side to settle how
    // they are compared.
    EXPECT_TRUE(returns_normally([] { assert_eq("abc", "abc"); }));
    // The text and the literal have equal length and differ in the last character only, so the
    // failure comes from the characters and not from the terminating NUL.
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
    // Ranges of different container types can be equal too: the vector and the array hold the same
    // elements, so `assert_ne` has to fail.
    const auto ranges = catch_panic([&] { assert_ne(std::vector<std::uint8_t>{1, 2}, bytes); });
    EXPECT_EQ(ranges.text, "assertion `left != right` failed\n  left: [1, 2]\n right: [1, 2]");
    EXPECT_TRUE(returns_normally([] { assert_ne(7, 8); }));
    EXPECT_TRUE(returns_normally([] { assert_ne(7, 8, "differ"); }));
}

// `assert_matches` is told the outcome in its second argument and does not interpret the pattern.
// The third argument is text for the report only, printed as given and without added quotes, while
// the value on the left is rendered like any other.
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
    // Written inside the lambda and read after the panic was caught, so the expected line follows
    // the statement when the file is edited above it.
    std::uint32_t line = 0;
    const auto eq = catch_panic([&] {
        // The assertion must stay on the very next line, because `__LINE__ + 1` names it. The
        // column expected below, 9, is the statement's indentation of eight spaces plus one, so
        // indenting it differently changes the result.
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

// Called as a plain function, the assertion takes its position from the call. Only file and line
// are compared, since the column reported for a call is up to the compiler.
TEST(AssertionPositionTest, FunctionRecordsTheCallersLine)
{
    std::uint32_t line = 0;
    const auto caught = catch_panic([&] {
        // Nothing may come between this line and the call, as the expected line is computed from
        // here.
        line = __LINE__ + 1;
        assert_eq(1, 2);
    });
    EXPECT_EQ(caught.position.file, "tests/assertion_test.cpp");
    EXPECT_EQ(caught.position.line, line);
}

TEST(AssertionPositionTest, ExplicitPosition)
{
    // Taken on a line of its own, before the call. The position in the panic can equal it only if
    // `fail_assertion` uses the one it was given and not that of its own call.
    const std::source_location at = std::source_location::current();
    const auto caught = catch_panic([&] { fail_assertion(ComparisonKind::Equal, "1", "2", std::nullopt, at); });
    EXPECT_EQ(caught.position, SourcePosition::from(at));
    EXPECT_EQ(caught.text, "assertion `left == right` failed\n  left: 1\n right: 2");
}

TEST(AssertionValueTest, AssertionTextIsBuiltNotFixed)
{
    // `panic_of` keeps the panic itself, where `catch_panic` gives its text and position, so the
    // value it carries can be examined afterwards.
    const auto panic = test_support::panic_of([] { assert_eq(1, 2); });
    ASSERT_TRUE(panic.has_value());
    // A built text is not a fixed one.
    EXPECT_EQ(panic->value().fixed_text(), std::nullopt);
    // Both views point into text held by the panic's value, so they are valid only while `panic`
    // lives. Equal data pointers below show that the second request did not build a new string.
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
    // Static storage keeps the characters alive for as long as any value refers to them. The
    // pointer comparison below shows that a fixed text is handed out as it is and not copied.
    static constexpr std::string_view literal = "a literal";
    const PanicValue value = PanicValue::fixed(literal);
    EXPECT_EQ(value.text(), std::optional<std::string_view>("a literal"));
    EXPECT_EQ(value.fixed_text(), std::optional<std::string_view>("a literal"));
    EXPECT_EQ(value.text()->data(), literal.data());
    EXPECT_EQ(value.object_payload(), nullptr);
}

TEST(PanicValueTest, BuiltTextIsProducedAtMostOnce)
{
    // The builder puts its own call count into the text, so a second run would show twice: as
    // "built 2" and as a count of 2.
    int calls = 0;
    const PanicValue value = PanicValue::built([&calls] {
        ++calls;
        return std::string("built ") + std::to_string(calls);
    });
    // Neither making the value nor asking for its fixed text may run the builder. Only the first
    // `text()` does.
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
    // The builder refers to `calls` in the enclosing function, not in the lambda, so the reference
    // still holds after the panic has left the lambda and its text is asked for again.
    const auto raised = test_support::run_captured([&calls] {
        raise_panic(PanicValue::built([&calls] {
                        ++calls;
                        return std::string("counted");
                    }),
                    SourcePosition{"here", 1, 2});
    });
    // An ASSERT rather than an EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(raised.panic.has_value());
    // The failure report needed the text, so it was built then, and only then.
    EXPECT_EQ(calls, 1);
    // The position in the report is the invented one passed to `raise_panic`, which shows that it
    // is used as given, in the form file:line:column. The captured output is added to the message
    // in case the search fails.
    EXPECT_NE(raised.output.find("panicked at here:1:2:\ncounted\n"), std::string::npos) << raised.output;
    EXPECT_EQ(raised.panic->position(), (SourcePosition{"here", 1, 2}));
    EXPECT_EQ(raised.panic->value().text(), std::optional<std::string_view>("counted"));
    EXPECT_EQ(raised.panic->value().text(), std::optional<std::string_view>("counted"));
    EXPECT_EQ(calls, 1);
}

TEST(PanicValueTest, AlreadyBuiltText)
{
    // A finished string counts as built even though no builder is involved: it has a text but no
    // fixed text.
    const PanicValue value = PanicValue::built(std::string("ready"));
    EXPECT_EQ(value.text(), std::optional<std::string_view>("ready"));
    EXPECT_EQ(value.fixed_text(), std::nullopt);
}

TEST(PanicValueTest, ObjectHasNoTextOnlyItsType)
{
    const PanicValue value = PanicValue::object(std::any(42));
    EXPECT_EQ(value.text(), std::nullopt);
    EXPECT_EQ(value.fixed_text(), std::nullopt);
    // Stops the test on a null payload, which the next two lines would dereference. The type is
    // checked before the cast, as `std::any_cast` throws when the type is another one.
    ASSERT_NE(value.object_payload(), nullptr);
    EXPECT_EQ(value.object_payload()->type(), typeid(int));
    EXPECT_EQ(std::any_cast<int>(*value.object_payload()), 42);
}

TEST(PanicTest, LiteralPanicAtCallersPosition)
{
    std::uint32_t line = 0;
    const auto caught = catch_panic([&] {
        // Keep this directly above the `panic` call, whose line it computes.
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
    // The handler for `std::exception` lies closer to the panic than `panic_of` does, so it gets
    // the first chance. If the panic derived from that class, the handler would swallow it: the
    // first flag would be set, and the optional would come back empty.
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
    // Counts its own destruction through a reference, so the counter has to outlive every guard.
    struct Guard {
        int& count;
        ~Guard() { ++count; }
    };
    int cleaned = 0;
    (void)catch_panic([&] {
        Guard outer{cleaned};
        // Called on the spot to add a second stack frame. The panic leaves this frame and the
        // enclosing one, which gives two clean-ups, both finished by the time `catch_panic`
        // returns.
        [&] {
            Guard inner{cleaned};
            panic("unwind");
        }();
    });
    EXPECT_EQ(cleaned, 2);
}

// ---------------------------------------------------------------------------------------------
// Every assertion's failure text, and its expect_ form: the same report written at once, counted,
// and the code after it run.

struct FailureCase {
    // Identifies the case in the messages of the two loops below, which are ordinary tests and
    // have no name for each case.
    const char* name;
    // Calls the assert_ form when `end` is true, the expect_ form otherwise.
    std::function<void(bool end)> call;
    // The whole text for the assert_ form. For the expect_ form it is the part of the report that
    // follows the position.
    std::string_view text;
};

const std::vector<FailureCase>& failure_cases()
{
    // Built on the first call and shared by both tests, so the returned reference stays valid
    // until the program ends.
    static const std::vector<FailureCase> cases = {
        {"eq", [](bool end) { end ? assert_eq(1, 2) : expect_eq(1, 2); },
         "assertion `left == right` failed\n  left: 1\n right: 2"},
        {"eq_with_message", [](bool end) { end ? assert_eq(1.5, 2.0, "halves") : expect_eq(1.5, 2.0, "halves"); },
         "assertion `left == right` failed: halves\n  left: 1.5\n right: 2"},
        {"eq_of_null_text",
         [](bool end) {
             // A null pointer is compared without reading characters and prints as nullptr without
             // quotes, so it cannot be confused with a text of that spelling.
             const char* none = nullptr;
             end ? assert_eq(none, "text") : expect_eq(none, "text");
         },
         "assertion `left == right` failed\n  left: nullptr\n right: \"text\""},
        {"eq_of_maps",
         [](bool end) {
             const std::map<int, bool> left{{1, true}};
             const std::map<int, bool> right{{1, false}};
             end ? assert_eq(left, right) : expect_eq(left, right);
         },
         "assertion `left == right` failed\n  left: {1: true}\n right: {1: false}"},
        {"ne", [](bool end) { end ? assert_ne('a', 'a') : expect_ne('a', 'a'); },
         "assertion `left != right` failed\n  left: 'a'\n right: 'a'"},
        {"lt", [](bool end) { end ? assert_lt(2, 2) : expect_lt(2, 2); },
         "assertion `left < right` failed\n  left: 2\n right: 2"},
        {"lt_of_texts", [](bool end) { end ? assert_lt("b", std::string("a")) : expect_lt("b", std::string("a")); },
         "assertion `left < right` failed\n  left: \"b\"\n right: \"a\""},
        {"lt_of_equal_texts",
         [](bool end) { end ? assert_lt("a", std::string("a")) : expect_lt("a", std::string("a")); },
         "assertion `left < right` failed\n  left: \"a\"\n right: \"a\""},
        {"le", [](bool end) { end ? assert_le(3u, 2) : expect_le(3u, 2); },
         "assertion `left <= right` failed\n  left: 3\n right: 2"},
        {"gt", [](bool end) { end ? assert_gt(-1, 0u) : expect_gt(-1, 0u); },
         "assertion `left > right` failed\n  left: -1\n right: 0"},
        {"ge", [](bool end) { end ? assert_ge(0.5, 1.0, "too small") : expect_ge(0.5, 1.0, "too small"); },
         "assertion `left >= right` failed: too small\n  left: 0.5\n right: 1"},
        {"true", [](bool end) { end ? assert_true(false) : expect_true(false); }, "assertion `condition` failed"},
        {"true_with_message", [](bool end) { end ? assert_true(false, "ready") : expect_true(false, "ready"); },
         "assertion `condition` failed: ready"},
        {"false", [](bool end) { end ? assert_false(true) : expect_false(true); }, "assertion `!condition` failed"},
        {"false_with_message", [](bool end) { end ? assert_false(true, "empty") : expect_false(true, "empty"); },
         "assertion `!condition` failed: empty"},
        {"near_absolute", [](bool end) { end ? assert_near(1.0, 1.5, 0.25) : expect_near(1.0, 1.5, 0.25); },
         "assertion `left near right` failed\n  left: 1\n right: 1.5\n  diff: 0.5 (more than 0.25)"},
        {"near_relative",
         [](bool end) {
             // The tolerance is the factor times the larger magnitude: 0.001 × 101 = 0.101, as the
             // text shows, where the left value would have given 0.1.
             end ? assert_near(100.0, 101.0, relative(0.001)) : expect_near(100.0, 101.0, relative(0.001));
         },
         "assertion `left near right` failed\n  left: 100\n right: 101\n  diff: 1 (more than 0.101)"},
        {"near_ulps",
         [](bool end) {
             // Doubles just above 1 are 2^-52 apart, about 2.2e-16, so this literal is two steps
             // away and misses a tolerance of one.
             end ? assert_near(1.0, 1.0000000000000004, ulps(1), "rounding")
                 : expect_near(1.0, 1.0000000000000004, ulps(1), "rounding");
         },
         "assertion `left near right` failed: rounding\n  left: 1\n right: 1.0000000000000004\n  diff: 2 ulps (more "
         "than 1)"},
        {"near_nan",
         [](bool end) {
             // NaN is near nothing, not even itself. Every ordered comparison with it is false, so
             // a check that failed only on "difference > tolerance" would let it pass.
             const double nan = std::numeric_limits<double>::quiet_NaN();
             end ? assert_near(nan, nan, 1.0) : expect_near(nan, nan, 1.0);
         },
         "assertion `left near right` failed\n  left: nan\n right: nan\n  diff: nan (more than 1)"},
        {"near_ulps_infinite",
         [](bool end) {
             // Infinity's bit pattern directly follows that of the largest finite double, so
             // counting steps would yield a number. The report says "not finite" instead of giving
             // one.
             const double inf = std::numeric_limits<double>::infinity();
             end ? assert_near(inf, 1.0, ulps(4)) : expect_near(inf, 1.0, ulps(4));
         },
         "assertion `left near right` failed\n  left: inf\n right: 1\n  diff: not finite"},
        {"contains_text",
         [](bool end) {
             end ? assert_contains(std::string("haystack"), "needle")
                 : expect_contains(std::string("haystack"), "needle");
         },
         "assertion `left contains right` failed\n  left: \"haystack\"\n right: \"needle\""},
        {"contains_element",
         [](bool end) {
             const std::vector<int> values{1, 2};
             end ? assert_contains(values, 3) : expect_contains(values, 3);
         },
         "assertion `left contains right` failed\n  left: [1, 2]\n right: 3"},
        {"contains_in_null_text",
         [](bool end) {
             // Every text contains the empty text, but a null pointer is not treated as an empty
             // text, so this fails.
             const char* none = nullptr;
             end ? assert_contains(none, "") : expect_contains(none, "");
         },
         "assertion `left contains right` failed\n  left: nullptr\n right: \"\""},
        {"throws_but_returned",
         [](bool end) { end ? assert_throws<std::runtime_error>([] {}) : expect_throws<std::runtime_error>([] {}); },
         "assertion `body throws std::runtime_error` failed\n  body: returned"},
        {"throws_another_type",
         [](bool end) {
             // `std::logic_error` and `std::runtime_error` are siblings, so the expected type does
             // not match. The quotes inside the exception's message are escaped in the report.
             auto body = [] { throw std::logic_error("wrong \"kind\""); };
             end ? assert_throws<std::runtime_error>(body) : expect_throws<std::runtime_error>(body);
         },
         "assertion `body throws std::runtime_error` failed\n  body: threw std::logic_error: \"wrong \\\"kind\\\"\""},
        {"throws_without_the_text",
         [](bool end) {
             // `std::system_error` derives from `std::runtime_error`, so the type matches and the
             // case fails only because "early" is not in the message. The part after "late: " is
             // the system's own wording for the error code.
             auto body = [] { throw std::system_error(std::make_error_code(std::errc::timed_out), "late"); };
             end ? assert_throws<std::runtime_error>(body, "early") : expect_throws<std::runtime_error>(body, "early");
         },
         "assertion `body throws std::runtime_error` failed\n  body: threw std::system_error: \"late: Connection "
         "timed out\"\n  text: \"early\""},
        {"throws_not_an_exception_class",
         [](bool end) {
             // An int has no `what()`, so the report names the type and nothing more.
             auto body = [] { throw 42; };
             end ? assert_throws<std::exception>(body) : expect_throws<std::exception>(body);
         },
         "assertion `body throws std::exception` failed\n  body: threw int"},
    };
    return cases;
}

TEST(AssertionFailureTest, EachAssertionsText)
{
    for (const FailureCase& c : failure_cases()) {
        const auto caught = catch_panic([&] { c.call(true); });
        EXPECT_EQ(caught.text, c.text) << c.name;
        // Only the file is compared, as each case sits on a line of its own in the table.
        EXPECT_EQ(caught.position.file, "tests/assertion_test.cpp") << c.name;
    }
}

TEST(AssertionFailureTest, EachExpectationReportsAtOnceAndGoesOn)
{
    (void)take_failed_expectations();
    for (const FailureCase& c : failure_cases()) {
        // Set after the call, so it stays false if an expect_ form leaves the lambda instead of
        // returning.
        bool went_on = false;
        const auto raised = test_support::run_captured([&] {
            c.call(false);
            went_on = true;
        });
        EXPECT_FALSE(raised.panic.has_value()) << c.name;
        EXPECT_TRUE(went_on) << c.name;
        EXPECT_NE(raised.output.find("panicked at tests/assertion_test.cpp:"), std::string::npos) << c.name;
        // The added line break pins the end of the text: "assertion `condition` failed" must not
        // be followed by ": ready", which a bare search would accept.
        EXPECT_NE(raised.output.find(std::string(c.text) + "\n"), std::string::npos) << c.name << raised.output;
        // Taking the count also resets it. Each round expects exactly 1, and a running total would
        // already give 2 in the second round.
        EXPECT_EQ(take_failed_expectations(), 1u) << c.name;
    }
}

TEST(AssertionFailureTest, HoldingAssertionsPass)
{
    (void)take_failed_expectations();
    const std::vector<int> values{1, 2, 3};
    EXPECT_TRUE(returns_normally([&] {
        assert_eq(std::uint8_t{200}, 200);
        assert_eq(-1, -1L);
        assert_ne(-1, std::numeric_limits<unsigned>::max());  // by value, not by conversion
        // Compared by value: the built-in operator would convert -1 to the largest unsigned value
        // and find it greater than 0.
        assert_lt(-1, 0u);
        assert_le(2, 2);
        assert_gt(std::string("b"), "a");
        assert_ge(1.0, 1.0);
        assert_true(true);
        assert_false(false, "never");
        // The sum is 0.30000000000000004, one representable step from 0.3, so it is well within
        // 1e-15 here and exactly at the limit of `ulps(1)` below.
        assert_near(0.1 + 0.2, 0.3, 1e-15);
        assert_near(1e9, 1e9 + 1, relative(1e-8));
        assert_near(0.1 + 0.2, 0.3, ulps(1));
        assert_near(-0.0, 0.0, ulps(0));
        assert_near(1.0, 1.5, 0.5);  // a difference of exactly the tolerance is near
        // Passes only because the larger magnitude sets the scale: 0.5 × 200 = 100 equals the
        // difference, while 0.5 × 100 = 50 would be too small.
        assert_near(100.0, 200.0, relative(0.5));
        assert_contains(values, 2);
        assert_contains("a needle here", std::string_view("needle"));
        assert_throws<std::runtime_error>([] { throw std::runtime_error("the disk is full"); }, "disk");
        // A derived exception satisfies an expected base class, and without a text argument the
        // type alone decides.
        assert_throws<std::exception>([] { throw std::out_of_range("derived"); });
        const char* none = nullptr;
        // Two null pointers are equal, while a null pointer and an empty text, on the next line,
        // are not.
        assert_eq(none, static_cast<const char*>(nullptr));
        assert_ne(none, "");
    }));
    EXPECT_EQ(take_failed_expectations(), 0u);
}

TEST(AssertionFailureTest, APanicInsideAThrowsBodyIsNotTheException)
{
    // Even with `std::exception` expected, the panic passes through `assert_throws` unchanged: the
    // caught text is the inner one, not a report about what the body threw. A failing assertion
    // inside such a body is therefore not hidden.
    const auto caught = catch_panic([] { assert_throws<std::exception>([] { panic("inner"); }); });
    EXPECT_EQ(caught.text, "inner");
}

TEST(ExpectationTextTest, Count)
{
    // Only a count of exactly 1 takes the singular.
    EXPECT_EQ(failed_expectations_text(1), "1 expectation failed");
    EXPECT_EQ(failed_expectations_text(2), "2 expectations failed");
    EXPECT_EQ(failed_expectations_text(12), "12 expectations failed");
}

}  // namespace

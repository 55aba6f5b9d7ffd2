// The built-in check (src/profile_report/stream_summary_check.cpp) run against a controllable
// stand-in summariser (tests/fakes/fake_summarize.cpp), to show each of its failures with its exact
// text and position. The positions of the five comparisons come from the #line directive in the
// check's source: file "src/profile_report", lines 279 to 283, column 9.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "json/json_value.hpp"
#include "runner/failure/builtin_failures.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/source_position.hpp"
#include "src/profile_report/stream_summary_check.hpp"
#include "tests/support/caught_panic.hpp"

namespace fake_summarize {
// Drives the check with a scripted summariser and asserts whether it returns or panics, and with
// what text and position. Each test may install a response in respond, then runs the check, which
// calls the fake; the input and the number of calls are read back from last_input and calls. These
// are namespace-level variables shared by the tests, so the fixture puts them back after each one.
// Responses are mostly correct_codes with one character or the length altered, which ties a
// failure to a single step: reading element 1, turning characters into codes, slicing, or
// comparing.
json::JsonValue correct_summary();
extern std::function<json::JsonValue(const json::JsonValue&)> respond;
extern json::JsonValue last_input;
extern int calls;
}  // namespace fake_summarize

namespace {

using json::JsonValue;
using runner::failure::SourcePosition;

// One character per bin, each standing for 64 plus its code: 'Y' is 89, so 25; '[' is 27, 'B' is
// 2, '@' is 0 and 'D' is 4. The check compares it in the ranges 0–8, 8–16, 16–24, 24–28 and 28–32,
// so the index a test alters decides which comparison fails.
constexpr std::string_view correct_codes = "YYYYYYYY[[[[[[[[BBBBBBBB@@@@DDDD";

class StreamSummaryCheckTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a response installed by one test cannot reach the
    // next. Without the reset of calls, the exact count of 1 in CorrectSummaryPasses would depend
    // on test order.
    void TearDown() override
    {
        fake_summarize::respond = [](const JsonValue&) { return fake_summarize::correct_summary(); };
        fake_summarize::calls = 0;
        fake_summarize::last_input = JsonValue();
    }

    static void respond_with(JsonValue summary)
    {
        // The closure owns the summary, so it outlives this function's argument. It returns a copy
        // on each call, leaving the stored value intact if the summariser is called again.
        fake_summarize::respond = [summary = std::move(summary)](const JsonValue&) { return summary; };
    }
    static void respond_with_codes(std::string codes)
    {
        // Element 0 is a plausible end time of 32; the check's result rests on element 1 alone.
        respond_with(JsonValue::array({JsonValue::number(32u), JsonValue::string(std::move(codes))}));
    }

    // Runs the check; the panic it raised, or nothing when it returned.
    static std::optional<test_support::CaughtPanic> run_check()
    {
        // An empty optional means the check returned normally, which is how the passing tests
        // recognise success.
        return test_support::try_panic(profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures);
    }

    // The operands are the already printed lists, not values. The spacing is part of the expected
    // text: two spaces before "left" and one before "right", so that the colons line up.
    static std::string assertion(std::string_view left, std::string_view right)
    {
        return "assertion `left == right` failed\n  left: " + std::string(left) + "\n right: " + std::string(right);
    }
};

constexpr SourcePosition check_line(std::uint32_t line, std::uint32_t column = 9)
{
    return {"src/profile_report", line, column};
}

TEST_F(StreamSummaryCheckTest, CorrectSummaryPasses)
{
    EXPECT_EQ(run_check(), std::nullopt);
    EXPECT_EQ(fake_summarize::calls, 1);
}

TEST_F(StreamSummaryCheckTest, PassesTheThreeRecordsToTheSummariser)
{
    ASSERT_EQ(run_check(), std::nullopt);
    const auto record = [](std::uint64_t kind, std::uint64_t start, std::uint64_t stop, std::uint64_t fanout,
                           std::uint64_t paired) {
        return JsonValue::array({JsonValue::number(kind), JsonValue::number(start), JsonValue::number(stop),
                                 JsonValue::number(fanout), JsonValue::number(paired)});
    };
    // The fields run kind, start, stop, fanout, paired, so the first record is kind 0 from 0 to 16
    // with fanout 4 and paired set.
    const JsonValue expected =
        JsonValue::array({record(0, 0, 16, 4, 1), record(1, 8, 24, 1, 0), record(2, 28, 32, 0, 0)});
    EXPECT_EQ(fake_summarize::last_input, expected);
    // The text form pins the order and the printed shape of the numbers, in addition to the value
    // equality above.
    EXPECT_EQ(json::to_json_text(fake_summarize::last_input), "[[0,0,16,4,1],[1,8,24,1,0],[2,28,32,0,0]]");
    // Every number is in the unsigned-integer form although the check makes them from int32_t.
    const auto records = fake_summarize::last_input.as_array();
    ASSERT_TRUE(records.has_value());
    for (const JsonValue& r : *records) {
        const auto numbers = r.as_array();
        ASSERT_TRUE(numbers.has_value());
        for (const JsonValue& n : *numbers) EXPECT_TRUE(n.as_u64().has_value());
    }
}

TEST_F(StreamSummaryCheckTest, EndTimeIsNotLookedAt)
{
    // A string in place of the end time would make any numeric read of element 0 fail, so a pass
    // shows that the check goes straight to element 1.
    respond_with(JsonValue::array({JsonValue::string("not a number"), JsonValue::string(std::string(correct_codes))}));
    EXPECT_EQ(run_check(), std::nullopt);
}

TEST_F(StreamSummaryCheckTest, LetterAInBinSevenFailsComparisonOne)
{
    std::string codes(correct_codes);
    // 'A' is 65, so bin 7 becomes code 1 instead of 25, and only the last entry of the first range
    // differs.
    codes[7] = 'A';
    respond_with_codes(codes);
    const auto caught = run_check();
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, assertion("[25, 25, 25, 25, 25, 25, 25, 1]", "[25, 25, 25, 25, 25, 25, 25, 25]"));
    EXPECT_EQ(caught->position, check_line(279));
    EXPECT_EQ(runner::failure::to_string(caught->position), "src/profile_report:279:9");
}

// One altered bin and the failure it must cause: line is where the comparison reports, and left
// and right are the two lists exactly as the panic prints them.
struct ComparisonCase {
    std::size_t bin;
    char replacement;
    std::uint32_t line;
    const char* left;
    const char* right;
};

// Adds the parameter through WithParamInterface because the base fixture already derives from
// ::testing::Test; the helpers and the reset in TearDown are inherited.
class StreamSummaryComparisonTest : public StreamSummaryCheckTest,
                                    public ::testing::WithParamInterface<ComparisonCase> {};

TEST_P(StreamSummaryComparisonTest, FailsAtItsOwnLine)
{
    const ComparisonCase& c = GetParam();
    std::string codes(correct_codes);
    // Only one bin changes, so the other four comparisons would still hold and the reported line
    // can only be that bin's own.
    codes[c.bin] = c.replacement;
    respond_with_codes(codes);
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, assertion(c.left, c.right));
    EXPECT_EQ(caught->position, check_line(c.line));
}

// One case per range. For instance '_' is 95, giving code 31 at bin 25, which is the second entry
// of the range 24–28, hence [0, 31, 0, 0]. Bins 0, 8, 23 and 31 sit at the edge of their ranges,
// so a range shifted by one would also show up.
INSTANTIATE_TEST_SUITE_P(FiveComparisons, StreamSummaryComparisonTest,
                         ::testing::Values(ComparisonCase{0, '@', 279, "[0, 25, 25, 25, 25, 25, 25, 25]",
                                                          "[25, 25, 25, 25, 25, 25, 25, 25]"},
                                           ComparisonCase{8, 'Y', 280, "[25, 27, 27, 27, 27, 27, 27, 27]",
                                                          "[27, 27, 27, 27, 27, 27, 27, 27]"},
                                           ComparisonCase{23, 'C', 281, "[2, 2, 2, 2, 2, 2, 2, 3]",
                                                          "[2, 2, 2, 2, 2, 2, 2, 2]"},
                                           ComparisonCase{25, '_', 282, "[0, 31, 0, 0]", "[0, 0, 0, 0]"},
                                           ComparisonCase{31, '@', 283, "[4, 4, 4, 0]", "[4, 4, 4, 4]"}));

TEST_F(StreamSummaryCheckTest, FirstFailingComparisonWins)
{
    // Comparisons 2 and 5 both differ; only the first of them is reported.
    std::string codes(correct_codes);
    // Index 9 falls in the second range (8–16) and index 30 in the fifth (28–32); both become code
    // 1.
    codes[9] = 'A';
    codes[30] = 'A';
    respond_with_codes(codes);
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->position, check_line(280));
}

TEST_F(StreamSummaryCheckTest, EmptySummaryFailsWithTheRangeEndText)
{
    respond_with(JsonValue::array({JsonValue::number(0), JsonValue::string("")}));
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, "range end index 8 out of range for slice of length 0");
    // Raised by the slice of comparison 1. The slice is taken inside the assertion macro's argument,
    // so the compiler records the statement's position for it too.
    EXPECT_EQ(caught->position, check_line(279));
}

TEST_F(StreamSummaryCheckTest, ShortCodeStringFailsAtTheFirstRangeBeyondIt)
{
    // Twenty characters cover the ranges ending at 8 and 16, so two comparisons pass before the
    // third asks for 24.
    respond_with_codes(std::string(correct_codes.substr(0, 20)));
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, "range end index 24 out of range for slice of length 20");
    EXPECT_EQ(caught->position, check_line(281));
}

TEST_F(StreamSummaryCheckTest, CodeStringWithoutTheLastStretchFailsAtComparisonFive)
{
    // Twenty-eight characters satisfy the first four ranges exactly; only the last, ending at 32,
    // reaches past them.
    respond_with_codes(std::string(correct_codes.substr(0, 28)));
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, "range end index 32 out of range for slice of length 28");
    EXPECT_EQ(caught->position, check_line(283));
}

TEST_F(StreamSummaryCheckTest, DigitInCodeStringFailsTheSubtractionBeforeAnyComparison)
{
    // The digit sits in the last bin, so a comparison would have failed first had the codes not
    // all been computed before comparing.
    std::string codes(correct_codes);
    // '7' is 55, below the 64 that is subtracted, so the unsigned result would be negative and the
    // subtraction panics.
    codes[31] = '7';
    codes[0] = 'A';
    respond_with_codes(codes);
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, "attempt to subtract with overflow");
    // Reported at the check's statement that turns the characters into codes.
    EXPECT_EQ(caught->position.file, "src/profile_report");
    EXPECT_EQ(caught->position.line, 277u);
}

TEST_F(StreamSummaryCheckTest, CodeStringOfOnlyADigitFailsTheSubtraction)
{
    // '0' is 48, also below 64. One character is too short for the first range as well, so the
    // subtraction text shows that conversion precedes slicing too.
    respond_with_codes("0");
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, "attempt to subtract with overflow");
}

TEST_F(StreamSummaryCheckTest, ElementOneNotAStringIsAnAbsentValue)
{
    respond_with(JsonValue::array({JsonValue::number(32u), JsonValue::number(5)}));
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, runner::failure::absent_value_text);
    // The require_value call on line 277; GCC records the column of the call's opening parenthesis.
    EXPECT_EQ(caught->position, check_line(277, 74));
}

TEST_F(StreamSummaryCheckTest, MissingElementOneIsAnAbsentValue)
{
    // Four ways to have no element 1: an array of one, an empty array, a default value, and a bare
    // string that holds the right codes but not inside an array.
    for (JsonValue summary : {JsonValue::array({JsonValue::number(32u)}), JsonValue::array({}), JsonValue(),
                              JsonValue::string(std::string(correct_codes))}) {
        // The trace text has to be built before the next line moves the summary away.
        SCOPED_TRACE(json::to_json_text(summary));
        respond_with(std::move(summary));
        const auto caught = run_check();
        ASSERT_TRUE(caught.has_value());
        EXPECT_EQ(caught->text, runner::failure::absent_value_text);
        EXPECT_EQ(caught->position, check_line(277, 74));
    }
}

TEST_F(StreamSummaryCheckTest, LongerCodeStringWithCorrectPrefixPasses)
{
    // The eight extra characters run from '_' (95) down to 'X' (88), all above 64, so none can
    // upset the subtraction; the comparisons stop at index 32.
    const std::string codes = std::string(correct_codes) + "_^]\\[ZYX";
    ASSERT_EQ(codes.size(), 40u);
    respond_with_codes(codes);
    EXPECT_EQ(run_check(), std::nullopt);
}

TEST_F(StreamSummaryCheckTest, SummariserPanicPassesThrough)
{
    // The explicit return type is needed because the body never returns a value; a deduced void
    // would not fit the std::function.
    fake_summarize::respond = [](const JsonValue&) -> JsonValue { runner::failure::panic("summariser failed"); };
    const auto caught = run_check();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->text, "summariser failed");
    // The position names this file, where panic is called, so the check neither catches the
    // failure nor reports it as its own.
    EXPECT_EQ(caught->position.file, "tests/stream_summary_check_test.cpp");
}

}  // namespace

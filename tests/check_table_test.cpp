// The check table: one entry with the built-in check's descriptor, whose body is a check
// function that succeeds; and the check_function<> wrapper's handling of termination values.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/check/check_entry.hpp"
#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "src/main/check_table.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using runner::check::BenchmarkAsCheck;
using runner::check::BenchmarkFunction;
using runner::check::check_function;
using runner::check::CheckDescriptor;
using runner::check::CheckFunction;
using runner::check::CheckKind;
using runner::check::ExitCode;
using runner::check::NamePadding;
using runner::check::PanicExpectation;

// The full path of the check is 78 bytes long: the leading `profile_report::tests::` takes 23 and
// the last segment 55. The tests below compare the descriptor and the sorted list with this text.
constexpr std::string_view builtin_name =
    "profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures";

TEST(CheckTableTest, HoldsExactlyOneEntry)
{
    const auto table = profile_report_check::check_table();
    ASSERT_EQ(table.size(), 1u);
    // One entry has no neighbour to be compared with, so this pins that a single entry counts as
    // ascending.
    EXPECT_TRUE(runner::check::names_ascend(table));
}

TEST(CheckTableTest, DescriptorOfTheBuiltInCheck)
{
    const auto table = profile_report_check::check_table();
    ASSERT_EQ(table.size(), 1u);
    const CheckDescriptor& d = table[0].descriptor;
    EXPECT_EQ(d.name, builtin_name);
    EXPECT_EQ(d.name.size(), 78u);
    EXPECT_EQ(d.name_padding, NamePadding::NoPadding);
    EXPECT_FALSE(d.ignored);
    EXPECT_EQ(d.ignore_reason, std::nullopt);
    EXPECT_EQ(d.source_file, "src/profile_report");
    EXPECT_EQ(d.start_line, 274u);
    EXPECT_EQ(d.start_column, 8u);
    EXPECT_EQ(d.end_line, 274u);
    EXPECT_EQ(d.end_column, 63u);
    EXPECT_EQ(d.panic_expectation, PanicExpectation::no());
    EXPECT_EQ(d.panic_expectation.kind, PanicExpectation::Kind::No);
    EXPECT_FALSE(d.compile_fail);
    EXPECT_FALSE(d.no_run);
    EXPECT_EQ(d.kind, CheckKind::Unit);
}

TEST(CheckTableTest, SourceSpanCoversTheChecksOwnName)
{
    const CheckDescriptor& d = profile_report_check::check_table()[0].descriptor;
    // The last "::" stands at offset 21, so adding 2 skips the separator and the name starts at
    // offset 23, which leaves 78 - 23 = 55 bytes.
    const std::string_view own_name = d.name.substr(d.name.rfind("::") + 2);
    EXPECT_EQ(own_name, "stream_summary_keeps_gaps_bidirectionality_and_textures");
    EXPECT_EQ(own_name.size(), 55u);
    // The end column is exclusive, one past the last byte of the name: it starts at column 8 and 8
    // + 55 gives 63.
    EXPECT_EQ(d.end_column, d.start_column + own_name.size());
}

TEST(CheckTableTest, BodyIsACheckFunctionThatSucceeds)
{
    const auto table = profile_report_check::check_table();
    ASSERT_EQ(table.size(), 1u);
    // get_if gives null when the variant holds another alternative, so the assertion below has to
    // pass before the pointer is dereferenced.
    const CheckFunction* function = std::get_if<CheckFunction>(&table[0].body);
    ASSERT_NE(function, nullptr);
    EXPECT_FALSE(std::holds_alternative<BenchmarkFunction>(table[0].body));
    EXPECT_FALSE(std::holds_alternative<BenchmarkAsCheck>(table[0].body));
    // The result starts out as nullopt, which is also the success value. A body that panicked
    // would leave it untouched, so the check that no panic was raised is what makes the nullopt
    // below mean success.
    std::optional<std::string> result;
    const auto raised = test_support::run_captured([&] { result = (*function)(); });
    EXPECT_FALSE(raised.panic.has_value()) << raised.output;
    EXPECT_EQ(result, std::nullopt);
}

TEST(CheckTableTest, SortedCheckListCopiesTheTable)
{
    const auto list = runner::check::sorted_check_list(profile_report_check::check_table());
    EXPECT_TRUE(list.sorted_by_name);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].descriptor.name, builtin_name);
}

// ---------------------------------------------------------------------------------------------
// The check_function<> wrapper.

int calls = 0;

// The returning functions count their calls, so a test can show that the wrapper runs its function
// exactly once. The counter is shared by the whole file, which is why a test that reads it sets it
// to 0 first.
void returns_nothing() { ++calls; }
ExitCode returns_status(std::uint8_t status)
{
    ++calls;
    return ExitCode{status};
}
ExitCode returns_zero() { return returns_status(0); }
ExitCode returns_one() { return returns_status(1); }
ExitCode returns_three() { return returns_status(3); }
ExitCode returns_255() { return returns_status(255); }
void panics() { runner::failure::panic("inside the check"); }

TEST(CheckFunctionTest, ReturningNothingIsSuccess)
{
    calls = 0;
    EXPECT_EQ(check_function<&returns_nothing>(), std::nullopt);
    EXPECT_EQ(calls, 1);
}

TEST(CheckFunctionTest, StatusZeroIsSuccess)
{
    calls = 0;
    EXPECT_EQ(check_function<&returns_zero>(), std::nullopt);
    EXPECT_EQ(calls, 1);
}

TEST(CheckFunctionTest, NonZeroStatusIsAFailureText)
{
    calls = 0;
    EXPECT_EQ(check_function<&returns_three>(),
              std::optional<std::string>(
                  "the test returned a termination value with a non-zero status code (3) which indicates a failure"));
    EXPECT_EQ(check_function<&returns_one>(),
              std::optional<std::string>(
                  "the test returned a termination value with a non-zero status code (1) which indicates a failure"));
    // 255 is the largest status an 8-bit value can hold, and it has to appear in the text as a
    // decimal number.
    EXPECT_EQ(check_function<&returns_255>(),
              std::optional<std::string>(
                  "the test returned a termination value with a non-zero status code (255) which indicates a failure"));
    // Three wrappers ran since the reset, one call each.
    EXPECT_EQ(calls, 3);
}

TEST(CheckFunctionTest, WrapperIsACheckFunction)
{
    // Wrappers around functions with different return types, ExitCode here and void below, convert
    // to the same CheckFunction type, so both can be stored as the body of an entry.
    const CheckFunction function = check_function<&returns_three>;
    EXPECT_TRUE(function().has_value());
    const runner::check::CheckBody body = check_function<&returns_nothing>;
    EXPECT_TRUE(std::holds_alternative<CheckFunction>(body));
}

TEST(CheckFunctionTest, PanicsPassThrough)
{
    // The result is dropped because the call is expected not to return: the panic has to leave the
    // wrapper and must not be turned into a failure text.
    const auto panic = test_support::panic_of([] { (void)check_function<&panics>(); });
    ASSERT_TRUE(panic.has_value());
    EXPECT_EQ(panic->value().text(), std::optional<std::string_view>("inside the check"));
}

}  // namespace

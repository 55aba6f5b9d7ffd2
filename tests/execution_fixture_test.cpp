// The fixture table run through the executor: every way a check can end, with its output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/capture/output_capture.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/execution/classify_outcome.hpp"
#include "runner/execution/execute_checks.hpp"
#include "runner/execution/helper_threads.hpp"
#include "tests/fixture/fixture_checks.hpp"
#include "tests/fixture/recording_sink.hpp"

namespace {

using runner::execution::CheckOutcome;
using runner::execution::CompletedCheck;
using runner::options::RunOptions;

// Runs the selected fixture checks and returns the results by name, as parallel checks finish in
// no fixed order. The transparent comparison lets find take a plain C string without building a
// std::string.
std::map<std::string, CompletedCheck, std::less<>> run_fixture(const RunOptions& options)
{
    // As a run with captured output has them: the C++ streams and the threads checks start write
    // into the check's buffer.
    runner::capture::install_output_capture();
    runner::execution::install_thread_start_hook();
    fixture::RecordingSink sink;
    const runner::options::MapEnvironment environment;
    const auto result =
        runner::execution::execute_checks(options, runner::check::sorted_check_list(fixture::fixture_checks()), sink,
                                          runner::execution::ExecutorSettings{.environment = &environment});
    // Failing fixture checks do not make this fail; only an error of the run itself does.
    EXPECT_FALSE(std::get<std::error_code>(result));
    std::map<std::string, CompletedCheck, std::less<>> by_name;
    // The key is a copy of the name, made before the result is moved into the map. Two checks with
    // the same name would leave one entry, which the comparison of sizes in the first test would
    // notice.
    for (CompletedCheck& check : sink.finished()) by_name.emplace(std::string(check.descriptor.name), std::move(check));
    return by_name;
}

// True when the fragments occur in `output` in this order. A panicking check's output also holds
// its failure report, which the fragments leave room for.
bool holds_in_order(const std::string& output, const std::vector<std::string>& fragments)
{
    std::size_t from = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t found = output.find(fragment, from);
        if (found == std::string::npos) return false;
        // Goes past the whole fragment, so that matches do not overlap: {"aa", "a"} is not found
        // in "aa", because the second search starts at 2.
        from = found + fragment.size();
    }
    return true;
}

// One row of the table: a check's name with the outcome and output it must end with.
struct Expected {
    const char* name;
    CheckOutcome outcome;
    // Exact output for checks that do not panic; fragments in order for the others.
    bool exact;
    // With `exact` set the parts are joined and must be the whole output, so an empty list means
    // no output. Without it an empty list accepts anything.
    std::vector<std::string> output;
};

TEST(FixtureChecks, EachEndsAsItsNameSays)
{
    const auto message = CheckOutcome::failed_with_message;
    const std::vector<Expected> table{
        {"fixture::benchmarks::sums_a_vector", CheckOutcome::ok(), true, {}},
        {"fixture::ignored::with_reason", CheckOutcome::ignored(), true, {}},
        {"fixture::ignored::without_reason", CheckOutcome::ignored(), true, {}},
        {"fixture::outcomes::fails_by_assertion", CheckOutcome::failed(), false, {}},
        // A termination value is returned, not raised: nothing is reported.
        {"fixture::outcomes::fails_by_exit_code", CheckOutcome::failed(), true, {}},
        {"fixture::outcomes::passes", CheckOutcome::ok(), true, {}},
        {"fixture::output::prints_control_bytes_and_invalid_utf8",
         CheckOutcome::failed(),
         false,
         {"bell \a escape \x1b[31m delete \x7f cut \xff\xfe sequence \xc3\x28 ]]> <? & <\n",
          "a message with \x01 and \xc3\x28 in it"}},
        {"fixture::outcomes::throws_runtime_error", CheckOutcome::failed(), false, {}},
        {"fixture::output::prints_through_runner",
         CheckOutcome::ok(),
         true,
         {fixture::runner_stdout_text, fixture::runner_stderr_text}},
        {"fixture::output::prints_through_std_streams",
         CheckOutcome::ok(),
         true,
         {fixture::std_cout_text, fixture::std_cerr_text}},
        {"fixture::panics::expected_and_met", CheckOutcome::ok(), false, {}},
        {"fixture::panics::expected_any_and_met", CheckOutcome::ok(), false, {}},
        {"fixture::panics::expected_text_but_value_not_text",
         message("expected panic with string value,\n found non-string value: `int`\n     expected substring: "
                 "\"boom\""),
         false,
         {}},
        {"fixture::panics::expected_text_differs",
         message("panic did not contain expected string\n      panic message: \"boom\"\n expected substring: \"xyz\""),
         false,
         {}},
        {"fixture::threads::started_threads_print_and_panic",
         CheckOutcome::failed_with_message(runner::execution::helper_thread_panicked_text),
         false,
         {fixture::named_helper_text, fixture::unnamed_helper_text}},
        {"fixture::timing::sleeps_100_ms", CheckOutcome::ok(), true, {}},
    };

    auto finished = run_fixture(RunOptions{.worker_count = 4});
    EXPECT_EQ(finished.size(), fixture::fixture_checks().size());
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.name);
        const auto found = finished.find(expected.name);
        ASSERT_NE(found, finished.end());
        const CompletedCheck& check = found->second;
        EXPECT_EQ(check.outcome, expected.outcome);
        if (expected.exact) {
            std::string output;
            for (const std::string& part : expected.output) output += part;
            EXPECT_EQ(check.output, output);
        } else {
            EXPECT_TRUE(holds_in_order(check.output.text(), expected.output)) << check.output;
        }
    }

    // The missing panic is reported at the check's own name.
    const auto& absent = finished.at("fixture::panics::expected_but_absent");
    EXPECT_EQ(absent.descriptor.source_file, "tests/fixture/fixture_checks.cpp");
    EXPECT_EQ(absent.descriptor.start_column, 6u);
    EXPECT_EQ(absent.outcome, message("test did not panic as expected at tests/fixture/fixture_checks.cpp:" +
                                      std::to_string(absent.descriptor.start_line) + ":6"));
}

TEST(FixtureChecks, SleepingCheckExceedsAShortCriticalTime)
{
    using namespace std::chrono_literals;
    // The check sleeps for 100 ms, which is beyond both values. They are used for all three sets
    // of limits below, so the result does not depend on which set applies to the check.
    const runner::options::DurationThresholds short_limits{10ms, 50ms};
    // A check is selected when it matches one of the filters, so two filters give two results.
    auto finished = run_fixture(
        RunOptions{.filters = {"sleeps_100_ms", "outcomes::passes"},
                   .worker_count = 2,
                   .time_limits = runner::options::TimeLimits{true, short_limits, short_limits, short_limits}});
    ASSERT_EQ(finished.size(), 2u);
    const auto& slow = finished.at("fixture::timing::sleeps_100_ms");
    EXPECT_EQ(slow.outcome, CheckOutcome::time_limit_exceeded());
    // The duration is optional; the assertion keeps the line below from reading an empty one.
    ASSERT_TRUE(slow.duration);
    // Only a lower bound is certain, as a busy machine can make the sleep longer.
    EXPECT_GE(*slow.duration, 100ms);
    // A check that does nothing could only exceed 50 ms on a badly stalled machine; no claim on it.
}

TEST(FixtureChecks, BenchmarkIsMeasuredInBenchmarkMode)
{
    // The filter matches the middle of "fixture::benchmarks::sums_a_vector" and nothing else in
    // the fixture.
    auto finished = run_fixture(RunOptions{.filters = {"benchmarks"}, .run_benchmarks = true});
    ASSERT_EQ(finished.size(), 1u);
    const CompletedCheck& benchmark = finished.begin()->second;
    // The measurement is meaningful only for this kind, so the test stops here for another one.
    ASSERT_EQ(benchmark.outcome.kind, runner::execution::OutcomeKind::Measured);
    const auto& figures = benchmark.outcome.measurement;
    // Measured times vary, so only what holds for every run is claimed: a median above zero that
    // lies between the smallest and the largest value.
    EXPECT_GT(figures.statistics.median, 0.0);
    EXPECT_LE(figures.statistics.min, figures.statistics.median);
    EXPECT_LE(figures.statistics.median, figures.statistics.max);
    // Worked out again from the reported median, so the two can be compared exactly without a
    // tolerance.
    EXPECT_EQ(figures.throughput, runner::execution::throughput(4096, figures.statistics.median));
    // No time limits are set for this run, and the time of a benchmark is in its measurement
    // instead.
    EXPECT_FALSE(benchmark.duration);
    EXPECT_EQ(benchmark.descriptor.name_padding, runner::check::NamePadding::PadRight);
}

}  // namespace

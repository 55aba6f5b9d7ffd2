// Outcome classification: panic expectations with their messages, time limits, benchmarks and the
// amendment for a thread that panicked after reporting.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runner/execution/classify_outcome.hpp"

namespace {

using namespace std::chrono_literals;
using runner::check::CheckDescriptor;
using runner::check::CheckKind;
using runner::check::PanicExpectation;
using runner::execution::CheckOutcome;
using runner::failure::PanicValue;
using runner::options::DurationThresholds;
using runner::options::TimeLimits;

// Feeds hand-made inputs to the functions that turn the end of a check into its outcome; no check
// is run. Each row of the main table becomes one call of classify_outcome, with the descriptor
// built from the row and the result compared as a whole, message included. Benchmarks go through a
// real driver, in one case with a clock that advances on every reading, so the test needs no real
// waiting. The last tests cover the two functions that amend a finished outcome after a thread
// panicked.
struct ClassifyCase {
    const char* name;
    PanicExpectation expectation;
    // Empty when the check ended without a panic; the call then receives a null pointer.
    std::optional<PanicValue> panic;
    std::string_view source_file;
    // Empty when no time limits apply, so the duration is not judged.
    std::optional<TimeLimits> limits;
    // Empty when no time was measured. Even enforced limits then leave a success as it is.
    std::optional<std::chrono::nanoseconds> duration;
    // Chooses which of the thresholds in the limits applies.
    CheckKind kind;
    CheckOutcome expected;
};

TEST(ClassifyOutcome, ExpectationsMessagesAndTimeLimits)
{
    // The second value is the critical one: a duration of 100 ms already exceeds it and 99 ms does
    // not.
    const DurationThresholds unit{50ms, 100ms};
    const DurationThresholds slow{500ms, 1000ms};
    // The thresholds are for unit, integration and documentation checks, in this order. Because
    // the last two are far above the first, an integration check of 999 ms passes only if its own
    // threshold is used, not the 100 ms for unit checks.
    const TimeLimits enforced{true, unit, slow, slow};
    // The same numbers with enforcement off, so a unit check of 10 s, a hundred times the critical
    // time, still passes.
    const TimeLimits shown{false, unit, slow, slow};
    // Two hours for each kind. A check of unknown kind that fails at 120 s therefore cannot owe
    // this to the thresholds and must have met a fixed limit.
    const TimeLimits generous{true, {1h, 2h}, {1h, 2h}, {1h, 2h}};
    const auto text = [](runner::failure::StaticText message) { return PanicValue::fixed(message); };
    const auto message = CheckOutcome::failed_with_message;

    // The rows follow the order of the decision. The panic is first held against the expectation,
    // which gives a success or a failure; only a success is then held against the time limit. So a
    // check that panicked unexpectedly stays a plain failure at 500 ms, while one that panicked as
    // expected turns into an exceeded limit at the same duration.
    const std::vector<ClassifyCase> cases{
        {"no panic expected, none",
         PanicExpectation::no(),
         std::nullopt,
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::ok()},
        {"no panic expected, a panic",
         PanicExpectation::no(),
         text("boom"),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::failed()},
        {"no panic expected, a failure text",
         PanicExpectation::no(),
         PanicValue::built(std::string("returned")),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::failed()},
        {"no panic expected, an object",
         PanicExpectation::no(),
         PanicValue::object(std::any(1)),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::failed()},
        {"any panic expected, an object",
         PanicExpectation::yes(),
         PanicValue::object(std::any(1)),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::ok()},
        {"text expected and contained",
         PanicExpectation::yes_with_text("bo"),
         text("boom"),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::ok()},
        {"text expected in a built text",
         PanicExpectation::yes_with_text("oo"),
         PanicValue::built([] { return std::string("boom"); }),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::ok()},
        {"empty text expected",
         PanicExpectation::yes_with_text(""),
         text(""),
         "",
         {},
         {},
         CheckKind::Unit,
         CheckOutcome::ok()},
        {"text expected, case differs",
         PanicExpectation::yes_with_text("Boom"),
         text("boom"),
         "",
         {},
         {},
         CheckKind::Unit,
         message(
             "panic did not contain expected string\n      panic message: \"boom\"\n expected substring: \"Boom\"")},
        {"text expected, quoted renderings escape",
         PanicExpectation::yes_with_text("x\"y"),
         text("a\nb"),
         "",
         {},
         {},
         CheckKind::Unit,
         message("panic did not contain expected string\n      panic message: \"a\\nb\"\n expected substring: "
                 "\"x\\\"y\"")},
        {"text expected, an int",
         PanicExpectation::yes_with_text("boom"),
         PanicValue::object(std::any(42)),
         "",
         {},
         {},
         CheckKind::Unit,
         message("expected panic with string value,\n found non-string value: `int`\n     expected substring: "
                 "\"boom\"")},
        {"text expected, a vector",
         PanicExpectation::yes_with_text("v"),
         PanicValue::object(std::any(std::vector<int>{})),
         "",
         {},
         {},
         CheckKind::Unit,
         message("expected panic with string value,\n found non-string value: `std::vector<int, std::allocator<int> "
                 ">`\n     expected substring: \"v\"")},
        {"panic expected, none, with a source file",
         PanicExpectation::yes(),
         std::nullopt,
         "src/profile_report",
         {},
         {},
         CheckKind::Unit,
         message("test did not panic as expected at src/profile_report:274:8")},
        {"text expected, none, without a source file",
         PanicExpectation::yes_with_text("x"),
         std::nullopt,
         "",
         {},
         {},
         CheckKind::Unit,
         message("test did not panic as expected")},
        {"exactly the critical time", PanicExpectation::no(), std::nullopt, "", enforced, 100ms, CheckKind::Unit,
         CheckOutcome::time_limit_exceeded()},
        {"just under the critical time", PanicExpectation::no(), std::nullopt, "", enforced, 99ms, CheckKind::Unit,
         CheckOutcome::ok()},
        {"a failing check stays failed", PanicExpectation::no(), text("boom"), "", enforced, 500ms, CheckKind::Unit,
         CheckOutcome::failed()},
        {"a met expectation can still be too slow", PanicExpectation::yes(), text("boom"), "", enforced, 500ms,
         CheckKind::Unit, CheckOutcome::time_limit_exceeded()},
        {"limits shown only", PanicExpectation::no(), std::nullopt, "", shown, 10s, CheckKind::Unit,
         CheckOutcome::ok()},
        {"no duration measured", PanicExpectation::no(), std::nullopt, "", enforced, std::nullopt, CheckKind::Unit,
         CheckOutcome::ok()},
        {"integration thresholds", PanicExpectation::no(), std::nullopt, "", enforced, 999ms, CheckKind::Integration,
         CheckOutcome::ok()},
        {"documentation thresholds", PanicExpectation::no(), std::nullopt, "", enforced, 1s, CheckKind::Documentation,
         CheckOutcome::time_limit_exceeded()},
        {"unknown kind under 120 s", PanicExpectation::no(), std::nullopt, "", generous, 119s, CheckKind::Unknown,
         CheckOutcome::ok()},
        {"unknown kind at 120 s whatever the thresholds", PanicExpectation::no(), std::nullopt, "", generous, 120s,
         CheckKind::Unknown, CheckOutcome::time_limit_exceeded()},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The line and column appear only in the message for a missing panic, as
        // "src/profile_report:274:8". They are set for every row, so the other outcomes also show
        // that the position does not leak into them.
        CheckDescriptor descriptor{.name = "a", .source_file = c.source_file, .start_line = 274, .start_column = 8};
        descriptor.panic_expectation = c.expectation;
        descriptor.kind = c.kind;
        // The pointer refers into the row, which outlives the call.
        EXPECT_EQ(runner::execution::classify_outcome(descriptor, c.panic ? &*c.panic : nullptr, c.limits, c.duration),
                  c.expected);
    }
}

// Bytes per nanosecond times 1000 is megabytes per second: 4096 bytes in 1000 ns give 4096 * 1000
// / 1000 = 4096.
TEST(Throughput, BytesTimesAThousandOverTheWholeMedian)
{
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t bytes;
        double median;
        std::uint64_t expected;
    };
    // The product is taken modulo 2^64 before the division. The largest value times 1000 wraps to
    // 2^64 - 1000; divided by 2^64 - 1, as in the last row, it gives 0. 2^63 times 1000 is a
    // multiple of 2^64 and wraps to exactly 0. Negative and NaN medians are treated like those
    // under 1 ns, so there is no division by zero.
    const Case cases[] = {
        {4096, 1000.0, 4096},
        {4096, 1000.9, 4096},    // the fraction is dropped before dividing
        {1000, 0.5, 1'000'000},  // a median under 1 ns divides by 1
        {1000, -3.0, 1'000'000},
        {1000, std::nan(""), 1'000'000},
        {0, 1000.0, 0},
        {max, 1.0, max * 1000},             // the product wraps
        {std::uint64_t{1} << 63, 1e30, 0},  // a median beyond the range is the largest value
        {max, 1e30, (max * 1000) / max},
    };
    for (const Case& c : cases) EXPECT_EQ(runner::execution::throughput(c.bytes, c.median), c.expected) << c.median;
}

// Returns a clock that moves on by one step at each reading. All clocks made here share the same
// two statics, so a new call resets the earlier one and only one can be in use at a time.
runner::execution::BenchmarkDriver::Clock fake_clock_of(std::int64_t step)
{
    // Static so that the lambda can use them without a capture and they live on after this
    // function returns.
    static std::int64_t now = 0;
    static std::int64_t per_reading = 0;
    now = 0;
    per_reading = step;
    // Adds before returning: with a step of 1,000,000 the readings are 1 ms, 2 ms, 3 ms and so on.
    return [] { return std::chrono::nanoseconds(now += per_reading); };
}

TEST(ClassifyBenchmark, MeasuredWithTheDriversSummaryOrAZeroSample)
{
    using runner::execution::BenchmarkDriver;
    // iterate is never called on this driver, so it has no summary. The outcome is then a default
    // measurement, and the 100 bytes set below do not show in it.
    BenchmarkDriver unmeasured(BenchmarkDriver::Mode::Measure);
    unmeasured.set_bytes(100);
    EXPECT_EQ(runner::execution::classify_benchmark(false, unmeasured),
              CheckOutcome::measured(runner::execution::BenchMeasurement{}));
    // The flag takes precedence over the measurement: when it is true the outcome is a plain
    // failure.
    EXPECT_EQ(runner::execution::classify_benchmark(true, unmeasured), CheckOutcome::failed());

    BenchmarkDriver measured(BenchmarkDriver::Mode::Measure, fake_clock_of(1'000'000));
    measured.set_bytes(2048);
    // The body does nothing; all the measured time comes from the clock being read.
    measured.iterate([] {});
    // Fatal, because the summary is dereferenced below.
    ASSERT_TRUE(measured.summary());
    const CheckOutcome outcome = runner::execution::classify_benchmark(false, measured);
    EXPECT_EQ(outcome.kind, runner::execution::OutcomeKind::Measured);
    EXPECT_EQ(outcome.measurement.statistics, *measured.summary());
    // The expected value comes from throughput itself, so this checks that the driver's bytes and
    // median are passed on; the arithmetic has its own test above.
    EXPECT_EQ(outcome.measurement.throughput, runner::execution::throughput(2048, measured.summary()->median));
}

TEST(AfterThreadPanic, OnlySuccessChanges)
{
    EXPECT_EQ(runner::execution::after_thread_panic(CheckOutcome::ok()),
              CheckOutcome::failed_with_message("panicked after reporting success"));
    // These outcomes must come back unchanged, so an earlier failure keeps its own message instead
    // of having it replaced by the later panic.
    for (const CheckOutcome& other : {CheckOutcome::failed(), CheckOutcome::failed_with_message("x"),
                                      CheckOutcome::ignored(), CheckOutcome::time_limit_exceeded()})
        EXPECT_EQ(runner::execution::after_thread_panic(other), other);
}

TEST(AfterHelperThreadPanic, SuccessAndMeasurementBecomeAFailureWithItsMessage)
{
    const CheckOutcome helper_failed = CheckOutcome::failed_with_message("a thread started by this check panicked");
    EXPECT_EQ(runner::execution::after_helper_thread_panic(CheckOutcome::ok()), helper_failed);
    // The figures are dropped: a measurement turns into the same failure as a plain success.
    EXPECT_EQ(runner::execution::after_helper_thread_panic(CheckOutcome::measured({})), helper_failed);
    for (const CheckOutcome& other : {CheckOutcome::failed(), CheckOutcome::failed_with_message("x"),
                                      CheckOutcome::ignored(), CheckOutcome::time_limit_exceeded()})
        EXPECT_EQ(runner::execution::after_helper_thread_panic(other), other);
}

}  // namespace

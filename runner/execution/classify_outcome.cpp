/*
 * Decides a check's outcome from its panic value, its descriptor and its measured time. The
 * expectation is weighed first and the time only if that gives `Ok`, so a slow check that also
 * failed keeps the reason it failed. Benchmarks take a separate path that turns the driver's
 * median into a throughput. The two `after_` functions adjust an outcome already decided, and
 * neither replaces an existing failure, whose message says more than theirs.
 */
#include "runner/execution/classify_outcome.hpp"

#include <any>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "runner/execution/helper_threads.hpp"
#include "runner/execution/type_name.hpp"
#include "runner/failure/render.hpp"

namespace runner::execution {

namespace {

using Expectation = check::PanicExpectation::Kind;

std::string did_not_panic(const check::CheckDescriptor& descriptor)
{
    std::string message = "test did not panic as expected";
    if (!descriptor.source_file.empty()) {
        message += " at ";
        message += descriptor.source_file;
        message += ':';
        message += std::to_string(descriptor.start_line);
        message += ':';
        message += std::to_string(descriptor.start_column);
    }
    return message;
}

CheckOutcome by_expectation(const check::CheckDescriptor& descriptor, const failure::PanicValue* panic)
{
    const check::PanicExpectation& expected = descriptor.panic_expectation;
    // The order of these tests matters: past the third, a panic is present and only its text is
    // left to compare.
    if (expected.kind == Expectation::No) return panic ? CheckOutcome::failed() : CheckOutcome::ok();
    if (!panic) return CheckOutcome::failed_with_message(did_not_panic(descriptor));
    if (expected.kind == Expectation::Yes) return CheckOutcome::ok();

    if (const std::optional<std::string_view> text = panic->text()) {
        // A case-sensitive substring match: expecting "range" accepts "index out of range" but not
        // "Range error".
        if (text->find(expected.text) != std::string_view::npos) return CheckOutcome::ok();
        return CheckOutcome::failed_with_message(
            "panic did not contain expected string\n      panic message: " + failure::diagnostic(*text) +
            "\n expected substring: " + failure::diagnostic(expected.text));
    }
    // Only a panic without text gets here; a null payload leaves no type to name.
    const std::any* payload = panic->object_payload();
    const std::string type = payload ? type_name(payload->type()) : "<unknown>";
    return CheckOutcome::failed_with_message("expected panic with string value,\n found non-string value: `" + type +
                                             "`\n     expected substring: " + failure::diagnostic(expected.text));
}

}  // namespace

CheckOutcome classify_outcome(const check::CheckDescriptor& descriptor, const failure::PanicValue* panic,
                              const std::optional<options::TimeLimits>& time_limits,
                              std::optional<std::chrono::nanoseconds> duration)
{
    CheckOutcome outcome = by_expectation(descriptor, panic);
    if (outcome.kind != OutcomeKind::Ok) return outcome;
    // Reaching the critical time exactly already counts as exceeding it. Without limits,
    // enforcement or a measured duration, the outcome stays `Ok`.
    if (time_limits && time_limits->fail_on_excess && duration &&
        *duration >= options::thresholds_for(*time_limits, descriptor.kind).critical) {
        return CheckOutcome::time_limit_exceeded();
    }
    return outcome;
}

// For example, 2048 bytes at a median of 1500.9 ns give 2048000 / 1500 = 1365. A median of 0.4 ns
// truncates to 0, so the divisor becomes 1.
std::uint64_t throughput(std::uint64_t bytes_per_iteration, double median_nanoseconds)
{
    std::uint64_t median = 0;
    // 2^64 is exactly representable as a double; the largest uint64 is not.
    constexpr double beyond_range = 18446744073709551616.0;
    // Tested before the cast, because converting a double outside the target's range is undefined
    // behaviour.
    if (median_nanoseconds >= beyond_range)
        median = std::numeric_limits<std::uint64_t>::max();
    else if (median_nanoseconds > 0)  // false for NaN as well
        median = static_cast<std::uint64_t>(median_nanoseconds);
    // Unsigned multiplication wraps modulo 2^64.
    return bytes_per_iteration * std::uint64_t{1000} / std::max<std::uint64_t>(median, 1);
}

CheckOutcome classify_benchmark(bool failed, const BenchmarkDriver& driver)
{
    if (failed) return CheckOutcome::failed();
    // The throughput is set to 0 directly; computing it from a zero median would divide by 1 and
    // report bytes × 1000.
    if (!driver.summary()) return CheckOutcome::measured(BenchMeasurement{SampleSummary{}, 0});
    const SampleSummary& summary = *driver.summary();
    return CheckOutcome::measured(BenchMeasurement{summary, throughput(driver.bytes(), summary.median)});
}

CheckOutcome after_helper_thread_panic(CheckOutcome outcome)
{
    if (outcome.kind == OutcomeKind::Ok || outcome.kind == OutcomeKind::Measured)
        return CheckOutcome::failed_with_message(helper_thread_panicked_text);
    return outcome;
}

CheckOutcome after_thread_panic(CheckOutcome outcome)
{
    // Unlike `after_helper_thread_panic`, this leaves `Measured` as it is.
    if (outcome.kind == OutcomeKind::Ok) return CheckOutcome::failed_with_message("panicked after reporting success");
    return outcome;
}

}  // namespace runner::execution

// Turning how a check ended into its outcome.
#pragma once

#include <chrono>
#include <optional>

#include "runner/check/check_entry.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/failure/panic_value.hpp"
#include "runner/options/time_limits.hpp"

namespace runner::execution {

// The outcome of a check function from what the descriptor expected, the panic value it ended with
// (a returned failure text counts as one), and, when limits are enforced, its measured time against
// the critical time of its kind.
CheckOutcome classify_outcome(const check::CheckDescriptor& descriptor, const failure::PanicValue* panic,
                              const std::optional<options::TimeLimits>& time_limits,
                              std::optional<std::chrono::nanoseconds> duration);

// `Failed` when the benchmark function failed; else `Measured` with the driver's summary (or that of
// the single sample 0 when it measured nothing) and the throughput from its bytes per iteration.
CheckOutcome classify_benchmark(bool failed, const BenchmarkDriver& driver);

// Megabytes per second: bytes × 1000 / max(median nanoseconds as an unsigned integer, 1), the
// product wrapping modulo 2^64. The median loses its fraction; a negative or not-a-number median
// counts as 0, one beyond the unsigned 64-bit range as its largest value.
std::uint64_t throughput(std::uint64_t bytes_per_iteration, double median_nanoseconds);

// The outcome of a check when a thread it started ended by a panic before its result was sent: `Ok`
// and `Measured` become `FailedWithMessage` "a thread started by this check panicked" (the check
// could not have learnt of it); every other outcome stays.
CheckOutcome after_helper_thread_panic(CheckOutcome outcome);

// The outcome after collection, when the worker's thread ended by a panic after it reported:
// `Ok` becomes "panicked after reporting success"; every other outcome stays.
CheckOutcome after_thread_panic(CheckOutcome outcome);

}  // namespace runner::execution

// A benchmark's figures as the console reports and the run log show them.
#pragma once

#include <string>

#include "runner/execution/outcome.hpp"

namespace runner::report {

// A non-negative number of nanoseconds with its thousands separated by commas and two decimals:
// 1234567.891 gives "1,234,567.89", 1000.5 gives "1,000.50", 0.25 gives "0.25".
std::string group_thousands(double nanoseconds);

// "{median} ns/iter (+/- {spread})", the grouped median right-aligned in 14 characters and the
// grouped spread (maximum - minimum), then " = {throughput} MB/s" when the throughput is not 0.
std::string format_bench_figures(const execution::BenchMeasurement& measurement);

}  // namespace runner::report

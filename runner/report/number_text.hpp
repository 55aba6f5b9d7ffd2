// Numbers as the reports write them: shortest round-trip decimals and fixed-decimal seconds.
#pragma once

#include <chrono>
#include <string>

namespace runner::report {

// The fewest decimal digits that read back as `value`, in positional notation (never an exponent)
// and without a fractional part when the value is whole: 1 gives "1", 0.0015 gives "0.0015",
// 1e21 gives "1000000000000000000000". Negative zero gives "0". Infinities and NaN, which have no
// decimal form, give "inf", "-inf" and "nan".
std::string shortest_decimal(double value);

// A duration in seconds as a double, the unit the machine-readable reports use.
double to_seconds(std::chrono::nanoseconds duration);

// The duration in seconds with exactly `decimals` decimals, followed by "s": 12 ms with 3 decimals
// gives "0.012s".
std::string format_seconds(std::chrono::nanoseconds duration, int decimals);

}  // namespace runner::report

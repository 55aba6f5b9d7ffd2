/*
 * Turns a measurement into one line of text: the median and the spread each go through
 * `group_thousands`, which peels off groups from the billions down and formats each with `fixed`.
 */
#include "runner/report/bench_figures.hpp"

#include <charconv>
#include <cmath>

namespace runner::report {

namespace {

// `value` with `decimals` decimals, at least `width` characters wide with leading zeros.
std::string fixed(double value, int decimals, std::size_t width)
{
    // With at most two decimals, the longest finite double needs about 313 characters, so the
    // conversion fits and `error` is not checked.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, static_cast<std::size_t>(end - buffer));
    // Only the parts after the first group are padded, and they are never negative.
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

std::string group_thousands(double nanoseconds)
{
    std::string text;
    bool started = false;
    double rest = nanoseconds;
    for (const double divisor : {1e9, 1e6, 1e3}) {
        const double part = std::floor(rest / divisor);
        // Once a group is written, later ones must appear even when zero: 1000000005 gives "1,"
        // then "000,", "000," and "005.00".
        if (started) {
            text += fixed(part, 0, 3);
            text += ',';
        } else if (rest / divisor >= 1) {
            text += fixed(part, 0, 0);
            text += ',';
            started = true;
        }
        rest = std::fmod(rest, divisor);
    }
    text += started ? fixed(rest, 2, 6) : fixed(rest, 2, 0);
    return text;
}

std::string format_bench_figures(const execution::BenchMeasurement& measurement)
{
    const auto& statistics = measurement.statistics;
    std::string median = group_thousands(statistics.median);
    // The size check also keeps the unsigned subtraction from wrapping for longer medians;
    // "1,234.50" has 8 characters and gets 6 spaces.
    if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
    std::string text = median + " ns/iter (+/- " + group_thousands(statistics.max - statistics.min) + ")";
    if (measurement.throughput != 0) text += " = " + std::to_string(measurement.throughput) + " MB/s";
    return text;
}

}  // namespace runner::report

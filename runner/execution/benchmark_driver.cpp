#include "runner/execution/benchmark_driver.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace runner::execution {

namespace {

using std::chrono::nanoseconds;

// A batch this long is long against the clock's resolution and the cost of reading it.
constexpr nanoseconds calibration_target = std::chrono::milliseconds(1);
// What one sample aims to last.
constexpr nanoseconds sample_target = std::chrono::milliseconds(5);
constexpr std::size_t wanted_samples = 50;
constexpr std::size_t minimum_samples = 5;
constexpr nanoseconds measuring_budget = std::chrono::seconds(3);
// More calls than this per batch is beyond any body that takes time at all.
constexpr std::uint64_t most_calls = std::uint64_t{1} << 40;

SampleSummary summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t count = samples.size();
    SampleSummary summary;
    summary.sum = std::accumulate(samples.begin(), samples.end(), 0.0);
    summary.min = samples.front();
    summary.max = samples.back();
    summary.mean = summary.sum / static_cast<double>(count);
    summary.median = count % 2 == 1 ? samples[count / 2] : (samples[count / 2 - 1] + samples[count / 2]) / 2;
    return summary;
}

}  // namespace

BenchmarkDriver::BenchmarkDriver(Mode mode, Clock clock) noexcept : mode_(mode), clock_(clock) {}

nanoseconds BenchmarkDriver::now() const
{
    if (clock_) return clock_();
    return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void BenchmarkDriver::measure(void* batch, void (*run_batch)(void*, std::uint64_t calls))
{
    const auto time_batch = [&](std::uint64_t calls) {
        const nanoseconds start = now();
        run_batch(batch, calls);
        return std::max(now() - start, nanoseconds(0));
    };

    // Calibration: grow the batch until it lasts the calibration target. The growth factor follows
    // the time measured, within 2 to 10, so that fast bodies get there in a few steps.
    std::uint64_t calls = 1;
    nanoseconds elapsed = time_batch(calls);
    while (elapsed < calibration_target && calls < most_calls) {
        const double wanted = elapsed.count() > 0 ? 1.2 * static_cast<double>(calibration_target.count()) /
                                                        static_cast<double>(elapsed.count())
                                                  : 10.0;
        calls = std::min(most_calls,
                         static_cast<std::uint64_t>(static_cast<double>(calls) * std::clamp(wanted, 2.0, 10.0)));
        elapsed = time_batch(calls);
    }

    // Each sample gets as many calls as fill the sample target at the calibrated speed.
    const double per_call = static_cast<double>(elapsed.count()) / static_cast<double>(calls);
    const double fitting =
        per_call > 0 ? static_cast<double>(sample_target.count()) / per_call : static_cast<double>(most_calls);
    const std::uint64_t sample_calls = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(fitting), 1, most_calls);

    std::vector<double> samples;
    samples.reserve(wanted_samples);
    nanoseconds measured(0);
    while (samples.size() < wanted_samples && (samples.size() < minimum_samples || measured < measuring_budget)) {
        const nanoseconds sample = time_batch(sample_calls);
        measured += sample;
        samples.push_back(static_cast<double>(sample.count()) / static_cast<double>(sample_calls));
    }
    summary_ = summarise(std::move(samples));
}

}  // namespace runner::execution

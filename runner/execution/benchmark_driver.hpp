// The benchmark driver: what a benchmark function is given to time its code.
//
//     CheckResult sums_a_vector(BenchmarkDriver& driver) {
//         std::vector<int> values(4096, 1);
//         driver.set_bytes(values.size() * sizeof(int));
//         driver.iterate([&] { keep_value(std::accumulate(values.begin(), values.end(), 0)); });
//         return std::nullopt;
//     }
//
// A benchmark run as a benchmark gets a driver that measures; one run as an ordinary check gets a
// single-pass driver, which calls the body once and measures nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "runner/execution/outcome.hpp"

namespace runner::execution {

class BenchmarkDriver {
public:
    enum class Mode { SinglePass, Measure };
    // A monotonic clock; the steady clock unless a test supplies one.
    using Clock = std::chrono::nanoseconds (*)();

    explicit BenchmarkDriver(Mode mode, Clock clock = nullptr) noexcept;

    // Calls `body` repeatedly and records the time of one call. Measuring, it first finds how many
    // calls make a batch last long against the clock's resolution, then times batches of that size
    // until it has 50 samples or has measured for 3 seconds (at least 5 samples). Single-pass, it
    // calls `body` once. A later call replaces the summary of an earlier one.
    template <class Body>
    void iterate(Body&& body)
    {
        if (mode_ == Mode::SinglePass) {
            body();
            return;
        }
        auto batch = [&body](std::uint64_t calls) {
            for (std::uint64_t call = 0; call != calls; ++call) body();
        };
        measure(&batch, [](void* context, std::uint64_t calls) { (*static_cast<decltype(batch)*>(context))(calls); });
    }

    // The bytes one call of the body processes; gives the benchmark its throughput.
    void set_bytes(std::uint64_t bytes_per_iteration) noexcept { bytes_ = bytes_per_iteration; }
    std::uint64_t bytes() const noexcept { return bytes_; }

    // Nanoseconds per call over the samples, once `iterate` has measured.
    const std::optional<SampleSummary>& summary() const noexcept { return summary_; }

    Mode mode() const noexcept { return mode_; }

private:
    void measure(void* batch, void (*run_batch)(void*, std::uint64_t calls));
    std::chrono::nanoseconds now() const;

    Mode mode_;
    Clock clock_;
    std::uint64_t bytes_ = 0;
    std::optional<SampleSummary> summary_;
};

// Keeps the compiler from dropping the computation of `value` as unused.
template <class T>
void keep_value(const T& value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace runner::execution

// The benchmark driver: how often it calls the body and what its summary says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>

#include "runner/execution/benchmark_driver.hpp"

namespace {

using runner::execution::BenchmarkDriver;

// A clock that the body moves on: every call of the body takes `cost` nanoseconds, reading the clock
// takes none.
std::int64_t fake_now = 0;
std::int64_t body_cost = 0;
std::chrono::nanoseconds fake_clock() { return std::chrono::nanoseconds(fake_now); }

struct Counted {
    std::uint64_t calls = 0;
    void operator()()
    {
        ++calls;
        fake_now += body_cost;
    }
};

TEST(BenchmarkDriver, SinglePassCallsTheBodyOnceAndMeasuresNothing)
{
    BenchmarkDriver driver(BenchmarkDriver::Mode::SinglePass, &fake_clock);
    Counted body;
    driver.iterate([&] { body(); });
    EXPECT_EQ(body.calls, 1u);
    EXPECT_FALSE(driver.summary());
}

TEST(BenchmarkDriver, SamplesLastAboutFiveMillisecondsAtEverySpeed)
{
    struct Case {
        std::int64_t cost;
        std::size_t samples;
    };
    // Fast bodies get 50 samples; a body of 1 s reaches the 3-second budget after its 5th sample.
    for (const Case& speed : {Case{100, 50}, Case{700, 50}, Case{3'000'000, 50}, Case{1'000'000'000, 5}}) {
        SCOPED_TRACE(speed.cost);
        fake_now = 0;
        body_cost = speed.cost;
        BenchmarkDriver driver(BenchmarkDriver::Mode::Measure, &fake_clock);
        Counted body;
        driver.iterate([&] { body(); });
        ASSERT_TRUE(driver.summary());
        const auto& summary = *driver.summary();
        const double cost = static_cast<double>(speed.cost);
        EXPECT_DOUBLE_EQ(summary.median, cost);
        EXPECT_DOUBLE_EQ(summary.min, cost);
        EXPECT_DOUBLE_EQ(summary.max, cost);
        EXPECT_DOUBLE_EQ(summary.mean, cost);
        EXPECT_DOUBLE_EQ(summary.sum, cost * static_cast<double>(speed.samples));
        // Samples fill the 5 ms target (one call when a call is longer); calibration adds little.
        const std::uint64_t per_sample = std::max<std::uint64_t>(5'000'000 / speed.cost, 1);
        EXPECT_GE(body.calls, per_sample * speed.samples);
        EXPECT_LE(body.calls, per_sample * speed.samples + 4 * (1'000'000 / speed.cost) + 20);
    }
}

TEST(BenchmarkDriver, SummaryOfUnevenSamples)
{
    // Calls longer than a sample are timed one by one. Every other call is slow; of the 50 samples
    // half are slow, and the median of an even count is the mean of the middle two.
    fake_now = 0;
    body_cost = 0;
    BenchmarkDriver driver(BenchmarkDriver::Mode::Measure, &fake_clock);
    std::uint64_t calls = 0;
    driver.iterate([&] { fake_now += (++calls % 2 == 0) ? 10'000'000 : 6'000'000; });
    ASSERT_TRUE(driver.summary());
    const auto& summary = *driver.summary();
    EXPECT_LE(summary.min, summary.median);
    EXPECT_LE(summary.median, summary.max);
    EXPECT_DOUBLE_EQ(summary.mean * 50, summary.sum);
    EXPECT_EQ(calls, 51u) << "one calibration call and 50 samples";
    EXPECT_DOUBLE_EQ(summary.min, 6'000'000.0);
    EXPECT_DOUBLE_EQ(summary.max, 10'000'000.0);
    EXPECT_DOUBLE_EQ(summary.median, 8'000'000.0);
}

TEST(BenchmarkDriver, StopsAtTheThreeSecondBudgetWithAnOddNumberOfSamples)
{
    // A calibration call of 300 ms, then calls of 130 to 270 ms in steps of 10, out of order: each
    // is longer than a sample, so each sample is one call. The 15 samples measure exactly the
    // 3-second budget, and no 16th is taken. The median of the 15 is the 8th smallest, 200 ms, with
    // 190 and 210 ms beside it.
    fake_now = 0;
    body_cost = 0;
    BenchmarkDriver driver(BenchmarkDriver::Mode::Measure, &fake_clock);
    constexpr std::int64_t milliseconds[] = {300, 250, 130, 210, 270, 160, 200, 140,
                                             230, 190, 150, 260, 170, 240, 180, 220};
    std::uint64_t calls = 0;
    driver.iterate([&] { fake_now += milliseconds[calls++ % std::size(milliseconds)] * 1'000'000; });
    ASSERT_TRUE(driver.summary());
    const auto& summary = *driver.summary();
    EXPECT_EQ(calls, 16u) << "one calibration call and 15 samples";
    EXPECT_DOUBLE_EQ(summary.median, 200'000'000.0);
    EXPECT_DOUBLE_EQ(summary.min, 130'000'000.0);
    EXPECT_DOUBLE_EQ(summary.max, 270'000'000.0);
    EXPECT_DOUBLE_EQ(summary.sum, 3'000'000'000.0);
    EXPECT_DOUBLE_EQ(summary.mean, 200'000'000.0);
}

TEST(BenchmarkDriver, RealClockAndBytes)
{
    BenchmarkDriver driver(BenchmarkDriver::Mode::Measure);
    driver.set_bytes(64);
    std::uint64_t total = 0;
    driver.iterate([&] { runner::execution::keep_value(total += 3); });
    ASSERT_TRUE(driver.summary());
    EXPECT_GT(driver.summary()->median, 0.0);
    EXPECT_EQ(driver.bytes(), 64u);
}

}  // namespace

// Driving a report writer through a run the way the console driver does, into a string.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/capture/captured_output.hpp"
#include "runner/check/check_entry.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace test_support {

// A unit check named `name` with nothing else set.
inline runner::check::CheckDescriptor unit_check(std::string_view name)
{
    runner::check::CheckDescriptor descriptor;
    descriptor.name = name;
    return descriptor;
}

// Colour strings that show as readable text: <R> <G> <Y> <C> and </> for the reset.
inline runner::report::TerminalColours marker_colours()
{
    runner::report::TerminalColours colours;
    colours.set_foreground[1] = "<R>";
    colours.set_foreground[2] = "<G>";
    colours.set_foreground[3] = "<Y>";
    colours.set_foreground[6] = "<C>";
    colours.reset = "</>";
    return colours;
}

inline runner::execution::BenchMeasurement measurement(double median, double min, double max, double sum,
                                                       std::uint64_t throughput = 0)
{
    runner::execution::BenchMeasurement figures;
    figures.statistics.median = median;
    figures.statistics.min = min;
    figures.statistics.max = max;
    figures.statistics.sum = sum;
    figures.statistics.mean = median;
    figures.throughput = throughput;
    return figures;
}

// Feeds a writer the calls of a run and keeps the tally as the console driver does: each finished
// check is recorded in the tally after its `check_finished`.
class ReportRun {
public:
    explicit ReportRun(std::unique_ptr<runner::report::Reporter> reporter) : reporter_(std::move(reporter)) {}

    runner::report::RunTally& tally() { return tally_; }
    runner::report::Reporter& reporter() { return *reporter_; }

    std::error_code begin(std::size_t count, std::optional<std::uint64_t> seed = std::nullopt)
    {
        tally_.total = count;
        return reporter_->begin_run(count, seed);
    }

    std::error_code start(const runner::check::CheckDescriptor& descriptor)
    {
        return reporter_->check_started(descriptor);
    }

    // `output` is a text, or an output in the pieces given.
    std::error_code finish(const runner::check::CheckDescriptor& descriptor,
                           const runner::execution::CheckOutcome& outcome, runner::capture::CapturedOutput output = {},
                           std::optional<std::chrono::nanoseconds> duration = std::nullopt)
    {
        return finish(runner::execution::CompletedCheck{0, descriptor, outcome, duration, std::move(output)});
    }

    // The same with the whole record of the worker, as the console driver hands it on.
    std::error_code finish(runner::execution::CompletedCheck check)
    {
        const auto error = reporter_->check_completed(check, tally_);
        tally_.record(check, reporter_->shows_tally_output());
        return error;
    }

    // Runs `descriptor` from start to finish.
    std::error_code check(const runner::check::CheckDescriptor& descriptor,
                          const runner::execution::CheckOutcome& outcome, runner::capture::CapturedOutput output = {},
                          std::optional<std::chrono::nanoseconds> duration = std::nullopt)
    {
        if (auto error = start(descriptor)) return error;
        return finish(descriptor, outcome, std::move(output), duration);
    }

    // Ends the run with the elapsed time given: the writer's error, else the tally's verdict, as
    // the console driver returns them.
    runner::report::Verdict end(std::chrono::nanoseconds elapsed = std::chrono::milliseconds(10))
    {
        tally_.elapsed = elapsed;
        if (auto error = reporter_->end_run(tally_)) return error;
        return tally_.passed_run();
    }

private:
    std::unique_ptr<runner::report::Reporter> reporter_;
    runner::report::RunTally tally_;
};

}  // namespace test_support

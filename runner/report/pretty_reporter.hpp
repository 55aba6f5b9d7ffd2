// The pretty console report: one line per check, the output sections and the summary line.
#pragma once

#include <cstddef>
#include <optional>

#include "runner/options/time_limits.hpp"
#include "runner/report/console_writer.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

class PrettyReporter final : public Reporter {
public:
    // `name_width`: the width benchmark names are padded to. `multithreaded`: check lines are written
    // whole when a check ends instead of being opened when it starts. `time_limits`: present when
    // execution times are shown; they colour the time.
    PrettyReporter(OutputSink sink, bool colour, std::size_t name_width, bool multithreaded,
                   std::optional<options::TimeLimits> time_limits);

    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override;
    std::error_code end_listing(const ListingTally& tally) override;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_started(const check::CheckDescriptor& descriptor) override;
    std::error_code check_running_long(const check::CheckDescriptor& descriptor) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;

private:
    std::error_code time_suffix(const check::CheckDescriptor& descriptor, std::chrono::nanoseconds duration);

    ConsoleWriter writer_;
    std::size_t name_width_;
    bool multithreaded_;
    std::optional<options::TimeLimits> time_limits_;
};

}  // namespace runner::report

// The terse console report: a character per passing or ignored check, lines of 87 closed by a
// progress count, a line per failure, then the sections and the summary line.
#pragma once

#include <cstddef>

#include "runner/report/console_writer.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

class TerseReporter final : public Reporter {
public:
    // `name_width`: the width benchmark names are padded to. `multithreaded`: a benchmark's heading
    // is written with its figures instead of when it starts.
    TerseReporter(OutputSink sink, bool colour, std::size_t name_width, bool multithreaded);

    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_started(const check::CheckDescriptor& descriptor) override;
    std::error_code check_running_long(const check::CheckDescriptor& descriptor) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;

private:
    std::error_code short_result(Colour colour, std::string_view character);
    std::error_code progress_line();

    ConsoleWriter writer_;
    std::size_t name_width_;
    bool multithreaded_;
    // Checks reported so far, the characters on the current line, and the count the run announced.
    std::size_t done_ = 0;
    std::size_t column_ = 0;
    std::size_t total_ = 0;
};

}  // namespace runner::report

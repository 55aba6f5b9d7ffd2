/*
 * Formats listed checks and check results as text lines and hands each finished line to the sink
 * in a single write. Opening the file comes first, and a writer is built only once that has
 * succeeded. The reporting methods keep nothing between calls, so lines stand in the order the
 * calls arrive.
 */
#include "runner/report/run_log_writer.hpp"

#include <utility>

#include "runner/report/bench_figures.hpp"
#include "runner/report/number_text.hpp"

namespace runner::report {

std::variant<std::unique_ptr<RunLogWriter>, std::error_code> RunLogWriter::create(const std::string& path)
{
    auto log = io::DescriptorSink::create_file(path);
    if (auto* error = std::get_if<std::error_code>(&log)) return *error;
    // The sink is moved out of the variant, so the new writer takes it over.
    return std::make_unique<RunLogWriter>(std::get<io::DescriptorSink>(std::move(log)));
}

std::error_code RunLogWriter::list_check(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    std::string line(kind);
    line += ' ';
    line += descriptor.name;
    line += '\n';
    return log_.write(line);
}

std::error_code RunLogWriter::check_finished(const check::CheckDescriptor& descriptor,
                                             const execution::CheckOutcome& outcome,
                                             std::optional<std::chrono::nanoseconds> duration,
                                             const capture::CapturedOutput& /*output*/, const RunTally& /*tally*/)
{
    using execution::OutcomeKind;
    std::string line;
    switch (outcome.kind) {
    case OutcomeKind::Ok: line = "ok"; break;
    case OutcomeKind::Failed: line = "failed"; break;
    case OutcomeKind::FailedWithMessage: line = "failed: " + outcome.message; break;
    case OutcomeKind::Ignored:
        line = "ignored";
        // The reason is optional: a check `parse` ignored for "slow" gives "ignored: slow parse",
        // and without a reason "ignored parse".
        if (descriptor.ignore_reason) {
            line += ": ";
            line += *descriptor.ignore_reason;
        }
        break;
    case OutcomeKind::Measured: line = format_bench_figures(outcome.measurement); break;
    case OutcomeKind::TimeLimitExceeded: line = "failed (time limit exceeded)"; break;
    }
    line += ' ';
    line += descriptor.name;
    // Without a duration the angle brackets go too, leaving just "ok parse".
    if (duration) {
        line += " <";
        line += format_seconds(*duration, 3);
        line += '>';
    }
    line += '\n';
    return log_.write(line);
}

}  // namespace runner::report

/*
 * Reports a run compactly, as single result characters grouped into lines, with failures and
 * benchmarks on lines of their own. `begin_run` must come first, since it stores the total that
 * the progress counts show. Each result then updates the shared column and done counters, which
 * decide when a line is closed. `end_run` reads the filled tally for the closing sections and
 * summary.
 */
#include "runner/report/terse_reporter.hpp"

#include <string>

#include "runner/report/bench_figures.hpp"
#include "runner/report/check_line.hpp"

namespace runner::report {

namespace {

// Result characters on a full line: the line is closed when the column reaches this modulo 88.
constexpr std::size_t characters_per_line = 87;

}  // namespace

TerseReporter::TerseReporter(OutputSink sink, bool colour, std::size_t name_width, bool multithreaded)
    : writer_(std::move(sink), colour), name_width_(name_width), multithreaded_(multithreaded)
{
}

std::error_code TerseReporter::list_check(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    return writer_.listed(descriptor, kind);
}

std::error_code TerseReporter::begin_run(std::size_t count, std::optional<std::uint64_t> seed)
{
    total_ = count;
    return writer_.run_header(count, seed);
}

std::error_code TerseReporter::check_started(const check::CheckDescriptor& descriptor)
{
    // The heading is left open for the figures that follow on the same line. With several threads
    // another check's result could land in between, so it waits for `check_finished`.
    if (multithreaded_ || descriptor.name_padding != check::NamePadding::PadRight) return {};
    return writer_.plain(check_heading(descriptor, name_width_));
}

std::error_code TerseReporter::check_running_long(const check::CheckDescriptor& descriptor)
{
    return writer_.running_long(descriptor);
}

std::error_code TerseReporter::check_finished(const check::CheckDescriptor& descriptor,
                                              const execution::CheckOutcome& outcome,
                                              std::optional<std::chrono::nanoseconds> /*duration*/,
                                              const capture::CapturedOutput& /*output*/, const RunTally& /*tally*/)
{
    switch (outcome.kind) {
    case execution::OutcomeKind::Ok: return short_result(Colour::Green, ".");
    case execution::OutcomeKind::Ignored: return short_result(Colour::Yellow, "i");
    case execution::OutcomeKind::Failed:
    case execution::OutcomeKind::FailedWithMessage:
    case execution::OutcomeKind::TimeLimitExceeded:
        // Closes a partly filled line so the failure starts on a fresh one. The failure is counted
        // afterwards: after five passes out of ten, the line ends in " 5/10" and the failure makes
        // it six.
        if (column_ != 0) {
            if (auto error = progress_line()) return error;
        }
        ++done_;
        if (auto error = writer_.plain(std::string(descriptor.name) + " --- ")) return error;
        if (auto error = writer_.coloured(Colour::Red, "FAILED")) return error;
        return writer_.plain("\n");
    case execution::OutcomeKind::Measured:
        // With one thread `check_started` has already written the heading.
        if (multithreaded_) {
            if (auto error = writer_.plain(check_heading(descriptor, name_width_))) return error;
        }
        if (auto error = writer_.coloured(Colour::Cyan, "bench")) return error;
        return writer_.plain(": " + format_bench_figures(outcome.measurement) + "\n");
    }
    return {};
}

std::error_code TerseReporter::short_result(Colour colour, std::string_view character)
{
    if (auto error = writer_.coloured(colour, character)) return error;
    ++done_;
    ++column_;
    // `progress_line` resets the column, so this holds at the 87th character: 87 % 88 is 87.
    if (column_ % (characters_per_line + 1) == characters_per_line) return progress_line();
    return {};
}

std::error_code TerseReporter::progress_line()
{
    column_ = 0;
    return writer_.plain(" " + std::to_string(done_) + "/" + std::to_string(total_) + "\n");
}

std::error_code TerseReporter::end_run(RunTally& tally)
{
    if (tally.show_output) {
        if (auto error = writer_.section("successes", tally.successes)) return error;
    }
    if (tally.failed != 0) {
        if (auto error = writer_.section("failures", tally.failures)) return error;
    }
    if (auto error = writer_.summary(tally)) return error;
    // Only a run whose single check was ignored repeats the reason below the summary; in larger
    // runs it is not printed here.
    if (total_ == 1 && tally.ignored_checks.size() == 1) {
        const auto& descriptor = tally.ignored_checks.front().descriptor;
        if (descriptor.ignore_reason) {
            const std::string line = "test: " + std::string(descriptor.name) +
                                     ", ignore_message: " + std::string(*descriptor.ignore_reason) + "\n\n";
            if (auto error = writer_.plain(line)) return error;
        }
    }
    return {};
}

}  // namespace runner::report

/*
 * Turns the events of a listing or a run into console text, through one ConsoleWriter. A check's
 * line has a heading, a result and an optional time; a serial run writes the heading in
 * `check_started` and the rest in `check_finished`, while a multithreaded run writes it all in
 * `check_finished`. The first failed write ends a method and its error goes back to the caller.
 */
#include "runner/report/pretty_reporter.hpp"

#include <string>

#include "runner/report/bench_figures.hpp"
#include "runner/report/check_line.hpp"
#include "runner/report/number_text.hpp"

namespace runner::report {

namespace {

// "1 test", "0 tests", "3 benchmarks".
std::string counted(std::size_t count, std::string_view word)
{
    std::string text = std::to_string(count) + " " + std::string(word);
    // Only a count of exactly 1 stays singular, so 0 gives "0 tests".
    if (count != 1) text += 's';
    return text;
}

}  // namespace

PrettyReporter::PrettyReporter(OutputSink sink, bool colour, std::size_t name_width, bool multithreaded,
                               std::optional<options::TimeLimits> time_limits)
    : writer_(std::move(sink), colour),
      name_width_(name_width),
      multithreaded_(multithreaded),
      time_limits_(std::move(time_limits))
{
}

std::error_code PrettyReporter::list_check(const check::CheckDescriptor& descriptor, std::string_view kind)
{
    return writer_.listed(descriptor, kind);
}

std::error_code PrettyReporter::end_listing(const ListingTally& tally)
{
    // The blank line sets the counts apart from the listed checks. With nothing listed, the output
    // is just "0 tests, 0 benchmarks".
    if (tally.tests != 0 || tally.benchmarks != 0) {
        if (auto error = writer_.plain("\n")) return error;
    }
    return writer_.plain(counted(tally.tests, "test") + ", " + counted(tally.benchmarks, "benchmark") + "\n");
}

std::error_code PrettyReporter::begin_run(std::size_t count, std::optional<std::uint64_t> seed)
{
    return writer_.run_header(count, seed);
}

std::error_code PrettyReporter::check_started(const check::CheckDescriptor& descriptor)
{
    // With several workers another check may start or finish before this one ends, and its text
    // would land in the middle of an opened line.
    if (multithreaded_) return {};
    return writer_.plain(check_heading(descriptor, name_width_));
}

std::error_code PrettyReporter::check_running_long(const check::CheckDescriptor& descriptor)
{
    return writer_.running_long(descriptor);
}

std::error_code PrettyReporter::check_finished(const check::CheckDescriptor& descriptor,
                                               const execution::CheckOutcome& outcome,
                                               std::optional<std::chrono::nanoseconds> duration,
                                               const capture::CapturedOutput& /*output*/, const RunTally& /*tally*/)
{
    ConsoleWriter::Held line(writer_);
    if (multithreaded_) {
        if (auto error = writer_.plain(check_heading(descriptor, name_width_))) return error;
    }
    // Each case leaves its result in `error`, so the one test after the switch covers them all; a
    // benchmark's figures are skipped when writing "bench" has failed.
    std::error_code error;
    switch (outcome.kind) {
    case execution::OutcomeKind::Ok: error = writer_.coloured(Colour::Green, "ok"); break;
    case execution::OutcomeKind::Failed:
    case execution::OutcomeKind::FailedWithMessage: error = writer_.coloured(Colour::Red, "FAILED"); break;
    case execution::OutcomeKind::Ignored:
        if (descriptor.ignore_reason) {
            error = writer_.coloured(Colour::Yellow, "ignored, " + std::string(*descriptor.ignore_reason));
        } else {
            error = writer_.coloured(Colour::Yellow, "ignored");
        }
        break;
    case execution::OutcomeKind::Measured:
        error = writer_.coloured(Colour::Cyan, "bench");
        if (!error) error = writer_.plain(": " + format_bench_figures(outcome.measurement));
        break;
    case execution::OutcomeKind::TimeLimitExceeded:
        error = writer_.coloured(Colour::Red, "FAILED (time limit exceeded)");
        break;
    }
    if (error) return error;
    // Both must be present: `time_suffix` dereferences `time_limits_` without a check of its own,
    // and a check whose function never ran has no duration.
    if (time_limits_ && duration) {
        if (auto suffix_error = time_suffix(descriptor, *duration)) return suffix_error;
    }
    if (auto newline_error = writer_.plain("\n")) return newline_error;
    return line.release();
}

std::error_code PrettyReporter::time_suffix(const check::CheckDescriptor& descriptor, std::chrono::nanoseconds duration)
{
    const std::string suffix = " <" + format_seconds(duration, 3) + ">";
    if (!writer_.colour()) return writer_.plain(suffix);
    const auto thresholds = options::thresholds_for(*time_limits_, descriptor.kind);
    // The critical threshold is tested first, since a duration past it normally passes the warning
    // one too. Both bounds are inclusive: with a warning at 50 ms and critical at 100 ms, 50 ms is
    // yellow and 100 ms is red.
    if (duration >= thresholds.critical) return writer_.coloured(Colour::Red, suffix);
    if (duration >= thresholds.warn) return writer_.coloured(Colour::Yellow, suffix);
    return writer_.plain(suffix);
}

std::error_code PrettyReporter::end_run(RunTally& tally)
{
    if (tally.show_output) {
        if (auto error = writer_.section("successes", tally.successes)) return error;
    }
    // Ordinary failures and exceeded time limits are kept in separate lists, so a failed run may
    // fill just one of them; testing each avoids a section title with nothing under it.
    if (tally.failed != 0) {
        if (!tally.failures.empty()) {
            if (auto error = writer_.section("failures", tally.failures)) return error;
        }
        if (!tally.time_failures.empty()) {
            if (auto error = writer_.section("failures (time limit exceeded)", tally.time_failures)) return error;
        }
    }
    if (auto error = writer_.summary(tally)) return error;
    return {};
}

}  // namespace runner::report

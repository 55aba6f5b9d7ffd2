/*
 * Sorts a finished check into the run's counts and lists, moving its captured output along when it
 * will be shown. Because of that move, a writer that needs the output must see the check before it
 * is recorded.
 */
#include "runner/report/run_tally.hpp"

#include <utility>

namespace runner::report {

void RunTally::record(execution::CompletedCheck& check, bool keep_output)
{
    using execution::OutcomeKind;
    const bool shown = keep_output && (check.outcome.kind != OutcomeKind::Ok || show_output);
    ReportedCheck reported{check.descriptor, shown ? std::move(check.output) : capture::CapturedOutput()};
    switch (check.outcome.kind) {
    case OutcomeKind::Ok:
        ++passed;
        if (shown) successes.push_back(std::move(reported));
        break;
    case OutcomeKind::Failed:
        ++failed;
        failures.push_back(std::move(reported));
        break;
    case OutcomeKind::FailedWithMessage:
        ++failed;
        // The message joins only an output that is kept; otherwise the entry stays empty.
        if (shown) reported.output.append("note: " + check.outcome.message);
        failures.push_back(std::move(reported));
        break;
    case OutcomeKind::Ignored:
        ++ignored;
        ignored_checks.push_back(std::move(reported));
        break;
    case OutcomeKind::Measured: ++measured; break;
    case OutcomeKind::TimeLimitExceeded:
        // Counts as a failure but has its own list, so `failures` can hold fewer entries than
        // `failed`.
        ++failed;
        time_failures.push_back(std::move(reported));
        break;
    }
}

}  // namespace runner::report

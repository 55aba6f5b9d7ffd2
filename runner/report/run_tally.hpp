// The bookkeeping of a run and of a listing: counts, the checks the summary shows, the verdict.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "runner/capture/captured_output.hpp"
#include "runner/check/check_entry.hpp"
#include "runner/execution/outcome.hpp"

namespace runner::report {

struct ReportedCheck {
    check::CheckDescriptor descriptor;
    capture::CapturedOutput output;
};

// The counts and lists of a run, updated by the console driver after each `check_finished`.
struct RunTally {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
    // In completion order. A failure with a message stores its output followed by "note: {message}".
    // A check's output is kept only where the writer will show it: never for a writer that does not
    // read these lists, and for successes only with `show_output`. Successes are listed only where
    // their output is kept: no writer shows the list otherwise.
    std::vector<ReportedCheck> failures;
    std::vector<ReportedCheck> successes;
    std::vector<ReportedCheck> ignored_checks;
    std::vector<ReportedCheck> time_failures;
    // The wall time of the whole run, set after the last check.
    std::optional<std::chrono::nanoseconds> elapsed;
    bool show_output = false;

    // Counts the finished check by its outcome and adds it to the list the summary shows it in
    // (benchmarks are only counted, and successes listed only when their output is kept). Its output moves there when
    // it will be shown, that is when `keep_output` (the writers read the lists: `Reporter::shows_tally_output`) and the
    // check did not pass or `show_output` is on; otherwise the entry holds no output and `check.output` is left as it
    // was.
    void record(execution::CompletedCheck& check, bool keep_output);

    // The run's verdict so far: true while no check failed.
    bool passed_run() const noexcept { return failed == 0; }
};

struct ListingTally {
    // Listed checks whose body is not a benchmark body.
    std::size_t tests = 0;
    // Listed checks whose body is a benchmark body.
    std::size_t benchmarks = 0;
    // Listed checks marked ignored, counted besides tests or benchmarks.
    std::size_t ignored = 0;
};

}  // namespace runner::report

// The report-writer interface that every run and listing writes through, and the tallies it reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "runner/check/check_entry.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/report/run_log.hpp"

namespace runner::report {

struct ReportedCheck {
    check::CheckDescriptor descriptor;
    std::string output;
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
    // read these lists, and for successes only with `show_output`.
    std::vector<ReportedCheck> failures;
    std::vector<ReportedCheck> successes;
    std::vector<ReportedCheck> ignored_checks;
    std::vector<ReportedCheck> time_failures;
    // The wall time of the whole run, set after the last check.
    std::optional<std::chrono::nanoseconds> elapsed;
    bool show_output = false;
    std::optional<RunLog> log;
};

struct ListingTally {
    // Listed checks whose body is not a benchmark body.
    std::size_t tests = 0;
    // Listed checks whose body is a benchmark body.
    std::size_t benchmarks = 0;
    // Listed checks marked ignored, counted besides tests or benchmarks.
    std::size_t ignored = 0;
    std::optional<RunLog> log;
};

// The verdict of a run (true when no check failed), or the I/O error that stopped it.
using Verdict = std::variant<bool, std::error_code>;

// Every operation returns success (an empty error code) or the I/O error of a failed write.
class Reporter {
public:
    virtual ~Reporter() = default;

    virtual std::error_code begin_listing() = 0;
    // `kind` is "test" or "benchmark".
    virtual std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) = 0;
    virtual std::error_code end_listing(const ListingTally& tally) = 0;

    virtual std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) = 0;
    virtual std::error_code check_started(const check::CheckDescriptor& descriptor) = 0;
    virtual std::error_code check_running_long(const check::CheckDescriptor& descriptor) = 0;
    virtual std::error_code check_finished(const check::CheckDescriptor& descriptor,
                                           const execution::CheckOutcome& outcome,
                                           std::optional<std::chrono::nanoseconds> duration,
                                           std::string_view output, const RunTally& tally) = 0;
    virtual Verdict end_run(RunTally& tally) = 0;

    // Whether `end_run` shows the captured output of the checks in the tally's lists, as the console
    // writers do. A writer that shows output as each check finishes, or keeps what it needs itself,
    // answers false, and the tally then holds those checks without their output.
    virtual bool shows_tally_output() const { return true; }
};

}  // namespace runner::report

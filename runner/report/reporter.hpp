// The report-writer interface that every run and listing writes through, and the tallies it reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>

#include "runner/capture/captured_output.hpp"
#include "runner/check/check_entry.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/report/run_tally.hpp"

namespace runner::report {

// How a run ended: its verdict (`RunTally::passed_run`), or the I/O error that stopped it.
using Verdict = std::variant<bool, std::error_code>;

// A report writer. Every operation does nothing and succeeds unless a writer overrides it, so a
// writer overrides only the events it writes something for. Each returns success (an empty error
// code) or the I/O error of a failed write; an error ends the listing or the run at once, and no
// later event reaches the writer. All calls come from the one thread that drives the listing or
// the run, never two at a time. Each event's line says when it fires, how often, and what it writes.
//
// The arguments: `kind` is "test" or "benchmark"; `count` is the number of selected checks and
// benchmarks, `seed` the shuffle's; `duration` is present when time limits are on and the check's
// function ran; `output` is what was captured (empty without capture), in pieces; a `tally` passed to
// `check_finished` holds the checks finished before this one, and the one passed to `end_run` is
// complete, its elapsed time set and its verdict final.
class Reporter {
public:
    virtual ~Reporter() = default;

    // Listing, once, before any `list_check`: JSON writes its discovery line.
    virtual std::error_code begin_listing() { return {}; }
    // Listing, once per selected check, in selection order: the check's line.
    virtual std::error_code list_check(const check::CheckDescriptor& /*descriptor*/, std::string_view /*kind*/)
    {
        return {};
    }
    // Listing, once, after the last `list_check`: the pretty count line or the JSON completion line.
    virtual std::error_code end_listing(const ListingTally& /*tally*/) { return {}; }

    // Run, once, before any check starts: the run header (JUnit: the XML declaration).
    virtual std::error_code begin_run(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) { return {}; }
    // Run, once per check (ignored ones too) just before it runs, in start order: a serial console line opens.
    virtual std::error_code check_started(const check::CheckDescriptor& /*descriptor*/) { return {}; }
    // Runs with more than one worker, at most once per check still running after the warning time: a notice.
    virtual std::error_code check_running_long(const check::CheckDescriptor& /*descriptor*/) { return {}; }
    // Run, once per started check in completion order, unless the run ends first: the check's result.
    virtual std::error_code check_finished(const check::CheckDescriptor& /*descriptor*/,
                                           const execution::CheckOutcome& /*outcome*/,
                                           std::optional<std::chrono::nanoseconds> /*duration*/,
                                           const capture::CapturedOutput& /*output*/, const RunTally& /*tally*/)
    {
        return {};
    }
    // The same event with everything the worker recorded, which is what the run's driver calls: a
    // writer that needs more than `check_finished` receives (the measured run time, the failure's
    // text) overrides this one; by default it forwards to `check_finished`.
    virtual std::error_code check_completed(const execution::CompletedCheck& check, const RunTally& tally)
    {
        return check_finished(check.descriptor, check.outcome, check.duration, check.output, tally);
    }
    // Run, once, after the last `check_finished` (fail-fast too), never after an error: the summary.
    virtual std::error_code end_run(RunTally& /*tally*/) { return {}; }

    // Whether `end_run` shows the captured output of the checks in the tally's lists, as the console
    // writers do. A writer that shows output as each check finishes, keeps what it needs itself or
    // shows none answers false, and the tally then holds those checks without their output.
    virtual bool shows_tally_output() const { return true; }
};

}  // namespace runner::report

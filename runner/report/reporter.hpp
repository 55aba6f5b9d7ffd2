// The report-writer interface that every run and listing writes through, and the tallies it reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>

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
// the run, never two at a time.
class Reporter {
public:
    virtual ~Reporter() = default;

    // Listing only, once, before the first `list_check`; JSON writes its discovery line.
    virtual std::error_code begin_listing() { return {}; }
    // Listing only, once per selected check in selection order; `kind` is "test" or "benchmark";
    // writes the check's line.
    virtual std::error_code list_check(const check::CheckDescriptor& /*descriptor*/, std::string_view /*kind*/)
    {
        return {};
    }
    // Listing only, once, after the last `list_check`, with the counts of the listed checks; writes
    // the pretty count line or the JSON completion line.
    virtual std::error_code end_listing(const ListingTally& /*tally*/) { return {}; }

    // Run only, once, before any check starts; `count` is the number of selected checks and
    // benchmarks, `seed` the shuffle's; writes the run header (JUnit: the XML declaration).
    virtual std::error_code begin_run(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) { return {}; }
    // Run only, once per check and benchmark, ignored ones included, just before it runs, in start
    // order (in parallel runs several start before any finishes); a serial console writer opens the
    // check's line here.
    virtual std::error_code check_started(const check::CheckDescriptor& /*descriptor*/) { return {}; }
    // Parallel runs only (more than one worker), in every format: at most once per check, between
    // its `check_started` and its `check_finished`, when it is still running after the warning
    // time (60 s by default); never for measured benchmarks, which run one at a time. Writes a
    // notice (JSON: a timeout line; JUnit nothing).
    virtual std::error_code check_running_long(const check::CheckDescriptor& /*descriptor*/) { return {}; }
    // Once per started check, in completion order, unless fail-fast or an error ends the run while
    // it runs. `duration` is present when time limits are on and the check's function ran,
    // `output` is what was captured (empty without capture), and `tally` holds the checks finished
    // before this one: it is recorded there after this call. Writes the check's result (JUnit
    // keeps it for `end_run`).
    virtual std::error_code check_finished(const check::CheckDescriptor& /*descriptor*/,
                                           const execution::CheckOutcome& /*outcome*/,
                                           std::optional<std::chrono::nanoseconds> /*duration*/,
                                           std::string_view /*output*/, const RunTally& /*tally*/)
    {
        return {};
    }
    // Run only, once, after the last `check_finished`, also when fail-fast stopped the run, never
    // after an error; `tally` is complete, its elapsed time set and its verdict final. Writes the
    // summary (console: output sections and result line; JSON: the suite line; JUnit: the document).
    virtual std::error_code end_run(RunTally& /*tally*/) { return {}; }

    // Whether `end_run` shows the captured output of the checks in the tally's lists, as the console
    // writers do. A writer that shows output as each check finishes, keeps what it needs itself or
    // shows none answers false, and the tally then holds those checks without their output.
    virtual bool shows_tally_output() const { return true; }
};

}  // namespace runner::report

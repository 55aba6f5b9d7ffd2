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
#include "runner/report/run_tally.hpp"

namespace runner::report {

// How a run ended: its verdict (`RunTally::passed_run`), or the I/O error that stopped it.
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
    virtual std::error_code end_run(RunTally& tally) = 0;

    // Whether `end_run` shows the captured output of the checks in the tally's lists, as the console
    // writers do. A writer that shows output as each check finishes, or keeps what it needs itself,
    // answers false, and the tally then holds those checks without their output.
    virtual bool shows_tally_output() const { return true; }
};

}  // namespace runner::report

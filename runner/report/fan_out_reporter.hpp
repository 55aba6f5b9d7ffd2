// Two report writers fed the same calls, such as the console writer and a JUnit document written
// to a file besides it.
#pragma once

#include <memory>

#include "runner/report/reporter.hpp"

namespace runner::report {

// Every call goes to the first writer, then to the second, even when the first failed, so that
// each holds as much of the run as was delivered. The result is the first writer's error, else the
// second's.
class FanOutReporter final : public Reporter {
public:
    FanOutReporter(std::unique_ptr<Reporter> first, std::unique_ptr<Reporter> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }

    std::error_code begin_listing() override;
    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override;
    std::error_code end_listing(const ListingTally& tally) override;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_started(const check::CheckDescriptor& descriptor) override;
    std::error_code check_running_long(const check::CheckDescriptor& descriptor) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration, std::string_view output,
                                   const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;
    // The tally keeps output when either writer shows it from there.
    bool shows_tally_output() const override
    {
        return first_->shows_tally_output() || second_->shows_tally_output();
    }

private:
    std::unique_ptr<Reporter> first_;
    std::unique_ptr<Reporter> second_;
};

}  // namespace runner::report

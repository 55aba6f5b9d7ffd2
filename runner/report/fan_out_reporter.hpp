// Report writers fed the same calls, such as the console writer, a JUnit document written to a
// file besides it and the run log.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "runner/report/reporter.hpp"

namespace runner::report {

// Every call goes to each writer in the order they were added, even when one before it failed, so
// that each holds as much of the run as was delivered. The result is the first error in that
// order. A writer added as a barrier changes this for the writers around it: a call reaches it,
// and the writers after it, only when every writer before it took the call without error, and
// its own error keeps the call from the writers after it.
class FanOutReporter final : public Reporter {
public:
    enum class Join {
        // Gets every call.
        Always,
        // Stands between the writers before it and those after it, as above.
        Barrier,
    };

    FanOutReporter() = default;
    FanOutReporter(std::unique_ptr<Reporter> first, std::unique_ptr<Reporter> second);

    // Adds `writer` after the writers added so far.
    void add(std::unique_ptr<Reporter> writer, Join join = Join::Always);
    std::size_t size() const noexcept { return writers_.size(); }

    std::error_code begin_listing() override;
    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override;
    std::error_code end_listing(const ListingTally& tally) override;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_started(const check::CheckDescriptor& descriptor) override;
    std::error_code check_running_long(const check::CheckDescriptor& descriptor) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code check_completed(const execution::CompletedCheck& check, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;
    // The tally keeps output when any writer shows it from there.
    bool shows_tally_output() const override;

private:
    struct Member {
        std::unique_ptr<Reporter> writer;
        Join join;
    };

    // Makes `call` on each writer as described above and returns the first error.
    template <typename Call>
    std::error_code each(const Call& call);

    std::vector<Member> writers_;
};

}  // namespace runner::report

// The console formats' failures section as far as the run got, for the process's last words: a
// run that dies does not reach its summary, and the failure texts of checks that failed before
// would otherwise be lost with it.
#pragma once

#include <cstddef>

#include "runner/last_words/crash_output.hpp"
#include "runner/report/last_words_log.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

// Beside a pretty or terse writer on standard output: keeps, ready to write, the blocks of the
// failures section ("---- {name} stdout ----\n{output}\n") and the names of the checks that failed
// so far. When the process dies during the run, it writes the section to `descriptor` as the
// summary would, "\nfailures:\n\n{blocks}\nfailures:\n    {name}\n...", the names in the order the
// checks failed; it writes nothing when no check failed. The blocks kept add up to at most
// `kept_bytes_limit`; the failures after that are named without their output. The run's own summary makes it redundant,
// so it stops at `end_run`. Writes nothing else.
class FailuresSoFar final : public Reporter, public last_words::LastWordsReport {
public:
    static constexpr std::size_t kept_bytes_limit = 16 * 1024 * 1024;

    explicit FailuresSoFar(int descriptor) noexcept : descriptor_(descriptor) {}
    ~FailuresSoFar() override;
    FailuresSoFar(const FailuresSoFar&) = delete;
    FailuresSoFar& operator=(const FailuresSoFar&) = delete;

    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override;
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration,
                                   const capture::CapturedOutput& output, const RunTally& tally) override;
    std::error_code end_run(RunTally& tally) override;
    bool shows_tally_output() const override { return false; }

    void complete_at_death(const last_words::DeathNotice& notice) noexcept override;

private:
    struct FailedName {
        const char* name;
        std::size_t size;
    };

    void finish_registration() noexcept;

    int descriptor_;
    bool registered_ = false;
    std::size_t kept_bytes_ = 0;
    LastWordsLog<char, 64 * 1024> blocks_;
    LastWordsLog<FailedName, 256> names_;
};

}  // namespace runner::report

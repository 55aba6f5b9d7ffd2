// The reports that a dying process completes: every registered one, once, however many times the
// last words are asked for. Each case dies in a child process of its own, since a process whose
// last words have begun keeps the runner's thread from changing the reports ever after.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "runner/last_words/crash_output.hpp"

namespace {

using runner::last_words::DeathNotice;

// Counts its completions and keeps the cause it was given first.
class CountingReport final : public runner::last_words::LastWordsReport {
public:
    void complete_at_death(const DeathNotice& notice) noexcept override
    {
        if (completions++ == 0) first_cause = notice.cause;
    }

    int completions = 0;
    std::string_view first_cause;
};

// A second call, from another dying path or a second crash, completes nothing again; a report taken
// away before the end is not completed at all. The child's exit status carries what it saw.
TEST(CrashOutputTest, RegisteredReportsAreCompletedOnceAndUnregisteredOnesNever)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CountingReport kept;
        CountingReport dropped;
        runner::last_words::register_last_words_report(&kept);
        runner::last_words::register_last_words_report(&dropped);
        runner::last_words::unregister_last_words_report(&dropped);
        runner::last_words::complete_reports_at_death({"received SIGTERM", "a::check"});
        runner::last_words::complete_reports_at_death({"exit(0) was called", ""});
        const bool as_expected =
            kept.completions == 1 && kept.first_cause == "received SIGTERM" && dropped.completions == 0;
        _exit(as_expected ? 0 : 10 + kept.completions);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 0: as expected; 10 + n: the kept report was completed n times.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

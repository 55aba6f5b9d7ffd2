// The failures section a dying run writes: the outputs it keeps add up to at most its limit, the
// limit itself included; a failure past it is named without its output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>

#include "runner/report/failures_so_far.hpp"
#include "tests/support/report_run.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using runner::execution::CheckOutcome;
using runner::report::FailuresSoFar;
using test_support::ReportRun;
using test_support::unit_check;

// 16 MiB: stated here, not taken from the writer, so that a changed limit shows.
constexpr std::size_t limit = 16 * 1024 * 1024;

// What the writer leaves at a death after the failed checks `first` (unless its output is empty)
// and `second` printed those outputs.
std::string section_after(const std::string& first_output, const std::string& second_output)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = test_support::temporary_path(std::string(info->name()) + "_section");
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(descriptor, 0);
    auto writer = std::make_unique<FailuresSoFar>(descriptor);
    FailuresSoFar& failures = *writer;
    ReportRun run(std::move(writer));
    run.begin(2);
    if (!first_output.empty()) run.finish(unit_check("first"), CheckOutcome::failed(), first_output);
    run.finish(unit_check("second"), CheckOutcome::failed(), second_output);
    failures.complete_at_death(runner::last_words::DeathNotice{"received SIGTERM", ""});
    ::close(descriptor);
    return test_support::read_file(path);
}

TEST(FailuresSoFarTest, KeepsOutputsUpToTheLimitAndNamesTheRest)
{
    // The first failure's block counts with its heading and line end, not only its output.
    const std::string first = "x";
    const std::string first_block = "---- first stdout ----\nx\n";
    struct Case {
        const char* what;
        std::string first;
        std::size_t second_size;
        bool second_kept;
    };
    const Case cases[] = {
        {"alone, at the limit", "", limit, true},
        {"alone, one byte past", "", limit + 1, false},
        {"after another, at the limit", first, limit - first_block.size(), true},
        {"after another, one byte past", first, limit - first_block.size() + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string second(c.second_size, 's');
        const std::string section = section_after(c.first, second);
        const std::string names =
            c.first.empty() ? "\nfailures:\n    second\n" : "\nfailures:\n    first\n    second\n";
        const std::string blocks =
            (c.first.empty() ? "" : first_block) + (c.second_kept ? "---- second stdout ----\n" + second + "\n" : "");
        const std::string expected = "\nfailures:\n" + (blocks.empty() ? "" : "\n" + blocks) + names;
        EXPECT_EQ(section.size(), expected.size());
        EXPECT_TRUE(section == expected) << section.substr(0, 200);
    }
}

}  // namespace

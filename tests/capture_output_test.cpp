// Uncaptured standard output end to end, through the capture fixture's stream checks: every byte of
// writes larger than a thread's buffer, output held until the check ends rather than written line
// by line into a pipe, lines once and in order, a check's lines before its result line with several
// workers, a failed flush seen by std::cout, an exit that does not wait for a helper blocked on
// standard output, and a termination signal while listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_fixture/capture_checks.hpp"
#include "tests/support/run_process.hpp"

extern char** environ;

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

const std::string program = PRC_CAPTURE_FIXTURE;

std::map<std::string, std::string> fixture_variables()
{
    return {{"PROFILE_CHECK_UNSTABLE", "1"},
            {"PROFILE_CHECK_BACKTRACE", "0"},
            {"CAPTURE_FIXTURE_BIG_CHECKS", "3"},
            {"CAPTURE_FIXTURE_STREAMS", "1"}};
}

ProcessOptions fixture_options()
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.unset_variables.push_back("TERM");
    options.unset_variables.push_back("CAPTURE_FIXTURE_BANNER");
    options.set_variables = fixture_variables();
    return options;
}

// The fixture's checks `checks`, without capture, on `workers` workers; `merged`: standard error
// joined to standard output, so that the order of the two shows.
ProcessResult run_uncaptured(const std::vector<std::string>& checks, int workers, bool merged = false)
{
    std::vector<std::string> arguments;
    if (merged) arguments = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    arguments.insert(arguments.end(), {program, "--no-capture", "--test-threads", std::to_string(workers), "--exact"});
    arguments.insert(arguments.end(), checks.begin(), checks.end());
    return test_support::run_process(arguments, fixture_options());
}

// The counts of checks left out and the time vary with the fixture and the machine.
std::string normalised(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(\d+ filtered out; finished in \d+\.\d\ds)"),
                              "# filtered out; finished in #.##s");
}

std::string passing_run(const std::vector<std::pair<std::string, std::string>>& checks_and_output)
{
    std::string text = "\nrunning " + std::to_string(checks_and_output.size()) +
                       (checks_and_output.size() == 1 ? " test\n" : " tests\n");
    for (const auto& [check, output] : checks_and_output) text += "test " + check + " ... " + output + "ok\n";
    return text + "\ntest result: ok. " + std::to_string(checks_and_output.size()) +
           " passed; 0 failed; 0 ignored; 0 measured; # filtered out; finished in #.##s\n\n";
}

// Writes of more than the 64 KiB a thread holds, with line ends and without any: every byte comes
// out, once, in order.
TEST(CaptureStreamTest, WritesLargerThanAThreadsBufferComeOutWhole)
{
    const std::string mebibyte = "capture::big::prints_a_mebibyte_0000";
    const std::string unbroken = "capture::output::prints_unbroken_bytes";
    const ProcessResult result = run_uncaptured({mebibyte, unbroken}, 1);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, "");
    const std::string expected =
        passing_run({{mebibyte, capture_fixture::mebibyte_text()}, {unbroken, capture_fixture::unbroken_text()}});
    const std::string output = normalised(result.standard_output);
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected) << output.substr(0, 300);
}

// Into a pipe a check's lines are held until its thread's 64 KiB buffer fills or the check ends,
// and a write larger than the buffer goes out at once up to its last line end: what comes before and
// after a marker that the check writes straight to standard error shows which.
TEST(CaptureStreamTest, IntoAPipeLinesAreHeldUntilTheBufferFillsOrTheCheckEnds)
{
    using capture_fixture::lines_of_64;
    const std::string marker(capture_fixture::marker_text);
    const struct {
        std::string check;
        std::string output;
    } rows[] = {
        {"capture::output::prints_a_line_then_a_marker", marker + std::string(capture_fixture::held_line_text)},
        {"capture::output::flushes_standard_error_then_a_marker",
         marker + std::string(capture_fixture::held_line_text)},
        {"capture::output::fills_the_buffer_then_a_marker", lines_of_64(1024) + marker + lines_of_64(2, 1024)},
        {"capture::output::writes_more_than_the_buffer_then_a_marker", lines_of_64(1536) + marker},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.check);
        const ProcessResult result = run_uncaptured({row.check}, 1, true);
        EXPECT_EQ(result.status, 0);
        const std::string output = normalised(result.standard_output);
        const std::string expected = passing_run({{row.check, row.output}});
        EXPECT_TRUE(output == expected) << output.substr(0, 300) << "\n...\n"
                                        << output.substr(output.size() - std::min<std::size_t>(output.size(), 600));
    }
}

// Lines written a piece at a time, more than a buffer holds: each comes out once, in order, and
// with several workers before the check's result line. With more than a mebibyte from each of four
// checks at once, the threads that find standard output held gather on and take turns a buffer at
// a time, and lines still come out whole and in order.
TEST(CaptureStreamTest, HeldLinesComeOutOnceInOrderAndBeforeTheResultLine)
{
    const std::string zero = "capture::output::numbered_lines_0";
    {
        SCOPED_TRACE("one worker");
        const ProcessResult result = run_uncaptured({zero}, 1);
        EXPECT_EQ(result.status, 0);
        const std::string output = normalised(result.standard_output);
        const std::string expected = passing_run({{zero, capture_fixture::numbered_lines(0)}});
        EXPECT_EQ(output.size(), expected.size());
        EXPECT_TRUE(output == expected) << output.substr(0, 300);
    }
    const struct {
        std::string name;
        int count;
    } rows[] = {
        {"capture::output::numbered_lines_", capture_fixture::numbered_line_count},
        {"capture::output::many_numbered_lines_", capture_fixture::many_numbered_line_count},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("four workers, " + row.name);
        std::vector<std::string> checks;
        for (int n = 0; n < 4; ++n) checks.push_back(row.name + std::to_string(n));
        const ProcessResult result = run_uncaptured(checks, 4);
        EXPECT_EQ(result.status, 0);
        const std::string& output = result.standard_output;
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            const std::size_t result_line = output.find("\ntest " + checks[static_cast<std::size_t>(n)] + " ... ok\n");
            ASSERT_NE(result_line, std::string::npos) << output.substr(0, 300);
            // Whole lines of the four checks interleave; those of check n keep their order and count.
            const std::string prefix = "check " + std::to_string(n) + " line ";
            int next = 0;
            std::size_t last = 0;
            for (std::size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
                const std::size_t end = output.find('\n', at);
                ASSERT_EQ(output.substr(at, end - at), prefix + std::to_string(next));
                ++next;
                last = end;
            }
            EXPECT_EQ(next, row.count);
            EXPECT_LE(last, result_line);
        }
    }
}

// A flush of std::cout that cannot write makes it bad; one that can leaves it good (the check
// fails otherwise).
TEST(CaptureStreamTest, FailedFlushSetsTheBadbitOfStdCout)
{
    const std::string check = "capture::output::flushes_into_a_full_device";
    const ProcessResult result = run_uncaptured({check}, 1);
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(normalised(result.standard_output),
              passing_run({{check, "before the full device\nafter the full device\n"}}));
}

// A process whose standard output is a pipe that nobody reads.
struct UnreadRun {
    std::optional<int> status;  // as in ProcessResult; none when it had to be killed
    std::string standard_error;
};

// Starts the fixture with `arguments`, standard output into a pipe the test never reads; calls
// `meanwhile(pid, pipe)` once it started, then waits at most 20 seconds for its end.
template <class Meanwhile>
UnreadRun run_into_unread_pipe(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& variables, Meanwhile meanwhile)
{
    int output[2];
    int error[2];
    if (::pipe(output) != 0 || ::pipe(error) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    std::vector<std::string> environment_texts;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        const auto& unset = test_support::runner_variables;
        if (std::find(unset.begin(), unset.end(), name) != unset.end() || variables.contains(name) || name == "TERM" ||
            name == "CAPTURE_FIXTURE_BANNER")
            continue;
        environment_texts.push_back(text);
    }
    for (const auto& [name, value] : variables) environment_texts.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (auto& text : environment_texts) environment.push_back(text.data());
    environment.push_back(nullptr);
    std::vector<std::string> argument_texts = arguments;
    std::vector<char*> argv;
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(error[1]);
    UnreadRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        ::close(output[0]);
        ::close(error[0]);
        return run;
    }
    meanwhile(child, output[0]);
    int wait_status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &wait_status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == child) {
        run.status = WIFSIGNALED(wait_status) ? -WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
    } else {
        ::kill(child, SIGKILL);
        (void)::waitpid(child, &wait_status, 0);
    }
    ::close(output[0]);
    char bytes[4096];
    for (ssize_t got; (got = ::read(error[0], bytes, sizeof(bytes))) > 0;)
        run.standard_error.append(bytes, static_cast<std::size_t>(got));
    ::close(error[0]);
    return run;
}

// The early exit with status 101 takes no lock that another thread holds while it waits to write
// standard output: it ends at once although nobody reads the pipe.
TEST(CaptureStreamTest, ExitFromACheckDoesNotWaitForAHelperBlockedOnStandardOutput)
{
    const std::string check = "capture::output::blocks_a_helper_then_exits";
    const UnreadRun run = run_into_unread_pipe({program, "--no-capture", "--test-threads", "1", "--exact", check},
                                               fixture_variables(), [](pid_t, int) {});
    ASSERT_TRUE(run.status.has_value()) << "still running after 20 seconds";
    EXPECT_EQ(*run.status, 101);
    EXPECT_EQ(run.standard_error, "error: exit(0) was called while these tests were running: " + check + "\n");
}

// A termination signal while a listing waits on a full pipe ends the process by the signal, with
// nothing on standard error: no run is in progress.
TEST(CaptureStreamTest, TerminationSignalWhileListingEndsTheProcessSilently)
{
    std::map<std::string, std::string> variables = fixture_variables();
    // 10,000 names are far more than a pipe holds.
    variables["CAPTURE_FIXTURE_BIG_CHECKS"] = "10000";
    const UnreadRun run = run_into_unread_pipe({program, "--list"}, variables, [](pid_t child, int pipe) {
        // The listing waits once the pipe is full.
        int held = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((::ioctl(pipe, FIONREAD, &held) != 0 || held < 60000) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(held, 60000);
        ::kill(child, SIGTERM);
    });
    ASSERT_TRUE(run.status.has_value()) << "still running after 20 seconds";
    EXPECT_EQ(*run.status, -SIGTERM);
    EXPECT_EQ(run.standard_error, "");
}

}  // namespace

// The misbehaving fixture's other deaths, end to end: a check that dies by SIGILL, SIGBUS or SIGFPE,
// a second crash while the first is reported, a helper's pending output at quick_exit, and signals that come
// when no run is in progress (while listing, from an exit handler after the run).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_process.hpp"
#include "tests/support/sanitizers.hpp"

namespace {

using test_support::address_sanitizer;
using test_support::ProcessOptions;
using test_support::ProcessResult;

const std::string program = PRC_MISBEHAVING_FIXTURE;
const std::string before = "misbehaving::a_passes_before";
const std::string after = "misbehaving::z_passes_after";

ProcessOptions fixture_options()
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables = {{"PROFILE_CHECK_UNSTABLE", "1"}};
    return options;
}

// Thread ids vary from run to run: "(12345)" reads "(ID)".
std::string without_thread_ids(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(\(\d+\) received)"), "(ID) received");
}

// The fixture with standard error joined to standard output, so that the order of the two shows.
std::vector<std::string> merged(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    return arguments;
}

const std::vector<std::vector<std::string>> formats = {
    {}, {"-Zunstable-options", "--format", "json"}, {"-Zunstable-options", "--format", "junit"}};

// A fault in check code: one line naming the check's thread and the signal, the check's own output
// on standard output, and the process ends by the same signal, serially and with four workers.
TEST(MisbehavingFaultTest, FaultSignalsNameTheThreadAndTheSignalAndEndTheProcessByIt)
{
    const struct {
        std::string check;
        int signal_number;
        std::string description;
        std::string revealed;
        // Under AddressSanitizer the sanitizer keeps its own handlers of SIGBUS and SIGFPE.
        bool owned_by_address_sanitizer;
    } rows[] = {
        {"misbehaving::faults::illegal_instruction", SIGILL, "SIGILL (illegal instruction)",
         "illegal_instruction says goodbye\n", false},
        {"misbehaving::faults::bus_error", SIGBUS, "SIGBUS (bus error)", "bus_error says goodbye\n", true},
        {"misbehaving::faults::arithmetic", SIGFPE, "SIGFPE (arithmetic exception)", "arithmetic says goodbye\n", true},
    };
    for (const auto& row : rows) {
        if (address_sanitizer && row.owned_by_address_sanitizer) continue;
        for (const auto& format : formats) {
            for (const std::string threads : {"1", "4"}) {
                SCOPED_TRACE(row.check + " " + (format.empty() ? "pretty" : format.back()) + " " + threads);
                std::vector<std::string> arguments{program, "--exact",        before, row.check,
                                                   after,   "--test-threads", threads};
                arguments.insert(arguments.end(), format.begin(), format.end());
                const ProcessResult result = test_support::run_process(arguments, fixture_options());
                EXPECT_EQ(result.status, -row.signal_number);
                EXPECT_EQ(without_thread_ids(result.standard_error),
                          "\nthread '" + row.check + "' (ID) received signal " + row.description + "\n");
                // The machine formats carry it in the dying check's event or test case, escaped.
                std::string shown = row.revealed;
                if (!format.empty()) {
                    shown.pop_back();
                    shown += format.back() == "json" ? "\\n" : "&#xA;";
                }
                EXPECT_NE(result.standard_output.find(shown), std::string::npos) << result.standard_output;
            }
        }
    }
}

// A second check that crashes while the first one's report is still being written (held up by a
// full pipe) waits for the first to end the process: one report comes out, the first one's, whole.
TEST(MisbehavingFaultTest, SecondCrashWhileTheFirstIsReportedLeavesTheFirstReportWhole)
{
    const std::string first = "misbehaving::faults::crash_first_with_much_output";
    const std::string second = "misbehaving::faults::crash_second";
    test_support::RunningProcess process({program, "--exact", first, second, "--test-threads", "2"}, fixture_options());
    // Standard output is not read for a second: the first report waits on the full pipe meanwhile
    // and the second check crashes once the pipe is full.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const ProcessResult result = process.finish();
    EXPECT_EQ(result.status, -SIGABRT);
    EXPECT_EQ(without_thread_ids(result.standard_error),
              "\nthread '" + first + "' (ID) received signal SIGABRT (aborted)\n");
    const std::string line = std::string(63, 'x') + "\n";
    std::string revealed;
    for (int i = 0; i < 4096; ++i) revealed += line;
    EXPECT_NE(result.standard_output.find(revealed), std::string::npos);
}

// Standard output that another thread still holds goes out before the last words of quick_exit and
// of a crash.
TEST(MisbehavingFaultTest, OtherThreadsPendingOutputGoesOutBeforeTheLastWords)
{
    struct Row {
        std::string check;
        int status;
        std::string last_words;
    };
    const std::string quick_exit = "misbehaving::faults::helper_prints_then_quick_exit";
    const std::string aborts = "misbehaving::faults::helper_prints_then_aborts";
    const Row rows[] = {
        {quick_exit, 101, "error: quick_exit was called while these tests were running: " + quick_exit + "\n"},
        {aborts, -SIGABRT, "\nthread '" + aborts + "' (ID) received signal SIGABRT (aborted)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.check);
        const ProcessResult result = test_support::run_process(
            merged({program, "--exact", row.check, "--no-capture", "--test-threads", "1"}), fixture_options());
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(without_thread_ids(result.standard_output),
                  "\nrunning 1 test\ntest " + row.check + " ... the helper's line\n" + row.last_words);
    }
}

// The signal lines belong to a run: a SIGTERM that an exit handler raises after the run ends the
// process by the signal and writes nothing.
TEST(MisbehavingFaultTest, TerminationSignalAfterTheRunEndsTheProcessSilently)
{
    const std::string check = "misbehaving::faults::registers_sigterm_at_exit";
    const ProcessResult result = test_support::run_process({program, "--exact", check}, fixture_options());
    EXPECT_EQ(result.status, -SIGTERM);
    EXPECT_EQ(result.standard_error, "");
    const std::string end = "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; ";
    EXPECT_NE(result.standard_output.find("\ntest " + check + " ... ok\n"), std::string::npos)
        << result.standard_output;
    EXPECT_NE(result.standard_output.find(end), std::string::npos) << result.standard_output;
}

}  // namespace

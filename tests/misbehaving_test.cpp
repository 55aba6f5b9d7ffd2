// Checks that end the process from inside, run end to end: whatever a check does (exit, abort, an
// invalid write, an endless recursion) or whatever signal the run receives, the user learns which
// check it was and what it printed, the run never reads as passed, and the report and the run log
// end at a line boundary. Each row runs beside a passing check before and after it, serially and
// with four workers, in the pretty, JSON and JUnit formats, with a run log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_process.hpp"
#include "tests/support/sanitizers.hpp"

namespace {

using test_support::address_sanitizer;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::thread_sanitizer;

const std::string program = PRC_MISBEHAVING_FIXTURE;
const std::string before = "misbehaving::a_passes_before";
const std::string after = "misbehaving::z_passes_after";
const std::string log_warning = "warning: `--logfile` is deprecated";

ProcessOptions fixture_options()
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables = {{"PROFILE_CHECK_UNSTABLE", "1"}};
    return options;
}

std::string unique_log_path(std::string_view label)
{
    return testing::TempDir() + "misbehaving_" + std::string(label) + "_" + std::to_string(getpid()) + ".log";
}

struct Mode {
    std::string label;
    std::vector<std::string> arguments;
    bool serial;
};

const std::vector<std::string> pretty = {};
const std::vector<std::string> json = {"-Zunstable-options", "--format", "json"};
const std::vector<std::string> junit = {"-Zunstable-options", "--format", "junit"};

std::vector<Mode> every_mode()
{
    std::vector<Mode> modes;
    for (const auto& [format_label, format] :
         {std::pair{"pretty", pretty}, std::pair{"json", json}, std::pair{"junit", junit}}) {
        for (const bool serial : {true, false}) {
            Mode mode{std::string(format_label) + (serial ? " serial" : " 4 workers"), format, serial};
            mode.arguments.push_back("--test-threads");
            mode.arguments.push_back(serial ? "1" : "4");
            modes.push_back(std::move(mode));
        }
    }
    return modes;
}

// The fixture run on the passing check before, the row's check and the passing check after.
std::vector<std::string> command(const Mode& mode, const std::string& check, const std::string& log_path,
                                 std::vector<std::string> extra = {})
{
    std::vector<std::string> arguments{program, "--exact", before, check, after, "--logfile", log_path};
    arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Standard error without the log-file warning that every run here starts with. The warning has no
// line end of its own; what follows it starts a line: a failure report or a crash report with its
// own leading line end, a run-ending message with the one it writes for the warning.
std::string error_after_warning(const ProcessResult& result)
{
    const std::string& error = result.standard_error;
    EXPECT_EQ(error.substr(0, log_warning.size()), log_warning);
    const std::string rest = error.substr(std::min(error.size(), log_warning.size()));
    EXPECT_TRUE(rest.empty() || rest.front() == '\n') << error;
    return rest.starts_with("\nerror: ") ? rest.substr(1) : rest;
}

// Thread ids vary from run to run: "(12345)" reads "(ID)".
std::string without_thread_ids(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(\(\d+\) received)"), "(ID) received");
}

// The log holds whole lines only, each one of a check that passed before the end.
void expect_whole_log(const std::string& log_path, const Mode& mode)
{
    const std::string log = test_support::read_file(log_path);
    if (mode.serial) {
        EXPECT_EQ(log, "ok " + before + "\n");
        return;
    }
    EXPECT_TRUE(log.empty() || log.back() == '\n') << log;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        EXPECT_TRUE(line == "ok " + before || line == "ok " + after) << line;
        start = end == std::string::npos ? log.size() : end + 1;
    }
}

// What came out on standard output before `revealed`: in JSON whole event lines only.
void expect_report_cut_at_line(const std::string& report, const Mode& mode)
{
    if (!mode.label.starts_with("json") || report.empty()) return;
    EXPECT_EQ(report.back(), '\n') << report;
    std::size_t start = 0;
    while (start < report.size()) {
        const std::size_t end = report.find('\n', start);
        const std::string line = report.substr(start, end - start);
        EXPECT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
        start = end == std::string::npos ? report.size() : end + 1;
    }
}

// The dying check's captured output is on standard output, after whatever report came before it.
// `revealed_last` false: more captured text (a failure report) follows the expected start.
// The machine formats hold it in their own form: the dying check's "failed" event carries it as
// "stdout" (every line an event), the JUnit document as the character data of its system-out.
void expect_revealed(const ProcessResult& result, const std::string& revealed, const Mode& mode,
                     bool revealed_last = true)
{
    const std::string& output = result.standard_output;
    if (mode.label.starts_with("json")) {
        std::string escaped;
        for (const char c : revealed) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        const std::size_t at = output.find("\"event\": \"failed\", \"stdout\": \"" + escaped);
        EXPECT_NE(at, std::string::npos) << output;
        expect_report_cut_at_line(output, mode);
        return;
    }
    if (mode.label.starts_with("junit")) {
        std::string escaped;
        for (const char c : revealed) escaped += c == '\n' ? std::string("&#xA;") : std::string(1, c);
        EXPECT_NE(output.find("<system-out>" + escaped), std::string::npos) << output;
        EXPECT_TRUE(output.ends_with("</testsuite></testsuites>\n")) << output;
        return;
    }
    const std::size_t at = output.rfind(revealed);
    ASSERT_NE(at, std::string::npos) << output;
    // Serially nothing else runs: the output is the report so far and the check's own text last.
    if (mode.serial && revealed_last) {
        EXPECT_EQ(at + revealed.size(), output.size()) << output;
    }
    expect_report_cut_at_line(output.substr(0, at), mode);
}

// In a parallel run the passing checks may still be running when the row's check ends the run.
std::string expected_running_list(const std::string& listed, const std::string& check)
{
    std::string names = listed;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = std::min(names.find(", ", start), names.size());
        seen.insert(names.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_TRUE(seen.contains(check)) << listed;
    for (const auto& name : seen) EXPECT_TRUE(name == check || name == before || name == after) << listed;
    return check;
}

struct ExitRow {
    std::string check;
    std::string line_head;
    // The cause the machine formats give the check.
    std::string message;
    std::string revealed;
};

// exit and quick_exit from a check: status 101, never the status the check asked for, with one line
// naming the running checks, and the machine formats complete their documents with the failure.
// The same holds for the two reached past the wrap (from a shared library, or from code linked
// without the runner's link options): the runner's exit handlers catch those, and since they read
// no capture buffer, such a check's output is not revealed.
TEST(MisbehavingCheckTest, ExitFromACheckEndsTheRunWith101AndNamesTheCheck)
{
    const std::vector<ExitRow> rows = {
        {"misbehaving::exit_zero", "error: exit(0) was called while these tests were running: ", "exit(0) was called",
         "exit_zero says goodbye\n"},
        {"misbehaving::exit_three", "error: exit(3) was called while these tests were running: ", "exit(3) was called",
         "exit_three says goodbye\n"},
        {"misbehaving::quick_exit", "error: quick_exit was called while these tests were running: ",
         "quick_exit was called", "quick_exit says goodbye\n"},
        {"misbehaving::exit_past_the_wrap",
         "error: exit(0) was called while these tests were running: ", "exit(0) was called", ""},
        {"misbehaving::quick_exit_past_the_wrap",
         "error: quick_exit was called while these tests were running: ", "quick_exit was called", ""},
    };
    const std::string log_path = unique_log_path("exit");
    for (const auto& row : rows) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(row.check + " " + mode.label);
            std::remove(log_path.c_str());
            const ProcessResult result =
                test_support::run_process(command(mode, row.check, log_path), fixture_options());
            EXPECT_EQ(result.status, 101);
            const std::string error = error_after_warning(result);
            if (mode.serial) {
                EXPECT_EQ(error, row.line_head + row.check + "\n");
            } else {
                ASSERT_EQ(error.substr(0, row.line_head.size()), row.line_head) << error;
                ASSERT_EQ(error.back(), '\n');
                expected_running_list(error.substr(row.line_head.size(), error.size() - row.line_head.size() - 1),
                                      row.check);
            }
            if (!row.revealed.empty()) expect_revealed(result, row.revealed, mode);
            const std::string& output = result.standard_output;
            if (mode.label.starts_with("json")) {
                // The event carries what is left of the check's output, if anything, before its message.
                const std::size_t at =
                    output.find("{ \"type\": \"test\", \"name\": \"" + row.check + "\", \"event\": \"failed\", ");
                ASSERT_NE(at, std::string::npos) << output;
                const std::string event = output.substr(at, output.find('\n', at) - at);
                EXPECT_TRUE(event.ends_with("\"message\": \"" + row.message + "\" }")) << event;
                expect_report_cut_at_line(output, mode);
            } else if (mode.label.starts_with("junit")) {
                EXPECT_NE(output.find("<failure message=\"" + row.message + "\" type=\"crash\"/>"), std::string::npos)
                    << output;
                EXPECT_TRUE(output.ends_with("</testsuite></testsuites>\n")) << output;
            }
            expect_whole_log(log_path, mode);
        }
    }
    std::remove(log_path.c_str());
}

// A harness tells a run that died by the premature-exit marker it asked for: an exit called from a
// check is such a death, so the marker stays although the runner wrote the end of the run.
TEST(MisbehavingCheckTest, ExitFromACheckLeavesTheHarnessMarkerBehind)
{
    const std::string marker = unique_log_path("marker");
    for (const std::string check : {"misbehaving::exit_zero", "misbehaving::quick_exit"}) {
        SCOPED_TRACE(check);
        std::remove(marker.c_str());
        ProcessOptions options = fixture_options();
        options.set_variables["TEST_PREMATURE_EXIT_FILE"] = marker;
        const ProcessResult result = test_support::run_process({program, "--exact", check}, options);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(::access(marker.c_str(), F_OK), 0) << "the marker is gone";
    }
    std::remove(marker.c_str());
}

struct SignalRow {
    std::string check;
    int signal_number;
    std::string report;
    std::string revealed;
};

// A crash in check code: the process ends by the same signal, after the check's output and one
// report naming its thread and the signal.
void expect_crash_reports(const std::vector<SignalRow>& rows)
{
    const std::string log_path = unique_log_path("crash");
    for (const auto& row : rows) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(row.check + " " + mode.label);
            std::remove(log_path.c_str());
            const ProcessResult result =
                test_support::run_process(command(mode, row.check, log_path), fixture_options());
            EXPECT_EQ(result.status, -row.signal_number);
            EXPECT_EQ(without_thread_ids(error_after_warning(result)), row.report);
            expect_revealed(result, row.revealed, mode);
            expect_whole_log(log_path, mode);
        }
    }
    std::remove(log_path.c_str());
}

TEST(MisbehavingCheckTest, AbortInACheckNamesItsThreadShowsItsOutputAndKeepsTheSignal)
{
    expect_crash_reports(
        {{"misbehaving::abort", SIGABRT, "\nthread 'misbehaving::abort' (ID) received signal SIGABRT (aborted)\n",
          "abort says goodbye\n"}});
}

// A thread the check started has no check of its own: the report says which checks were running.
TEST(MisbehavingCheckTest, AbortInAThreadACheckStartedNamesTheRunningCheck)
{
    const std::string check = "misbehaving::helper_thread_aborts";
    const std::string log_path = unique_log_path("helper_abort");
    const std::string head =
        "\nthread '<unnamed>' (ID) received signal SIGABRT (aborted)\n"
        "note: this happened while these tests were running: ";
    for (const auto& mode : every_mode()) {
        SCOPED_TRACE(mode.label);
        std::remove(log_path.c_str());
        const ProcessResult result = test_support::run_process(command(mode, check, log_path), fixture_options());
        EXPECT_EQ(result.status, -SIGABRT);
        const std::string error = without_thread_ids(error_after_warning(result));
        ASSERT_EQ(error.substr(0, head.size()), head) << error;
        if (mode.serial) {
            EXPECT_EQ(error, head + check + "\n");
        } else {
            expected_running_list(error.substr(head.size(), error.size() - head.size() - 1), check);
        }
        expect_revealed(result, "helper_thread_aborts says goodbye\n", mode);
        expect_whole_log(log_path, mode);
    }
    std::remove(log_path.c_str());
}

TEST(MisbehavingCheckTest, InvalidWriteAndStackOverflowNameTheThreadShowTheOutputAndKeepTheSignal)
{
    if (address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer owns SIGSEGV: invalid writes and stack overflows are its to report";
    expect_crash_reports({
        {"misbehaving::null_write", SIGSEGV,
         "\nthread 'misbehaving::null_write' (ID) received signal SIGSEGV (invalid memory access)\n",
         "null_write says goodbye\n"},
        {"misbehaving::deep_recursion", SIGSEGV, "\nthread 'misbehaving::deep_recursion' has overflowed its stack\n",
         "deep_recursion says goodbye\n"},
    });
}

// The runner's own abort (a panic where it cannot propagate) keeps its own texts and is not
// reported a second time by the signal handler.
TEST(MisbehavingCheckTest, RunnersOwnAbortIsReportedOnce)
{
    const std::string log_path = unique_log_path("own_abort");
    for (const auto& mode : every_mode()) {
        SCOPED_TRACE(mode.label);
        std::remove(log_path.c_str());
        const ProcessResult result =
            test_support::run_process(command(mode, "misbehaving::panics_in_noexcept", log_path), fixture_options());
        EXPECT_EQ(result.status, -SIGABRT);
        const std::string error = error_after_warning(result);
        const std::string tail = "thread caused non-unwinding panic. aborting.\n";
        EXPECT_NE(error.find("panic in a function that cannot unwind"), std::string::npos) << error;
        ASSERT_GE(error.size(), tail.size());
        EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
        EXPECT_EQ(error.find("received signal"), std::string::npos) << error;
        expect_revealed(result, "panics_in_noexcept says goodbye\n\nthread 'misbehaving::panics_in_noexcept' (", mode,
                        false);
        expect_whole_log(log_path, mode);
    }
    std::remove(log_path.c_str());
}

// A signal sent from outside while a check sleeps: one line naming the running check, then the
// default action of the signal ends the process.
TEST(MisbehavingCheckTest, TerminationSignalsNameTheChecksStillRunning)
{
    const std::string check = "misbehaving::sleeps_for_signals";
    const std::string log_path = unique_log_path("signals");
    for (const auto& [signal_number, name] :
         {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"}}) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(std::string(name) + " " + mode.label);
            std::remove(log_path.c_str());
            // Without capture the check's "sleeping" reaches standard output at once.
            test_support::RunningProcess process(command(mode, check, log_path, {"--no-capture"}), fixture_options());
            ASSERT_TRUE(process.wait_for_output("sleeping\n", 60));
            process.send_signal(signal_number);
            const ProcessResult result = process.finish();
            EXPECT_EQ(result.status, -signal_number);
            const std::string error = error_after_warning(result);
            const std::string head = "error: received " + std::string(name) + " while these tests were running: ";
            if (mode.serial) {
                EXPECT_EQ(error, head + check + "\n");
            } else {
                ASSERT_EQ(error.substr(0, head.size()), head) << error;
                ASSERT_EQ(error.back(), '\n');
                expected_running_list(error.substr(head.size(), error.size() - head.size() - 1), check);
            }
            expect_whole_log(log_path, mode);
        }
    }
    std::remove(log_path.c_str());
}

// Report text into a pipe is gathered, yet a runner that waits for a check has written out all of it
// first: a watcher sees the header (and the check's line, one check at a time) while the check
// sleeps, and a signal then ends the process with exactly that on standard output.
TEST(MisbehavingCheckTest, ReportTextIsOutWhileTheRunnerWaits)
{
    const std::string check = "misbehaving::sleeps_for_signals";
    const std::string log_path = unique_log_path("waits");
    const std::string header = "\nrunning 3 tests\n";
    const std::string first = "test " + before + " ... ok\n";
    const std::string last = "test " + after + " ... ok\n";
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "4 workers");
        const Mode mode{"pretty", {"--test-threads", serial ? "1" : "4"}, serial};
        test_support::RunningProcess process(command(mode, check, log_path), fixture_options());
        // One at a time the sleeping check's line is begun; with 4 workers the other two are done.
        const std::string sleeping = "test " + check + " ... ";
        ASSERT_TRUE(process.wait_for_output(serial ? sleeping : last, 60));
        if (!serial) {
            ASSERT_TRUE(process.wait_for_output(first, 60));
        }
        process.send_signal(SIGTERM);
        const ProcessResult result = process.finish();
        EXPECT_EQ(result.status, -SIGTERM);
        if (serial) {
            EXPECT_EQ(result.standard_output, header + first + sleeping);
        } else {
            EXPECT_TRUE(result.standard_output == header + first + last ||
                        result.standard_output == header + last + first)
                << result.standard_output;
        }
    }
    std::remove(log_path.c_str());
}

// Under a file-size limit the log's write fails with "File too large" instead of the signal
// killing the process. The limit is one block of 512 bytes (sanitizer runtimes need a few bytes of
// file at start-up) and the check's log line is longer.
TEST(MisbehavingCheckTest, LogBeyondTheFileSizeLimitIsAnOutputError)
{
    const std::string check =
        "misbehaving::passes_with_a_name_longer_than_a_file_size_limit_of_one_block_" + std::string(560, 'x');
    const std::string log_path = unique_log_path("file_size");
    for (const auto& mode : every_mode()) {
        SCOPED_TRACE(mode.label);
        std::remove(log_path.c_str());
        std::vector<std::string> arguments = {
            "/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" \"$@\"", program, "--exact", check, "--logfile", log_path};
        arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
        const ProcessResult result = test_support::run_process(arguments, fixture_options());
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(error_after_warning(result),
                  "error: io error when listing tests: File too large (os error 27, kind FileTooLarge)\n");
        // The system took what fitted under the limit.
        const std::string log = test_support::read_file(log_path);
        const std::string line = "ok " + check + "\n";
        EXPECT_LT(log.size(), line.size());
        EXPECT_EQ(log, line.substr(0, log.size()));
    }
    std::remove(log_path.c_str());
}

}  // namespace

namespace {

// The checks of an exit row, given to the fixture in full.
std::vector<std::string> exact_command(const Mode& mode, const std::vector<std::string>& checks,
                                       const std::string& log_path, std::vector<std::string> extra = {})
{
    std::vector<std::string> arguments{program, "--exact"};
    arguments.insert(arguments.end(), checks.begin(), checks.end());
    arguments.insert(arguments.end(), {"--logfile", log_path});
    arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Every line of the log is whole and tells of a check that passed.
void expect_log_of_passes(const std::string& log_path)
{
    const std::string log = test_support::read_file(log_path);
    EXPECT_TRUE(log.empty() || log.back() == '\n') << log;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        EXPECT_EQ(log.substr(start, 3), "ok ") << log;
        start = end == std::string::npos ? log.size() : end + 1;
    }
}

struct CheckExitRow {
    std::string label;
    std::vector<std::string> checks;
    // The checks the line names: the exiting thread's own first, then the others in any order.
    std::string line_head;
    std::string first;
    std::vector<std::string> others;
    std::string revealed;
};

}  // namespace

// Exits that the old guard got wrong: an exit from a thread whose check has ended (its check is
// named, first), and an exit while another check uses a static object (no exit handler and no
// static destructor runs under it).
TEST(MisbehavingCheckTest, ExitNamesTheExitingThreadsCheckAndDestroysNothingUnderTheOthers)
{
    const std::vector<CheckExitRow> rows = {
        {"a thread left behind",
         {"misbehaving::leaves_a_thread_that_exits", "misbehaving::runs_a_while"},
         "error: exit(0) was called while these tests were running: ",
         "misbehaving::leaves_a_thread_that_exits",
         {"misbehaving::runs_a_while"},
         // Its check's output is complete: the thread writes uncaptured.
         "the left thread says goodbye\n"},
        {"a static in use",
         {"misbehaving::exits_under_a_static", "misbehaving::uses_a_static"},
         "error: exit(0) was called while these tests were running: ",
         "misbehaving::exits_under_a_static",
         {"misbehaving::uses_a_static"},
         "exits_under_a_static says goodbye\n"},
    };
    const std::string log_path = unique_log_path("check_exit");
    for (const auto& row : rows) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(row.label + " " + mode.label);
            std::remove(log_path.c_str());
            const ProcessResult result =
                test_support::run_process(exact_command(mode, row.checks, log_path), fixture_options());
            EXPECT_EQ(result.status, 101);
            const std::string error = error_after_warning(result);
            const std::string first_part = row.line_head + row.first;
            ASSERT_EQ(error.substr(0, first_part.size()), first_part) << error;
            std::set<std::string> named;
            std::size_t start = first_part.size();
            while (start + 2 < error.size() && error.substr(start, 2) == ", ") {
                const std::size_t end = std::min(error.find(", ", start + 2), error.size() - 1);
                named.insert(error.substr(start + 2, end - start - 2));
                start = end;
            }
            EXPECT_EQ(error.substr(start), "\n") << error;
            // In the static's row the exiting check may win the race to start; the thread's row
            // always has the other check running by the time of the exit.
            if (row.label == "a thread left behind" || !mode.serial) {
                EXPECT_EQ(named, std::set<std::string>(row.others.begin(), row.others.end())) << error;
            }
            EXPECT_EQ(error.find("destroyed"), std::string::npos) << error;
            if (row.revealed.empty()) {
                expect_report_cut_at_line(result.standard_output, mode);
            } else if (row.label == "a thread left behind") {
                // Uncaptured, in every format: straight onto standard output.
                EXPECT_NE(result.standard_output.find(row.revealed), std::string::npos) << result.standard_output;
            } else {
                expect_revealed(result, row.revealed, mode);
            }
            expect_log_of_passes(log_path);
        }
    }
    std::remove(log_path.c_str());
}

// Races the old guard lost: two checks calling exit(0) within microseconds of each other ended the
// run with status 0, and an exit while another check printed without capture hung. Every run must
// end with 101, one line naming both checks, and no hang.
TEST(MisbehavingCheckTest, RacingExitsEndEveryRunWith101)
{
    const std::string first = "misbehaving::exit_race_first";
    const std::string second = "misbehaving::exit_race_second";
    const std::string head = "error: exit(0) was called while these tests were running: ";
    for (int run = 0; run < 300; ++run) {
        SCOPED_TRACE("two exits, run " + std::to_string(run));
        std::vector<std::string> arguments = {program, "--exact", first, second, "--test-threads", "4"};
        if (run % 2 == 1) arguments.insert(arguments.end(), json.begin(), json.end());
        const ProcessResult result = test_support::run_process(arguments, fixture_options());
        ASSERT_EQ(result.status, 101);
        const bool first_won = result.standard_error == head + first + ", " + second + "\n";
        ASSERT_TRUE(first_won || result.standard_error == head + second + ", " + first + "\n") << result.standard_error;
        const std::string revealed =
            (first_won ? "exit_race_first" : "exit_race_second") + std::string(" says goodbye\n");
        expect_revealed(result, revealed, Mode{run % 2 == 1 ? "json" : "pretty", {}, false});
    }
    const std::string line =
        "error: exit(1) was called while these tests were running: "
        "misbehaving::exits_while_another_prints, misbehaving::prints_without_pause\n";
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE("exit while printing, run " + std::to_string(run));
        const ProcessResult result = test_support::run_process(
            {program, "--exact", "misbehaving::exits_while_another_prints", "misbehaving::prints_without_pause",
             "--test-threads", "4", run % 2 == 0 ? "--nocapture" : "--show-output"},
            fixture_options());
        ASSERT_EQ(result.status, 101);
        const std::string& error = result.standard_error;
        ASSERT_GE(error.size(), line.size());
        ASSERT_EQ(error.substr(error.size() - line.size()), line);
    }
}

namespace {

// Sanitizer settings for runs whose checks fork. The leak check at a forked child's exit finds the
// memory of the parent's other threads, which the child does not have, and can wait for ever for
// an allocator lock that one of them held: the children end without it. ThreadSanitizer waits a
// second at every process's exit, which would make each child last a second.
void add_sanitizer_option(ProcessOptions& options, const char* variable, const std::string& option)
{
    const char* const inherited = std::getenv(variable);
    options.set_variables[variable] = inherited != nullptr ? std::string(inherited) + ":" + option : option;
}

ProcessOptions forking_options()
{
    ProcessOptions options = fixture_options();
    if (address_sanitizer) add_sanitizer_option(options, "ASAN_OPTIONS", "detect_leaks=0");
    if (thread_sanitizer) add_sanitizer_option(options, "TSAN_OPTIONS", "atexit_sleep_ms=0");
    return options;
}

// A run whose checks fork: every check passes, and nothing the children did shows.
void expect_clean_forking_run(const ProcessResult& result, const Mode& mode, const std::string& log_path,
                              std::size_t checks)
{
    EXPECT_EQ(result.status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(error_after_warning(result), "");
    EXPECT_EQ(result.standard_output.find("the child"), std::string::npos) << result.standard_output;
    EXPECT_EQ(result.standard_output.find("says hello"), std::string::npos) << result.standard_output;
    if (mode.label.starts_with("json")) expect_report_cut_at_line(result.standard_output, mode);
    if (mode.label.starts_with("junit")) {
        EXPECT_EQ(result.standard_output.rfind("<?xml", 0), 0u) << result.standard_output;
        EXPECT_EQ(result.standard_output.find("<?xml", 1), std::string::npos) << result.standard_output;
    }
    const std::string log = test_support::read_file(log_path);
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), checks) << log;
    expect_log_of_passes(log_path);
}

}  // namespace

// A check's forked children (a hand-written death test, system, posix_spawn): the child's status is
// its own, whatever it does (exit with 0 or 3, abort, an invalid write, a failed assertion, a return
// from the check's body); the runner writes nothing of its own in the child, and with capture on
// the child's output through the routed streams is dropped with it.
TEST(MisbehavingCheckTest, ForkedChildrenEndAsTheyChooseAndLeaveTheParentsReportAlone)
{
    std::vector<std::string> checks = {
        "misbehaving::fork_child_aborts",          "misbehaving::fork_child_exits_with_three",
        "misbehaving::fork_child_exits_with_zero", "misbehaving::fork_child_fails_an_assertion",
        "misbehaving::fork_child_returns",         "misbehaving::fork_child_writes_through_null",
        "misbehaving::fork_from_a_helper_thread",  "misbehaving::posix_spawn_exits_with_three",
        "misbehaving::system_exits_with_three",    "misbehaving::vfork_child_exits_with_five",
    };
    // AddressSanitizer's allocator is not made safe for fork: a child that allocates while another
    // thread of the parent was inside the allocator at the fork waits for ever. Serial runs have no
    // other thread busy at the fork.
    std::vector<Mode> modes = every_mode();
    if (address_sanitizer) std::erase_if(modes, [](const Mode& mode) { return !mode.serial; });
    // The sanitizers report the child's invalid write themselves and end it with their own status.
    if (address_sanitizer) std::erase(checks, "misbehaving::fork_child_writes_through_null");
    const std::string log_path = unique_log_path("fork");
    for (const auto& check : checks) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(check + " " + mode.label);
            std::remove(log_path.c_str());
            const ProcessResult result = test_support::run_process(command(mode, check, log_path), forking_options());
            expect_clean_forking_run(result, mode, log_path, 3);
        }
    }
    // All of them at once, beside each other.
    for (const auto& mode : modes) {
        SCOPED_TRACE("all " + mode.label);
        std::remove(log_path.c_str());
        const ProcessResult result =
            test_support::run_process(exact_command(mode, checks, log_path), forking_options());
        expect_clean_forking_run(result, mode, log_path, checks.size());
    }
    std::remove(log_path.c_str());
}

// Without capture the child's output is its own standard output: once, and nothing of what the
// parent held at the fork comes out twice.
TEST(MisbehavingCheckTest, ForkedChildWritesItsOwnOutputWithoutCapture)
{
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        if (address_sanitizer && workers != "1") continue;
        const ProcessResult result = test_support::run_process(
            {program, "--exact", "misbehaving::fork_child_exits_with_zero", "--nocapture", "--test-threads", workers},
            forking_options());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, "");
        const std::string& output = result.standard_output;
        for (const std::string line : {"the parent says hello\n", "the child says goodbye\n", "the child's printf\n",
                                       "the parent saw its child exited with 0\n"}) {
            const std::size_t at = output.find(line);
            EXPECT_NE(at, std::string::npos) << line << output;
            EXPECT_EQ(output.find(line, at + 1), std::string::npos) << line << output;
        }
    }
}

// A stack overflow on a thread the check started: that thread has a stack for the crash handler
// too, so the report names the running check and the check's output is shown.
TEST(MisbehavingCheckTest, StackOverflowInAThreadACheckStartedIsReported)
{
    if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer owns SIGSEGV: stack overflows are its to report";
    const std::string check = "misbehaving::helper_thread_overflows";
    const std::string head =
        "\nthread '<unnamed>' has overflowed its stack\nnote: this happened while these tests were running: ";
    const std::string log_path = unique_log_path("helper_overflow");
    for (const auto& mode : every_mode()) {
        SCOPED_TRACE(mode.label);
        std::remove(log_path.c_str());
        const ProcessResult result = test_support::run_process(command(mode, check, log_path), fixture_options());
        EXPECT_EQ(result.status, -SIGSEGV);
        const std::string error = error_after_warning(result);
        ASSERT_EQ(error.substr(0, head.size()), head) << error;
        if (mode.serial) {
            EXPECT_EQ(error, head + check + "\n");
        } else {
            expected_running_list(error.substr(head.size(), error.size() - head.size() - 1), check);
        }
        expect_revealed(result, "helper_thread_overflows says goodbye\n", mode);
        expect_whole_log(log_path, mode);
    }
    std::remove(log_path.c_str());
}

// A check whose thread ends in the middle of its body (pthread_exit, cancellation of itself): the
// check fails with the runner's note after its output, and the run goes on.
TEST(MisbehavingCheckTest, ThreadEndingEarlyFailsItsCheckAndTheRunGoesOn)
{
    const std::string note = "note: the test's thread ended before the test returned (pthread_exit or cancellation)";
    const std::string log_path = unique_log_path("early_end");
    for (const std::string name : {"thread_exits_early", "thread_cancels_itself"}) {
        const std::string check = "misbehaving::" + name;
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(check + " " + mode.label);
            std::remove(log_path.c_str());
            const ProcessResult result = test_support::run_process(command(mode, check, log_path), fixture_options());
            EXPECT_EQ(result.status, 101);
            EXPECT_EQ(error_after_warning(result), "");
            const std::string& output = result.standard_output;
            const std::string said = name + " says goodbye";
            EXPECT_NE(output.find(said), std::string::npos) << output;
            const std::string message = "the test's thread ended before the test returned";
            EXPECT_NE(output.find(message), std::string::npos) << output;
            if (mode.label.starts_with("pretty")) {
                EXPECT_NE(output.find(said + "\n" + note + "\n"), std::string::npos) << output;
                EXPECT_NE(output.find("test result: FAILED. 2 passed; 1 failed;"), std::string::npos) << output;
            }
            if (mode.label.starts_with("json")) expect_report_cut_at_line(output, mode);
            const std::string log = test_support::read_file(log_path);
            EXPECT_NE(log.find("failed: " + message + " (pthread_exit or cancellation) " + check + "\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("ok " + before + "\n"), std::string::npos) << log;
            EXPECT_NE(log.find("ok " + after + "\n"), std::string::npos) << log;
        }
    }
    std::remove(log_path.c_str());
}

// The same on the runner's own thread (a benchmark runs there): the run cannot go on, so it ends
// with 101 and one line naming the check, after the check's output.
TEST(MisbehavingCheckTest, RunnersThreadEndingEarlyEndsTheRunWith101)
{
    const std::string check = "misbehaving::benchmark_exits_its_thread";
    for (const auto& format : {pretty, json, junit}) {
        const Mode mode{format.empty() ? "pretty" : format.back(), {}, true};
        std::vector<std::string> arguments = {program, "--exact", check, "--bench"};
        arguments.insert(arguments.end(), format.begin(), format.end());
        SCOPED_TRACE(arguments.back());
        const ProcessResult result = test_support::run_process(arguments, fixture_options());
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_error,
                  "error: the main thread ended early (pthread_exit or cancellation) while these tests were running: " +
                      check + "\n");
        expect_revealed(result, "benchmark_exits_its_thread says goodbye\n", mode);
    }
}

// A thread that a check started and left running, used by a later check: what it prints then is
// not lost in the first check's finished output, but written out uncaptured. One check at a time,
// so that the first check has ended when the thread prints: checks run together could find it
// still running, and then the thread's output is rightly its own.
TEST(MisbehavingCheckTest, ThreadOutlivingItsCheckWritesUncaptured)
{
    const ProcessResult result = test_support::run_process(
        {program, "--exact", "misbehaving::pool_a_starts", "misbehaving::pool_b_uses", "--test-threads", "1"},
        fixture_options());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_NE(result.standard_output.find("the pool prints for the later check\n"), std::string::npos)
        << result.standard_output;
    EXPECT_EQ(result.standard_output.find("starts_a_pool says hello"), std::string::npos) << result.standard_output;
}

// A check takes the whole heap and keeps it: its worker cannot even send its result. The runner
// still learns of the worker's end and reports the check as failed; it never waits for ever.
TEST(MisbehavingCheckTest, WorkerEndingWithoutAResultFailsItsCheck)
{
    if (address_sanitizer || thread_sanitizer)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        const ProcessResult result =
            test_support::run_process({"/bin/sh", "-c", "ulimit -v 400000 && exec \"$0\" \"$@\"", program, "--exact",
                                       "misbehaving::uses_up_the_heap", "--test-threads", workers},
                                      fixture_options());
        EXPECT_EQ(result.status, 101);
        EXPECT_NE(result.standard_output.find("test misbehaving::uses_up_the_heap ... FAILED\n"), std::string::npos)
            << result.standard_output;
        EXPECT_NE(result.standard_output.find("note: the test's thread ended without reporting a result\n"),
                  std::string::npos)
            << result.standard_output;
        EXPECT_NE(result.standard_output.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos)
            << result.standard_output;
    }
}

// A fully static link without the C library's thread creation cannot start threads: the run says so
// on standard error instead of running every check on the main thread without a word.
TEST(MisbehavingCheckTest, StaticLinkWithoutThreadCreationIsNamed)
{
    if (address_sanitizer || thread_sanitizer) GTEST_SKIP() << "sanitizer builds are linked dynamically";
    const ProcessResult result =
        test_support::run_process({PRC_MISBEHAVING_UNTHREADED_FIXTURE, "--exact", before}, fixture_options());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error,
              "warning: this program was linked without the C library's thread creation (a static link needs "
              "-Wl,--undefined=__pthread_create_2_1): no thread can be started, every test runs on the main "
              "thread\n");
    EXPECT_NE(result.standard_output.find("test " + before + " ... ok\n"), std::string::npos) << result.standard_output;
}

// Forks while another check prints without pause, with and without capture: a child can inherit
// the standard output's lock or a thread's pending output held by the printing thread at the fork.
// Every child must still print and end, and nothing the parent held comes out twice.
TEST(MisbehavingCheckTest, ChildrenForkedWhileAnotherCheckPrintsNeverWaitForInheritedLocks)
{
    if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer's allocator is not made safe for fork";
    const int runs = thread_sanitizer ? 2 : 10;
    for (int run = 0; run < runs; ++run) {
        for (const std::string capture : {"--nocapture", "--show-output"}) {
            SCOPED_TRACE(capture + " run " + std::to_string(run));
            const ProcessResult result =
                test_support::run_process({program, "--exact", "misbehaving::forks_while_another_prints",
                                           "misbehaving::prints_without_pause", "--test-threads", "4", capture},
                                          forking_options());
            ASSERT_EQ(result.status, 0) << result.standard_error;
            const std::string& output = result.standard_output;
            std::size_t children = 0;
            for (std::size_t at = output.find("a line from a child\n"); at != std::string::npos;
                 at = output.find("a line from a child\n", at + 1))
                ++children;
            // Without capture each child's own line is its standard output; with capture it is
            // dropped with the child.
            EXPECT_EQ(children, capture == "--nocapture" ? 100u : 0u);
        }
    }
}

// The runner's signal handling, run end to end through the misbehaving fixture: crashes on two
// threads at once, a crash whose output nobody reads, a handler of the program's own found at
// start (one that returns, one that faults), crashes on the runner's own thread, programs that a
// check executes, and a hang-up ignored at entry. Each row runs beside a passing check before and
// after it, serially and with four workers, in the pretty, JSON and JUnit formats, with a run log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <regex>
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
    options.unset_variables.push_back("MISBEHAVING_OWN_ABORT_HANDLER");
    options.set_variables = {{"PROFILE_CHECK_UNSTABLE", "1"}};
    return options;
}

// Worker threads cannot be created with a stack this large: every check runs on the runner's thread.
ProcessOptions without_workers()
{
    ProcessOptions options = fixture_options();
    options.set_variables["PROFILE_CHECK_MIN_STACK"] = "1000000000000";
    return options;
}

std::string unique_log_path(std::string_view label)
{
    return testing::TempDir() + "misbehaving_signals_" + std::string(label) + "_" + std::to_string(getpid()) + ".log";
}

struct Mode {
    std::string label;
    std::vector<std::string> arguments;
    bool serial;
};

std::vector<Mode> every_mode()
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"pretty", {}},
        {"json", {"-Zunstable-options", "--format", "json"}},
        {"junit", {"-Zunstable-options", "--format", "junit"}},
    };
    std::vector<Mode> modes;
    for (const auto& [label, format] : formats) {
        for (const bool serial : {true, false}) {
            Mode mode{label + (serial ? " serial" : " 4 workers"), format, serial};
            mode.arguments.push_back("--test-threads");
            mode.arguments.push_back(serial ? "1" : "4");
            modes.push_back(std::move(mode));
        }
    }
    return modes;
}

std::vector<std::string> command(const Mode& mode, const std::string& check, const std::string& log_path,
                                 std::vector<std::string> extra = {})
{
    std::vector<std::string> arguments{program, "--exact", before, check, after, "--logfile", log_path};
    arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::string error_after_warning(const ProcessResult& result)
{
    const std::string& error = result.standard_error;
    EXPECT_EQ(error.substr(0, log_warning.size()), log_warning);
    return error.substr(std::min(error.size(), log_warning.size()));
}

std::string without_thread_ids(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(\(\d+\) received)"), "(ID) received");
}

// Whether `output` shows the check's captured `text`: raw in the pretty format, and in the machine
// formats inside the dying check's event or test case, where a line end is escaped.
bool shows_revealed(const std::string& output, const Mode& mode, const std::string& text)
{
    const bool json = mode.label.rfind("json", 0) == 0;
    const bool junit = mode.label.rfind("junit", 0) == 0;
    if (!json && !junit) return output.find(text) != std::string::npos;
    std::string escaped;
    for (const char c : text) escaped += c == '\n' ? std::string(json ? "\\n" : "&#xA;") : std::string(1, c);
    return output.find(escaped) != std::string::npos;
}

// The log holds whole lines only, each one of a passing check.
void expect_whole_log(const std::string& log_path)
{
    const std::string log = test_support::read_file(log_path);
    EXPECT_TRUE(log.empty() || log.back() == '\n') << log;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        EXPECT_TRUE(line == "ok " + before || line == "ok " + after) << line;
        start = end == std::string::npos ? log.size() : end + 1;
    }
}

// The names of "a, b, c" are the row's check and perhaps the passing checks beside it.
void expect_running_list(const std::string& listed, const std::string& check, bool serial)
{
    if (serial) {
        EXPECT_EQ(listed, check);
        return;
    }
    bool seen = false;
    std::size_t start = 0;
    while (start <= listed.size()) {
        const std::size_t end = std::min(listed.find(", ", start), listed.size());
        const std::string name = listed.substr(start, end - start);
        seen = seen || name == check;
        EXPECT_TRUE(name == check || name == before || name == after) << listed;
        start = end + 2;
    }
    EXPECT_TRUE(seen) << listed;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Two threads of one check abort at once: one report, naming the running check, and the process
// ends by SIGABRT; the second crash neither interleaves a report of its own nor hangs the first.
TEST(MisbehavingSignalsTest, TwoThreadsCrashingAtOnceGiveOneReport)
{
    const std::string check = "misbehaving::signals::two_threads_abort";
    const std::string head =
        "\nthread '<unnamed>' (ID) received signal SIGABRT (aborted)\n"
        "note: this happened while these tests were running: ";
    const std::string log_path = unique_log_path("two_threads");
    for (int round = 0; round < 5; ++round) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(mode.label + " round " + std::to_string(round));
            std::remove(log_path.c_str());
            const ProcessResult result = test_support::run_process(command(mode, check, log_path), fixture_options());
            EXPECT_EQ(result.status, -SIGABRT);
            const std::string error = without_thread_ids(error_after_warning(result));
            EXPECT_EQ(count_of(error, "received signal"), 1u) << error;
            ASSERT_EQ(error.substr(0, head.size()), head) << error;
            ASSERT_EQ(error.back(), '\n');
            expect_running_list(error.substr(head.size(), error.size() - head.size() - 1), check, mode.serial);
            EXPECT_TRUE(shows_revealed(result.standard_output, mode, "two_threads_abort says goodbye\n"))
                << result.standard_output;
            expect_whole_log(log_path);
        }
    }
    std::remove(log_path.c_str());
}

// A crash whose captured output cannot be shown, because standard output is a pipe nobody reads:
// the report still reaches standard error and the process ends by the crash's signal after the
// deadline of the last words, instead of waiting for a reader for ever.
TEST(MisbehavingSignalsTest, CrashWhoseOutputNobodyReadsStillEndsByItsSignal)
{
    const std::string check = "misbehaving::signals::prints_much_then_aborts";
    // Both runs wait out the deadline, so they run side by side.
    const std::vector<std::string> worker_counts = {"1", "4"};
    std::vector<std::string> log_paths;
    std::vector<std::unique_ptr<test_support::RunningProcess>> runs;
    for (const std::string& threads : worker_counts) {
        log_paths.push_back(unique_log_path("stalled_" + threads));
        std::remove(log_paths.back().c_str());
        ProcessOptions options = fixture_options();
        options.output = ProcessOptions::Output::StalledPipe;
        runs.push_back(std::make_unique<test_support::RunningProcess>(
            std::vector<std::string>{program, "--exact", before, check, after, "--logfile", log_paths.back(),
                                     "--test-threads", threads},
            options));
    }
    for (std::size_t run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE(worker_counts[run] + " workers");
        const ProcessResult result = runs[run]->finish();
        EXPECT_EQ(result.status, -SIGABRT);
        EXPECT_EQ(without_thread_ids(error_after_warning(result)),
                  "\nthread '" + check + "' (ID) received signal SIGABRT (aborted)\n");
        expect_whole_log(log_paths[run]);
        std::remove(log_paths[run].c_str());
    }
}

// A SIGABRT handler that the program installed before the runner started runs after the runner's
// report; one that returns, and one that faults in turn, both leave the process ended by SIGABRT.
TEST(MisbehavingSignalsTest, HandlerFoundAtStartRunsAfterTheReportAndCannotHangIt)
{
    const std::string check = "misbehaving::abort";
    const std::string log_path = unique_log_path("own_handler");
    std::vector<std::string> variants = {"returns"};
    // Under a sanitizer a fault inside a signal handler is the sanitizer's to report.
    if (!address_sanitizer && !thread_sanitizer) variants.push_back("faults");
    for (const auto& variant : variants) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(variant + " " + mode.label);
            std::remove(log_path.c_str());
            ProcessOptions options = fixture_options();
            options.set_variables["MISBEHAVING_OWN_ABORT_HANDLER"] = variant;
            const ProcessResult result = test_support::run_process(command(mode, check, log_path), options);
            EXPECT_EQ(result.status, -SIGABRT);
            EXPECT_EQ(without_thread_ids(error_after_warning(result)),
                      "\nthread 'misbehaving::abort' (ID) received signal SIGABRT (aborted)\n"
                      "the program's own SIGABRT handler runs\n");
            EXPECT_TRUE(shows_revealed(result.standard_output, mode, "abort says goodbye\n")) << result.standard_output;
            expect_whole_log(log_path);
        }
    }
    std::remove(log_path.c_str());
}

// A SIGTERM handler of the program's own, run after the runner's line, that faults or raises SIGINT
// on the same thread: that adds no second report or line, and the process ends at once, without
// waiting out the deadline of the last words.
TEST(MisbehavingSignalsTest, TheProgramsOwnTerminationHandlerFaultingOrInterruptingAddsNoSecondReport)
{
    const std::string check = "misbehaving::sleeps_for_signals";
    const std::string log_path = unique_log_path("own_termination_handler");
    std::vector<std::pair<std::string, int>> variants = {{"interrupts", SIGINT}};
    // Under a sanitizer a fault inside a signal handler is the sanitizer's to report.
    if (!address_sanitizer && !thread_sanitizer) variants.emplace_back("faults", SIGTERM);
    for (const auto& [variant, ending] : variants) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(variant + " " + mode.label);
            std::remove(log_path.c_str());
            ProcessOptions options = fixture_options();
            options.set_variables["MISBEHAVING_OWN_TERMINATION_HANDLER"] = variant;
            test_support::RunningProcess process(command(mode, check, log_path, {"--no-capture"}), options);
            ASSERT_TRUE(process.wait_for_output("sleeping\n", 60));
            process.send_signal(SIGTERM);
            const ProcessResult result = process.finish();
            // The thread sanitizer may deliver a signal raised inside a handler only once the handler
            // has returned, and the termination signal then ends the process first.
            if (thread_sanitizer && result.status == -SIGTERM) {
                EXPECT_EQ(variant, "interrupts");
            } else {
                EXPECT_EQ(result.status, -ending);
            }
            const std::string error = error_after_warning(result);
            const std::string head = "\nerror: received SIGTERM while these tests were running: ";
            const std::string tail = "\nthe program's own SIGTERM handler runs\n";
            ASSERT_EQ(error.substr(0, head.size()), head) << error;
            ASSERT_GT(error.size(), head.size() + tail.size()) << error;
            ASSERT_EQ(error.substr(error.size() - tail.size()), tail) << error;
            expect_running_list(error.substr(head.size(), error.size() - head.size() - tail.size()), check,
                                mode.serial);
            expect_whole_log(log_path);
        }
    }
    std::remove(log_path.c_str());
}

struct OwnThreadRow {
    std::string check;
    int signal_number;
    std::string report;
    std::string revealed;
};

// When no worker thread can be created the checks run on the runner's own thread: a crash there
// names the check, as it does on a worker, not the thread "main".
TEST(MisbehavingSignalsTest, CrashOnTheRunnersOwnThreadNamesTheCheck)
{
    std::vector<OwnThreadRow> rows = {
        {"misbehaving::abort", SIGABRT, "\nthread 'misbehaving::abort' (ID) received signal SIGABRT (aborted)\n",
         "abort says goodbye\n"},
    };
    if (!address_sanitizer) {
        rows.push_back({"misbehaving::null_write", SIGSEGV,
                        "\nthread 'misbehaving::null_write' (ID) received signal SIGSEGV (invalid memory access)\n",
                        "null_write says goodbye\n"});
        rows.push_back({"misbehaving::deep_recursion", SIGSEGV,
                        "\nthread 'misbehaving::deep_recursion' has overflowed its stack\n",
                        "deep_recursion says goodbye\n"});
    }
    const std::string log_path = unique_log_path("own_thread");
    for (const auto& row : rows) {
        for (const auto& mode : every_mode()) {
            SCOPED_TRACE(row.check + " " + mode.label);
            std::remove(log_path.c_str());
            const ProcessResult result =
                test_support::run_process(command(mode, row.check, log_path), without_workers());
            EXPECT_EQ(result.status, -row.signal_number);
            EXPECT_EQ(without_thread_ids(error_after_warning(result)), row.report);
            const std::string& output = result.standard_output;
            EXPECT_TRUE(shows_revealed(output, mode, row.revealed)) << output;
            // Nothing else runs beside it: in the pretty format the check's output comes last.
            if (mode.label.rfind("pretty", 0) == 0) {
                ASSERT_GE(output.size(), row.revealed.size()) << output;
                EXPECT_EQ(output.substr(output.size() - row.revealed.size()), row.revealed) << output;
            }
            // Serially the check before ran, on the same thread, and passed; with four workers its
            // result may still wait to be reported.
            if (mode.serial)
                EXPECT_EQ(test_support::read_file(log_path), "ok " + before + "\n");
            else
                expect_whole_log(log_path);
        }
    }
    std::remove(log_path.c_str());
}

// The main thread's stack bounds come from the program's file name and the stack's resource limit,
// not from the memory map: an overflow there is still recognised when the process can open no file
// at all. The child gets a stack limit of its own, since with no limit the stack would grow until
// memory ran out; descriptors 0 to 2 are all it may have.
TEST(MisbehavingSignalsTest, StackOverflowOnTheMainThreadIsRecognisedWithoutAFreeDescriptor)
{
    if (address_sanitizer || thread_sanitizer)
        GTEST_SKIP() << "sanitizer builds link the fixtures dynamically: with no descriptor free the loader cannot "
                        "open the sanitizer's runtime";
    const std::string check = "misbehaving::deep_recursion";
    const std::string report = "\nthread '" + check + "' has overflowed its stack\n";
    struct Row {
        std::string fixture;
        std::vector<std::string> arguments;
        ProcessOptions options;
        std::string warning;
    };
    const std::vector<Row> rows = {
        {program, {"--test-threads", "1"}, without_workers(), ""},
        {PRC_MISBEHAVING_UNTHREADED_FIXTURE,
         {},
         fixture_options(),
         "warning: this program was linked without the C library's thread creation (a static link needs "
         "-Wl,--undefined=__pthread_create_2_1): no thread can be started, every test runs on the main thread\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::vector<std::string> arguments{
            "/bin/sh", "-c", "ulimit -s 8192 && ulimit -n 3 && exec \"$0\" \"$@\"", row.fixture, "--exact", check};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const ProcessResult result = test_support::run_process(arguments, row.options);
        EXPECT_EQ(result.status, -SIGSEGV);
        EXPECT_EQ(result.standard_error, row.warning + report);
        EXPECT_NE(result.standard_output.find("deep_recursion says goodbye\n"), std::string::npos)
            << result.standard_output;
    }
}

// A program that a check executes gets the default actions of SIGPIPE and SIGXFSZ: `yes` into a
// pipe without a reader, and a write beyond the file-size limit, end by those signals. The runner's
// own writes still see the errors (the output-fault and file-size tests show those).
TEST(MisbehavingSignalsTest, ProgramsAChecksExecutesGetTheDefaultPipeAndFileSizeActions)
{
    const std::string check = "misbehaving::signals::children_get_default_signal_actions";
    const std::string log_path = unique_log_path("children");
    for (const auto& mode : every_mode()) {
        SCOPED_TRACE(mode.label);
        std::remove(log_path.c_str());
        const ProcessResult result = test_support::run_process(command(mode, check, log_path), fixture_options());
        EXPECT_EQ(result.status, 0) << result.standard_output;
        EXPECT_EQ(error_after_warning(result), "");
        const std::string log = test_support::read_file(log_path);
        EXPECT_NE(log.find("ok " + check + "\n"), std::string::npos) << log;
    }
    std::remove(log_path.c_str());
}

// Started with SIGHUP ignored (as nohup does), the run keeps ignoring it: a hang-up changes
// nothing, and the interrupt sent after it is what ends the run, named as usual.
TEST(MisbehavingSignalsTest, HangUpIgnoredAtEntryStaysIgnored)
{
    const std::string check = "misbehaving::sleeps_for_signals";
    const std::string log_path = unique_log_path("nohup");
    for (const auto& mode : every_mode()) {
        SCOPED_TRACE(mode.label);
        std::remove(log_path.c_str());
        std::vector<std::string> arguments = {"/bin/sh", "-c", "trap '' HUP && exec \"$0\" \"$@\""};
        const std::vector<std::string> run = command(mode, check, log_path, {"--no-capture"});
        arguments.insert(arguments.end(), run.begin(), run.end());
        test_support::RunningProcess process(arguments, fixture_options());
        ASSERT_TRUE(process.wait_for_output("sleeping\n", 60));
        // Pending standard signals arrive lowest number first: the hang-up before the interrupt.
        process.send_signal(SIGHUP);
        process.send_signal(SIGINT);
        const ProcessResult result = process.finish();
        EXPECT_EQ(result.status, -SIGINT);
        const std::string error = error_after_warning(result);
        // The line break ends the log-file warning, which has none of its own.
        const std::string head = "\nerror: received SIGINT while these tests were running: ";
        ASSERT_EQ(error.substr(0, head.size()), head) << error;
        ASSERT_EQ(error.back(), '\n');
        expect_running_list(error.substr(head.size(), error.size() - head.size() - 1), check, mode.serial);
        expect_whole_log(log_path);
    }
    std::remove(log_path.c_str());
}

}  // namespace

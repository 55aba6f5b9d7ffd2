// Faults as a user meets them: output that cannot be written, a log that cannot be created,
// standard streams closed at start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using Output = ProcessOptions::Output;

const std::string program = PRC_EXECUTABLE;
const std::string check_name = "profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures";

ProcessResult run(std::vector<std::string> arguments, Output output, const std::string& file = {})
{
    arguments.insert(arguments.begin(), program);
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables = {{"PROFILE_CHECK_UNSTABLE", "1"}};
    options.output = output;
    options.output_file = file;
    return test_support::run_process(arguments, options);
}

const std::vector<std::vector<std::string>> every_format = {
    {},
    {"-q"},
    {"-Zunstable-options", "--format", "json"},
    {"-Zunstable-options", "--format", "junit"},
    {"--list"},
    {"--list", "-q"},
    {"--list", "-Zunstable-options", "--format", "json"},
    {"--list", "-Zunstable-options", "--format", "junit"},
    {"--help"},
};

std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments) text += argument + " ";
    return text;
}

TEST(OutputFaultTest, ClosedPipeIsAnOutputErrorNotADeathBySignal)
{
    for (const auto& arguments : every_format) {
        SCOPED_TRACE(joined(arguments));
        const ProcessResult result = run(arguments, Output::ClosedPipe);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_error,
                  "error: io error when listing tests: Broken pipe (os error 32, kind BrokenPipe)\n");
    }
}

TEST(OutputFaultTest, FullDeviceIsAnOutputError)
{
    for (const auto& arguments : every_format) {
        SCOPED_TRACE(joined(arguments));
        const ProcessResult result = run(arguments, Output::File, "/dev/full");
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_error,
                  "error: io error when listing tests: No space left on device (os error 28, kind StorageFull)\n");
    }
}

// Each way the log can fail to open, in listing and run mode, with the kind the error is named by
// (a loop of symbolic links has no kind of its own).
TEST(OutputFaultTest, LogThatCannotBeCreatedStopsBeforeAnyOutput)
{
    const std::string directory = test_support::temporary_directory();
    const std::string loop = directory + "/loop_a";
    const std::string back = directory + "/loop_b";
    std::remove(loop.c_str());
    std::remove(back.c_str());
    ASSERT_EQ(symlink(back.c_str(), loop.c_str()), 0);
    ASSERT_EQ(symlink(loop.c_str(), back.c_str()), 0);
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {"/nonexistent-directory/run.log", "No such file or directory (os error 2, kind NotFound)"},
        {directory + "/" + std::string(300, 'n'), "File name too long (os error 36, kind InvalidFilename)"},
        {directory, "Is a directory (os error 21, kind IsADirectory)"},
        {"/dev/null/run.log", "Not a directory (os error 20, kind NotADirectory)"},
        {loop, "Too many levels of symbolic links (os error 40, kind Other)"},
    };
    for (const auto& row : cases) {
        for (const auto& arguments : {std::vector<std::string>{"--logfile", row.path},
                                      std::vector<std::string>{"--list", "--logfile", row.path}}) {
            SCOPED_TRACE(joined(arguments).substr(0, 80));
            const ProcessResult result = run(arguments, Output::Captured);
            EXPECT_EQ(result.status, 101);
            EXPECT_EQ(result.standard_output, "");
            EXPECT_EQ(result.standard_error,
                      "warning: `--logfile` is deprecated\n"
                      "error: io error when listing tests: " +
                          std::string(row.error) + "\n");
        }
    }
}

// A log line beyond the file-size limit fails to be written (the limit's signal ignored, as a shell
// can leave it): the run or listing stops there, after the report text written before it.
TEST(OutputFaultTest, LogBeyondTheFileSizeLimitIsAnOutputError)
{
    const std::string log_path = test_support::temporary_path("limited.log");
    const std::string error = "error: io error when listing tests: File too large (os error 27, kind FileTooLarge)\n";
    const struct {
        std::vector<std::string> arguments;
        std::string standard_output;
    } cases[] = {
        {{"--logfile", log_path, "--test-threads", "1"}, "\nrunning 1 test\ntest " + check_name + " ... "},
        {{"--list", "--logfile", log_path}, check_name + ": test\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(joined(row.arguments));
        std::vector<std::string> arguments{"/bin/sh", "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", program};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        ProcessOptions options;
        options.unset_variables = test_support::runner_variables;
        const ProcessResult result = test_support::run_process(arguments, options);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_output, row.standard_output);
        EXPECT_EQ(result.standard_error, "warning: `--logfile` is deprecated\n" + error);
        EXPECT_EQ(test_support::read_file(log_path), "");
    }
}

// With every standard stream closed, the log would take descriptor 0, 1 or 2 and receive the
// report; the streams are opened on the null device first, so it holds its own lines only.
TEST(OutputFaultTest, StreamsClosedAtStartKeepReportTextOutOfTheLog)
{
    const std::string log_path = test_support::temporary_path("closed_streams.log");
    for (const auto& [arguments, log] :
         {std::pair{std::vector<std::string>{"--logfile", log_path}, "ok " + check_name + "\n"},
          std::pair{std::vector<std::string>{"--list", "--logfile", log_path}, "test " + check_name + "\n"}}) {
        SCOPED_TRACE(joined(arguments));
        std::remove(log_path.c_str());
        const ProcessResult result = run(arguments, Output::AllStreamsClosed);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(test_support::read_file(log_path), log);
    }
    std::remove(log_path.c_str());
}

// Standard error too is opened on the null device before the log: a failing check's report, which
// goes to standard error without capture, never lands in the log that took a free descriptor.
TEST(OutputFaultTest, StreamsClosedAtStartKeepFailureReportsOutOfTheLog)
{
    const std::string log_path = test_support::temporary_path("closed_streams_failure.log");
    const std::string failing = "fixture::outcomes::fails_by_assertion";
    std::remove(log_path.c_str());
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.output = Output::AllStreamsClosed;
    const ProcessResult result =
        test_support::run_process({PRC_FIXTURE, "--exact", failing, "--no-capture", "--logfile", log_path}, options);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(test_support::read_file(log_path), "failed " + failing + "\n");
    std::remove(log_path.c_str());
}

// A worker stack no system can give makes thread creation fail with an error other than a lack of
// resources: the runner thread's panic reaches the entry, is reported as thread main and ends the
// process with 101 rather than a crash.
TEST(OutputFaultTest, PanicReachingTheEntryIsReportedAndEndsWith101)
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables = {{"PROFILE_CHECK_MIN_STACK", "18446744073709551615"}};
    const ProcessResult result = test_support::run_process({program}, options);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_output, "\nrunning 1 test\n");
    EXPECT_TRUE(result.standard_error.starts_with("\nthread 'main' (")) << result.standard_error;
    EXPECT_NE(result.standard_error.find("\nfailed to spawn thread to run test: Invalid argument (os error 22)\n"),
              std::string::npos)
        << result.standard_error;
}

// The log is truncated when it is opened: an earlier, longer log leaves nothing behind.
TEST(OutputFaultTest, SecondRunReplacesTheLog)
{
    const std::string log_path = test_support::temporary_path("replaced.log");
    for (const auto& [arguments, log] :
         {std::pair{std::vector<std::string>{"--logfile", log_path}, "ok " + check_name + "\n"},
          std::pair{std::vector<std::string>{"--list", "--logfile", log_path}, "test " + check_name + "\n"}}) {
        SCOPED_TRACE(joined(arguments));
        {
            std::FILE* file = std::fopen(log_path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            for (int line = 0; line < 100; ++line) std::fputs("an earlier run's line that must not survive\n", file);
            std::fclose(file);
        }
        const ProcessResult result = run(arguments, Output::Captured);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(test_support::read_file(log_path), log);
    }
}

// Only a missing standard stream is opened on the null device. With standard output closed and
// every descriptor above 2 closed, standard output is opened on it and the log gets the next
// number, 3: the fixture's check fails if any descriptor above 2 is the null device, and the log
// holds its line only, no report text.
TEST(OutputFaultTest, OnlyTheMissingStandardStreamIsOpenedOnTheNullDevice)
{
    const std::string log_path = test_support::temporary_path("standard_output_closed.log");
    const std::string descriptor_check = "fixture::process::no_descriptor_above_2_is_the_null_device";
    for (const auto& [executable, log] : {std::pair{program, "ok " + check_name + "\n"},
                                          std::pair{std::string(PRC_FIXTURE), "ok " + descriptor_check + "\n"}}) {
        SCOPED_TRACE(executable);
        ProcessOptions options;
        options.unset_variables = test_support::runner_variables;
        options.output = Output::Closed;
        const std::vector<std::string> filter =
            executable == program ? std::vector<std::string>{} : std::vector<std::string>{"--exact", descriptor_check};
        std::vector<std::string> arguments{executable, "--logfile", log_path};
        arguments.insert(arguments.end(), filter.begin(), filter.end());
        const ProcessResult result = test_support::run_process(arguments, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, "warning: `--logfile` is deprecated");
        EXPECT_EQ(test_support::read_file(log_path), log);
    }
}

}  // namespace

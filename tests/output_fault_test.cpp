// Faults as a user meets them: output that cannot be written, a log that cannot be created,
// standard streams closed at start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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
        EXPECT_EQ(result.standard_error, "error: io error when listing tests: Broken pipe (os error 32, kind BrokenPipe)\n");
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

TEST(OutputFaultTest, LogThatCannotBeCreatedStopsBeforeAnyOutput)
{
    for (const auto& arguments : {std::vector<std::string>{"--logfile", "/nonexistent-directory/run.log"},
                                  std::vector<std::string>{"--list", "--logfile", "/nonexistent-directory/run.log"}}) {
        SCOPED_TRACE(joined(arguments));
        const ProcessResult result = run(arguments, Output::Captured);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error,
                  "warning: `--logfile` is deprecated"
                  "error: io error when listing tests: No such file or directory (os error 2, kind NotFound)\n");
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

TEST(OutputFaultTest, SecondRunReplacesTheLog)
{
    const std::string log_path = test_support::temporary_path("replaced.log");
    {
        std::FILE* file = std::fopen(log_path.c_str(), "w");
        std::fputs("an earlier run's much longer content\nthat must not survive\n", file);
        std::fclose(file);
    }
    const ProcessResult result = run({"--list", "--logfile", log_path}, Output::Captured);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_support::read_file(log_path), "test " + check_name + "\n");
    std::remove(log_path.c_str());
}

}  // namespace

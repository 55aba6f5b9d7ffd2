// The capture fixture's checks that change the standard streams, the descriptors and the working
// directory, run end to end serially and with four workers: the runner's own files are never
// handed to a check, paths stay where they were at start, and a non-blocking standard output
// waits for its reader instead of ending the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/capture_fixture/capture_checks.hpp"
#include "tests/support/run_process.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

const std::string before = "capture::a_passes_before";
const std::string after = "capture::z_passes_after";
const std::string log_warning = "warning: `--logfile` is deprecated";

std::string unique_path(const std::string& label)
{
    return testing::TempDir() + "capture_streams_" + label + "_" + std::to_string(getpid());
}

ProcessOptions fixture_options()
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.unset_variables.push_back("CAPTURE_FIXTURE_NONBLOCKING_STDOUT");
    options.set_variables = {{"PROFILE_CHECK_UNSTABLE", "1"},
                             {"CAPTURE_FIXTURE_BIG_CHECKS", "0"},
                             {"CAPTURE_FIXTURE_STREAM_FILE", unique_path("files")}};
    return options;
}

std::vector<std::string> command(const std::string& check, const std::string& workers,
                                 std::vector<std::string> extra = {})
{
    std::vector<std::string> arguments{PRC_CAPTURE_FIXTURE, "--exact", before, check, after, "--test-threads", workers};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Standard and line buffers of a check's own on stdout and stderr change nothing for the runner.
TEST(CaptureStreamsTest, BuffersACheckGivesTheStandardStreamsKeepTheRunWhole)
{
    const std::string check = "capture::streams::gives_stdout_a_buffer";
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        const ProcessResult result =
            test_support::run_process(command(check, workers, {"--show-output"}), fixture_options());
        EXPECT_EQ(result.status, 0) << result.standard_output;
        EXPECT_EQ(result.standard_error, "");
        EXPECT_NE(result.standard_output.find("test result: ok. 3 passed; 0 failed;"), std::string::npos)
            << result.standard_output;
    }
}

// freopen(path, "w", stdout) in a check: its C stdio output goes to the file from then on, its
// C++ stream output is still captured, and the runner's report still reaches descriptor 1.
TEST(CaptureStreamsTest, ACheckReopeningStdoutOnAFileKeepsTheRunWhole)
{
    const std::string check = "capture::streams::reopens_stdout_on_a_file";
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        ProcessOptions options = fixture_options();
        const std::string file = options.set_variables["CAPTURE_FIXTURE_STREAM_FILE"];
        const ProcessResult result = test_support::run_process(command(check, workers, {"--show-output"}), options);
        EXPECT_EQ(result.status, 0) << result.standard_output;
        EXPECT_EQ(result.standard_error, "");
        const std::string& output = result.standard_output;
        EXPECT_NE(output.find("---- " + check + " stdout ----\nbefore the reopen\nstd::cout after the reopen\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("test result: ok. 3 passed; 0 failed;"), std::string::npos) << output;
        EXPECT_EQ(test_support::read_file(file), "printf into the file\n");
        std::remove(file.c_str());
    }
}

// fclose(stdout) in a check that then fails: the failure is reported like any other, with what the
// check printed before, and the run goes on and ends with 101.
TEST(CaptureStreamsTest, ACheckClosingStdoutThenFailingIsReportedAndTheRunGoesOn)
{
    const std::string check = "capture::streams::closes_stdout_then_fails";
    const std::regex report(
        "---- capture::streams::closes_stdout_then_fails stdout ----\n"
        "printf before the close\n\n"
        "thread 'capture::streams::closes_stdout_then_fails' \\(\\d+\\) panicked at "
        "tests/capture_fixture/stream_checks.cpp:\\d+:\\d+:\n"
        "fails after closing stdout\n");
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        const ProcessResult result = test_support::run_process(command(check, workers), fixture_options());
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_error, "");
        const std::string& output = result.standard_output;
        EXPECT_TRUE(std::regex_search(output, report)) << output;
        EXPECT_NE(output.find("test " + after + " ... ok\n"), std::string::npos) << output;
        EXPECT_NE(output.find("test result: FAILED. 2 passed; 1 failed;"), std::string::npos) << output;
    }
}

// Without capture, fflush(stdout) after a text without a line end puts it on descriptor 1 at once,
// and a termination signal meanwhile loses none of it.
TEST(CaptureStreamsTest, FflushWithoutCaptureReachesTheDescriptor)
{
    const std::string check = "capture::streams::flushes_then_waits";
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        test_support::RunningProcess process(command(check, workers, {"--no-capture"}), fixture_options());
        ASSERT_TRUE(process.wait_for_output("printf and fflush, then a wait", 60));
        process.send_signal(SIGTERM);
        const ProcessResult result = process.finish();
        EXPECT_EQ(result.status, -SIGTERM);
        EXPECT_NE(result.standard_output.find("printf and fflush, then a wait"), std::string::npos);
        EXPECT_EQ(result.standard_error.substr(0, 48), "error: received SIGTERM while these tests were r");
    }
}

// 64 threads of one check print 600 lines each in pieces: every line of the captured output is
// whole, and every line is there once.
TEST(CaptureStreamsTest, LinesOfManyThreadsStayWholeInTheCapturedOutput)
{
    const std::string check = "capture::streams::many_threads_print_lines";
    const std::regex whole(R"(thread (\d+) line (\d+) of (the C\+\+ stream|C stdio))");
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        const ProcessResult result =
            test_support::run_process(command(check, workers, {"--show-output"}), fixture_options());
        EXPECT_EQ(result.status, 0);
        std::set<std::pair<int, int>> seen;
        std::size_t broken = 0;
        const std::string& output = result.standard_output;
        for (std::size_t start = 0; start < output.size();) {
            const std::size_t end = std::min(output.find('\n', start), output.size());
            const std::string line = output.substr(start, end - start);
            start = end + 1;
            // The runner's own lines name the check; every other line with these words is the check's.
            if (line.find(check) != std::string::npos) continue;
            if (line.find(" line ") == std::string::npos && line.find("thread") == std::string::npos) continue;
            std::smatch parts;
            if (!std::regex_match(line, parts, whole)) {
                ++broken;
                continue;
            }
            const int thread = std::stoi(parts[1]);
            const int number = std::stoi(parts[2]);
            EXPECT_EQ(parts[3] == "C stdio", number % 2 == 1) << line;
            EXPECT_TRUE(seen.emplace(thread, number).second) << line;
        }
        EXPECT_EQ(broken, 0u);
        EXPECT_EQ(seen.size(), 64u * 600u);
    }
}

// A thread's partial line of 4 KiB waits in the capture for its line end while another thread's
// line goes in; a partial line of one byte more goes in at once, ahead of the other line.
TEST(CaptureStreamsTest, APartialLineWaitsForItsEndUpToFourKibibytes)
{
    const std::string check = "capture::streams::partial_lines_at_the_held_limit";
    const std::string expected = "---- " + check + " stdout ----\nthe check's line\n" + std::string(4096, 'h') +
                                 " ends\n" + std::string(4097, 'L') + "the check's line\n ends\n\n";
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        const ProcessResult result =
            test_support::run_process(command(check, workers, {"--show-output"}), fixture_options());
        EXPECT_EQ(result.status, 0) << result.standard_error;
        EXPECT_NE(result.standard_output.find(expected), std::string::npos) << result.standard_output;
    }
}

// A check closes every descriptor from 3 up and opens files of its own: the runner's run log and
// JUnit file were on descriptors those files cannot take, so the check's files hold only its own
// lines, and the runner's next write to its closed log is an I/O error of the run.
TEST(CaptureStreamsTest, ACheckClosingDescriptorsIsNeverHandedTheRunnersFiles)
{
    const std::string check = "capture::streams::closes_descriptors_and_opens_files";
    const std::string base = unique_path("descriptors");
    const std::string log_path = base + ".log";
    const std::string xml_path = base + ".xml";
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        ProcessOptions options = fixture_options();
        options.set_variables["CAPTURE_FIXTURE_STREAM_FILE"] = base;
        options.set_variables["XML_OUTPUT_FILE"] = xml_path;
        const ProcessResult result =
            test_support::run_process(command(check, workers, {"--logfile", log_path}), options);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_error,
                  log_warning + "\nerror: io error when listing tests: Bad file descriptor (os error 9, kind Other)\n");
        // Serially the run's end waits for the check; with four workers the error of a passing
        // check's log line may end the run while the check still opens and writes its files.
        for (int i = 0; i < 4; ++i) {
            const std::string path = base + "." + std::to_string(i);
            const std::string own = "the check's own file " + std::to_string(i) + "\n";
            if (workers == "1") {
                EXPECT_EQ(test_support::read_file(path), own);
            } else if (::access(path.c_str(), F_OK) == 0) {
                const std::string content = test_support::read_file(path);
                EXPECT_TRUE(content.empty() || content == own) << content;
            }
            std::remove(path.c_str());
        }
        // What the log holds was written before the check closed it: whole lines of the passing checks.
        const std::string log = test_support::read_file(log_path);
        EXPECT_TRUE(log.empty() || log == "ok " + before + "\n" || log == "ok " + before + "\nok " + after + "\n" ||
                    log == "ok " + after + "\nok " + before + "\n" || log == "ok " + after + "\n")
            << log;
        std::remove(log_path.c_str());
        std::remove(xml_path.c_str());
    }
}

// Relative paths of the run log, the JUnit file and the premature-exit marker are fixed when the
// run starts: a check that changes the working directory moves none of them, and the marker of a
// passing run is gone at its end.
TEST(CaptureStreamsTest, ACheckChangingDirectoryMovesNoneOfTheRunnersFiles)
{
    const std::string check = "capture::streams::changes_directory";
    const std::string directory = unique_path("directory");
    // A directory left by an earlier run of the same process id is reused.
    ASSERT_TRUE(::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST);
    for (const std::string workers : {"1", "4"}) {
        SCOPED_TRACE(workers + " workers");
        ProcessOptions options = fixture_options();
        options.working_directory = directory;
        options.set_variables["XML_OUTPUT_FILE"] = "run.xml";
        options.set_variables["TEST_PREMATURE_EXIT_FILE"] = "marker";
        const ProcessResult result =
            test_support::run_process(command(check, workers, {"--logfile", "run.log"}), options);
        EXPECT_EQ(result.status, 0) << result.standard_output;
        EXPECT_EQ(result.standard_error, log_warning);
        EXPECT_NE(::access((directory + "/marker").c_str(), F_OK), 0) << "the marker is left behind";
        const std::string log = test_support::read_file(directory + "/run.log");
        EXPECT_NE(log.find("ok " + check + "\n"), std::string::npos) << log;
        const std::string xml = test_support::read_file(directory + "/run.xml");
        EXPECT_NE(xml.find(check.substr(check.rfind(':') + 1)), std::string::npos) << xml;
        std::remove((directory + "/run.log").c_str());
        std::remove((directory + "/run.xml").c_str());
    }
    ::rmdir(directory.c_str());
}

// Standard output left non-blocking: the runner's writes meet EAGAIN whenever the pipe is full,
// and wait for the reader, so three mebibytes of shown output arrive whole and the run passes.
TEST(CaptureStreamsTest, NonBlockingStandardOutputWaitsForTheReader)
{
    for (const std::string workers : {"1", "4"}) {
        for (const std::string format : {"pretty", "json"}) {
            SCOPED_TRACE(workers + " workers " + format);
            ProcessOptions options = fixture_options();
            options.set_variables["CAPTURE_FIXTURE_BIG_CHECKS"] = "3";
            options.set_variables["CAPTURE_FIXTURE_NONBLOCKING_STDOUT"] = "1";
            const ProcessResult result =
                test_support::run_process({PRC_CAPTURE_FIXTURE, "capture::big::", "--show-output", "--test-threads",
                                           workers, "-Zunstable-options", "--format", format},
                                          options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.standard_error, "");
            EXPECT_GT(result.standard_output.size(), 3u << 20);
            if (format == "json") {
                EXPECT_NE(result.standard_output.find("\"event\": \"ok\", \"passed\": 3"), std::string::npos);
            } else {
                EXPECT_NE(result.standard_output.find("test result: ok. 3 passed;"), std::string::npos);
            }
        }
    }
}

}  // namespace

// What a dying run leaves its readers, end to end: for each way to die (a crash on a worker or on
// the runner's own thread, an exit called from a check, SIGTERM, SIGKILL) in each format, the harness's JUnit file is
// absent or a whole document naming the dying check, every line of the JSON stream parses, and the failure of a check
// that failed before the death is not lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/junit_schema.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

const std::string program = PRC_MISBEHAVING_FIXTURE;
const std::string python = PRC_PYTHON3;
const std::string reader = PRC_REPORT_READER;
const std::string earlier = "misbehaving::a_fails_first";
// The start of the earlier check's output as the JUnit reader prints it: a JSON string.
const std::string earlier_output = earlier + " \"fails_first says hello\\n";

struct Death {
    std::string label;
    std::string check;
    std::vector<std::string> extra;
    // 0: the process ends by itself; otherwise the signal the test sends once the check runs.
    int sent_signal;
    int status;
    // The cause the completed reports give; empty when nothing can complete them.
    std::string cause;
};

const std::vector<Death> deaths = {
    {"crash on a worker", "misbehaving::abort", {}, 0, -SIGABRT, "received signal SIGABRT (aborted)"},
    // Checks run first, then the benchmark, measured on the runner's thread.
    {"crash on the runner's thread",
     "misbehaving::benchmark_aborts",
     {"--bench", "--test"},
     0,
     -SIGABRT,
     "received signal SIGABRT (aborted)"},
    {"exit(0)", "misbehaving::exit_zero", {}, 0, 101, "exit(0) was called"},
    {"SIGTERM", "misbehaving::waits_after_ready_file", {}, SIGTERM, -SIGTERM, "received SIGTERM"},
    {"SIGKILL", "misbehaving::waits_after_ready_file", {}, SIGKILL, -SIGKILL, ""},
};

struct Format {
    std::string label;
    std::vector<std::string> arguments;
};

const std::vector<Format> formats = {
    {"pretty", {}},
    {"terse", {"-q"}},
    {"json", {"-Zunstable-options", "--format", "json"}},
    {"junit", {"-Zunstable-options", "--format", "junit"}},
};

// A directory of its own for each run, removed at the end of the test.
class RunDirectory {
public:
    explicit RunDirectory(const std::string& name) : path_(test_support::temporary_path(name))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;
    ~RunDirectory() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The reader's account of a report, or a failure of the calling test when it does not parse.
std::string read_report(const std::string& kind, const std::string& path)
{
    const ProcessResult read = test_support::run_process({python, reader, kind, path});
    EXPECT_EQ(read.status, 0) << read.standard_error;
    return read.standard_output;
}

std::string write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

ProcessResult run_until_death(const Death& death, const std::vector<std::string>& arguments,
                              const ProcessOptions& options, const std::string& ready_file)
{
    if (death.sent_signal == 0) return test_support::run_process(arguments, options);
    test_support::RunningProcess process(arguments, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ready_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(std::filesystem::exists(ready_file));
    process.send_signal(death.sent_signal);
    return process.finish();
}

TEST(DeathReports, EveryWayToDieInEveryFormatLeavesReportsThatParseAndKeepsTheEarlierFailure)
{
    if (python.empty()) GTEST_SKIP() << "python3 was not found when the build was configured";
    int run = 0;
    for (const Death& death : deaths) {
        for (const Format& format : formats) {
            for (const bool serial : {true, false}) {
                SCOPED_TRACE(death.label + ", " + format.label + (serial ? ", serial" : ", 4 workers"));
                const RunDirectory directory("death-" + std::to_string(run++));
                const std::string xml = directory.file("report.xml");
                const std::string ready = directory.file("ready");
                ProcessOptions options;
                options.unset_variables = test_support::runner_variables;
                options.set_variables = {
                    {"PROFILE_CHECK_UNSTABLE", "1"}, {"XML_OUTPUT_FILE", xml}, {"PRC_MISBEHAVING_READY_FILE", ready}};
                std::vector<std::string> arguments{program,     "--exact",        earlier,
                                                   death.check, "--test-threads", serial ? "1" : "4"};
                arguments.insert(arguments.end(), format.arguments.begin(), format.arguments.end());
                arguments.insert(arguments.end(), death.extra.begin(), death.extra.end());

                // A document of an earlier run is not left to pass for this one's.
                std::ofstream(xml) << "an earlier run's document";
                const ProcessResult result = run_until_death(death, arguments, options, ready);
                EXPECT_EQ(result.status, death.status) << result.standard_error;
                const std::string& out = result.standard_output;
                // Serially the earlier check has finished, failed, before the dying one starts.
                const bool earlier_known = serial && !death.cause.empty();
                // A signal from outside names no check as the cause: the one check running then is
                // the dying one, but with 4 workers the earlier check may still be running too, and
                // then each running check is one the run ended under.
                const std::string cause = death.sent_signal != 0 && !serial
                                              ? "the run ended while this test was running: " + death.cause
                                              : death.cause;
                const auto has_cause = [&](const std::string& text, const std::string& before,
                                           const std::string& after) {
                    return text.find(before + death.cause + after) != std::string::npos ||
                           text.find(before + cause + after) != std::string::npos;
                };

                // The harness's document: whole, or absent so that the harness writes its own.
                if (death.cause.empty()) {
                    EXPECT_FALSE(std::filesystem::exists(xml));
                } else {
                    ASSERT_TRUE(std::filesystem::exists(xml));
                    const std::string cases = read_report("junit", xml);
                    EXPECT_NE(cases.find(death.check + " failed:crash\n"), std::string::npos) << cases;
                    if (serial) {
                        EXPECT_NE(cases.find(earlier + " failed:assert\n"), std::string::npos) << cases;
                        const std::string outputs = read_report("junit-output", xml);
                        EXPECT_NE(outputs.find(earlier_output), std::string::npos) << outputs;
                    }
                    EXPECT_TRUE(has_cause(test_support::read_file(xml), "message=\"", "\""));
                    test_support::expect_valid_junit_document(xml);
                }

                // Standard output in the format's own form.
                if (format.label == "json") {
                    const std::string events = read_report("json", write_file(directory.file("events"), out));
                    if (!death.cause.empty()) {
                        EXPECT_TRUE(has_cause(events, death.check + " failed ", "\n")) << events;
                    }
                    if (serial) {
                        EXPECT_NE(events.find(earlier + " failed\n"), std::string::npos) << events;
                    }
                } else if (format.label == "junit") {
                    if (death.cause.empty()) {
                        EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
                    } else {
                        const std::string document = write_file(directory.file("stdout.xml"), out);
                        const std::string cases = read_report("junit", document);
                        EXPECT_NE(cases.find(death.check + " failed:crash\n"), std::string::npos) << cases;
                        if (serial) {
                            const std::string outputs = read_report("junit-output", document);
                            EXPECT_NE(outputs.find(earlier_output), std::string::npos) << outputs;
                        }
                        test_support::expect_valid_junit_document(document);
                    }
                } else if (out.rfind("\nrunning 2 tests\n", 0) != 0) {
                    // The run's opening went out before the checks started, whatever came after.
                    ADD_FAILURE() << out;
                } else if (earlier_known) {
                    EXPECT_NE(out.find("\nfailures:\n\n---- " + earlier + " stdout ----\nfails_first says hello\n"),
                              std::string::npos)
                        << out;
                    EXPECT_NE(out.find("\nfailures:\n    " + earlier + "\n"), std::string::npos) << out;
                }
                // The earlier failure's own text, wherever the format keeps it.
                if (earlier_known) {
                    EXPECT_NE(out.find("the earlier failure"), std::string::npos) << out;
                }
            }
        }
    }
}

// The failures a dying run writes keep the output of each failed check only while the outputs kept
// stay within 16 MiB: a check that printed 17 MiB is named among the failures without its output.
TEST(DeathReports, AFailureWithMoreOutputThanTheDyingRunKeepsIsNamedWithoutIt)
{
    const std::string loud = "misbehaving::a_fails_loudly";
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    const ProcessResult result =
        test_support::run_process({program, "--exact", loud, "misbehaving::abort", "--test-threads", "1"}, options);
    EXPECT_EQ(result.status, -SIGABRT) << result.standard_error;
    const std::string& out = result.standard_output;
    EXPECT_NE(out.find("test " + loud + " ... FAILED\n"), std::string::npos);
    EXPECT_NE(out.find("\nfailures:\n    " + loud + "\n"), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(out.find("---- " + loud + " stdout ----"), std::string::npos);
    EXPECT_LT(out.size(), std::size_t{1} << 20);
}

// `waiting` and `crashing` run together on 4 workers in `format`; the crashing check aborts once the
// waiting one has told it (through a file) that it is running.
ProcessResult run_beside_a_crash(const std::string& waiting, const std::string& crashing, const std::string& format)
{
    const RunDirectory directory("death-among-several-" + format);
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables = {{"PROFILE_CHECK_UNSTABLE", "1"}, {"PRC_MISBEHAVING_READY_FILE", directory.file("ready")}};
    return test_support::run_process(
        {program, "--exact", waiting, crashing, "--test-threads", "4", "-Zunstable-options", "--format", format},
        options);
}

// Two checks running when one of them crashes, the crashing one started first or second: in the
// JSON stream the crashing check's event carries the crash and its output, the other's says the
// run ended while it ran.
TEST(DeathReports, TheCrashingCheckIsTheDyingOneAmongSeveralRunning)
{
    const std::string waiting = "misbehaving::waits_after_ready_file";
    for (const std::string crashing : {"misbehaving::a_aborts_once_ready", "misbehaving::z_aborts_once_ready"}) {
        SCOPED_TRACE(crashing);
        const ProcessResult result = run_beside_a_crash(waiting, crashing, "json");
        EXPECT_EQ(result.status, -SIGABRT) << result.standard_error;
        const auto event_of = [&](const std::string& name) {
            const std::string start = "{ \"type\": \"test\", \"name\": \"" + name + "\", \"event\": \"failed\"";
            const std::size_t at = result.standard_output.find(start);
            if (at == std::string::npos) return std::string();
            return result.standard_output.substr(at, result.standard_output.find('\n', at) - at);
        };
        const std::string crashed = event_of(crashing);
        EXPECT_NE(crashed.find("\"message\": \"received signal SIGABRT (aborted)\""), std::string::npos)
            << result.standard_output;
        EXPECT_NE(crashed.find("\"stdout\": \"aborts_once_ready says goodbye\\n"), std::string::npos) << crashed;
        const std::string other = event_of(waiting);
        EXPECT_NE(
            other.find("\"message\": \"the run ended while this test was running: received signal SIGABRT (aborted)\""),
            std::string::npos)
            << result.standard_output;
        EXPECT_EQ(other.find("\"stdout\""), std::string::npos) << other;
    }
}

// The same in the JUnit document: the crashing check's case carries the crash and its output, the
// other's failure says the run ended while it ran, without output.
TEST(DeathReports, TheCrashingCheckIsTheDyingOneAmongSeveralRunningInTheJunitDocument)
{
    const std::string waiting = "misbehaving::waits_after_ready_file";
    for (const std::string crashing : {"misbehaving::a_aborts_once_ready", "misbehaving::z_aborts_once_ready"}) {
        SCOPED_TRACE(crashing);
        const ProcessResult result = run_beside_a_crash(waiting, crashing, "junit");
        EXPECT_EQ(result.status, -SIGABRT) << result.standard_error;
        const std::string& out = result.standard_output;
        const auto case_of = [&](const std::string& name) {
            const std::string start =
                "<testcase classname=\"misbehaving\" name=\"" + name.substr(name.rfind(':') + 1) + "\"";
            const std::size_t at = out.find(start);
            if (at == std::string::npos) return std::string();
            return out.substr(at, out.find("</testcase>", at) - at);
        };
        const std::string crashed = case_of(crashing);
        EXPECT_NE(crashed.find("<failure message=\"received signal SIGABRT (aborted)\" type=\"crash\"/>"),
                  std::string::npos)
            << out;
        EXPECT_NE(crashed.find("<system-out>aborts_once_ready says goodbye&#xA;</system-out>"), std::string::npos)
            << crashed;
        const std::string other = case_of(waiting);
        EXPECT_NE(other.find("<failure message=\"the run ended while this test was running: received signal SIGABRT "
                             "(aborted)\" type=\"crash\"/>"),
                  std::string::npos)
            << out;
        EXPECT_EQ(other.find("<system-out>"), std::string::npos) << other;
    }
}

}  // namespace

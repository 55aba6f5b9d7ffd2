// End-to-end tests: the built executable, its standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

// Runs the built program as a child process and compares its exit status and both output streams
// with exact texts. Most tests go through run, which fixes the environment first; tests that need
// a shell or special process options call run_process directly. Expected texts are literals or a
// golden file, and parts that differ between runs, such as the program's path, a seed or an
// elapsed time, are replaced before comparing. The last test checks run_process itself, on which
// the others rest.
const std::string executable = PRC_EXECUTABLE;

// Settings in the environment of whoever starts the tests would otherwise reach the child and
// change its output, so these names are handed over as variables to unset.
const std::vector<std::string>& program_variables = test_support::runner_variables;

ProcessResult run(const std::vector<std::string>& options, const std::map<std::string, std::string>& variables = {})
{
    // The path goes in as argv[0], so the first option has index 1. The non-UTF-8 test depends on
    // this numbering.
    std::vector<std::string> arguments{executable};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ProcessOptions process;
    process.unset_variables = program_variables;
    process.set_variables = variables;
    return test_support::run_process(arguments, process);
}

// The program names itself by argv[0], which here is the build's path of the executable; the
// golden file has the plain program name instead.
std::string normalised_help(const std::string& output)
{
    // The trailing space makes the whole path match, not just a beginning of a longer one.
    const std::string started_as = "Usage: " + executable + " ";
    // Output with another beginning is returned as it is, so that the comparison fails and shows
    // what was really printed.
    if (!output.starts_with(started_as)) return output;
    return "Usage: profile-report-check " + output.substr(started_as.size());
}

// On a mismatch, names the first differing line, which a whole-text comparison buries.
void expect_same_text(const std::string& actual, const std::string& expected)
{
    // Past this point the texts differ, so the loop below stops either at a differing character or
    // at the end of the shorter text.
    if (actual == expected) return;
    std::size_t line = 1;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        // Counts shared line ends only. If the differing character is itself a line end in one
        // text, the difference still belongs to the line being counted.
        if (actual[at] == '\n') ++line;
        ++at;
    }
    // Cuts out the line around an offset. The backward search starts one character earlier, so an
    // offset on a line end yields the line it closes: in "ab\ncd", offset 2 gives "ab" and offset
    // 4 gives "cd". Offset 0 has no character before it and is handled apart. On a last line
    // without a line end, the count passed to substr is far too large and is clipped to the end of
    // the text.
    const auto line_at = [](const std::string& text, std::size_t offset) {
        const std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
        const std::size_t begin = start == std::string::npos || offset == 0 ? 0 : start + 1;
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    // The offset never exceeds the length of either text, so both substr calls stay in range even
    // when one text is a prefix of the other. The failure is not fatal, and the calling test goes
    // on.
    ADD_FAILURE() << "texts differ first at line " << line << "\n  actual:   [" << line_at(actual, at)
                  << "]\n  expected: [" << line_at(expected, at) << "]";
}

TEST(ExecutableTest, HelpMatchesTheGoldenTextByteForByte)
{
    const ProcessResult result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, "");
    // Checked on the raw output, because a program that printed its plain name would pass through
    // normalised_help unchanged and still match the golden file.
    EXPECT_TRUE(result.standard_output.starts_with("Usage: " + executable + " [OPTIONS] [FILTERS...]\n"));
    expect_same_text(normalised_help(result.standard_output), test_support::read_golden("help.txt"));
}

TEST(ExecutableTest, EverySpellingOfHelpWinsOverBadValues)
{
    const std::string expected = test_support::read_golden("help.txt");
    // The first element spells out its type because the type of the whole list is deduced from it;
    // the other braces are converted to match. The rows with bad values show that help is answered
    // before values are judged.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-h"}, {"--h"}, {"--help", "--format=bogus"}, {"-q", "--help", "-Z", "x"}}) {
        SCOPED_TRACE(options.front());
        const ProcessResult result = run(options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, "");
        expect_same_text(normalised_help(result.standard_output), expected);
    }
}

TEST(ExecutableTest, OptionErrorsGoToStandardErrorWithStatus101)
{
    struct Case {
        std::vector<std::string> options;
        std::map<std::string, std::string> variables;
        std::string standard_error;
    };
    // The first row fails although it asks for help: an unknown option is refused before help is
    // considered, while a bad value is not. The row with -1 shows that a separate argument
    // starting with a dash is still taken as the value of --shuffle-seed.
    const Case cases[] = {
        {{"--bogus", "--help"}, {}, "error: Unrecognized option: 'bogus'\n"},
        {{"-qq"}, {}, "error: Option 'quiet' given more than once\n"},
        {{"--test-threads", "0"}, {}, "error: argument for --test-threads must not be 0\n"},
        {{"--color=ALWAYS"}, {}, "error: argument for --color must be auto, always, or never (was ALWAYS)\n"},
        {{"-Zunstable-options", "--shuffle"},
         {},
         "error: the option `Z` is only accepted when the PROFILE_CHECK_UNSTABLE environment variable is set; "
         "experimental options are not available without it\n"},
        {{"--format", "json"},
         {{"PROFILE_CHECK_UNSTABLE", "1"}},
         "error: The \"json\" format is only accepted when experimental options are enabled with "
         "`-Z unstable-options`, which needs `PROFILE_CHECK_UNSTABLE=1` in the environment\n"},
        // Without the variable the refusal names it too, so following the advice is enough.
        {{"--format", "json"},
         {},
         "error: The \"json\" format is only accepted when experimental options are enabled with "
         "`-Z unstable-options`, which needs `PROFILE_CHECK_UNSTABLE=1` in the environment\n"},
        {{"--shuffle"},
         {},
         "error: The \"shuffle\" flag is only accepted when experimental options are enabled with "
         "`-Z unstable-options`, which needs `PROFILE_CHECK_UNSTABLE=1` in the environment\n"},
        {{"-Zunstable-options", "--shuffle-seed", "-1"},
         {{"PROFILE_CHECK_UNSTABLE", ""}},
         "error: argument for --shuffle-seed must be a number (error: invalid digit found in string)\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.options.front());
        const ProcessResult result = run(row.options, row.variables);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, row.standard_error);
    }
}

TEST(ExecutableTest, MalformedVariableIsAFatalStop)
{
    // The value 5 has no comma, so it cannot give the two numbers. The message comes without the
    // "error: " prefix that the option errors carry.
    const ProcessResult result = run({"-Zunstable-options", "--report-time"},
                                     {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_TIME_UNIT", "5"}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              "Duration variable PROFILE_CHECK_TIME_UNIT expected to have 2 numbers separated by comma, but got 5\n");
}

TEST(ExecutableTest, ArgumentThatIsNotUtf8IsNamed)
{
    // The escape \xff ends before the letter o, which is not a hexadecimal digit, so the argument
    // has three bytes: 102, 255 and 111. Byte 255 cannot occur in UTF-8. The argument is number 2
    // because --list is number 1.
    const ProcessResult result = run({"--list", "f\xffo"});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              "error: command-line argument 2 is not valid UTF-8 text; its bytes are [102, 255, 111]\n");
}

// The warning has no line end, and the run goes on.
TEST(ExecutableTest, LogFileWarningDoesNotStopTheRun)
{
    const std::string log_path = test_support::temporary_path("warning.log");
    // Removes what an interrupted earlier run may have left. The result is ignored, since a file
    // that does not exist is the normal case.
    std::remove(log_path.c_str());
    // The filter matches no check, so the run has nothing to execute and still ends with status 0.
    const ProcessResult result = run({"--logfile", log_path, "no_check_has_this_name"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, "warning: `--logfile` is deprecated");
    std::remove(log_path.c_str());
}

// The full path of the one check that the executable lists. The listing, shuffle and built-in
// tests all depend on it, so renaming the check means changing it here.
constexpr const char* check_name = "profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures";

TEST(ExecutableTest, ListingShowsTheSelectedChecks)
{
    const std::string one = std::string(check_name) + ": test\n\n1 test, 0 benchmarks\n";
    const std::string none = "0 tests, 0 benchmarks\n";
    struct Case {
        std::vector<std::string> options;
        std::string standard_output;
    };
    // Without --exact a filter may match any part of the name, as "gaps" does. With --exact it
    // must be the full path, so the last segment alone selects nothing.
    const Case cases[] = {
        {{"--list"}, one},
        {{"--list", "gaps"}, one},
        {{"--list", "--exact", check_name}, one},
        {{"--list", "--exact", "stream_summary_keeps_gaps_bidirectionality_and_textures"}, none},
        {{"--list", "--skip", ""}, none},
        {{"--list", "nothing_is_called_this"}, none},
    };
    for (const Case& row : cases) {
        // Traced by the last option, since every row starts with --list.
        SCOPED_TRACE(row.options.back());
        const ProcessResult result = run(row.options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(result.standard_output, row.standard_output);
    }
}

// Without a seed of its own, a shuffled run takes the nanoseconds since the epoch as its seed and
// shows it in the report, so that the order can be repeated with --shuffle-seed.
TEST(ExecutableTest, ShuffleWithoutASeedShowsTheSeedItChose)
{
    const std::string line = "test " + std::string(check_name) + " ... ok\n";
    const std::string json_name = "\"name\": \"" + std::string(check_name) + "\"";
    struct Case {
        std::vector<std::string> options;
        std::map<std::string, std::string> variables;
        // A template, not the literal output: {seed} and # stand where the test puts placeholders
        // into the real output before comparing.
        std::string standard_output;
    };
    const std::map<std::string, std::string> unstable = {{"PROFILE_CHECK_UNSTABLE", "1"}};
    // The option and the environment variable must both turn shuffling on and give the same
    // report; the third row checks the JSON form of the seed.
    const Case cases[] = {
        {{"-Zunstable-options", "--shuffle"},
         unstable,
         "\nrunning 1 test (shuffle seed: {seed})\n" + line +
             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in #\n\n"},
        {{"-Zunstable-options"},
         {{"PROFILE_CHECK_UNSTABLE", "1"}, {"PROFILE_CHECK_SHUFFLE", "1"}},
         "\nrunning 1 test (shuffle seed: {seed})\n" + line +
             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in #\n\n"},
        {{"-Zunstable-options", "--shuffle", "--format", "json"},
         unstable,
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": {seed} }\n"
         "{ \"type\": \"test\", \"event\": \"started\", " +
             json_name +
             " }\n"
             "{ \"type\": \"test\", " +
             json_name +
             ", \"event\": \"ok\" }\n"
             "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
             "\"filtered_out\": 0, \"exec_time\": # }\n"},
    };
    // The cast is needed because the tick length of system_clock depends on the standard library,
    // while the seed is in nanoseconds.
    const auto now = [] {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    };
    // Group 1 is the text before the number in either format and group 2 the digits. The code
    // below reads group 2 as the seed and keeps group 1 in the replacement.
    static const std::regex seed_pattern(R"((shuffle seed: |"shuffle_seed": )([0-9]+))");
    // The elapsed time, in the pretty format's and the JSON format's form.
    static const std::regex time_pattern(R"((finished in )[0-9]+\.[0-9]{2}s|("exec_time": )[0-9]+(\.[0-9]+)?)");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.options.back());
        // The child starts after this reading and ends before the next one, so a seed taken from
        // the clock must lie between the two. This holds as long as the system clock is not set
        // back meanwhile.
        const std::uint64_t before = now();
        const ProcessResult result = run(row.options, row.variables);
        const std::uint64_t after = now();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standard_error, "");
        std::smatch seed;
        // Fatal, because without a match group 2 would be empty and stoull would throw.
        ASSERT_TRUE(std::regex_search(result.standard_output, seed, seed_pattern)) << result.standard_output;
        const std::uint64_t chosen = std::stoull(seed[2].str());
        EXPECT_LE(before, chosen);
        EXPECT_LE(chosen, after);
        std::string output = std::regex_replace(result.standard_output, seed_pattern, "$1{seed}");
        // Only one of the first two groups takes part in a match and the other expands to nothing,
        // so "$1$2#" keeps the right prefix: "finished in 0.00s" becomes "finished in #".
        output = std::regex_replace(output, time_pattern, "$1$2#");
        EXPECT_EQ(output, row.standard_output);
    }
}

TEST(ExecutableTest, BuiltInCheckPasses)
{
    const ProcessResult result = run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, "");
    // Looks only for the name, because the full report contains an elapsed time that changes from
    // run to run.
    EXPECT_NE(result.standard_output.find(check_name), std::string::npos);
}

// The worker-count variable is read only when a run needs the default worker count.
TEST(ExecutableTest, MalformedWorkerCountStopsOnlyARunThatNeedsIt)
{
    // Zero, a negative number and a word are all refused with the same message, which quotes the
    // value as given.
    for (const char* value : {"0", "-1", "four"}) {
        SCOPED_TRACE(value);
        const ProcessResult stopped = run({}, {{"PROFILE_CHECK_THREADS", value}});
        EXPECT_EQ(stopped.status, 101);
        EXPECT_EQ(stopped.standard_output, "");
        EXPECT_EQ(stopped.standard_error,
                  "PROFILE_CHECK_THREADS is `" + std::string(value) + "`, should be a positive integer.\n");

        const ProcessResult listed = run({"--list"}, {{"PROFILE_CHECK_THREADS", value}});
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.standard_error, "");

        // An explicit --test-threads makes the default unnecessary, so the malformed variable does
        // no harm.
        const ProcessResult given = run({"--test-threads", "2"}, {{"PROFILE_CHECK_THREADS", value}});
        EXPECT_EQ(given.status, 0);
        EXPECT_EQ(given.standard_error, "");
    }
}

// A listing or a run whose output cannot be written fails instead of passing unnoticed.
TEST(ExecutableTest, OutputErrorFailsTheListingAndTheRun)
{
    for (const char* options : {"--list", ""}) {
        SCOPED_TRACE(options);
        ProcessOptions process;
        process.unset_variables = program_variables;
        // The first argument after the script becomes $0 and the next $1. exec replaces the shell,
        // so the status is the program's own. $1 is unquoted, so a value with nothing in it adds
        // no argument. On Linux every write to /dev/full fails with error 28, no space left.
        const ProcessResult result =
            test_support::run_process({"/bin/sh", "-c", "exec \"$0\" $1 > /dev/full", executable, options}, process);
        EXPECT_EQ(result.status, 101);
        // The wording speaks of listing in both rounds, also when checks are to be run.
        EXPECT_EQ(result.standard_error,
                  "error: io error when listing tests: No space left on device (os error 28, kind StorageFull)\n");
    }
}

TEST(ExecutableTest, RunProcessReportsStatusAndBothStreams)
{
    // The options are given by position, so this line depends on the member order of
    // ProcessOptions. The two writes to standard output must arrive joined, without the text sent
    // to standard error between them.
    const ProcessResult result =
        test_support::run_process({"/bin/sh", "-c", "printf out; printf err >&2; printf %s \"$PRC_PROBE\"; exit 3"},
                                  ProcessOptions{{{"PRC_PROBE", "[probe]"}}, {}, false});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standard_output, "out[probe]");
    EXPECT_EQ(result.standard_error, "err");

    // Large outputs on both streams at once must not deadlock.
    const ProcessResult large =
        test_support::run_process({"/bin/sh", "-c",
                                   "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; "
                                   "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i+1)); done"});
    EXPECT_EQ(large.status, 0);
    // Each line is 40 characters and a line end, so each stream carries 82,000 bytes. That exceeds
    // the usual 65,536-byte pipe buffer on Linux, so reading one stream to its end before the
    // other would block the child for good.
    EXPECT_EQ(large.standard_output.size(), 2000u * 41u);
    EXPECT_EQ(large.standard_error.size(), 2000u * 41u);

    // The shell kills itself with signal 9. Death by a signal is reported as the negative signal
    // number, which keeps it apart from an exit status of 9.
    const ProcessResult killed = test_support::run_process({"/bin/sh", "-c", "kill -9 $$"});
    EXPECT_EQ(killed.status, -9);

    ProcessOptions cleared;
    cleared.clear_environment = true;
    cleared.set_variables = {{"ONLY", "1"}};
    // Started by its absolute path and without a shell, which could add variables of its own to
    // the listing.
    const ProcessResult environment = test_support::run_process({"/usr/bin/env"}, cleared);
    EXPECT_EQ(environment.standard_output, "ONLY=1\n");
}

}  // namespace

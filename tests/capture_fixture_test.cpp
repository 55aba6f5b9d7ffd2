// The capture fixture end to end: helper threads that panic or throw, C stdio mixed with the C++
// streams, big output, failure reports built while memory runs out. Each misbehaving check runs
// beside a passing check before and after it, serial and with 4 workers, with capture on and off.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/capture_fixture/capture_checks.hpp"
#include "tests/support/run_process.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

// Pretty is the default and adds nothing to the command line in run; Json and Junit each add a
// --format option. The numeric value shows up in the traces of the big-output tests, so 1 there
// means Json.
enum class Format { Pretty, Json, Junit };

// The tests fill this aggregate by position, as in run({filters, true, workers, format, {}, {},
// false}). A new member therefore belongs at the end: one put in the middle would shift the values
// that follow it.
struct Run {
    // Passed last on the command line and without --exact, so one filter can select several
    // checks: "capture::stdio::" selects two and "capture::big::" three.
    std::vector<std::string> filters;
    bool capture = true;
    int workers = 1;
    Format format = Format::Pretty;
    // Further options, placed ahead of the filters.
    std::vector<std::string> extra;
    // Written over the variables that run sets itself. CAPTURE_FIXTURE_BANNER is also on the list
    // of variables to unset, so the banner test relies on a set variable winning over an unset
    // one.
    std::map<std::string, std::string> variables;
    // Replace measured values by placeholders (slow on megabytes of output).
    bool normalise = true;
};

// Thread ids, times and the runner's own catch position vary; each is matched by its format.
std::string normalised(std::string text)
{
    // Static, so the expressions are compiled once and not on each call. Positions in the
    // fixture's own sources are left alone: "capture_checks.cpp:46:9" stays in the text and is
    // compared exactly.
    static const std::pair<std::regex, const char*> replacements[] = {
        {std::regex(R"(finished in \d+\.\d\ds)"), "finished in #.##s"},
        {std::regex(R"(' \(\d+\) panicked at)"), "' (#) panicked at"},
        {std::regex(R"("exec_time": \d+(\.\d+)?(e-?\d+)?)"), "\"exec_time\": #"},
        {std::regex(R"(time="[^"]*")"), "time=\"#\""},
        {std::regex(R"(panicked at runner/[a-z_/]+\.cpp:\d+:\d+:)"), "panicked at {runner}:"},
    };
    // Each pattern works on the result of the one before. The head of a report from the runner's
    // sources is changed twice: its thread id becomes #, and its position becomes {runner}. The
    // two matches do not disturb each other, so the order of the table is free.
    for (const auto& [pattern, placeholder] : replacements) text = std::regex_replace(text, pattern, placeholder);
    return text;
}

// Builds the command as program, worker count, capture and format options, extra options, then
// filters. The result is normalised here, so the expected texts in the tests must use the
// placeholders unless normalise is false.
ProcessResult run(const Run& wanted)
{
    std::vector<std::string> arguments{PRC_CAPTURE_FIXTURE, "--test-threads", std::to_string(wanted.workers)};
    if (!wanted.capture) arguments.push_back("--no-capture");
    if (wanted.format == Format::Json) arguments.insert(arguments.end(), {"-Zunstable-options", "--format", "json"});
    if (wanted.format == Format::Junit) arguments.insert(arguments.end(), {"-Zunstable-options", "--format", "junit"});
    arguments.insert(arguments.end(), wanted.extra.begin(), wanted.extra.end());
    arguments.insert(arguments.end(), wanted.filters.begin(), wanted.filters.end());
    ProcessOptions options;
    // Settings in the environment of whoever starts the tests must not reach the fixture, since
    // the outputs are compared to the byte.
    options.unset_variables = test_support::runner_variables;
    options.unset_variables.push_back("TERM");
    options.unset_variables.push_back("CAPTURE_FIXTURE_BANNER");
    // The three big checks count towards the totals in the summaries: two passing checks, four
    // helper, two stdio, two memory and three big ones make 13. A run of 3 therefore reports 10
    // filtered out, and a run of 4 reports 9. Changing the 3 changes all of those texts.
    options.set_variables = {
        {"PROFILE_CHECK_UNSTABLE", "1"}, {"PROFILE_CHECK_BACKTRACE", "0"}, {"CAPTURE_FIXTURE_BIG_CHECKS", "3"}};
    // Comes after the defaults, so a test can replace one of them as well as add its own.
    for (const auto& [name, value] : wanted.variables) options.set_variables[name] = value;
    ProcessResult result = test_support::run_process(arguments, options);
    if (wanted.normalise) {
        result.standard_output = normalised(result.standard_output);
        result.standard_error = normalised(result.standard_error);
    }
    return result;
}

// `text` with each line end written as JSON writes it.
std::string json_lines(const std::string& text)
{
    // Line ends are the one thing escaped here, so the text must hold no quotes, backslashes or
    // other control characters. The reserve leaves room for one line end in 32 bytes; the mebibyte
    // text has one in 64, so it needs 16384 extra bytes of the 32768 reserved.
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 32);
    for (const char character : text) {
        if (character == '\n') escaped += '\\';
        // A line end has already put its backslash in, so the letter n completes the pair; any
        // other character is copied as it is.
        escaped += character == '\n' ? 'n' : character;
    }
    return escaped;
}

// Counts matches that do not overlap, as the search goes on behind the whole match: "aa" is found
// twice in "aaaa". The part must not be empty, because the search would then stay at one place and
// never end.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// From the second "failures:" title of the failures section up to the end: the section's blocks
// and names, and the summary. The same in serial and parallel runs with one failing check.
std::string failures_section(const std::string& output)
{
    // The search stops at the first title that stands on a line of its own, so the blocks, the
    // later list of names and the summary are all in the result. The line end ahead of the title
    // is kept, which is why the expected texts start with one. Output without the title gives an
    // empty string, which fails the comparison.
    const std::size_t at = output.find("\nfailures:\n");
    return at == std::string::npos ? std::string() : output.substr(at);
}

// Two checks that pass, whose results surround that of the misbehaving check in a serial run. They
// show that the runner carries on properly after a failure.
const std::string before = "capture::a_passes_before";
const std::string after = "capture::z_passes_after";
const std::string helper_print(capture_fixture::helper_prints_text);
// The position 46:9 is that of the assertion in capture_checks.cpp, so an edit that moves that
// line has to be followed here. The thread is unnamed because the helper thread panics, not the
// check's own.
const std::string assertion_report =
    "\nthread '<unnamed>' (#) panicked at tests/capture_fixture/capture_checks.cpp:46:9:\n"
    "assertion `left == right` failed\n  left: 2\n right: 3\n";
// An exception is reported from a position inside the runner's sources, which normalised replaces
// by {runner}.
const std::string exception_report = "\nthread '<unnamed>' (#) panicked at {runner}:\nthe helper thread throws\n";
// This is the failure's message and not part of the captured output: it appears with capture off
// too, and JSON and JUnit carry it in a place of its own.
const std::string helper_note = "a thread started by this check panicked";

struct HelperCase {
    const char* check;
    // What the check's output holds with capture on; with capture off the print goes to standard
    // output and the report to standard error.
    std::string print;
    // In normalised form, with # for the thread id.
    std::string report;
};

// The throwing helper prints nothing first, so its output starts with the blank line of the
// report. That exercises the case of an empty first line in the JUnit text below.
const std::vector<HelperCase> helper_cases = {
    {"capture::helper::thread_asserts", helper_print, assertion_report},
    {"capture::helper::thread_throws", "", exception_report},
};

// Two checks, capture on and off, and 1 or 4 workers make eight combinations, each run once in
// every format.
TEST(CaptureFixtureHelperThreads, APanicInAJoinedThreadFailsTheCheckInEveryFormat)
{
    for (const HelperCase& helper : helper_cases) {
        for (const bool capture : {true, false}) {
            for (const int workers : {1, 4}) {
                SCOPED_TRACE(std::string(helper.check) + (capture ? " captured" : " not captured") + ", workers " +
                             std::to_string(workers));
                // With capture off the print and the report have already gone to the process's own
                // streams, so the result of the check holds no output and the note stands alone in
                // the failure block.
                const std::string output = capture ? helper.print + helper.report : "";

                const ProcessResult pretty = run({{before, helper.check, after}, capture, workers});
                EXPECT_EQ(pretty.status, 101);
                EXPECT_EQ(failures_section(pretty.standard_output),
                          "\nfailures:\n\n---- " + std::string(helper.check) + " stdout ----\n" + output +
                              "note: " + helper_note + "\n\nfailures:\n    " + helper.check +
                              "\n\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 10 filtered "
                              "out; finished in #.##s\n\n");
                EXPECT_EQ(count_of(pretty.standard_output, "capture::a_passes_before ... "), 1u);
                // With capture off and several workers, other checks may write between the name
                // and the result, so the exact line is not expected there. In a serial uncaptured
                // run the helper's print lands right between "... " and "FAILED".
                if (capture || workers == 1) {
                    EXPECT_EQ(count_of(pretty.standard_output, "test " + std::string(helper.check) + " ... " +
                                                                   (capture ? "" : helper.print) + "FAILED\n"),
                              1u);
                }
                EXPECT_EQ(pretty.standard_error, capture ? "" : helper.report);

                const ProcessResult json = run({{before, helper.check, after}, capture, workers, Format::Json});
                EXPECT_EQ(json.status, 101);
                std::string stdout_member;
                if (!output.empty()) {
                    // In the replacement text of a regex only $ is special, so the backslash and
                    // the n arrive as two plain characters. The member is left out altogether when
                    // there is no output.
                    stdout_member = ", \"stdout\": \"" + std::regex_replace(output, std::regex("\n"), "\\n") + "\"";
                }
                EXPECT_EQ(
                    count_of(json.standard_output, "{ \"type\": \"test\", \"name\": \"" + std::string(helper.check) +
                                                       "\", \"event\": \"failed\"" + stdout_member +
                                                       ", \"message\": \"" + helper_note + "\" }\n"),
                    1u);
                EXPECT_EQ(count_of(json.standard_output, "\"event\": \"ok\""), 2u);
                EXPECT_EQ(json.standard_error, capture ? "" : helper.report);

                const ProcessResult junit = run({{before, helper.check, after}, capture, workers, Format::Junit});
                EXPECT_EQ(junit.status, 101);
                // JUnit splits the full name at its last "::": "capture::helper::thread_asserts"
                // becomes the class name "capture::helper" and the name "thread_asserts".
                const std::string name = std::string(helper.check).substr(std::string("capture::helper::").size());
                std::string system_out;
                if (!output.empty()) {
                    system_out = "<system-out>";
                    std::size_t from = 0;
                    // Rebuilds the writer's form: a line end stands outside CDATA as &#xA;, and
                    // each line has a section of its own. "a\n\nb\n" becomes a section with a, two
                    // &#xA; in a row, a section with b, one &#xA;, and the empty section added
                    // after the loop.
                    for (std::size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', from)) {
                        const std::string line = output.substr(from, end - from);
                        if (!line.empty()) system_out += "<![CDATA[" + line + "]]>";
                        // A blank line in the middle adds no section, but a blank first line does,
                        // because the section opened at the start of the element is closed there
                        // while still empty.
                        if (line.empty() && from == 0) system_out += "<![CDATA[]]>";
                        system_out += "&#xA;";
                        from = end + 1;
                    }
                    // The output ends with a line end, so the section reopened behind it is closed
                    // with nothing in it.
                    system_out += "<![CDATA[]]></system-out>";
                }
                EXPECT_EQ(count_of(junit.standard_output, "<testcase classname=\"capture::helper\" name=\"" + name +
                                                              "\" time=\"#\"><failure message=\"" + helper_note +
                                                              "\" type=\"assert\"/>" + system_out + "</testcase>"),
                          1u)
                    << junit.standard_output;
                EXPECT_EQ(junit.standard_error, capture ? "" : helper.report);
            }
        }
    }
}

// Compares the whole of standard output, including the opening count and the order of the results,
// which the test above checks in parts.
TEST(CaptureFixtureHelperThreads, SerialRunReadsExactly)
{
    const ProcessResult result = run({{before, "capture::helper::thread_asserts", after}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_output,
              "\nrunning 3 tests\n"
              "test capture::a_passes_before ... ok\n"
              "test capture::helper::thread_asserts ... FAILED\n"
              "test capture::z_passes_after ... ok\n"
              "\nfailures:\n\n"
              "---- capture::helper::thread_asserts stdout ----\n" +
                  helper_print + assertion_report + "note: " + helper_note +
                  "\n\nfailures:\n    capture::helper::thread_asserts\n\n"
                  "test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 10 filtered out; "
                  "finished in #.##s\n\n");
    EXPECT_EQ(result.standard_error, "");
}

// The run ends with status 0 and four passes: a panic in a thread whose check has finished fails
// no check. The expected report on standard error is the same with capture on and off, as there is
// no longer a check whose output it could join.
TEST(CaptureFixtureHelperThreads, ADetachedThreadThatPanicsAfterItsCheckIsReportedOnly)
{
    const std::string report =
        "\nthread '<unnamed>' (#) panicked at tests/capture_fixture/capture_checks.cpp:70:31:\n"
        "the detached thread panics after its check finished\n";
    for (const bool capture : {true, false}) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::string(capture ? "captured" : "not captured") + ", workers " + std::to_string(workers));
            const ProcessResult result = run({{before, "capture::helper::detached_thread_panics_later",
                                               "capture::helper::waits_for_the_late_panic", after},
                                              capture,
                                              workers});
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(count_of(result.standard_output, "capture::helper::detached_thread_panics_later ... ok\n"), 1u);
            EXPECT_NE(result.standard_output.find("test result: ok. 4 passed; 0 failed;"), std::string::npos);
            EXPECT_EQ(result.standard_error, report);
        }
    }
}

const std::string mixed(capture_fixture::mixed_text);
// Here the check's own thread panics, so the report carries the check's name, and no note about a
// helper thread follows it.
const std::string mixed_report =
    "\nthread 'capture::stdio::mixes_then_fails' (#) panicked at tests/capture_fixture/capture_checks.cpp:101:27:\n"
    "fails after printing\n";

// With --show-output the passing check gets an output block too, so one run compares the same
// mixed text for a passed and for a failed check.
TEST(CaptureFixtureCStdio, CapturedInOrderWithTheCppStreams)
{
    for (const int workers : {1, 4}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        const ProcessResult pretty =
            run({{before, "capture::stdio::", after}, true, workers, Format::Pretty, {"--show-output"}});
        EXPECT_EQ(pretty.status, 101);
        EXPECT_EQ(count_of(pretty.standard_output,
                           "\n---- capture::stdio::mixes_c_and_cpp_output stdout ----\n" + mixed + "\n"),
                  1u);
        EXPECT_EQ(failures_section(pretty.standard_output),
                  "\nfailures:\n\n---- capture::stdio::mixes_then_fails stdout ----\n" + mixed + mixed_report +
                      "\n\nfailures:\n    capture::stdio::mixes_then_fails\n\n"
                      "test result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 9 filtered out; "
                      "finished in #.##s\n\n");
        EXPECT_EQ(pretty.standard_error, "");

        // No --show-output this time: the failed check carries its output all the same, while the
        // event of the passed check has no stdout member.
        const ProcessResult json = run({{before, "capture::stdio::", after}, true, workers, Format::Json});
        const std::string escaped = std::regex_replace(mixed + mixed_report, std::regex("\n"), "\\n");
        EXPECT_EQ(count_of(json.standard_output,
                           "{ \"type\": \"test\", \"name\": \"capture::stdio::mixes_then_fails\", "
                           "\"event\": \"failed\", \"stdout\": \"" +
                               escaped + "\" }\n"),
                  1u);
        EXPECT_EQ(count_of(json.standard_output,
                           "{ \"type\": \"test\", \"name\": "
                           "\"capture::stdio::mixes_c_and_cpp_output\", \"event\": \"ok\" }\n"),
                  1u);
        EXPECT_EQ(json.standard_error, "");

        // The filter ends in "mixes_c" so that it selects the passing check and not
        // mixes_then_fails; the run therefore ends with status 0.
        const ProcessResult junit = run({{"capture::stdio::mixes_c"}, true, workers, Format::Junit, {"--show-output"}});
        EXPECT_EQ(junit.status, 0);
        std::string cdata;
        std::size_t from = 0;
        // Shorter than the loop for the helper output: it writes a section for blank lines too, so
        // it fits as long as the mixed text has no blank line after its first line.
        for (std::size_t end = mixed.find('\n'); end != std::string::npos; end = mixed.find('\n', from)) {
            cdata += "<![CDATA[" + mixed.substr(from, end - from) + "]]>&#xA;";
            from = end + 1;
        }
        EXPECT_EQ(count_of(junit.standard_output, "name=\"mixes_c_and_cpp_output\" time=\"#\"><system-out>" + cdata +
                                                      "<![CDATA[]]></system-out></testcase>"),
                  1u)
            << junit.standard_output;
    }
}

TEST(CaptureFixtureCStdio, WithoutCaptureEachStreamGetsItsPartInOrderWithTheReport)
{
    const ProcessResult result = run({{before, "capture::stdio::", after}, false});
    EXPECT_EQ(result.status, 101);
    const std::string stdout_part(capture_fixture::mixed_stdout_text);
    const std::string stderr_part(capture_fixture::mixed_stderr_text);
    // Cut ahead of the failures section, which leaves the progress lines. With one worker the
    // uncaptured text of each check stands between its name and its result.
    EXPECT_EQ(result.standard_output.substr(0, result.standard_output.find("\nfailures:")),
              "\nrunning 4 tests\n"
              "test capture::a_passes_before ... " +
                  std::string(capture_fixture::before_text) +
                  "ok\n"
                  "test capture::stdio::mixes_c_and_cpp_output ... " +
                  stdout_part +
                  "ok\n"
                  "test capture::stdio::mixes_then_fails ... " +
                  stdout_part +
                  "FAILED\n"
                  "test capture::z_passes_after ... " +
                  std::string(capture_fixture::after_text) + "ok\n");
    // The standard error part comes twice, once from each stdio check, and the report follows the
    // second because the failing check panics after printing.
    EXPECT_EQ(result.standard_error, stderr_part + stderr_part + mixed_report);
}

TEST(CaptureFixtureCStdio, BufferedOutputOfTheCLibraryIsFlushedOnTheWayOutWith101)
{
    // printf before the runner starts: the text waits in the C library's buffer (a pipe is not a
    // terminal) until something flushes it.
    const ProcessResult option_error =
        run({{}, true, 1, Format::Pretty, {"--no-such-option"}, {{"CAPTURE_FIXTURE_BANNER", "banner"}}});
    // The option is refused before any check runs, so the banner is all that standard output
    // holds. It would be missing if this way out skipped the flush of the C library's buffer.
    EXPECT_EQ(option_error.status, 101);
    EXPECT_EQ(option_error.standard_output, "banner\n");

    const ProcessResult failed_run =
        run({{"capture::stdio::mixes_then"}, false, 1, Format::Pretty, {}, {{"CAPTURE_FIXTURE_BANNER", "banner"}}});
    EXPECT_EQ(failed_run.status, 101);
    // The 35 characters are 7 for the banner and its line end, 16 for the blank line and "running
    // 1 test" with its line end, and 12 for "test capture". They show that the buffered banner
    // comes out ahead of what the runner writes.
    EXPECT_EQ(failed_run.standard_output.substr(0, 35), "banner\n\nrunning 1 test\ntest capture");
}

TEST(CaptureFixtureBigOutput, ShownOnceWhereAWriterShowsItAndNowhereElse)
{
    const std::string mebibyte = capture_fixture::mebibyte_text();
    // One line is 63 characters and a line end, 64 bytes in all, so a mebibyte holds 16384 of
    // them.
    const std::string line = mebibyte.substr(0, 64);
    const std::string pretty_block = mebibyte + "\n";
    const std::string json_member = json_lines(mebibyte) + "\" }\n";
    const std::vector<std::string> filters{before, "capture::big::", after};
    for (const int workers : {1, 4}) {
        for (const Format format : {Format::Pretty, Format::Json, Format::Junit}) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", format " + std::to_string(static_cast<int>(format)));
            // Nothing to normalise: no thread panics and, without time limits, JUnit's times are 0.
            const ProcessResult hidden = run({filters, true, workers, format, {}, {}, false});
            EXPECT_EQ(hidden.status, 0);
            // The three checks print 3 MiB between them, so this bound fails as soon as a small
            // part of it leaks into a run that should hide it.
            EXPECT_LT(hidden.standard_output.size(), 4096u);
            EXPECT_EQ(hidden.standard_error, "");

            const ProcessResult shown = run({filters, true, workers, format, {"--show-output"}, {}, false});
            EXPECT_EQ(shown.status, 0);
            // The total over all three checks. A lost line lowers it and a line shown twice raises
            // it, wherever in the output that happens.
            EXPECT_EQ(count_of(shown.standard_output, line.substr(0, 63)), 3u * 16384u);
            for (const char* number : {"0000", "0001", "0002"}) {
                const std::string name = std::string("prints_a_mebibyte_") + number;
                if (format == Format::Pretty) {
                    EXPECT_EQ(
                        count_of(shown.standard_output, "---- capture::big::" + name + " stdout ----\n" + pretty_block),
                        1u);
                } else if (format == Format::Json) {
                    EXPECT_EQ(
                        count_of(shown.standard_output, "\"name\": \"capture::big::" + name +
                                                            "\", \"event\": \"ok\", \"stdout\": \"" + json_member),
                        1u);
                } else {
                    // JUnit is compared by its first line alone; the count above covers the
                    // remaining lines.
                    EXPECT_EQ(count_of(shown.standard_output, "name=\"" + name + "\" time=\"0\"><system-out><![CDATA[" +
                                                                  line.substr(0, 63) + "]]>&#xA;"),
                              1u);
                }
            }
            EXPECT_EQ(shown.standard_error, "");
        }
    }
}

TEST(CaptureFixtureMemory, AReportBuiltWithoutMemoryFallsBackToAFixedText)
{
    const std::string fixed = "(the failure text could not be built: out of memory)\n";
    // The head is still written exactly, with thread and position; just the message is replaced by
    // the fixed text. The helper flag selects the form of the failures section expected below.
    const struct {
        const char* check;
        std::string head;
        bool helper;
    } cases[] = {
        {"capture::memory::panics_without_memory",
         "\nthread 'capture::memory::panics_without_memory' (#) panicked at "
         "tests/capture_fixture/capture_checks.cpp:111:101:\n",
         false},
        {"capture::memory::thread_throws_without_memory", "\nthread '<unnamed>' (#) panicked at {runner}:\n", true},
    };
    for (const auto& memory : cases) {
        for (const bool capture : {true, false}) {
            for (const int workers : {1, 4}) {
                SCOPED_TRACE(std::string(memory.check) + (capture ? " captured" : " not captured") + ", workers " +
                             std::to_string(workers));
                const ProcessResult result = run({{before, memory.check, after}, capture, workers});
                EXPECT_EQ(result.status, 101);
                // The capture buffer could not grow: the report went to standard error.
                EXPECT_EQ(result.standard_error, memory.head + fixed);
                // A helper's failure has a note, so its check gets a block even without output. A
                // panic in the check's own thread leaves neither output nor note, so the two
                // "failures:" titles follow each other with one blank line between them.
                EXPECT_EQ(failures_section(result.standard_output),
                          "\nfailures:\n" +
                              (memory.helper
                                   ? "\n---- " + std::string(memory.check) + " stdout ----\nnote: " + helper_note + "\n"
                                   : std::string()) +
                              "\nfailures:\n    " + memory.check +
                              "\n\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 10 filtered "
                              "out; finished in #.##s\n\n");
            }
        }
    }
}

// Uncaptured output that a thread still holds reaches standard output on every way out, and ahead
// of the thread's failure report. Standard error joins standard output here, so that the order
// between them shows.
struct PendingCase {
    const char* check;
    // The exit status, or the negated signal number when a signal ended the process, as in the
    // abort case.
    int status;
    // What the merged streams hold, in this order.
    std::vector<std::string> in_order;
};

ProcessResult run_merged(const std::string& check, int workers)
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables = {{"PROFILE_CHECK_BACKTRACE", "0"}, {"CAPTURE_FIXTURE_PENDING", "1"}};
    // The shell takes the fixture's path as $0 and the rest as $@. Its exec replaces the shell, so
    // the status or signal seen is the fixture's own. --exact is needed because
    // "helper_keeps_a_partial_line" is also the start of two other checks' names, which a plain
    // filter would select as well.
    return test_support::run_process({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", PRC_CAPTURE_FIXTURE, "--no-capture",
                                      "--test-threads", std::to_string(workers), "--exact", check},
                                     options);
}

TEST(CaptureFixturePendingOutput, HeldBytesReachStandardOutputOnEveryWayOut)
{
    const std::string report_head = "\nthread 'capture::pending::";
    // These outputs are not normalised, so the expected parts stop ahead of values that vary: the
    // first one ends at the bracket that opens the thread id.
    const std::vector<PendingCase> cases = {
        // The check's own thread, ahead of its report.
        {"capture::pending::partial_line_then_panics",
         101,
         {"a partial line from std::cout and from printf\nthread 'capture::pending::partial_line_then_panics' (",
          "the check panics after a partial line\n", "test result: FAILED."}},
        // A crash: the handler writes what the crashing thread holds, ahead of its own lines.
        {"capture::pending::partial_line_then_aborts",
         -SIGABRT,
         {"a partial line before the abort", "capture::pending::partial_line_then_aborts"}},
        // A thread that ends: its bytes go out then, ahead of the check's own to standard error.
        {"capture::pending::joined_helper_leaves_a_partial_line",
         0,
         {"the joined helper's partial line and then the check's own\n", "test result: ok."}},
        // A thread that never ends: the normal end of the process writes its bytes.
        {"capture::pending::helper_keeps_a_partial_line", 0, {"test result: ok.", "the helper's partial line"}},
        // The same when the run fails.
        {"capture::pending::helper_keeps_a_partial_line_then_fails",
         101,
         {"the check fails while its helper holds a partial line\n", "test result: FAILED.",
          "the helper's partial line"}},
        // Exit called from the check: both threads' bytes, ahead of the error line.
        {"capture::pending::helper_keeps_a_partial_line_then_exits",
         101,
         {"the helper's partial line",
          "error: exit(0) was called while these tests were running: "
          "capture::pending::helper_keeps_a_partial_line_then_exits\n"}},
    };
    for (const PendingCase& pending : cases) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::string(pending.check) + ", workers " + std::to_string(workers));
            const ProcessResult result = run_merged(pending.check, workers);
            EXPECT_EQ(result.status, pending.status);
            // Where the next part may start. It moves behind each part found, so a part that
            // occurs too early does not count. After a missing part it stays put, and the
            // remaining parts are still checked.
            std::size_t at = 0;
            for (const std::string& part : pending.in_order) {
                const std::size_t found = result.standard_output.find(part, at);
                EXPECT_NE(found, std::string::npos) << "missing or out of order: " << part << "\nin:\n"
                                                    << result.standard_output;
                if (found != std::string::npos) at = found + part.size();
            }
        }
    }
    // The exiting check's own partial line comes too (its order with the helper's is free).
    const ProcessResult exited = run_merged("capture::pending::helper_keeps_a_partial_line_then_exits", 1);
    const std::size_t error_line = exited.standard_output.find("error: exit(0)");
    const std::size_t own = exited.standard_output.find("the check's own partial line");
    EXPECT_NE(own, std::string::npos) << exited.standard_output;
    // The check's line must be written before the error line, so that the text left by both
    // threads precedes the message about the exit.
    EXPECT_LT(own, error_line) << exited.standard_output;
}

// Reads from `master` until `text` has arrived (with an empty `text`: until the other side is
// closed) or 20 seconds have passed; says whether it arrived.
bool read_until(int master, std::string& seen, const std::string& text)
{
    // One deadline for the whole call: output that keeps trickling in does not extend it, as each
    // round waits just for the time left.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::array<char, 4096> buffer{};
    // An empty text is found in any string at once, so it is tested first and keeps the loop going
    // until the other side closes. What earlier calls read stays in seen, so a text that has
    // already arrived returns true without another read.
    while (text.empty() || seen.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{master, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        // A signal can interrupt the wait; the next round works out the remaining time anew.
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t count = read(master, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        // On Linux the master side of a terminal reports the closing of the other side as a read
        // error and not as end of file, so both count as closed. That is success when waiting for
        // the close, and failure when a text was still wanted.
        if (count <= 0) return text.empty();
        seen.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return true;
}

// Into a terminal a line is shown as soon as it is written: the check waits for the test to have
// read it before it ends.
TEST(CaptureFixturePendingOutput, ATerminalSeesEachLineWhenItIsWritten)
{
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so the fixture runs
    // as if started by hand.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0) << "forkpty failed: " << errno;
    if (child == 0) {
        for (const std::string& name : test_support::runner_variables) unsetenv(name.c_str());
        setenv("TERM", "dumb", 1);
        setenv("CAPTURE_FIXTURE_PENDING", "1", 1);
        execl(PRC_CAPTURE_FIXTURE, PRC_CAPTURE_FIXTURE, "--no-capture", "--exact",
              "capture::pending::terminal_line_waits_for_its_reader", static_cast<char*>(nullptr));
        // Reached if execl fails. _exit skips the exit handlers and the buffered output that the
        // child copied from the test process, which would otherwise run or appear twice.
        _exit(127);
    }
    std::string seen;
    // The fixture writes a plain line end; the terminal turns it into "\r\n" on the way to the
    // master.
    const bool line_seen = read_until(master, seen, "a line for the terminal\r\n");
    EXPECT_TRUE(line_seen) << seen;
    const char answer[] = "read\n";
    // The line end in the answer matters: a terminal in its usual line mode hands input to the
    // reader when the line is complete. The terminating null of the array is not sent.
    EXPECT_EQ(write(master, answer, sizeof(answer) - 1), static_cast<ssize_t>(sizeof(answer) - 1));
    // Without this the next read could wait for the check's own limit of 20 seconds.
    if (!line_seen) kill(child, SIGKILL);
    // Reads up to the close before waiting for the child, which could otherwise block on a full
    // terminal and never end. It also collects the summary checked next.
    EXPECT_TRUE(read_until(master, seen, "")) << seen;
    EXPECT_NE(seen.find("test result: ok."), std::string::npos) << seen;
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}

}  // namespace

TEST(CaptureFixtureBigOutput, CharactersCutByWritesAndPiecesComeOutWhole)
{
    // The two stray bytes stand on both sides of the first boundary between pieces.
    std::string decoded = capture_fixture::characters_text();
    // Offsets 1023 and 1024 hold the stray bytes. The check guards the replacement below, which
    // would overwrite good characters if the fixture's text changed its layout.
    ASSERT_EQ(decoded.substr(1023, 2), "\xFF\xFF");
    // A byte that is not valid UTF-8 comes out as U+FFFD, which takes three bytes, so the two
    // bytes become six and the expected text grows by four.
    decoded.replace(1023, 2, "\xEF\xBF\xBD\xEF\xBF\xBD");
    std::string block;
    // A line end closes the CDATA section, writes &#xA; outside it and opens the next one. The
    // first opening and the last closing mark are in the expected text below.
    for (const char character : decoded) block += character == '\n' ? "]]>&#xA;<![CDATA[" : std::string(1, character);
    const std::string name = "capture::huge::prints_characters_across_pieces";
    const std::pair<Format, std::string> expected[] = {
        {Format::Pretty, "\n---- " + name + " stdout ----\n" + decoded + "\n\n"},
        {Format::Json,
         "\"name\": \"" + name + "\", \"event\": \"ok\", \"stdout\": \"" + json_lines(decoded) + "\" }\n"},
        {Format::Junit, "name=\"prints_characters_across_pieces\" time=\"0\"><system-out><![CDATA[" + block +
                            "]]></system-out></testcase>"},
    };
    for (const auto& [format, part] : expected) {
        SCOPED_TRACE(static_cast<int>(format));
        // Normalising is off, so the JUnit time is compared as a plain 0.
        const ProcessResult shown =
            run({{name}, true, 1, format, {"--show-output"}, {{"CAPTURE_FIXTURE_HUGE_MIB", "0"}}, false});
        EXPECT_EQ(shown.status, 0);
        // The part holds the whole text in one piece, so a character broken at any boundary, and
        // not just at the first, makes the count 0.
        EXPECT_EQ(count_of(shown.standard_output, part), 1u);
        EXPECT_EQ(shown.standard_error, "");
    }
}

// Failure reports as a user sees them: the fixture program panics in a known way and the exact
// bytes of its standard output and standard error, and how it ended, are compared.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "runner/failure/panic_handler.hpp"
#include "runner/failure/stack_trace.hpp"
#include "tests/support/run_process.hpp"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

constexpr std::string_view trace_variable = "PROFILE_CHECK_BACKTRACE";

ProcessResult run_fixture(const std::string& scenario, std::optional<std::string> trace = std::nullopt)
{
    ProcessOptions options;
    if (trace)
        options.set_variables[std::string(trace_variable)] = *trace;
    else
        options.unset_variables.emplace_back(trace_variable);
    return test_support::run_process({PRC_PANIC_FIXTURE, scenario}, options);
}

// Thread ids differ from run to run; everything else is compared byte for byte.
std::string without_ids(const std::string& text)
{
    static const std::regex id("' \\([0-9]+\\) panicked at ");
    return std::regex_replace(text, id, "' ({id}) panicked at ");
}

const std::string note(runner::failure::trace_note);

TEST(FailureReportTest, HeadOnTheMainThreadAndTheNoteOnTheFirstReportOnly)
{
    const auto result = run_fixture("two-reports");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(without_ids(result.standard_error),
              "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\nfirst failure\n" + note +
                  "\nthread 'main' ({id}) panicked at fixture/check.cpp:20:9:\nsecond failure\n");
}

TEST(FailureReportTest, ThreadIdIsTheKernelsDecimalId)
{
    const auto result = run_fixture("two-reports");
    static const std::regex head("\nthread 'main' \\(([0-9]+)\\) panicked at ");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.standard_error, match, head)) << result.standard_error;
    // On the initial thread the kernel's thread id is the process id, which is never 0.
    EXPECT_NE(match[1].str(), "0");
}

TEST(FailureReportTest, UnnamedThreadsAndNamedThreads)
{
    const auto result = run_fixture("thread-names");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(without_ids(result.standard_error),
              "\nthread '<unnamed>' ({id}) panicked at fixture/check.cpp:10:5:\nfirst failure\n" + note +
                  "\nthread 'profile_report::tests::a_check_with_a_name_longer_than_fifteen_bytes' ({id}) "
                  "panicked at fixture/check.cpp:10:5:\nfirst failure\n");
}

TEST(FailureReportTest, MessageLongerThanTheHeadBufferIsWrittenWhole)
{
    const auto result = run_fixture("long-message", "0");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(without_ids(result.standard_error), "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\n" +
                                                      std::string(600, 'x') + " end of a long message\n");
}

// The head of a report that fits its buffer goes out in one write, so that nothing another writer
// puts on standard error can land in its middle. Standard error is a packet socket here: each write
// arrives as one packet.
// The writes of one panic report's head, as standard error on a socket that keeps each write a
// packet of its own.
std::vector<std::string> head_packets(const std::string& message)
{
    int sockets[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
    const int saved_error = dup(STDERR_FILENO);
    EXPECT_GE(saved_error, 0);
    EXPECT_EQ(dup2(sockets[0], STDERR_FILENO), STDERR_FILENO);
    const auto value = runner::failure::PanicValue::built(std::string(message));
    runner::failure::default_panic_handler({value, {"fixture/check.cpp", 10, 5}, true, true});
    (void)dup2(saved_error, STDERR_FILENO);
    close(saved_error);
    close(sockets[0]);
    std::vector<std::string> packets;
    char packet[4096];
    for (ssize_t size; (size = recv(sockets[1], packet, sizeof packet, MSG_DONTWAIT)) > 0;)
        packets.emplace_back(packet, static_cast<std::size_t>(size));
    close(sockets[1]);
    return packets;
}

// A head that fits the 512-byte buffer, to its last byte, is written in one piece; one byte more
// and it goes out piece by piece, the same bytes.
TEST(FailureReportTest, HeadThatFitsItsBufferIsWrittenInOnePiece)
{
    const std::vector<std::string> packets = head_packets("a short failure");
    ASSERT_EQ(packets.size(), 1u);
    // The thread's name is whatever an earlier test in this process left it.
    const std::string head = "\nthread '";
    const std::string tail = ") panicked at fixture/check.cpp:10:5:\na short failure\n";
    ASSERT_GT(packets[0].size(), head.size() + tail.size()) << packets[0];
    EXPECT_EQ(packets[0].substr(0, head.size()), head) << packets[0];
    EXPECT_EQ(packets[0].substr(packets[0].size() - tail.size()), tail) << packets[0];

    const std::size_t around_message = packets[0].size() - std::string("a short failure").size();
    ASSERT_LT(around_message, 512u);
    const std::string filling(512 - around_message, 'f');
    const std::vector<std::string> full = head_packets(filling);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].size(), 512u);
    const std::vector<std::string> over = head_packets(filling + "f");
    EXPECT_GT(over.size(), 1u);
    std::string joined;
    for (const std::string& piece : over) joined += piece;
    EXPECT_EQ(joined, full[0].substr(0, full[0].size() - 1) + "f\n");
}

TEST(FailureReportTest, ExceptionsThatAreNotPanicsAreReportedWhereCaught)
{
    const auto result = run_fixture("foreign");
    EXPECT_EQ(result.status, 0);
    ASSERT_FALSE(result.standard_output.empty());
    const std::string position = result.standard_output.substr(0, result.standard_output.size() - 1);
    EXPECT_EQ(without_ids(result.standard_error), "\nthread 'main' ({id}) panicked at " + position +
                                                      ":\ndisk on fire\n" + note +
                                                      "\nthread 'main' ({id}) panicked at " + position + ":\nint\n");
}

TEST(FailureReportTest, PanicReachingTheEntryEndsWith101)
{
    const auto result = run_fixture("entry");
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(without_ids(result.standard_error),
              "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\nfirst failure\n" + note);
}

// ---------------------------------------------------------------------------------------------
// Trace styles.

struct TraceRow {
    std::optional<std::string> setting;
    enum { NoteOnly, Nothing, Short, Full } shows;
};

class TraceStyleTest : public testing::TestWithParam<TraceRow> {};

TEST_P(TraceStyleTest, FollowsTheHead)
{
    const auto result = run_fixture("trace", GetParam().setting);
    EXPECT_EQ(result.status, 0);
    const std::string head = "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\nfailing inside the check\n";
    const std::string report = without_ids(result.standard_error);
    ASSERT_TRUE(report.starts_with(head)) << report;
    const std::string tail = report.substr(head.size());
    switch (GetParam().shows) {
    case TraceRow::NoteOnly: EXPECT_EQ(tail, note); break;
    case TraceRow::Nothing: EXPECT_EQ(tail, ""); break;
    case TraceRow::Short:
        EXPECT_TRUE(tail.starts_with("stack backtrace:\n")) << tail;
        EXPECT_TRUE(tail.ends_with(runner::failure::short_trace_note)) << tail;
        // The check's own frame is there; the machinery above it and the runner below the marker
        // are not.
        EXPECT_NE(tail.find("fixture_check_body"), std::string::npos) << tail;
        EXPECT_EQ(tail.find("raise_panic"), std::string::npos) << tail;
        EXPECT_EQ(tail.find("default_panic_handler"), std::string::npos) << tail;
        EXPECT_EQ(tail.find("call_through_marker"), std::string::npos) << tail;
        // The caller of the marker (its own frame, not the lambda it hands over) and everything
        // below are gone.
        EXPECT_EQ(tail.find("call_check_through_marker()\n"), std::string::npos) << tail;
        EXPECT_EQ(tail.find("catch_panic"), std::string::npos) << tail;
        EXPECT_EQ(tail.find("main"), std::string::npos) << tail;
        break;
    case TraceRow::Full:
        EXPECT_TRUE(tail.starts_with("stack backtrace:\n")) << tail;
        EXPECT_EQ(tail.find("note:"), std::string::npos) << tail;
        for (const char* frame : {"raise_panic", "fixture_check_body", "call_through_marker", "main"})
            EXPECT_NE(tail.find(frame), std::string::npos) << frame << " in\n" << tail;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, TraceStyleTest,
                         testing::Values(TraceRow{std::nullopt, TraceRow::NoteOnly}, TraceRow{"0", TraceRow::Nothing},
                                         TraceRow{"1", TraceRow::Short}, TraceRow{"yes", TraceRow::Short},
                                         TraceRow{"", TraceRow::Short}, TraceRow{"full", TraceRow::Full},
                                         TraceRow{"\xff", TraceRow::NoteOnly}));

// The function names of the frame lines of every short trace in `text`, one list per trace.
std::vector<std::vector<std::string>> short_trace_frames(const std::string& text)
{
    static const std::regex frame_line(" +[0-9]+: (.*)");
    std::vector<std::vector<std::string>> traces;
    bool inside = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t line_end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, line_end - at);
        at = line_end + 1;
        std::smatch match;
        if (line == "stack backtrace:") {
            traces.emplace_back();
            inside = true;
        } else if (inside && std::regex_match(line, match, frame_line)) {
            traces.back().push_back(match[1].str());
        } else if (!line.starts_with("             at ")) {
            inside = false;
        }
    }
    return traces;
}

// A frame line naming `function`: plain, or qualified with its parameters (and as the cold part
// the compiler split off).
bool names_function(const std::string& frame, const std::string& function)
{
    const std::regex named("(.*::)?" + function + "(\\(.*\\))?( \\[clone .*\\])?");
    return std::regex_match(frame, named);
}

// Frame 0 of a short trace is the failing function, whichever raise helper it failed through, with
// its source position, and it is also the last frame: the trace ends right above the marker.
TEST(ShortTraceTest, ShowsOnlyTheFailingFunction)
{
    const struct {
        std::string scenario;
        std::string function;
    } cases[] = {
        {"trace-assertion", "fixture_check_asserts"},
        {"trace-panic", "fixture_check_panics"},
        {"trace-built-panic", "fixture_check_panics_with_built_text"},
        {"trace-overflow", "fixture_check_overflows"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.scenario);
        const auto result = run_fixture(row.scenario, "1");
        EXPECT_EQ(result.status, 0);
        const auto traces = short_trace_frames(result.standard_error);
        ASSERT_EQ(traces.size(), 1u) << result.standard_error;
        ASSERT_EQ(traces[0].size(), 1u) << result.standard_error;
        EXPECT_TRUE(names_function(traces[0][0], row.function)) << result.standard_error;
        // The frame's source position follows it, from the fixture's debug information.
        EXPECT_NE(result.standard_error.find("\n             at tests/fixtures/panic_fixture.cpp:"), std::string::npos)
            << result.standard_error;
        EXPECT_TRUE(result.standard_error.ends_with(runner::failure::short_trace_note)) << result.standard_error;
    }
}

// Through the runner: between the marker and a check's own function lie the check table's adapter,
// the executor's calls and the marker's trampoline; none of them shows, nor the raise helpers above.
TEST(ShortTraceTest, ChecksRunByTheRunnerShowOnlyTheirOwnFunction)
{
    const struct {
        std::string check;
        std::string function;
    } cases[] = {
        {"fixture::outcomes::fails_by_assertion", "fails_by_assertion"},
        {"fixture::panics::expected_and_met", "expected_and_met"},
        {"fixture::output::prints_control_bytes_and_invalid_utf8", "prints_control_bytes_and_invalid_utf8"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.check);
        ProcessOptions options;
        options.unset_variables = test_support::runner_variables;
        options.set_variables[std::string(trace_variable)] = "1";
        const auto result = test_support::run_process(
            {PRC_FIXTURE, "--exact", row.check, "--show-output", "--test-threads", "1"}, options);
        const auto traces = short_trace_frames(result.standard_output);
        ASSERT_EQ(traces.size(), 1u) << result.standard_output;
        ASSERT_EQ(traces[0].size(), 1u) << result.standard_output;
        EXPECT_TRUE(names_function(traces[0][0], row.function)) << result.standard_output;
    }
}

// An exception that is not a panic is reported where the runner catches it, so its short trace
// shows only the calls of the catch point; the executor's routine that runs the check and the
// std::function that calls it, a const member function, are left out with the marker below them.
TEST(ShortTraceTest, AForeignExceptionsTraceLeavesOutTheExecutorsCalls)
{
    ProcessOptions options;
    options.unset_variables = test_support::runner_variables;
    options.set_variables[std::string(trace_variable)] = "1";
    const auto result = test_support::run_process(
        {PRC_FIXTURE, "--exact", "fixture::outcomes::throws_runtime_error", "--show-output", "--test-threads", "1"},
        options);
    const auto traces = short_trace_frames(result.standard_output);
    ASSERT_EQ(traces.size(), 1u) << result.standard_output;
    ASSERT_FALSE(traces[0].empty()) << result.standard_output;
    // The routine's own frame, qualified by its namespaces; not a frame that names it among its
    // template arguments.
    static const std::regex routine(
        "([A-Za-z_:]|\\(anonymous namespace\\))*CheckRoutine::operator\\(\\)\\(\\)( \\[clone .*\\])?");
    static const std::regex function_call("std::function<.*>::operator\\(\\)\\(\\) const");
    for (const std::string& frame : traces[0]) {
        EXPECT_FALSE(std::regex_match(frame, routine)) << result.standard_output;
        EXPECT_FALSE(std::regex_match(frame, function_call)) << result.standard_output;
    }
}

// A frame whose function has no name in the executable (no symbol, no debug information) reads
// "<unknown>".
TEST(FullTraceTest, FramesWithoutANameReadUnknown)
{
    ProcessOptions options;
    options.set_variables[std::string(trace_variable)] = "full";
    const auto result = test_support::run_process({PRC_STRIPPED_PANIC_FIXTURE, "trace"}, options);
    EXPECT_EQ(result.status, 0);
    const std::string head =
        "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\nfailing inside the check\nstack backtrace:\n";
    const std::string report = without_ids(result.standard_error);
    ASSERT_TRUE(report.starts_with(head)) << report;
    // Frame 0 is the function that takes the trace, in the executable.
    const std::string first_frame = report.substr(head.size(), report.find('\n', head.size()) - head.size());
    EXPECT_TRUE(std::regex_match(first_frame, std::regex("   0: +0x[0-9a-f]+ - <unknown>"))) << report;
}

// ---------------------------------------------------------------------------------------------
// Panics that cannot propagate end in the abort signal, after fixed texts.

constexpr int aborted = -SIGABRT;

TEST(AbortPathTest, PanicInsideTheHandler)
{
    const auto result = run_fixture("in-handler");
    EXPECT_EQ(result.status, aborted);
    EXPECT_EQ(result.standard_error,
              "panicked at fixture/check.cpp:20:9:\nfailing inside the handler\n"
              "thread panicked while processing panic. aborting.\n");
}

TEST(AbortPathTest, PanicInsideTheHandlerFormatsNoBuiltText)
{
    const auto result = run_fixture("in-handler-built");
    EXPECT_EQ(result.status, aborted);
    EXPECT_EQ(result.standard_error,
              "panicked at fixture/check.cpp:20:9:\n\nthread panicked while processing panic. aborting.\n");
}

TEST(AbortPathTest, PanicLeavingADestructorDuringCleanup)
{
    const auto result = run_fixture("destructor-during-cleanup");
    EXPECT_EQ(result.status, aborted);
    const std::string report = without_ids(result.standard_error);
    // The first panic, then the destructor's with a full trace (a second panic on the thread), then
    // the abort without a trace.
    const std::string first = "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\nfirst failure\n" + note;
    const std::string second =
        "\nthread 'main' ({id}) panicked at fixture/check.cpp:20:9:\nfailing in a destructor\nstack backtrace:\n";
    const std::string last =
        "\nthread 'main' ({id}) panicked at fixture/check.cpp:20:9:\n"
        "panic in a destructor during cleanup\n"
        "thread caused non-unwinding panic. aborting.\n";
    EXPECT_TRUE(report.starts_with(first + second)) << report;
    EXPECT_TRUE(report.ends_with(last)) << report;
}

// An exception other than a panic that leaves a destructor during a panic's clean-up is no panic of
// the runner's: after the first panic's report, the terminate handler that was installed before
// (the C++ runtime's) names the exception, and the process aborts.
TEST(AbortPathTest, ForeignExceptionLeavingADestructorDuringCleanup)
{
    const auto result = run_fixture("foreign-exception-in-destructor-during-cleanup");
    EXPECT_EQ(result.status, aborted);
    EXPECT_EQ(without_ids(result.standard_error),
              "\nthread 'main' ({id}) panicked at fixture/check.cpp:10:5:\nfirst failure\n" + note +
                  "terminate called after throwing an instance of 'std::runtime_error'\n"
                  "  what():  a destructor failed\n");
}

// The report of a panic that cannot propagate: its head, a full trace (the escaping panic is still in
// progress, so this is the thread's second), then the abort text.
void expect_abort_report(const std::string& text, const std::string& message)
{
    const std::string head = "\nthread 'main' ({id}) panicked at fixture/check.cpp:20:9:\n" + message + "\n";
    ASSERT_TRUE(text.starts_with(head + "stack backtrace:\n")) << text;
    EXPECT_TRUE(text.ends_with("\nthread caused non-unwinding panic. aborting.\n")) << text;
    EXPECT_NE(text.find("handle_terminate"), std::string::npos) << text;
}

TEST(AbortPathTest, PanicLeavingAFunctionThatCannotUnwind)
{
    const auto result = run_fixture("cannot-unwind");
    EXPECT_EQ(result.status, aborted);
    const std::string report = without_ids(result.standard_error);
    const std::string first =
        "\nthread 'main' ({id}) panicked at fixture/check.cpp:20:9:\nfailing where it cannot unwind\n" + note;
    ASSERT_TRUE(report.starts_with(first)) << report;
    expect_abort_report(report.substr(first.size()), "panic in a function that cannot unwind");
}

TEST(AbortPathTest, RunnerHandlerShowsTheDyingChecksOutputFirst)
{
    const auto result = run_fixture("wrapper-abort");
    EXPECT_EQ(result.status, aborted);
    // The captured output, with the first report that went into it, reaches standard output; the
    // abort's report goes to standard error.
    EXPECT_EQ(without_ids(result.standard_output),
              "before the check\ncheck output, cout\ncheck output, eprint\n"
              "\nthread 'main' ({id}) panicked at fixture/check.cpp:20:9:\nfailing where it cannot unwind\n" +
                  note);
    expect_abort_report(without_ids(result.standard_error), "panic in a function that cannot unwind");
}

TEST(AbortPathTest, RunnerHandlerSkipsAPoisonedBuffer)
{
    const auto result = run_fixture("wrapper-abort-poisoned");
    EXPECT_EQ(result.status, aborted);
    EXPECT_EQ(result.standard_output, "before the check\n");
    // The exception that poisoned the buffer was reported when caught, then the abort.
    const std::string report = without_ids(result.standard_error);
    const std::string first_head = "\nthread 'main' ({id}) panicked at tests/fixtures/panic_fixture.cpp:";
    const std::string first_end = ":\nstd::bad_alloc\n" + note;
    ASSERT_TRUE(report.starts_with(first_head)) << report;
    const std::size_t end = report.find(first_end);
    ASSERT_NE(end, std::string::npos) << report;
    expect_abort_report(report.substr(end + first_end.size()), "panic in a function that cannot unwind");
}

// ---------------------------------------------------------------------------------------------
// Capture of the standard streams.

TEST(OutputCaptureTest, StreamsAndPrintInsideAndOutsideAScope)
{
    const auto result = run_fixture("capture");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output,
              "outside, cout\noutside, print\ncaptured:\n"
              "inside, cout 1\ninside, print\ninside, cerr\ninside, clog\ninside, eprint\nend\n");
    EXPECT_EQ(result.standard_error, "outside, cerr\noutside, eprint\n");
}

TEST(OutputCaptureTest, WithoutTheHookNewThreadsStartUncaptured)
{
    const auto result = run_fixture("no-hook");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "from a thread\ncaptured: []\n");
}

}  // namespace

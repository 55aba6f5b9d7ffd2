// The pretty and terse console writers against exact bytes, the colours they write, the terminal
// description they are read from, and the errors of a failing standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/io/thread_output.hpp"
#include "runner/options/time_limits.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/make_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"
#include "tests/support/report_run.hpp"

namespace {

using namespace std::chrono_literals;
using runner::check::CheckDescriptor;
using runner::check::CheckKind;
using runner::check::NamePadding;
using runner::execution::CheckOutcome;
using test_support::marker_colours;
using test_support::measurement;
using test_support::ReportRun;
using test_support::unit_check;
namespace report = runner::report;

// The summary prints the duration in seconds with two decimals, so 1234 ms becomes 1.23s. A new
// value here also means editing the expected summaries that spell that text out.
constexpr auto elapsed = 1234ms;
const std::string summary_ok_1 =
    "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n";

// Gives the unit, integration and documentation kinds their default thresholds. The suffix test
// below shows two of them at work: unit checks change colour at 50 ms and 100 ms, integration
// checks at 500 ms and 1 s.
runner::options::TimeLimits default_limits()
{
    return {false, runner::options::default_unit_thresholds, runner::options::default_integration_thresholds,
            runner::options::default_documentation_thresholds};
}

// The reporter writes into the caller's string by reference, so the string must outlive it; text
// can be read while the reporter is still alive. The marker colours stand in for terminal control
// strings, which lets a test see where colour begins and ends. Without limits no time suffix is
// written.
std::unique_ptr<report::Reporter> pretty(std::string& out, bool colour = false, bool multithreaded = false,
                                         std::optional<runner::options::TimeLimits> limits = std::nullopt,
                                         std::size_t name_width = 0)
{
    return std::make_unique<report::PrettyReporter>(report::OutputSink::memory(out, marker_colours()), colour,
                                                    name_width, multithreaded, limits);
}

// Counterpart of pretty with the same rule that the string must outlive the reporter. It takes no
// time limits, and the width comes one argument earlier than in pretty.
std::unique_ptr<report::Reporter> terse(std::string& out, bool colour = false, bool multithreaded = false,
                                        std::size_t name_width = 0)
{
    return std::make_unique<report::TerseReporter>(report::OutputSink::memory(out, marker_colours()), colour,
                                                   name_width, multithreaded);
}

// Both writers share one header format: the noun is singular for a count of 1 and plural for 0 and
// 2, and the seed part appears when a seed is present. The largest 64-bit seed must come out as an
// unsigned number, not as -1.
TEST(ConsoleHeaderTest, NounAndSeed)
{
    const struct {
        std::size_t count;
        std::optional<std::uint64_t> seed;
        std::string_view expected;
    } cases[] = {
        {1, std::nullopt, "\nrunning 1 test\n"},
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {2, std::nullopt, "\nrunning 2 tests\n"},
        {3, 42, "\nrunning 3 tests (shuffle seed: 42)\n"},
        {1, 18446744073709551615u, "\nrunning 1 test (shuffle seed: 18446744073709551615)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string p;
        std::string t;
        // The reporter is a temporary that dies at the end of the statement, so the strings
        // compared below hold what was written by then. A false error code means the write
        // succeeded.
        EXPECT_FALSE(pretty(p)->begin_run(c.count, c.seed));
        EXPECT_FALSE(terse(t)->begin_run(c.count, c.seed));
        EXPECT_EQ(p, c.expected);
        EXPECT_EQ(t, c.expected);
    }
}

TEST(PrettyReporterTest, SingleWorkerOpensTheLineWhenTheCheckStarts)
{
    std::string out;
    ReportRun run(pretty(out));
    run.begin(1);
    const auto check = unit_check("a::first");
    run.start(check);
    // With one worker no other line can come between start and finish, so the name goes out at
    // once and the reader sees which check is running. The result word later completes the same
    // line.
    EXPECT_EQ(out, "\nrunning 1 test\ntest a::first ... ");
    run.finish(check, CheckOutcome::ok());
    EXPECT_EQ(out, "\nrunning 1 test\ntest a::first ... ok\n");
    // A verdict holds either a bool, whether the run passed, or the error code of a failed write.
    // Comparing against Verdict(true) therefore also rules out a write error.
    EXPECT_EQ(run.end(elapsed), report::Verdict(true));
    EXPECT_EQ(out, "\nrunning 1 test\ntest a::first ... ok\n" + summary_ok_1);
}

// With several workers another check may start or end before this one does, and a half-written
// line would be mixed with its text. Starting must leave the output unchanged, and finishing
// writes name and result together.
TEST(PrettyReporterTest, SeveralWorkersWriteTheWholeLineWhenTheCheckEnds)
{
    std::string out;
    ReportRun run(pretty(out, false, true));
    run.begin(1);
    const auto check = unit_check("a::first");
    run.start(check);
    EXPECT_EQ(out, "\nrunning 1 test\n");
    run.finish(check, CheckOutcome::ok());
    EXPECT_EQ(out, "\nrunning 1 test\ntest a::first ... ok\n");
}

// Covers the result word of each outcome here, with and without colour. A failure message does not
// show on the result line; it belongs to the failures section. An ignore reason, when there is
// one, is written inside the coloured part.
TEST(PrettyReporterTest, ResultWordsInColour)
{
    CheckDescriptor slow = unit_check("a::slow");
    slow.ignored = true;
    slow.ignore_reason = "slow";
    CheckDescriptor ignored = unit_check("a::ignored");
    ignored.ignored = true;
    const struct {
        CheckDescriptor descriptor;
        CheckOutcome outcome;
        std::string_view expected;
    } cases[] = {
        {unit_check("a::b"), CheckOutcome::ok(), "test a::b ... <G>ok</>\n"},
        {unit_check("a::b"), CheckOutcome::failed(), "test a::b ... <R>FAILED</>\n"},
        {unit_check("a::b"), CheckOutcome::failed_with_message("why"), "test a::b ... <R>FAILED</>\n"},
        {slow, CheckOutcome::ignored(), "test a::slow ... <Y>ignored, slow</>\n"},
        {ignored, CheckOutcome::ignored(), "test a::ignored ... <Y>ignored</>\n"},
        {unit_check("a::b"), CheckOutcome::time_limit_exceeded(), "test a::b ... <R>FAILED (time limit exceeded)</>\n"},
        {unit_check("a::b"), CheckOutcome::measured(measurement(1234.5, 1000, 1100, 0, 7)),
         "test a::b ... <C>bench</>:       1,234.50 ns/iter (+/- 100.00) = 7 MB/s\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const bool colour : {true, false}) {
            std::string out;
            // The multithreaded form writes the whole line in finish, so neither a header nor a
            // start is needed and the output is exactly one line.
            ReportRun run(pretty(out, colour, true));
            run.finish(c.descriptor, c.outcome);
            std::string expected(c.expected);
            if (!colour) {
                for (const std::string_view marker : {"<G>", "<R>", "<Y>", "<C>", "</>"}) {
                    // The expected text without colour is derived from the coloured one by cutting
                    // out the markers. The erase length of 3 fits because each marker listed is
                    // three characters long; a longer marker would leave a remnant behind.
                    for (std::size_t at; (at = expected.find(marker)) != std::string::npos;) expected.erase(at, 3);
                }
            }
            EXPECT_EQ(out, expected);
        }
    }
}

// The colour flag alone is not enough: a sink built without colour strings has nothing to write
// around the result word, even when the flag is set.
TEST(PrettyReporterTest, ColourFlagWithoutTerminalWritesNoColour)
{
    std::string out;
    // Built as a local and then moved into the run, so this also requires that a moved reporter
    // keeps writing to the same sink.
    report::PrettyReporter reporter(report::OutputSink::memory(out), true, 0, true, std::nullopt);
    ReportRun run(std::make_unique<report::PrettyReporter>(std::move(reporter)));
    run.finish(unit_check("a"), CheckOutcome::failed());
    run.end(elapsed);
    EXPECT_EQ(out.find('<'), std::string::npos) << out;
    // The full line is matched up to its newline, so a control string on either side of FAILED
    // would make the search fail.
    EXPECT_NE(out.find("test a ... FAILED\n"), std::string::npos) << out;
}

// Both thresholds are inclusive. For a unit check 49 ms is plain, 50 ms and 99 ms are yellow, and
// 100 ms is red. The suffix shows seconds with three decimals, and its leading space lies inside
// the coloured part. With colour off the same duration gives the bare suffix.
TEST(PrettyReporterTest, TimeSuffixColouredByTheThresholdsOfTheKind)
{
    // This kind has no entry in default_limits, yet it is still coloured, from 60 s in yellow and
    // from 120 s in red.
    CheckDescriptor unknown = unit_check("u");
    unknown.kind = CheckKind::Unknown;
    CheckDescriptor integration = unit_check("i");
    integration.kind = CheckKind::Integration;
    const struct {
        CheckDescriptor descriptor;
        std::chrono::nanoseconds duration;
        bool colour;
        std::string_view suffix;
    } cases[] = {
        {unit_check("u"), 12ms, true, " <0.012s>"},        {unit_check("u"), 49ms, true, " <0.049s>"},
        {unit_check("u"), 50ms, true, "<Y> <0.050s></>"},  {unit_check("u"), 99ms, true, "<Y> <0.099s></>"},
        {unit_check("u"), 100ms, true, "<R> <0.100s></>"}, {unit_check("u"), 100ms, false, " <0.100s>"},
        {integration, 100ms, true, " <0.100s>"},           {integration, 500ms, true, "<Y> <0.500s></>"},
        {integration, 1s, true, "<R> <1.000s></>"},        {unknown, 59s, true, " <59.000s>"},
        {unknown, 60s, true, "<Y> <60.000s></>"},          {unknown, 120s, true, "<R> <120.000s></>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        std::string out;
        ReportRun run(pretty(out, c.colour, true, default_limits()));
        run.finish(c.descriptor, CheckOutcome::ok(), {}, c.duration);
        const std::string ok = c.colour ? "<G>ok</>" : "ok";
        EXPECT_EQ(out, "test " + std::string(c.descriptor.name) + " ... " + ok + std::string(c.suffix) + "\n");
    }
}

// The suffix needs both parts: limits given to the reporter and a duration given with the result.
// Each half of the test leaves one of them out and expects the plain line.
TEST(PrettyReporterTest, NoTimeSuffixWithoutLimitsOrDuration)
{
    std::string without_limits;
    ReportRun(pretty(without_limits, false, true)).finish(unit_check("a"), CheckOutcome::ok(), {}, 12ms);
    EXPECT_EQ(without_limits, "test a ... ok\n");
    std::string without_duration;
    ReportRun(pretty(without_duration, false, true, default_limits())).finish(unit_check("a"), CheckOutcome::ok());
    EXPECT_EQ(without_duration, "test a ... ok\n");
}

// Padding serves to align result columns, and this notice has none. Although the descriptor asks
// for padding and the width is 10, the name is followed by a single space in both writers.
TEST(PrettyReporterTest, RunningLongUsesTheUnpaddedName)
{
    CheckDescriptor bench = unit_check("b");
    bench.name_padding = NamePadding::PadRight;
    std::string p;
    std::string t;
    EXPECT_FALSE(pretty(p, false, true, std::nullopt, 10)->check_running_long(bench));
    EXPECT_FALSE(terse(t, false, true, 10)->check_running_long(bench));
    EXPECT_EQ(p, "test b has been running for over 60 seconds\n");
    EXPECT_EQ(t, p);
}

// The two parts of the failures section are ordered differently. The output blocks follow
// completion, so z::last comes before Upper::b; the name list is sorted by byte value, where the
// capital U precedes z.
TEST(PrettyReporterTest, FailureSectionsBlocksInCompletionOrderNamesInByteOrder)
{
    std::string out;
    ReportRun run(pretty(out, true));
    run.begin(4);
    CheckDescriptor slow = unit_check("a::slow");
    slow.ignored = true;
    slow.ignore_reason = "slow";
    run.check(unit_check("z::last"), CheckOutcome::failed(), "z output\n");
    // The output of a passing check is dropped here because show_output is not set; the word quiet
    // must not appear in the expected text.
    run.check(unit_check("a::passes"), CheckOutcome::ok(), "quiet\n");
    run.check(slow, CheckOutcome::ignored());
    // This failure has a message but no captured output. The message alone earns it a block, as a
    // note line, and that block lacks the extra newline that follows captured output.
    run.check(unit_check("Upper::b"), CheckOutcome::failed_with_message("expected a panic"));
    // The tally belongs to the run and is read when the summary is written, so the count has to be
    // set before end.
    run.tally().filtered_out = 3;
    EXPECT_EQ(run.end(elapsed), report::Verdict(false));
    EXPECT_EQ(out,
              "\nrunning 4 tests\n"
              "test z::last ... <R>FAILED</>\n"
              "test a::passes ... <G>ok</>\n"
              "test a::slow ... <Y>ignored, slow</>\n"
              "test Upper::b ... <R>FAILED</>\n"
              "\nfailures:\n"
              "\n"
              "---- z::last stdout ----\nz output\n\n"
              "---- Upper::b stdout ----\nnote: expected a panic\n"
              "\nfailures:\n"
              "    Upper::b\n"
              "    z::last\n"
              "\ntest result: <R>FAILED</>. 1 passed; 2 failed; 1 ignored; 0 measured; 3 filtered out; "
              "finished in 1.23s\n\n");
}

TEST(PrettyReporterTest, SuccessesSectionWithShowOutputAndInvalidUtf8Replaced)
{
    std::string out;
    ReportRun run(pretty(out));
    // Has to be set before the summary is written; it is what adds the successes section for
    // checks that passed.
    run.tally().show_output = true;
    run.begin(2);
    // The byte FF can never occur in UTF-8 and comes out as the replacement character U+FFFD,
    // bytes EF BF BD. The space after the escape matters: a hex escape takes all following hex
    // digits, so a b directly after it would become part of it.
    run.check(unit_check("b"), CheckOutcome::ok(), "bad \xFF byte\n");
    // Finished without output, so it gets no block, yet it still appears in the name list, sorted
    // before b although it ended later.
    run.check(unit_check("a"), CheckOutcome::ok());
    EXPECT_EQ(run.end(elapsed), report::Verdict(true));
    EXPECT_EQ(out,
              "\nrunning 2 tests\ntest b ... ok\ntest a ... ok\n"
              "\nsuccesses:\n\n---- b stdout ----\nbad \xEF\xBF\xBD byte\n\n"
              "\nsuccesses:\n    a\n    b\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n");
}

// A failure with neither output nor message leaves the block part empty. The heading is then
// written twice in a row with one blank line between, and the name follows only the second
// heading.
TEST(PrettyReporterTest, SectionWithoutAnyOutputHasNoBlocks)
{
    std::string out;
    ReportRun run(pretty(out, false, true));
    run.finish(unit_check("a"), CheckOutcome::failed());
    run.end(elapsed);
    EXPECT_EQ(
        out,
        "test a ... FAILED\n"
        "\nfailures:\n\nfailures:\n    a\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n");
}

// A check that ran over its limit counts as failed in both summaries, but the writers present it
// differently. Pretty gives it a section with its own heading, with block and name. Terse prints a
// plain FAILED and a failures section that holds neither the block nor the name.
TEST(ConsoleReporterTest, OnlyTimeLimitFailures)
{
    std::string p;
    ReportRun pretty_run(pretty(p, false, true));
    pretty_run.finish(unit_check("t"), CheckOutcome::time_limit_exceeded(), "out\n");
    EXPECT_EQ(pretty_run.end(elapsed), report::Verdict(false));
    EXPECT_EQ(
        p,
        "test t ... FAILED (time limit exceeded)\n"
        "\nfailures (time limit exceeded):\n\n---- t stdout ----\nout\n\n"
        "\nfailures (time limit exceeded):\n    t\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n");

    std::string t;
    ReportRun terse_run(terse(t));
    terse_run.begin(1);
    terse_run.check(unit_check("t"), CheckOutcome::time_limit_exceeded(), "out\n");
    EXPECT_EQ(terse_run.end(elapsed), report::Verdict(false));
    EXPECT_EQ(
        t,
        "\nrunning 1 test\n"
        "t --- FAILED\n"
        "\nfailures:\n\nfailures:\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n");
}

// The verdict depends on failures, not on passes: a run with no passing check still succeeds as
// long as nothing failed.
TEST(ConsoleReporterTest, EveryCheckIgnoredIsOk)
{
    CheckDescriptor ignored = unit_check("a");
    ignored.ignored = true;
    for (const bool is_terse : {false, true}) {
        std::string out;
        ReportRun run(is_terse ? terse(out) : pretty(out));
        run.begin(2);
        run.check(ignored, CheckOutcome::ignored());
        run.check(ignored, CheckOutcome::ignored());
        EXPECT_EQ(run.end(elapsed), report::Verdict(true));
        EXPECT_NE(out.find("\ntest result: ok. 0 passed; 0 failed; 2 ignored;"), std::string::npos) << out;
    }
}

// The name is filled up to the width before the separator: b::fast has 7 characters, so width 12
// adds 5 spaces, and the separator brings a sixth. The spread is again maximum less minimum, 12 -
// 9 = 3.00.
TEST(PrettyReporterTest, BenchmarkNamesPaddedToTheNameWidth)
{
    CheckDescriptor bench = unit_check("b::fast");
    bench.name_padding = NamePadding::PadRight;
    std::string out;
    ReportRun run(pretty(out, false, false, std::nullopt, 12));
    run.check(bench, CheckOutcome::measured(measurement(10, 9, 12, 30)));
    EXPECT_EQ(out, "test b::fast      ... bench:          10.00 ns/iter (+/- 3.00)\n");
}

// A line is closed with the running count once it holds 87 results. For 200 checks that gives 87,
// then 174, then 26 left over. The short last line gets no count; the newline that opens the
// summary ends it.
TEST(TerseReporterTest, LinesOf87ClosedByProgress)
{
    std::string out;
    ReportRun run(terse(out));
    run.begin(200);
    for (int i = 0; i < 200; ++i) run.check(unit_check("a"), CheckOutcome::ok());
    EXPECT_EQ(run.end(elapsed), report::Verdict(true));
    EXPECT_EQ(out, "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" + std::string(87, '.') + " 174/200\n" +
                       std::string(26, '.') +
                       "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "
                       "1.23s\n\n");
}

// A failure needs a line of its own, so the open line is first closed with its count. Four dots
// and one i make 5/7, then the named failure follows, and the next pass starts a fresh line. Each
// mark carries its own colour and reset.
TEST(TerseReporterTest, FailureClosesTheDotsLine)
{
    std::string out;
    ReportRun run(terse(out, true));
    run.begin(7);
    CheckDescriptor ignored = unit_check("i");
    ignored.ignored = true;
    for (int i = 0; i < 4; ++i) run.check(unit_check("a"), CheckOutcome::ok());
    run.check(ignored, CheckOutcome::ignored());
    run.check(unit_check("a::bad"), CheckOutcome::failed(), "boom\n");
    run.check(unit_check("a"), CheckOutcome::ok());
    EXPECT_EQ(run.end(elapsed), report::Verdict(false));
    EXPECT_EQ(out,
              "\nrunning 7 tests\n"
              "<G>.</><G>.</><G>.</><G>.</><Y>i</> 5/7\n"
              "a::bad --- <R>FAILED</>\n"
              "<G>.</>"
              "\nfailures:\n\n---- a::bad stdout ----\nboom\n\n\nfailures:\n    a::bad\n"
              "\ntest result: <R>FAILED</>. 5 passed; 1 failed; 1 ignored; 0 measured; 0 filtered out; "
              "finished in 1.23s\n\n");
}

// When no dots are open there is nothing to close, so two failures in a row give two plain lines
// without a count or an empty line between them.
TEST(TerseReporterTest, FailureAtTheStartOfALineWritesNoProgress)
{
    std::string out;
    ReportRun run(terse(out));
    run.begin(2);
    run.check(unit_check("a"), CheckOutcome::failed_with_message("m"));
    run.check(unit_check("b"), CheckOutcome::failed());
    EXPECT_EQ(out, "\nrunning 2 tests\na --- FAILED\nb --- FAILED\n");
}

// Benchmarks get full lines even in terse output. As in the pretty writer, one worker opens the
// line at the start and several write it whole at the end; both must arrive at the same text.
TEST(TerseReporterTest, BenchmarksWithTheirHeading)
{
    CheckDescriptor bench = unit_check("b::fast");
    // The outcome is not known at the start, so the writer has to recognise a benchmark from its
    // descriptor. Apart from the name, the padding is the only thing that sets this one apart from
    // a plain unit check.
    bench.name_padding = NamePadding::PadRight;
    const auto figures = CheckOutcome::measured(measurement(10, 9, 12, 30));
    {
        std::string out;
        ReportRun run(terse(out, true, false, 10));
        run.start(bench);
        // The name of 7 characters is filled to 10, so 3 spaces plus the one of the separator
        // precede the dots.
        EXPECT_EQ(out, "test b::fast    ... ");
        run.finish(bench, figures);
        EXPECT_EQ(out, "test b::fast    ... <C>bench</>:          10.00 ns/iter (+/- 3.00)\n");
    }
    {
        std::string out;
        ReportRun run(terse(out, false, true, 10));
        run.start(bench);
        // With several workers the heading waits for the result, since another check could write
        // in between.
        EXPECT_EQ(out, "");
        run.finish(bench, figures);
        EXPECT_EQ(out, "test b::fast    ... bench:          10.00 ns/iter (+/- 3.00)\n");
    }
    {
        // An ordinary check writes no heading when it starts.
        std::string out;
        ReportRun run(terse(out, false, false, 10));
        run.start(unit_check("a"));
        EXPECT_EQ(out, "");
    }
}

// A measured line is appended straight after the open dots and does not count as a mark on the
// line. After 86 dots and one benchmark, the next pass is the 87th mark and closes the line. The
// count then reads 87/89, although 88 checks have finished.
TEST(TerseReporterTest, MeasuredLeavesTheColumn)
{
    std::string out;
    ReportRun run(terse(out, false, true));
    run.begin(89);
    for (int i = 0; i < 86; ++i) run.check(unit_check("a"), CheckOutcome::ok());
    run.finish(unit_check("b"), CheckOutcome::measured(measurement(1, 1, 1, 1)));
    run.check(unit_check("a"), CheckOutcome::ok());
    EXPECT_EQ(out, "\nrunning 89 tests\n" + std::string(86, '.') +
                       "test b ... bench:           1.00 ns/iter (+/- 0.00)\n. 87/89\n");
}

// The reason for an ignored check is normally lost in terse output, where it is just an i. When
// the run consists of a single check, the reason is repeated after the summary.
TEST(TerseReporterTest, IgnoreMessageOfTheOnlyCheck)
{
    CheckDescriptor with_reason = unit_check("a::slow");
    with_reason.ignored = true;
    with_reason.ignore_reason = "slow";
    CheckDescriptor without_reason = unit_check("a::slow");
    without_reason.ignored = true;
    const std::string result =
        "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n";
    {
        std::string out;
        ReportRun run(terse(out));
        run.begin(1);
        run.check(with_reason, CheckOutcome::ignored());
        run.end(elapsed);
        EXPECT_EQ(out, "\nrunning 1 test\ni" + result + "test: a::slow, ignore_message: slow\n\n");
    }
    {
        std::string out;
        ReportRun run(terse(out));
        run.begin(1);
        // Without a reason there is nothing to repeat, so the output ends with the summary.
        run.check(without_reason, CheckOutcome::ignored());
        run.end(elapsed);
        EXPECT_EQ(out, "\nrunning 1 test\ni" + result);
    }
    {
        std::string out;
        ReportRun run(terse(out));
        // The same ignored check with its reason, but in a run of two: the extra line must not
        // appear.
        run.begin(2);
        run.check(with_reason, CheckOutcome::ignored());
        run.check(unit_check("b"), CheckOutcome::ok());
        run.end(elapsed);
        EXPECT_EQ(out.find("ignore_message"), std::string::npos) << out;
    }
}

// Both formats list one line per check, and ignored checks are listed and counted like the others.
// Pretty adds a blank line and the totals, with singular nouns for 1; an empty listing shows just
// the totals without the blank line. Terse writes no totals, so an empty listing is empty text.
TEST(ConsoleListingTest, PrettyAndTerse)
{
    CheckDescriptor ignored = unit_check("a::ignored");
    ignored.ignored = true;
    const struct {
        std::vector<std::pair<CheckDescriptor, std::string_view>> checks;
        std::string_view pretty;
        std::string_view terse;
    } cases[] = {
        {{}, "0 tests, 0 benchmarks\n", ""},
        {{{unit_check("profile_report::tests::x"), "test"}},
         "profile_report::tests::x: test\n\n1 test, 0 benchmarks\n",
         "profile_report::tests::x: test\n"},
        {{{unit_check("a"), "test"}, {ignored, "test"}, {unit_check("b"), "benchmark"}, {unit_check("c"), "test"}},
         "a: test\na::ignored: test\nb: benchmark\nc: test\n\n3 tests, 1 benchmark\n",
         "a: test\na::ignored: test\nb: benchmark\nc: test\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pretty);
        for (const bool is_terse : {false, true}) {
            std::string out;
            auto reporter = report::make_listing_reporter(
                is_terse ? runner::options::ReportFormat::Terse : runner::options::ReportFormat::Pretty,
                report::OutputSink::memory(out, marker_colours()));
            report::ListingTally tally;
            EXPECT_FALSE(reporter->begin_listing());
            for (const auto& [descriptor, kind] : c.checks) {
                // The counts are kept by the caller and handed over at the end, not gathered by
                // the reporter. The conditional yields a reference to one of the two counters, so
                // the increment changes the tally itself; a kind other than test counts as a
                // benchmark.
                ++(kind == "test" ? tally.tests : tally.benchmarks);
                if (descriptor.ignored) ++tally.ignored;
                EXPECT_FALSE(reporter->list_check(descriptor, kind));
            }
            EXPECT_FALSE(reporter->end_listing(tally));
            EXPECT_EQ(out, is_terse ? c.terse : c.pretty);
        }
    }
}

TEST(MakeReporterTest, FormatAndWorkerCount)
{
    using runner::options::ReportFormat;
    runner::options::RunOptions options;
    std::string scratch;
    // Changes the shared options on each call and writes to one scratch string, since just the
    // type of the result matters. The returned pointer lives until the end of the full expression,
    // long enough for the dynamic_cast on its raw pointer.
    const auto build = [&](ReportFormat format, std::size_t workers) {
        options.format = format;
        return report::make_reporter(options, 0, workers, report::OutputSink::memory(scratch), false);
    };
    EXPECT_NE(dynamic_cast<report::PrettyReporter*>(build(ReportFormat::Pretty, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<report::TerseReporter*>(build(ReportFormat::Terse, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<report::JsonReporter*>(build(ReportFormat::Json, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<report::JunitReporter*>(build(ReportFormat::Junit, 1).get()), nullptr);
    // A listing in the Junit format is served by the pretty writer.
    EXPECT_NE(dynamic_cast<report::PrettyReporter*>(
                  report::make_listing_reporter(ReportFormat::Junit, report::OutputSink::memory(scratch)).get()),
              nullptr);

    // One worker opens the line when the check starts; two write it when it ends.
    for (const std::size_t workers : {1, 2}) {
        std::string out;
        options.format = ReportFormat::Pretty;
        // The limits must pass through make_reporter to the writer; the suffix expected below
        // would be missing otherwise.
        options.time_limits = default_limits();
        auto reporter = report::make_reporter(options, 0, workers, report::OutputSink::memory(out), false);
        EXPECT_FALSE(reporter->check_started(unit_check("a")));
        EXPECT_EQ(out, workers == 1 ? "test a ... " : "");
        EXPECT_FALSE(reporter->check_finished(unit_check("a"), CheckOutcome::ok(), 12ms, "", {}));
        // However the line was produced, in two pieces or in one, the finished text is the same
        // for both worker counts.
        EXPECT_EQ(out, "test a ... ok <0.012s>\n");
    }
}

// Points the process's standard output at another file for as long as it lives.
class RedirectedStandardOutput {
public:
    // Works on the file descriptor, not on the stdio stream, so it also catches writers that
    // bypass stdio. If the path cannot be opened, output stays where it was and redirected()
    // reports false.
    explicit RedirectedStandardOutput(const char* path)
    {
        // Text still buffered in stdio would otherwise be written to the new target at a later
        // flush and be lost there.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int target = open(path, O_WRONLY);
        if (target < 0) return;
        // On success dup2 returns the descriptor it was asked to replace. Standard output then
        // keeps the target open by itself, so the extra descriptor can be closed.
        redirected_ = dup2(target, STDOUT_FILENO) == STDOUT_FILENO;
        close(target);
    }
    // Puts the saved file back and releases the copy. This also runs when nothing was redirected,
    // where it replaces standard output with the same file.
    ~RedirectedStandardOutput()
    {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    bool redirected() const { return redirected_; }

private:
    int saved_ = -1;
    bool redirected_ = false;
};

// Report text to standard output is gathered; a write that fails when the runner flushes it before
// waiting is returned by the writer's next write, and a failure at the report's last flush by
// that flush. Into a terminal the lines go out as they end, so the failure shows earlier.
TEST(OutputSinkTest, FailedWritesAreReturnedByEveryWriter)
{
    using runner::options::ReportFormat;
    // The checks after the loop find the format of a result by its index, so results must be
    // stored in this order.
    const ReportFormat formats[] = {ReportFormat::Pretty, ReportFormat::Terse, ReportFormat::Json, ReportFormat::Junit};
    // The error can surface at different steps depending on how the output is gathered, so each
    // step's result is kept apart and judged later.
    struct Errors {
        std::error_code begin;
        std::error_code finish;
        report::Verdict end;
        std::error_code last_flush;
    };
    // Declared outside the block below so that the results outlive the redirection and can be
    // asserted once output is visible again.
    std::vector<Errors> errors;
    {
        // Nothing may be asserted while the test's own output goes nowhere.
        RedirectedStandardOutput full("/dev/full");
        // Skipping prints a message, which is possible here because standard output has not been
        // replaced in this case. The macro returns from the test, and the destructor still runs.
        if (!full.redirected()) GTEST_SKIP() << "no /dev/full";
        for (const auto format : formats) {
            runner::options::RunOptions options;
            options.format = format;
            ReportRun run(report::make_reporter(options, 0, 2, report::OutputSink::standard_output(), true));
            Errors seen;
            seen.begin = run.begin(1);
            // The runner waits for its checks here.
            runner::io::flush_thread_output_before_wait();
            seen.finish = run.finish(unit_check("a"), CheckOutcome::failed(), "out");
            seen.end = run.end(elapsed);
            // Sends out what the end of the report left gathered, so that a failure is counted
            // against the format that wrote it and not against the next one.
            seen.last_flush = runner::io::flush_thread_output();
            errors.push_back(seen);
        }
    }
    // Writes to /dev/full fail with ENOSPC, as on a disk without space, which gives the test one
    // known error to look for.
    const std::error_code no_space(ENOSPC, std::system_category());
    for (std::size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(formats[i]));
        const Errors& seen = errors[i];
        // Nothing of this format is expected to fail before the end, so only the check on the
        // final error applies to it.
        const bool held_to_the_end = formats[i] == ReportFormat::Junit;
        // The header is the first write to fail: reported by the writer's next write.
        if (!held_to_the_end) {
            // An error in begin means the header went out directly; otherwise the flush before the
            // wait failed and finish is the next write to report it.
            EXPECT_EQ(seen.begin ? seen.begin : seen.finish, no_space);
        }
        // What the end wrote is still gathered: the last flush fails, unless it went out already.
        const std::error_code at_end =
            std::holds_alternative<std::error_code>(seen.end) ? std::get<std::error_code>(seen.end) : std::error_code();
        EXPECT_EQ(seen.last_flush ? seen.last_flush : at_end, no_space);
    }
}

// Sets or removes TERM for as long as it lives.
class TerminalType {
public:
    // A null pointer removes the variable, while an empty string sets it to empty; these are
    // separate cases below. The environment belongs to the whole process, so the change reaches
    // any code that reads it meanwhile.
    explicit TerminalType(const char* type)
    {
        // Copied into a string before the change, because the pointer from getenv may no longer be
        // valid after setenv or unsetenv.
        if (const char* old = std::getenv("TERM")) saved_ = old;
        if (type != nullptr) {
            setenv("TERM", type, 1);
        } else {
            unsetenv("TERM");
        }
    }
    ~TerminalType()
    {
        // A variable that was absent before must be removed again, not set to empty, so that later
        // tests find the environment as it was.
        if (saved_) {
            setenv("TERM", saved_->c_str(), 1);
        } else {
            unsetenv("TERM");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(TerminalColoursTest, MissingOrUnknownTerminalTypeLoadsNothing)
{
    {
        TerminalType unset(nullptr);
        EXPECT_FALSE(report::load_terminal_colours());
        // Without a terminal description the sink does not count as a terminal, wherever standard
        // output leads.
        EXPECT_FALSE(report::OutputSink::standard_output().is_terminal());
    }
    {
        TerminalType empty("");
        EXPECT_FALSE(report::load_terminal_colours());
    }
    {
        TerminalType unknown("no-such-terminal-type");
        EXPECT_FALSE(report::load_terminal_colours());
    }
}

TEST(TerminalColoursTest, ColourStringsOfAKnownTerminal)
{
    TerminalType xterm("xterm");
    const auto colours = report::load_terminal_colours();
    // The description comes from the machine's terminal database, so a missing entry is a property
    // of the system and not a failure.
    if (!colours) GTEST_SKIP() << "no xterm description in the terminal database";
    // The index is the ANSI colour number, and the control string carries 30 plus that number: 1
    // gives 31, red; 2 green; 3 yellow; 6 cyan. Index 4 stays empty: the result lines use only the
    // four colours above.
    EXPECT_EQ(colours->set_foreground[1], "\x1b[31m");
    EXPECT_EQ(colours->set_foreground[2], "\x1b[32m");
    EXPECT_EQ(colours->set_foreground[3], "\x1b[33m");
    EXPECT_EQ(colours->set_foreground[6], "\x1b[36m");
    EXPECT_EQ(colours->set_foreground[4], "");
    EXPECT_FALSE(colours->reset.empty());
    // Loading twice gives the same strings.
    EXPECT_EQ(report::load_terminal_colours()->reset, colours->reset);
}

// A description may exist and still offer no colours. Loading then succeeds with empty foreground
// strings, which is different from the unknown terminal type, where nothing is loaded.
TEST(TerminalColoursTest, TerminalWithoutColoursWritesNone)
{
    TerminalType dumb("dumb");
    const auto colours = report::load_terminal_colours();
    if (!colours) GTEST_SKIP() << "no dumb description in the terminal database";
    for (const auto& control : colours->set_foreground) EXPECT_EQ(control, "");
    std::string out;
    ReportRun run(std::make_unique<report::PrettyReporter>(report::OutputSink::memory(out, colours), true, 0, true,
                                                           std::nullopt));
    run.finish(unit_check("a"), CheckOutcome::failed());
    // The colour flag is on, so the reset string is still written after the word. It is taken from
    // the loaded description because its content depends on the database.
    EXPECT_EQ(out, "test a ... FAILED" + colours->reset + "\n");
}

}  // namespace

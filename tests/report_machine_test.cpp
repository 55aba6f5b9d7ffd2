// The JSON event stream and the JUnit document against exact bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "tests/support/report_run.hpp"

namespace {

using namespace std::chrono_literals;
using runner::check::CheckDescriptor;
using runner::check::CheckKind;
using runner::execution::CheckOutcome;
using test_support::marker_colours;
using test_support::measurement;
using test_support::ReportRun;
using test_support::unit_check;
namespace report = runner::report;

// Builds a reporter over a string in memory, drives it through a listing or a run, and compares
// the text it leaves with exact bytes. The string is handed over by reference and filled as the
// writer works, so it is declared before the reporter or the run that writes to it. Some tests
// call the reporter directly; others go through a ReportRun, whose tally collects the counts and
// holds the show-output flag that the writers act on. The JSON writer emits a line for each event
// at once, while the JUnit writer keeps its results and writes them when the run ends.
std::unique_ptr<report::Reporter> json(std::string& out)
{
    // Terminal colours are given so that a stray colour would show; these writers never colour.
    return std::make_unique<report::JsonReporter>(report::OutputSink::memory(out, marker_colours()));
}

// Creating this writer puts nothing in the string. The XML declaration comes with the start of a
// run, which is why the listing test below can expect an empty string.
std::unique_ptr<report::Reporter> junit(std::string& out)
{
    return std::make_unique<report::JunitReporter>(report::OutputSink::memory(out, marker_colours()));
}

// A descriptor with a full source location, for the discovery event to repeat. Its name has two
// path parts before the last "::", so the JUnit test can also see it split into the class
// "profile_report::tests" and the bare name.
CheckDescriptor builtin_check()
{
    CheckDescriptor descriptor =
        unit_check("profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures");
    descriptor.source_file = "src/profile_report";
    descriptor.start_line = 274;
    // The two columns differ, 8 and 63, so a writer that swapped them would be caught.
    descriptor.start_column = 8;
    descriptor.end_line = 274;
    descriptor.end_column = 63;
    return descriptor;
}

TEST(JsonReporterTest, ListingLines)
{
    // The quotes in the name and in the reason must come out with a backslash before them, or the
    // line would no longer be valid JSON.
    CheckDescriptor ignored = unit_check("a::\"quoted\"");
    ignored.ignored = true;
    ignored.ignore_reason = "say \"no\"";
    // Ignored without a reason: the discovery event still carries "ignore_message", as an empty
    // text. The result event of such a check leaves its message key out instead, as ResultLines
    // shows.
    CheckDescriptor unreasoned = unit_check("a::plain");
    unreasoned.ignored = true;

    std::string out;
    auto reporter = json(out);
    EXPECT_FALSE(reporter->begin_listing());
    EXPECT_FALSE(reporter->list_check(builtin_check(), "test"));
    // The word passed here becomes the "type" of the line. It is not taken from the descriptor,
    // which is made by unit_check like the others.
    EXPECT_FALSE(reporter->list_check(ignored, "benchmark"));
    EXPECT_FALSE(reporter->list_check(unreasoned, "test"));
    // The tally is filled by hand, since the reporter is called without a ReportRun. The closing
    // line adds tests and benchmarks into a total, 2 + 1 = 3; the two ignored checks are already
    // among those three and are not added again.
    report::ListingTally tally;
    tally.tests = 2;
    tally.benchmarks = 1;
    tally.ignored = 2;
    EXPECT_FALSE(reporter->end_listing(tally));
    // Checks without a location still print all their location keys, with an empty path and zeros,
    // so each discovery line has the same shape.
    EXPECT_EQ(
        out,
        "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": "
        "\"profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures\", \"ignore\": false, "
        "\"ignore_message\": \"\", \"source_path\": \"src/profile_report\", \"start_line\": 274, "
        "\"start_col\": 8, \"end_line\": 274, \"end_col\": 63 }\n"
        "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"a::\\\"quoted\\\"\", \"ignore\": true, "
        "\"ignore_message\": \"say \\\"no\\\"\", \"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, "
        "\"end_line\": 0, \"end_col\": 0 }\n"
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"a::plain\", \"ignore\": true, "
        "\"ignore_message\": \"\", \"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, "
        "\"end_line\": 0, \"end_col\": 0 }\n"
        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 1, \"total\": 3, "
        "\"ignored\": 2 }\n");
}

TEST(JsonReporterTest, RunLines)
{
    std::string out;
    ReportRun run(json(out));
    // Without a seed the "shuffle_seed" key is left out; the second begin passes 42 and gets the
    // key. Both starts go into one string because the writer emits each at once.
    run.begin(2);
    run.begin(3, 42);
    run.start(unit_check("a\tb"));
    // A check that is merely running long gets the event "timeout". One that broke its time limit
    // is reported as "failed" with a reason, as ResultLines shows. The two bytes of the accented
    // letter pass through unescaped.
    run.reporter().check_running_long(unit_check("caf\xC3\xA9"));
    EXPECT_EQ(out,
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": 42 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\\tb\" }\n"
              "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"caf\xC3\xA9\" }\n");
}

// Each row finishes one check and gives the whole line expected for it. Optional keys follow a
// fixed order after the event: exec_time, then stdout, then message or reason. For benchmarks the
// deviation is the third measurement argument less the second, so 1100 - 1000 gives 100, and
// "mib_per_second" appears when a fifth argument is given.
TEST(JsonReporterTest, ResultLines)
{
    CheckDescriptor slow = unit_check("s");
    slow.ignored = true;
    slow.ignore_reason = "slow \"really\"";
    CheckDescriptor unreasoned = unit_check("s");
    unreasoned.ignored = true;
    const struct {
        CheckDescriptor descriptor;
        CheckOutcome outcome;
        std::string output;
        // An empty optional leaves "exec_time" out, whereas 0ns prints it as 0, so an unknown time
        // and a zero time stay distinct. Other values become seconds without padding: 200ms is 0.2
        // and 1500us is 0.0015.
        std::optional<std::chrono::nanoseconds> duration;
        bool show_output;
        std::string_view expected;
    } cases[] = {
        {unit_check("a"),
         CheckOutcome::ok(),
         "",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\" }\n"},
        // Output of a passing check only with show-output.
        {unit_check("a"),
         CheckOutcome::ok(),
         "hi\n",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\" }\n"},
        {unit_check("a"),
         CheckOutcome::ok(),
         "hi\n",
         {},
         true,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"stdout\": \"hi\\n\" }\n"},
        {unit_check("a"),
         CheckOutcome::failed(),
         "hi\n",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"stdout\": \"hi\\n\" }\n"},
        {unit_check("a"),
         CheckOutcome::failed(),
         "",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\" }\n"},
        {unit_check("a"), CheckOutcome::failed_with_message("no \"panic\"\nat x"), "out", 2s, false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"exec_time\": 2, \"stdout\": \"out\", "
         "\"message\": \"no \\\"panic\\\"\\nat x\" }\n"},
        {slow,
         CheckOutcome::ignored(),
         "",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"s\", \"event\": \"ignored\", \"message\": \"slow \\\"really\\\"\" }\n"},
        {unreasoned,
         CheckOutcome::ignored(),
         "",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"s\", \"event\": \"ignored\" }\n"},
        {unit_check("a"), CheckOutcome::time_limit_exceeded(), "", 200ms, false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"exec_time\": 0.2, "
         "\"reason\": \"time limit exceeded\" }\n"},
        {unit_check("a"), CheckOutcome::ok(), "", 1500us, false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"exec_time\": 0.0015 }\n"},
        {unit_check("a"), CheckOutcome::ok(), "", 0ns, false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"exec_time\": 0 }\n"},
        {unit_check("a"),
         CheckOutcome::failed(),
         "bad \xFF\x1B[0m",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"stdout\": \"bad \xEF\xBF\xBD\\u001b[0m\" "
         "}\n"},
        {unit_check("tab\there \"q\" caf\xC3\xA9"),
         CheckOutcome::ok(),
         "",
         {},
         false,
         "{ \"type\": \"test\", \"name\": \"tab\\there \\\"q\\\" caf\xC3\xA9\", \"event\": \"ok\" }\n"},
        // Benchmarks: no event, time or output.
        {unit_check("b"), CheckOutcome::measured(measurement(1234.5, 1000, 1100, 9)), "out", 1s, true,
         "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1234.5, \"deviation\": 100 }\n"},
        {unit_check("b"),
         CheckOutcome::measured(measurement(0.25, 0, 0.5, 9, 7)),
         "",
         {},
         false,
         "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 0.25, \"deviation\": 0.5, \"mib_per_second\": 7 }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string out;
        // A new string and a new run for each row keep the counts and text of one case out of the
        // next.
        ReportRun run(json(out));
        // The flag has to be set before finish, because the JSON line is written during that call.
        run.tally().show_output = c.show_output;
        EXPECT_FALSE(run.finish(c.descriptor, c.outcome, c.output, c.duration));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(JsonReporterTest, SuiteResultLine)
{
    {
        std::string out;
        ReportRun run(json(out));
        // Finishing a check also updates the tally, which gives the 1 passed and 1 measured in the
        // summary. A benchmark counts as measured, not as passed.
        run.finish(unit_check("a"), CheckOutcome::ok());
        run.finish(unit_check("b"), CheckOutcome::measured(measurement(1, 1, 1, 1)));
        // Finishing checks cannot produce this count, so it is set directly before the summary is
        // written.
        run.tally().filtered_out = 4;
        EXPECT_EQ(run.end(1234ms), report::Verdict(true));
        // The lines of the single checks come first in the string, so the search from the back
        // picks out the summary. If there were none, substr would throw on the missing position.
        // The 1234ms given to end appear as 1.234.
        EXPECT_EQ(out.substr(out.rfind("{ \"type\": \"suite\"")),
                  "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, "
                  "\"measured\": 1, \"filtered_out\": 4, \"exec_time\": 1.234 }\n");
    }
    {
        std::string out;
        ReportRun run(json(out));
        run.finish(unit_check("a"), CheckOutcome::time_limit_exceeded());
        // Calling the reporter itself passes a tally with no duration, so the summary has no
        // "exec_time". The exceeded time limit is counted as a failure and makes the verdict of
        // the run false.
        EXPECT_FALSE(run.reporter().end_run(run.tally()));
        EXPECT_FALSE(run.tally().passed_run());
        EXPECT_EQ(out.substr(out.rfind("{ \"type\": \"suite\"")),
                  "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, \"ignored\": 0, "
                  "\"measured\": 0, \"filtered_out\": 0 }\n");
    }
}

// Eight checks go in and seven testcase elements come out: the ignored one shows up in the counts
// tests="8" and skipped="1" but has no element. The four failures include the exceeded time limit,
// and errors stays 0.
TEST(JunitReporterTest, DocumentByOutcome)
{
    CheckDescriptor ignored = unit_check("a::ignored");
    ignored.ignored = true;
    CheckDescriptor integration = unit_check("suite::flow");
    // An integration check keeps its whole name, "suite::flow", and gets the class "integration".
    // The unit check "a::b::c" is split at its last "::" instead.
    integration.kind = CheckKind::Integration;

    std::string out;
    ReportRun run(junit(out));
    // The seed leaves no trace in the XML document.
    run.begin(8, 5);
    run.check(builtin_check(), CheckOutcome::ok());
    // This output is absent from the expected document because the check passes and show-output is
    // not turned on. The next check fails, so its output is written.
    run.check(unit_check("a::quiet"), CheckOutcome::ok(), "said\n");
    run.check(unit_check("a::b::c"), CheckOutcome::failed(), "x\ny");
    run.check(unit_check("x"), CheckOutcome::failed());
    // The message goes into an XML attribute, so its line break, quotes, ampersand and "<" must
    // all become references.
    run.check(integration, CheckOutcome::failed_with_message("panic did not contain expected string\n"
                                                             "      panic message: \"a&b<c\""));
    // The output contains the text that closes a CDATA section. It is split over two sections so
    // that "]]>" does not end the first one early.
    run.check(unit_check("slow"), CheckOutcome::time_limit_exceeded(), "a]]>b");
    run.check(ignored, CheckOutcome::ignored());
    // The time of a benchmark comes from the fourth measurement argument, 30.5, and its class gets
    // "benchmark::" in front. The other checks here have no duration and show time="0".
    run.check(unit_check("b::fast"), CheckOutcome::measured(measurement(10, 9, 12, 30.5)));
    // Only the declaration until the run ends.
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // Ending the run writes all the kept results and returns the verdict, false here because of
    // the four failures.
    EXPECT_EQ(run.end(), report::Verdict(false));
    EXPECT_EQ(
        out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>"
        "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"4\" tests=\"8\" skipped=\"1\" >"
        "<testcase classname=\"profile_report::tests\" "
        "name=\"stream_summary_keeps_gaps_bidirectionality_and_textures\" time=\"0\"/>"
        "<testcase classname=\"a\" name=\"quiet\" time=\"0\"/>"
        "<testcase classname=\"a::b\" name=\"c\" time=\"0\"><failure type=\"assert\"/>"
        "<system-out><![CDATA[x]]>&#xA;<![CDATA[y]]></system-out></testcase>"
        "<testcase classname=\"global\" name=\"x\" time=\"0\"><failure type=\"assert\"/></testcase>"
        "<testcase classname=\"integration\" name=\"suite::flow\" time=\"0\">"
        "<failure message=\"panic did not contain expected string&#xA;      panic message: &quot;a&amp;b&lt;c&quot;\" "
        "type=\"assert\"/></testcase>"
        "<testcase classname=\"global\" name=\"slow\" time=\"0\"><failure type=\"timeout\"/>"
        "<system-out><![CDATA[a]]]]><![CDATA[>b]]></system-out></testcase>"
        "<testcase classname=\"benchmark::b\" name=\"fast\" time=\"30.5\" />"
        "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(JunitReporterTest, PassingOutputOnlyWithShowOutput)
{
    std::string out;
    ReportRun run(junit(out));
    // Set before the checks arrive, so that the flag holds both while results are recorded and
    // when the document is written.
    run.tally().show_output = true;
    run.begin(2);
    // The closing line break of the output leaves an empty CDATA section at the end. The 12ms
    // become 0.012 seconds.
    run.check(unit_check("a::said"), CheckOutcome::ok(), "said\n", 12ms);
    // Empty output gives no system-out element even with show-output on.
    run.check(unit_check("a::quiet"), CheckOutcome::ok(), "", 2s);
    EXPECT_EQ(run.end(), report::Verdict(true));
    EXPECT_EQ(
        out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>"
        "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"2\" skipped=\"0\" >"
        "<testcase classname=\"a\" name=\"said\" time=\"0.012\"><system-out><![CDATA[said]]>&#xA;<![CDATA[]]>"
        "</system-out></testcase>"
        "<testcase classname=\"a\" name=\"quiet\" time=\"2\"/>"
        "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(JunitReporterTest, ListingAndProgressWriteNothing)
{
    std::string out;
    auto reporter = junit(out);
    EXPECT_FALSE(reporter->begin_listing());
    EXPECT_FALSE(reporter->list_check(unit_check("a"), "test"));
    EXPECT_FALSE(reporter->end_listing({}));
    // Progress calls are silent too: a check enters the document with its result, not with its
    // start.
    EXPECT_FALSE(reporter->check_started(unit_check("a")));
    EXPECT_FALSE(reporter->check_running_long(unit_check("a")));
    EXPECT_EQ(out, "");
}

TEST(JunitReporterTest, EndingEmptiesTheResults)
{
    std::string out;
    ReportRun run(junit(out));
    run.check(unit_check("a"), CheckOutcome::ok());
    run.end();
    // Emptying the string leaves the second document alone in it, so any testcase found below
    // would be a result kept from the first run.
    out.clear();
    run.end();
    EXPECT_EQ(out.find("<testcase"), std::string::npos) << out;
}

}  // namespace

// The machine-readable reports read back by outside readers: every JSON line through python3's JSON
// parser, the JUnit document through xmllint with the JUnit schemas and through python3's XML parser.
// A python3 that is not installed skips its tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "tests/support/junit_schema.hpp"
#include "tests/support/report_run.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using runner::check::CheckDescriptor;
using runner::check::CheckKind;
using runner::execution::CheckOutcome;
using test_support::measurement;
using test_support::ReportRun;
using test_support::unit_check;
namespace report = runner::report;

// Comes from the build as a macro. An empty value is what makes the tests that run a script skip;
// the schema test does not look at it.
constexpr std::string_view python3 = PRC_PYTHON3;

// Writes `content` to a file of the test's own in the temporary folder and returns its path.
std::string write_temporary(std::string_view name, std::string_view content)
{
    // Test info exists only while a test is running, so this must be called from a test body or
    // from something a test body calls. The test's name in the path keeps apart tests that pass
    // the same `name`: "report.xml" becomes "JunitDocumentReadsBack_report.xml" in one and
    // "JunitDocumentMatchesTheSchema_report.xml" in another.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = test_support::temporary_path(std::string(info->name()) + "_" + std::string(name));
    // Binary mode keeps line endings untranslated, which matters because the scripts count line
    // feeds and compare carriage returns. The stream closes when the function returns, so the
    // content is flushed before a caller starts a process on the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Each line parsed strictly as UTF-8 JSON and printed again with ASCII escapes, members in order.
constexpr std::string_view reprint_json_lines = R"(
import json, sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\n'), 'no final line break'
for raw in data.split(b'\n')[:-1]:
    value = json.loads(raw.decode('utf-8'))
    assert isinstance(value, dict), raw
    print(json.dumps(value, ensure_ascii=True))
)";

// The suite's attributes, then each test case: class, name, time, failure type and message, and the
// text of its output.
constexpr std::string_view reprint_junit = R"(
import json, sys
import xml.etree.ElementTree as tree
data = open(sys.argv[1], 'rb').read()
assert data.count(b'\n') == 1 and data.endswith(b'\n'), 'not one line'
root = tree.fromstring(data)
suite = root.find('testsuite')
print(json.dumps(suite.attrib))
for case in suite.findall('testcase'):
    failure = case.find('failure')
    output = case.find('system-out')
    print(json.dumps([case.get('classname'), case.get('name'), case.get('time'),
                      None if failure is None else [failure.get('type'), failure.get('message')],
                      None if output is None else output.text]))
)";

TEST(ReportDocumentsTest, JsonLinesParse)
{
    if (python3.empty()) GTEST_SKIP() << "python3 is not installed";
    // The quotes and the tab in the name, the line break in the reason and the backslash in the
    // path each need an escape in a JSON string.
    CheckDescriptor ignored = unit_check("a::\"ignored\"\tone");
    ignored.ignored = true;
    ignored.ignore_reason = "needs \"network\"\nsometimes";
    ignored.source_file = "src/a \\ b";

    // The sink writes into this string, so it is declared before the reporter and outlives it. It
    // is read while `run` still owns the reporter, so nothing may be left for a destructor to
    // write.
    std::string out;
    auto reporter = std::make_unique<report::JsonReporter>(report::OutputSink::memory(out));
    // The tally is filled by hand. The ignored check counts among the tests and is not added
    // again: 1 test and 0 benchmarks give a total of 1.
    report::ListingTally listing;
    listing.tests = 1;
    listing.ignored = 1;
    reporter->begin_listing();
    reporter->list_check(ignored, "test");
    reporter->end_listing(listing);

    // The listing had to come first, through the pointer itself. After the move `reporter` is
    // null, and the reporter is reached through `run.reporter()`.
    ReportRun run(std::move(reporter));
    // Five is the number of `finish` calls below. The seed is the largest 64-bit unsigned value; a
    // detour through a double would round it to 18446744073709551616, while python3 reads the
    // integer exactly.
    run.begin(5, 18446744073709551615u);
    const auto control = unit_check("ctl::\x01\x1f\x7f caf\xC3\xA9");
    // This is the one check that is started, so it alone has a "started" line, then "timeout" for
    // running long, then its result. The others go straight to `finish` and yield a single line
    // each.
    run.start(control);
    run.reporter().check_running_long(control);
    // The `s` suffix keeps the text after the embedded NUL, where a plain literal would be cut.
    // The two invalid bytes come back as one U+FFFD each, and 1500us as 0.0015 seconds.
    run.finish(control, CheckOutcome::failed(), "bytes \xFF\xC0 esc \x1B[31m\r\n\0 end"s, 1500us);
    run.finish(unit_check("m"), CheckOutcome::failed_with_message("expected \"x\"\n   found: \\y"));
    run.finish(ignored, CheckOutcome::ignored());
    // Counted as failed, with a reason in place of a message: control, "m" and "t" make the 3
    // failures of the last line. The empty output leaves out the "stdout" member, and all nine
    // decimals of the time are kept.
    run.finish(unit_check("t"), CheckOutcome::time_limit_exceeded(), "", 123456789ns);
    // The 1e21 must be written as plain digits: python3 reads a number without fraction or
    // exponent as an integer and prints it back digit for digit, but 1e+21 would come back as a
    // float.
    run.finish(unit_check("b"), CheckOutcome::measured(measurement(1234.5678, 0.5, 1e21, 1, 3)));
    run.end(1s);

    const std::string path = write_temporary("lines.json", out);
    // With `-c`, the path after the script text becomes `sys.argv[1]`.
    const auto result = test_support::run_process({std::string(python3), "-c", std::string(reprint_json_lines), path});
    // A failed assertion or a parse error in the script ends python3 with a nonzero status, and
    // its traceback is shown here. The spaces after colons and commas in the expected text are
    // those of `json.dumps`, so the reporter's own spacing is not compared.
    ASSERT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output,
              R"({"type": "suite", "event": "discovery"})"
              "\n"
              R"({"type": "test", "event": "discovered", "name": "a::\"ignored\"\tone", "ignore": true, )"
              R"("ignore_message": "needs \"network\"\nsometimes", "source_path": "src/a \\ b", "start_line": 0, )"
              R"("start_col": 0, "end_line": 0, "end_col": 0})"
              "\n"
              R"({"type": "suite", "event": "completed", "tests": 1, "benchmarks": 0, "total": 1, "ignored": 1})"
              "\n"
              R"({"type": "suite", "event": "started", "test_count": 5, "shuffle_seed": 18446744073709551615})"
              "\n"
              R"({"type": "test", "event": "started", "name": "ctl::\u0001\u001f\u007f caf\u00e9"})"
              "\n"
              R"({"type": "test", "event": "timeout", "name": "ctl::\u0001\u001f\u007f caf\u00e9"})"
              "\n"
              R"({"type": "test", "name": "ctl::\u0001\u001f\u007f caf\u00e9", "event": "failed", )"
              R"("exec_time": 0.0015, "stdout": "bytes \ufffd\ufffd esc \u001b[31m\r\n\u0000 end"})"
              "\n"
              R"({"type": "test", "name": "m", "event": "failed", "message": "expected \"x\"\n   found: \\y"})"
              "\n"
              R"({"type": "test", "name": "a::\"ignored\"\tone", "event": "ignored", )"
              R"("message": "needs \"network\"\nsometimes"})"
              "\n"
              R"({"type": "test", "name": "t", "event": "failed", "exec_time": 0.123456789, )"
              R"("reason": "time limit exceeded"})"
              "\n"
              R"({"type": "bench", "name": "b", "median": 1234.5678, "deviation": 1000000000000000000000, )"
              R"("mib_per_second": 3})"
              "\n"
              R"({"type": "suite", "event": "failed", "passed": 0, "failed": 3, "ignored": 1, "measured": 1, )"
              R"("filtered_out": 0, "exec_time": 1})"
              "\n");
}

// The JUnit document of a run whose checks `run_checks` reports. With `death_file`, the writer is
// made to complete the document there at a death and the run dies after its last check instead of
// ending: the result is the whole document the death leaves.
template <class RunChecks>
std::string junit_document(const std::string& death_file, RunChecks run_checks)
{
    std::string out;
    const int death_descriptor =
        death_file.empty() ? -1 : ::open(death_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_TRUE(death_file.empty() || death_descriptor >= 0);
    auto writer = death_file.empty()
                      ? std::make_unique<report::JunitReporter>(report::OutputSink::memory(out))
                      : std::make_unique<report::JunitReporter>(report::OutputSink::memory(out), death_descriptor);
    report::JunitReporter& junit = *writer;
    ReportRun run(std::move(writer));
    run_checks(run);
    if (death_file.empty()) {
        run.end();
        return out;
    }
    junit.complete_at_death(runner::last_words::DeathNotice{"received SIGTERM", ""});
    ::close(death_descriptor);
    return out + test_support::read_file(death_file);
}

// A run with every outcome and with names, messages and output that hold markup, control
// characters, characters XML cannot hold and invalid UTF-8; with `death_file`, as
// `junit_document` takes it.
std::string hostile_junit_document(const std::string& death_file = {})
{
    CheckDescriptor ignored = unit_check("a::ignored");
    ignored.ignored = true;
    CheckDescriptor documentation = unit_check(" src/lib.rs - parse (line 3)\t");
    documentation.kind = CheckKind::Documentation;
    return junit_document(death_file, [&](ReportRun& run) {
        run.tally().show_output = true;
        run.begin(9);
        run.finish(unit_check("weird::\"q\" & <t>\ttab"), CheckOutcome::ok(), "said <b>\n\n", 12ms);
        run.finish(
            unit_check("ctl::a\x01"
                       "b\xFF"
                       "c"),
            CheckOutcome::failed(),
            // Cut inside a "]]>", a "<?", a character of three bytes and one of four after its third.
            runner::capture::CapturedOutput(std::vector<std::string>{"esc \x1B[0m\nnul \0 and \xFF bad\r\n]"s, "]> <",
                                                                     "?pi\xEF", "\xBF", "\xBE \xF0\x9F\x98", "\x80"}));
        run.finish(unit_check("m"), CheckOutcome::failed_with_message("line1\nline2\r\n\t\"q\" \x1B[31m & \xFE <"));
        run.finish(unit_check("slow"), CheckOutcome::time_limit_exceeded(), "late\n", 250ms);
        run.finish(ignored, CheckOutcome::ignored());
        run.finish(unit_check("b::fast"), CheckOutcome::measured(measurement(10, 9, 12, 1234.5)));
        run.finish(documentation, CheckOutcome::ok());
        run.finish(unit_check("top"), CheckOutcome::ok(), "", 2s);
        run.finish(unit_check("a<![CDATA[x"), CheckOutcome::failed(), "<![CDATA[\n]]>");
    });
}

TEST(ReportDocumentsTest, JunitDocumentMatchesTheSchema)
{
    test_support::expect_valid_junit_document(write_temporary("report.xml", hostile_junit_document()));
}

// The document of a run that ends, and the one its last words leave when it dies after the same
// checks: the finished checks' outputs go out in another form, but read back the same.
TEST(ReportDocumentsTest, JunitDocumentReadsBack)
{
    if (python3.empty()) GTEST_SKIP() << "python3 is not installed";
    for (const bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "completed at a death" : "ended");
        const std::string document =
            dies ? hostile_junit_document(write_temporary("death.xml", "")) : hostile_junit_document();
        const std::string path = write_temporary("report.xml", document);
        test_support::expect_valid_junit_document(path);
        const auto result = test_support::run_process({std::string(python3), "-c", std::string(reprint_junit), path});
        ASSERT_EQ(result.status, 0) << result.standard_error;
        // Attribute values and output read back exactly, except for the escapes of what XML cannot hold.
        EXPECT_EQ(result.standard_output,
                  R"({"name": "test", "package": "test", "id": "0", "errors": "0", "failures": "4", "tests": "9", )"
                  R"("skipped": "1"})"
                  "\n"
                  R"(["weird", "\"q\" & <t>\ttab", "0.012", null, "said <b>\n\n"])"
                  "\n"
                  R"(["ctl", "a\\u{1}b\\x{ff}c", "0", ["assert", null], )"
                  R"("esc \\u{1b}[0m\nnul \\u{0} and \ufffd bad\r\n]]> <?pi\\u{fffe} \ud83d\ude00"])"
                  "\n"
                  R"(["global", "m", "0", ["assert", "line1\nline2\r\n\t\"q\" \\u{1b}[31m & \\x{fe} <"], null])"
                  "\n"
                  R"(["global", "slow", "0.25", ["timeout", null], "late\n"])"
                  "\n"
                  R"(["benchmark::b", "fast", "1234.5", null, null])"
                  "\n"
                  R"x(["src/lib.rs", "parse (line 3)", "0", null, null])x"
                  "\n"
                  R"(["global", "top", "2", null, null])"
                  "\n"
                  R"(["global", "a<![CDATA[x", "0", ["assert", null], "<![CDATA[\n]]>"])"
                  "\n");
    }
}

// A run of 3,000 checks whose pieces fill several of the writer's 64 KiB chunks, every 100th check
// failing with output: the ended document, or the one the last words leave after the same checks.
std::string many_checks_junit_document(const std::string& death_file = {})
{
    return junit_document(death_file, [](ReportRun& run) {
        constexpr int count = 3000;
        run.begin(count);
        for (int i = 0; i < count; ++i) {
            const std::string name = "many::a_check_with_a_name_long_enough_to_fill_chunks_" + std::to_string(i);
            if (i % 100 == 99)
                run.finish(unit_check(name), CheckOutcome::failed(), "output of " + std::to_string(i) + "\n");
            else
                run.finish(unit_check(name), CheckOutcome::ok());
        }
    });
}

// The document the last words leave after checks whose text spans several chunks, outputs between
// them, reads back as the ended run's document does.
TEST(ReportDocumentsTest, JunitDocumentOfManyChecksReadsBackTheSameAtADeath)
{
    if (python3.empty()) GTEST_SKIP() << "python3 is not installed";
    std::string read_back[2];
    for (const bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "completed at a death" : "ended");
        const std::string document =
            dies ? many_checks_junit_document(write_temporary("many_death.xml", "")) : many_checks_junit_document();
        ASSERT_GT(document.size(), 3u * 64 * 1024);
        const std::string path = write_temporary("many_report.xml", document);
        test_support::expect_valid_junit_document(path);
        const auto result = test_support::run_process({std::string(python3), "-c", std::string(reprint_junit), path});
        ASSERT_EQ(result.status, 0) << result.standard_error;
        read_back[dies] = result.standard_output;
    }
    EXPECT_EQ(read_back[1], read_back[0]);
    EXPECT_NE(
        read_back[0].find(R"(["many", "a_check_with_a_name_long_enough_to_fill_chunks_2999", "0", ["assert", null], )"
                          R"("output of 2999\n"])"),
        std::string::npos)
        << read_back[0].substr(read_back[0].size() - 500);
}

// Every mixture of carriage returns and line feeds, at the ends and inside, beside the other
// replacements: a reader gets back the captured bytes, carriage returns included.
TEST(ReportDocumentsTest, JunitOutputReadsBackAsTheCapturedBytes)
{
    if (python3.empty()) GTEST_SKIP() << "python3 is not installed";
    const struct {
        std::string output;
        std::string_view read_back;  // as python3 prints the text: JSON with ASCII escapes
    } cases[] = {
        {"a\rb", R"("a\rb")"},
        {"\r", R"("\r")"},
        {"line\r\n", R"("line\r\n")"},
        {"\r\nstart", R"("\r\nstart")"},
        {"a\r\r\n\n\rb", R"("a\r\r\n\n\rb")"},
        {"progress 10%\rprogress 20%\r", R"("progress 10%\rprogress 20%\r")"},
        {"]]>\r<?x\r]]>", R"("]]>\r<?x\r]]>")"},
        {"<![CDATA[\r]]>", R"("<![CDATA[\r]]>")"},
    };
    std::string document;
    ReportRun run(std::make_unique<report::JunitReporter>(report::OutputSink::memory(document)));
    // Every case is a failed check, so the suite's "tests" and "failures" are both the number of
    // cases.
    run.begin(std::size(cases));
    std::string expected = R"({"name": "test", "package": "test", "id": "0", "errors": "0", "failures": ")" +
                           std::to_string(std::size(cases)) + R"(", "tests": ")" + std::to_string(std::size(cases)) +
                           R"(", "skipped": "0"})"
                           "\n";
    // Descriptors hold their names as views: the names live as long as the run.
    std::vector<std::string> names;
    // All names are built before the first view is taken. Growing the vector moves the strings,
    // and short ones keep their characters inside the object, so a view taken in this loop could
    // dangle.
    for (std::size_t i = 0; i < std::size(cases); ++i) names.push_back("c" + std::to_string(i));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        run.finish(unit_check(names[i]), CheckOutcome::failed(), cases[i].output);
        expected +=
            R"(["global", ")" + names[i] + R"(", "0", ["assert", null], )" + std::string(cases[i].read_back) + "]\n";
    }
    run.end();
    // XML parsers turn a raw carriage return, alone or before a line feed, into one line feed: a
    // raw "a\rb" would read back as "a\nb". None may therefore stand in the document itself.
    EXPECT_EQ(document.find('\r'), std::string::npos);
    const std::string path = write_temporary("report.xml", document);
    const auto result = test_support::run_process({std::string(python3), "-c", std::string(reprint_junit), path});
    ASSERT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output, expected);
}

}  // namespace

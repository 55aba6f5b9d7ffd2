// The run's bookkeeping and its writers: the tally, writers fed the same run, and the JUnit writer
// on a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "runner/report/fan_out_reporter.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/make_reporter.hpp"
#include "runner/report/run_log_writer.hpp"
#include "tests/support/junit_schema.hpp"
#include "tests/support/report_run.hpp"
#include "tests/support/run_process.hpp"

namespace {

using runner::execution::CheckOutcome;
using test_support::ReportRun;
using test_support::unit_check;
namespace report = runner::report;

// Records every call by name into a shared log, and fails the calls named in `failing`.
class RecordingReporter final : public report::Reporter {
public:
    // `log` is held by reference and must outlive the reporter. Reporters that share one log are
    // told apart by `label`, and the order of the lines shows the order in which they were called.
    // `failing` holds bare method names such as "end_run", and each of them returns the one
    // `error`.
    RecordingReporter(std::string label, std::vector<std::string>& log, std::vector<std::string> failing = {},
                      std::errc error = std::errc::no_space_on_device)
        : label_(std::move(label)), log_(log), failing_(std::move(failing)), error_(std::make_error_code(error))
    {
    }

    std::error_code begin_listing() override { return call("begin_listing"); }
    std::error_code list_check(const runner::check::CheckDescriptor& descriptor, std::string_view kind) override
    {
        // The method's name comes first and a space ends it, because `call` cuts the name off
        // there to look it up in `failing_`.
        return call("list_check " + std::string(descriptor.name) + " " + std::string(kind));
    }
    std::error_code end_listing(const report::ListingTally& tally) override
    {
        return call("end_listing " + std::to_string(tally.tests));
    }
    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override
    {
        // A run without a seed is logged with a dash: a count of 1 and no seed give "begin_run 1
        // -".
        return call("begin_run " + std::to_string(count) + " " + (seed ? std::to_string(*seed) : "-"));
    }
    std::error_code check_started(const runner::check::CheckDescriptor& descriptor) override
    {
        return call("check_started " + std::string(descriptor.name));
    }
    std::error_code check_running_long(const runner::check::CheckDescriptor& descriptor) override
    {
        return call("check_running_long " + std::string(descriptor.name));
    }
    // The outcome, the duration and the tally are left out of the log. The space before the output
    // is there even when the output is empty, so a silent check `b` is logged as "check_finished b
    // " with a trailing space.
    std::error_code check_finished(const runner::check::CheckDescriptor& descriptor, const CheckOutcome&,
                                   std::optional<std::chrono::nanoseconds>,
                                   const runner::capture::CapturedOutput& output, const report::RunTally&) override
    {
        return call("check_finished " + std::string(descriptor.name) + " " + output.text());
    }
    std::error_code end_run(report::RunTally& tally) override
    {
        // The failure count is read from the tally at the moment of the call, so the log shows
        // what the writer was handed at the end.
        return call("end_run " + std::to_string(tally.failed));
    }

private:
    // The call is logged before its result is decided, so a call that fails still appears in the
    // log. The tests rely on this to see that a failing writer was reached.
    std::error_code call(const std::string& what)
    {
        log_.push_back(label_ + ": " + what);
        // A call without arguments has no space: `find` then gives `npos` and `substr` takes the
        // whole text, as for "begin_listing".
        const std::string name = what.substr(0, what.find(' '));
        for (const auto& failing : failing_)
            if (failing == name) return error_;
        // A default error code means success and converts to false, which is what `EXPECT_FALSE`
        // around a call checks.
        return {};
    }

    std::string label_;
    // Shared with the test and with the other reporters of the same fan-out, not owned.
    std::vector<std::string>& log_;
    std::vector<std::string> failing_;
    std::error_code error_;
};

// A directory of this process's own, removed at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        // `mkdtemp` overwrites the six X characters in place, so the pattern has to be a writable
        // string of its own. After the call it holds the name of the directory that was created.
        std::string pattern = (std::filesystem::temp_directory_path() / "prc-fan-out-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::system_category(), "mkdtemp");
        path_ = pattern;
    }
    // Removal is recursive, so files a test leaves inside go too. Declared first in a test, the
    // directory outlives the writers declared after it.
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    // Only joins text and creates nothing. A name may contain folders that do not exist, which
    // tests use to provoke ENOENT, and an empty name gives the directory itself.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(FanOutReporter, EveryCallReachesBothWritersInOrder)
{
    std::vector<std::string> log;
    // Both recorders write to one log, so the interleaving of "1:" and "2:" lines proves that each
    // call reaches both writers before the next call is made.
    ReportRun run(std::make_unique<report::FanOutReporter>(std::make_unique<RecordingReporter>("1", log),
                                                           std::make_unique<RecordingReporter>("2", log)));
    EXPECT_FALSE(run.begin(2, 7));
    EXPECT_FALSE(run.check(unit_check("a"), CheckOutcome::ok(), "out"));
    // Sent straight to the reporter, before `b` has started: the fan-out passes calls on without
    // requiring an order between them.
    EXPECT_FALSE(run.reporter().check_running_long(unit_check("b")));
    EXPECT_FALSE(run.check(unit_check("b"), CheckOutcome::failed()));
    // The verdict is the tally's: b failed.
    const auto verdict = run.end();
    // The verdict is either a bool or an error code. The assertion comes first because `std::get`
    // throws when the variant holds the other one.
    ASSERT_TRUE(std::holds_alternative<bool>(verdict));
    EXPECT_FALSE(std::get<bool>(verdict));
    // Listing calls follow the finished run here, so one log covers both groups of calls.
    EXPECT_FALSE(run.reporter().begin_listing());
    EXPECT_FALSE(run.reporter().list_check(unit_check("c"), "test"));
    EXPECT_FALSE(run.reporter().end_listing(report::ListingTally{.tests = 1}));
    // Each call gives two neighbouring lines, writer 1 before writer 2. The single failed check
    // `b` gives the 1 in "end_run 1".
    EXPECT_EQ(log, (std::vector<std::string>{"1: begin_run 2 7",
                                             "2: begin_run 2 7",
                                             "1: check_started a",
                                             "2: check_started a",
                                             "1: check_finished a out",
                                             "2: check_finished a out",
                                             "1: check_running_long b",
                                             "2: check_running_long b",
                                             "1: check_started b",
                                             "2: check_started b",
                                             "1: check_finished b ",
                                             "2: check_finished b ",
                                             "1: end_run 1",
                                             "2: end_run 1",
                                             "1: begin_listing",
                                             "2: begin_listing",
                                             "1: list_check c test",
                                             "2: list_check c test",
                                             "1: end_listing 1",
                                             "2: end_listing 1"}));
}

TEST(FanOutReporter, AFailingWriterDoesNotStarveTheOtherAndItsErrorIsTheResult)
{
    const auto full = std::make_error_code(std::errc::no_space_on_device);
    // The failing writer is tried in both positions, since a fan-out that stopped at an error
    // would starve only the writers after it.
    for (const bool first_fails : {true, false}) {
        std::vector<std::string> log;
        // `check_started` is left out, so that a call that succeeds lies between calls that fail.
        const std::vector<std::string> failing = {"begin_run", "check_finished", "end_run"};
        auto first = std::make_unique<RecordingReporter>("1", log, first_fails ? failing : std::vector<std::string>{});
        auto second = std::make_unique<RecordingReporter>("2", log, first_fails ? std::vector<std::string>{} : failing);
        ReportRun run(std::make_unique<report::FanOutReporter>(std::move(first), std::move(second)));
        EXPECT_EQ(run.begin(1), full) << first_fails;
        // The error of `begin` is not carried over: a call's result depends only on what the
        // writers return for that call.
        EXPECT_FALSE(run.start(unit_check("a"))) << first_fails;
        EXPECT_EQ(run.finish(unit_check("a"), CheckOutcome::ok()), full) << first_fails;
        const auto verdict = run.end();
        // The only check passed, yet the result is the error: a failure to write the end takes the
        // place of the verdict.
        ASSERT_TRUE(std::holds_alternative<std::error_code>(verdict)) << first_fails;
        EXPECT_EQ(std::get<std::error_code>(verdict), full) << first_fails;
        // Four calls, `begin_run`, `check_started`, `check_finished` and `end_run`, times two
        // writers make 8 lines. A starved writer would leave fewer.
        EXPECT_EQ(log.size(), 8u) << first_fails;
    }
}

TEST(FanOutReporter, WhenBothWritersFailTheFirstWritersErrorIsTheResult)
{
    std::vector<std::string> log;
    const std::vector<std::string> failing = {"begin_run", "end_run"};
    // The two writers fail with different errors, so the result tells whose error was chosen.
    report::FanOutReporter fan_out(
        std::make_unique<RecordingReporter>("1", log, failing, std::errc::broken_pipe),
        std::make_unique<RecordingReporter>("2", log, failing, std::errc::no_space_on_device));
    report::RunTally tally;
    EXPECT_EQ(fan_out.begin_run(1, std::nullopt), std::make_error_code(std::errc::broken_pipe));
    EXPECT_EQ(fan_out.end_run(tally), std::make_error_code(std::errc::broken_pipe));
    // Two calls times two writers: the second writer was still called after the first had failed,
    // even though its error is dropped.
    EXPECT_EQ(log.size(), 4u);
}

// The tally holds checks' output only for a writer that shows it from there: a JUnit file beside
// a console writer must not make the tally drop it, and two JUnit writers need none.
TEST(FanOutReporter, TheTallyKeepsOutputWhenEitherWriterShowsItFromThere)
{
    const TemporaryDirectory directory;
    // Moves the writer out of the result. If the file could not be created the variant holds an
    // error code instead, and `std::get` throws, which fails the test.
    const auto junit_file = [&](const std::string& name) {
        auto made = report::make_junit_file_reporter(directory.file(name), "suite");
        return std::get<std::unique_ptr<report::Reporter>>(std::move(made));
    };
    std::vector<std::string> log;
    EXPECT_FALSE(junit_file("alone.xml")->shows_tally_output());
    EXPECT_FALSE(report::FanOutReporter(junit_file("a.xml"), junit_file("b.xml")).shows_tally_output());
    // The recorder overrides nothing about tally output, so it has the base's answer, true, and
    // stands in for a console writer. It is tried first and then second, because either position
    // alone must be enough.
    EXPECT_TRUE(report::FanOutReporter(std::make_unique<RecordingReporter>("1", log), junit_file("c.xml"))
                    .shows_tally_output());
    EXPECT_TRUE(report::FanOutReporter(junit_file("d.xml"), std::make_unique<RecordingReporter>("2", log))
                    .shows_tally_output());
}

// The harness's document: every check a test case, the measured time whatever the options, the
// panic's first line as the failure's message, the suite named as asked. It is written beside its
// final name and appears there, whole, only when the run ends.
TEST(JunitFileReporter, TheHarnessDocumentAppearsWholeAtTheEnd)
{
    using runner::execution::CompletedCheck;
    const TemporaryDirectory directory;
    const std::string path = directory.file("report.xml");
    // This repeats the writer's own naming: the final path, the process id and ".tmp", as in
    // "report.xml.1234.tmp" for process 1234. If the writer's scheme changes, this line has to
    // change with it.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    auto made = report::make_junit_file_reporter(path, "checks shard 2 of 3");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
    ReportRun run(std::get<std::unique_ptr<report::Reporter>>(std::move(made)));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test_support::read_file(temporary), "");

    // The tally's switch for the output of passing checks; the document is expected to hold what
    // `m::passes` printed.
    run.tally().show_output = true;
    EXPECT_FALSE(run.begin(5));
    // The optional fourth value stays empty for these checks. The times in the document come from
    // `run_time`: 50 ms is written as "0.05" and, below, 1500 µs as "0.0015". Checks without one
    // get "0".
    CompletedCheck passes{0, unit_check("m::passes"), CheckOutcome::ok(), std::nullopt, "said\nhello"};
    passes.run_time = std::chrono::milliseconds(50);
    CompletedCheck panics{1, unit_check("m::panics"), CheckOutcome::failed(), std::nullopt, "report"};
    panics.run_time = std::chrono::microseconds(1500);
    // Only the text before the line break becomes the failure's message, "first &lt;line>" after
    // escaping. The second line does not appear in the document, while the captured output
    // "report" does.
    panics.failure_text = "first <line>\nsecond line";
    auto ignored_with_reason = unit_check("m::ignored");
    // The reason becomes the message of the skipped element, its quotes escaped. The check `top`
    // has no reason and gets an empty skipped element.
    ignored_with_reason.ignore_reason = "needs a \"network\"";
    for (const CompletedCheck& check :
         {passes, panics,
          CompletedCheck{2, unit_check("m::fails"), CheckOutcome::failed_with_message("a \"quoted\" <text>")},
          CompletedCheck{3, ignored_with_reason, CheckOutcome::ignored()},
          CompletedCheck{4, unit_check("top"), CheckOutcome::ignored()}}) {
        EXPECT_FALSE(run.start(check.descriptor));
        EXPECT_FALSE(run.finish(check));
    }
    // All five checks are finished, and still the final name does not exist and the temporary
    // reads as empty. Someone watching the path therefore never sees half a document.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test_support::read_file(temporary), "");

    const auto verdict = run.end();
    ASSERT_TRUE(std::holds_alternative<bool>(verdict));
    EXPECT_FALSE(std::get<bool>(verdict));
    // The temporary must not stay behind once the document stands under its final name.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // The path before the last "::" becomes the class name, and a name without one, like `top`,
    // gets "global". The line break in "said\nhello" is written as a character reference between
    // two CDATA sections. Failures are 2, `panics` and `fails`, and skipped are 2, `ignored` and
    // `top`.
    EXPECT_EQ(test_support::read_file(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"checks shard 2 of 3\" "
              "package=\"test\" id=\"0\" errors=\"0\" failures=\"2\" tests=\"5\" skipped=\"2\" >"
              "<testcase classname=\"m\" name=\"passes\" time=\"0.05\"><system-out><![CDATA[said]]>&#xA;"
              "<![CDATA[hello]]></system-out></testcase>"
              "<testcase classname=\"m\" name=\"panics\" time=\"0.0015\"><failure message=\"first &lt;line>\" "
              "type=\"assert\"/><system-out><![CDATA[report]]></system-out></testcase>"
              "<testcase classname=\"m\" name=\"fails\" time=\"0\"><failure message=\"a &quot;quoted&quot; "
              "&lt;text>\" type=\"assert\"/></testcase>"
              "<testcase classname=\"m\" name=\"ignored\" time=\"0\"><skipped message=\"needs a "
              "&quot;network&quot;\"/></testcase>"
              "<testcase classname=\"global\" name=\"top\" time=\"0\"><skipped/></testcase>"
              "<system-out/><system-err/></testsuite></testsuites>\n");
    test_support::expect_valid_junit_document(path);
}

TEST(JunitFileReporter, RemovesAnEarlierDocumentAtOnceAndReportsAFileThatCannotBeCreated)
{
    const TemporaryDirectory directory;
    const std::string path = directory.file("old.xml");
    {
        // The earlier document is written with plain stdio and closed before the writer is made,
        // so the writer meets a finished file at its path.
        std::FILE* old = std::fopen(path.c_str(), "w");
        ASSERT_NE(old, nullptr);
        std::fputs("an older, longer document than the new one", old);
        std::fclose(old);
    }
    {
        auto made = report::make_junit_file_reporter(path, "suite");
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
        ReportRun run(std::get<std::unique_ptr<report::Reporter>>(std::move(made)));
        // A run killed from now on leaves no document: not the earlier run's either.
        EXPECT_FALSE(std::filesystem::exists(path));
        // A run of no checks still has to end with a verdict and leave a document.
        EXPECT_FALSE(run.begin(0));
        EXPECT_TRUE(std::holds_alternative<bool>(run.end()));
        // `rfind` with position 0 can match only at the start of the text, so a result of 0 means
        // the file begins with the XML declaration.
        EXPECT_EQ(test_support::read_file(path).rfind("<?xml", 0), 0u);
    }
    {
        // A run that never ends its document leaves neither the new file nor its temporary.
        const std::string other = directory.file("other.xml");
        auto made = report::make_junit_file_reporter(other, "suite");
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
        // Destroys the writer without `end_run`. Clearing away the temporary is then up to its
        // destructor.
        std::get<std::unique_ptr<report::Reporter>>(made).reset();
        // One entry is left, "old.xml" from the block above. A forgotten temporary of "other.xml"
        // would make it 2.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.file("")),
                                std::filesystem::directory_iterator()),
                  1);
    }

    // Missing parent folders are not created, and the failure comes back as a value, not as an
    // exception.
    const auto missing = report::make_junit_file_reporter(directory.file("no/such/dir.xml"), "suite");
    ASSERT_TRUE(std::holds_alternative<std::error_code>(missing));
    // Error codes compare by category as well as by number, so the expected code is built with the
    // system category. `std::make_error_code(std::errc)` would give the generic category and would
    // not be equal.
    EXPECT_EQ(std::get<std::error_code>(missing), std::error_code(ENOENT, std::system_category()));
}

// A device is written directly, not replaced: its failed write is the run's error.
TEST(JunitFileReporter, AFailedWriteIsTheRunsError)
{
    // `/dev/full` is a Linux device on which each write fails with ENOSPC. Where it is absent or
    // not writable there is nothing to test with.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    auto made = report::make_junit_file_reporter("/dev/full", "suite");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
    ReportRun run(std::get<std::unique_ptr<report::Reporter>>(std::move(made)));
    // Starting the run and finishing a check report no error here, because the failure shows only
    // when the document is written at the end.
    EXPECT_FALSE(run.begin(1));
    EXPECT_FALSE(run.check(unit_check("a"), CheckOutcome::ok()));
    const auto verdict = run.end();
    ASSERT_TRUE(std::holds_alternative<std::error_code>(verdict));
    EXPECT_EQ(std::get<std::error_code>(verdict), std::error_code(ENOSPC, std::system_category()));
    struct stat status {};
    // Had the writer removed the path or renamed a temporary over it, as it does for an ordinary
    // file, the path would no longer be a character device.
    ASSERT_EQ(::stat("/dev/full", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(JunitFileReporter, TheSuiteIsNamedAfterTheExecutableAndItsShard)
{
    EXPECT_EQ(report::harness_suite_name("checks", std::nullopt), "checks");
    // `Shard` takes the number of shards first and then an index counted from zero, while the name
    // counts from one: index 0 of 3 reads "shard 1 of 3" and index 2 reads "shard 3 of 3".
    EXPECT_EQ(report::harness_suite_name("checks", runner::options::Shard{3, 0}), "checks shard 1 of 3");
    EXPECT_EQ(report::harness_suite_name("checks", runner::options::Shard{3, 2}), "checks shard 3 of 3");
}

// Each outcome lands in its counter and list, with its output only where a summary shows it.
TEST(RunTally, RecordsEachOutcomeInItsCounterAndList)
{
    using runner::execution::CompletedCheck;
    struct Row {
        // `keep_output` is passed to `record` and says whether a writer shows output from the
        // tally. `show_output` is the tally's own flag for passing checks. The rows combine them
        // to show which outcomes depend on which.
        CheckOutcome outcome;
        bool keep_output;
        bool show_output;
        // The list the check lands in, by name; "" for none.
        std::string list;
        // What the list holds as its output, and what is left in the finished check.
        std::string kept;
        // `record` takes the output out of the check when a list keeps it, so one of `kept` and
        // `left` is empty in the rows that land in a list.
        std::string left;
    };
    // A passing check is listed only with both flags set. Failed and timed-out checks are listed
    // either way, but hold output only when it is kept. A failure's message is appended to kept
    // output, so "out" and "why" give "outnote: why"; without keeping, the list holds neither. A
    // measured check lands in no list and its output is still taken away.
    const Row rows[] = {
        {CheckOutcome::ok(), true, false, "", "", "out"},
        {CheckOutcome::ok(), true, true, "successes", "out", ""},
        {CheckOutcome::ok(), false, true, "", "", "out"},
        {CheckOutcome::failed(), true, false, "failures", "out", ""},
        {CheckOutcome::failed(), false, false, "failures", "", "out"},
        {CheckOutcome::failed_with_message("why"), true, false, "failures", "outnote: why", ""},
        {CheckOutcome::failed_with_message("why"), false, true, "failures", "", "out"},
        {CheckOutcome::ignored(), true, false, "ignored", "out", ""},
        {CheckOutcome::time_limit_exceeded(), true, false, "time_failures", "out", ""},
        {CheckOutcome::time_limit_exceeded(), false, false, "time_failures", "", "out"},
        {CheckOutcome::measured(test_support::measurement(1, 1, 1, 1)), true, true, "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list + " keep " + std::to_string(row.keep_output) + " show " +
                     std::to_string(row.show_output) + " " + row.kept);
        report::RunTally tally;
        tally.show_output = row.show_output;
        // Built afresh for each row, since `record` changes the check it is given. It starts with
        // the output "out", against which `kept` and `left` are compared.
        CompletedCheck check{7, unit_check("m::c"), row.outcome, std::nullopt, "out"};
        tally.record(check, row.keep_output);
        EXPECT_EQ(check.output, row.left);

        // Includes the time limit: such a check counts in `failed` although its list is
        // `time_failures` and not `failures`.
        const bool failure = row.outcome.is_failure();
        const auto kind = row.outcome.kind;
        EXPECT_EQ(tally.passed, kind == runner::execution::OutcomeKind::Ok ? 1u : 0u);
        EXPECT_EQ(tally.failed, failure ? 1u : 0u);
        EXPECT_EQ(tally.ignored, kind == runner::execution::OutcomeKind::Ignored ? 1u : 0u);
        EXPECT_EQ(tally.measured, kind == runner::execution::OutcomeKind::Measured ? 1u : 0u);
        EXPECT_EQ(tally.passed_run(), !failure);
        // `record` does not touch `total`, so one recorded check leaves it at 0.
        EXPECT_EQ(tally.total, 0u);

        // Pointers avoid copying the lists, and the names match the `list` field of the rows.
        const std::pair<std::string, const std::vector<report::ReportedCheck>*> lists[] = {
            {"successes", &tally.successes},
            {"failures", &tally.failures},
            {"ignored", &tally.ignored_checks},
            {"time_failures", &tally.time_failures},
        };
        for (const auto& [name, list] : lists) {
            SCOPED_TRACE(name);
            // The other lists must stay empty, so a check cannot land in two of them. For a row
            // whose list is "", no name matches and all four are required to be empty.
            if (name != row.list) {
                EXPECT_TRUE(list->empty());
                continue;
            }
            // Has to be an assertion, because `front` on an empty vector is undefined.
            ASSERT_EQ(list->size(), 1u);
            EXPECT_EQ(list->front().descriptor.name, "m::c");
            EXPECT_EQ(list->front().output, row.kept);
        }
    }
}

// Later checks add to the counts and keep completion order; the verdict turns at the first failure.
TEST(RunTally, KeepsCompletionOrderAndTurnsTheVerdictAtTheFirstFailure)
{
    using runner::execution::CompletedCheck;
    report::RunTally tally;
    // Without this flag the passing checks would be counted but not listed, and there would be no
    // order in `successes` to look at.
    tally.show_output = true;
    EXPECT_TRUE(tally.passed_run());
    // `b` finishes before `a`, so a list sorted by name would differ from one in completion order.
    const std::pair<const char*, CheckOutcome> checks[] = {
        {"b", CheckOutcome::ok()}, {"a", CheckOutcome::ok()}, {"z", CheckOutcome::ignored()}};
    for (const auto& [name, outcome] : checks) {
        CompletedCheck check{0, unit_check(name), outcome, std::nullopt, ""};
        tally.record(check, true);
    }
    // Two passed checks and an ignored one leave the verdict as it was; an ignored check is no
    // failure.
    EXPECT_TRUE(tally.passed_run());
    // Running into the time limit turns the verdict just as a failed check does.
    CompletedCheck failing{0, unit_check("c"), CheckOutcome::time_limit_exceeded(), std::nullopt, ""};
    tally.record(failing, true);
    EXPECT_FALSE(tally.passed_run());
    ASSERT_EQ(tally.successes.size(), 2u);
    EXPECT_EQ(tally.successes[0].descriptor.name, "b");
    EXPECT_EQ(tally.successes[1].descriptor.name, "a");
    EXPECT_EQ(tally.passed, 2u);
    EXPECT_EQ(tally.ignored, 1u);
    EXPECT_EQ(tally.failed, 1u);
}

// A writer that overrides nothing takes every event without error and keeps the tally's output.
TEST(Reporter, TheBaseTakesEveryEventAndDoesNothing)
{
    // Overrides nothing, so the calls below run the base class's own versions. That it compiles
    // shows the base has no pure virtual methods.
    class Silent final : public report::Reporter {};
    Silent silent;
    report::RunTally tally;
    EXPECT_FALSE(silent.begin_listing());
    EXPECT_FALSE(silent.list_check(unit_check("a"), "test"));
    EXPECT_FALSE(silent.end_listing(report::ListingTally{.tests = 1}));
    EXPECT_FALSE(silent.begin_run(1, 3));
    EXPECT_FALSE(silent.check_started(unit_check("a")));
    EXPECT_FALSE(silent.check_running_long(unit_check("a")));
    EXPECT_FALSE(silent.check_finished(unit_check("a"), CheckOutcome::failed(), std::nullopt, "out", tally));
    EXPECT_FALSE(silent.end_run(tally));
    // Keeping the output is the default: a writer that has no use for the tally's copy must
    // override this to say so.
    EXPECT_TRUE(silent.shows_tally_output());
}

// Three writers: every call reaches each in order; a failing middle writer starves neither neighbour.
TEST(FanOutReporter, EveryCallReachesEachOfManyWritersAndTheFirstErrorIsTheResult)
{
    std::vector<std::string> log;
    report::FanOutReporter fan_out;
    fan_out.add(std::make_unique<RecordingReporter>("1", log));
    // Writers 2 and 3 fail the same calls with different errors, broken pipe and no space, so the
    // result shows that the earlier writer's error wins.
    fan_out.add(std::make_unique<RecordingReporter>("2", log, std::vector<std::string>{"check_started", "end_run"},
                                                    std::errc::broken_pipe));
    fan_out.add(std::make_unique<RecordingReporter>("3", log, std::vector<std::string>{"check_started", "end_run"}));
    EXPECT_EQ(fan_out.size(), 3u);
    report::RunTally tally;
    EXPECT_FALSE(fan_out.begin_run(1, std::nullopt));
    EXPECT_EQ(fan_out.check_started(unit_check("a")), std::make_error_code(std::errc::broken_pipe));
    // Succeeds although `check_started` failed just before: the fan-out does not remember a
    // writer's error or leave that writer out of later calls.
    EXPECT_FALSE(fan_out.check_finished(unit_check("a"), CheckOutcome::ok(), std::nullopt, "x", tally));
    EXPECT_EQ(fan_out.end_run(tally), std::make_error_code(std::errc::broken_pipe));
    // Four calls times three writers. Nothing was recorded in the tally handed over directly here,
    // hence "end_run 0".
    EXPECT_EQ(log, (std::vector<std::string>{"1: begin_run 1 -", "2: begin_run 1 -", "3: begin_run 1 -",
                                             "1: check_started a", "2: check_started a", "3: check_started a",
                                             "1: check_finished a x", "2: check_finished a x", "3: check_finished a x",
                                             "1: end_run 0", "2: end_run 0", "3: end_run 0"}));
}

// A barrier gets a call only when every writer before it took it, and its failure stops the call.
TEST(FanOutReporter, ABarrierStopsTheCallAtTheFirstFailureBeforeOrAtIt)
{
    using Join = report::FanOutReporter::Join;
    const auto full = std::make_error_code(std::errc::no_space_on_device);
    // With 0 no writer fails. When writer 1 fails, the barrier does not get the call, and neither
    // does writer 3 behind it. When the barrier itself fails, it was reached but writer 3 was not.
    // A failure of writer 3 comes too late to stop anything.
    const struct {
        // Which of the writers 1, 2 and 3 fails; writer 2 is the barrier.
        int failing;
        std::vector<std::string> reached;
    } rows[] = {
        {0, {"1", "2", "3"}},
        {1, {"1"}},
        {2, {"1", "2"}},
        {3, {"1", "2", "3"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failing);
        std::vector<std::string> log;
        report::FanOutReporter fan_out;
        // Writers are numbered from 1 so that their labels match `failing`, with 0 free to mean
        // none.
        for (int writer = 1; writer <= 3; ++writer) {
            const auto failing =
                writer == row.failing ? std::vector<std::string>{"list_check"} : std::vector<std::string>{};
            fan_out.add(std::make_unique<RecordingReporter>(std::to_string(writer), log, failing),
                        writer == 2 ? Join::Barrier : Join::Always);
        }
        EXPECT_EQ(fan_out.list_check(unit_check("c"), "test"), row.failing == 0 ? std::error_code() : full);
        std::vector<std::string> reached;
        // A log line reads "1: list_check c test", so the text before the first colon is the
        // writer's label.
        for (const auto& call : log) reached.push_back(call.substr(0, call.find(':')));
        EXPECT_EQ(reached, row.reached);
    }
}

// An empty fan-out and one of writers that show nothing from the tally let it drop the output.
TEST(FanOutReporter, AnyOfManyWritersKeepsTheTallysOutput)
{
    std::vector<std::string> log;
    // With no writers the answer is false, unlike the base class's default of true: nobody is
    // there to show the output.
    report::FanOutReporter none;
    EXPECT_FALSE(none.shows_tally_output());
    report::FanOutReporter machine;
    std::string out;
    machine.add(std::make_unique<report::JsonReporter>(report::OutputSink::memory(out)));
    machine.add(std::make_unique<report::JunitReporter>(report::OutputSink::memory(out)));
    EXPECT_FALSE(machine.shows_tally_output());
    // One writer that shows the tally's output is enough to turn the answer, and being joined as a
    // barrier does not change that.
    machine.add(std::make_unique<RecordingReporter>("console", log), report::FanOutReporter::Join::Barrier);
    EXPECT_TRUE(machine.shows_tally_output());
}

// Each outcome's log line, with the duration when there is one, and the listing's line.
TEST(RunLogWriter, WritesOneLinePerFinishedOrListedCheck)
{
    const TemporaryDirectory directory;
    const std::string path = directory.file("run.log");
    auto made = report::RunLogWriter::create(path);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::RunLogWriter>>(made));
    // A reference only: `made` still owns the writer and has to stay alive while it is used.
    auto& writer = *std::get<std::unique_ptr<report::RunLogWriter>>(made);
    EXPECT_FALSE(writer.shows_tally_output());

    auto with_reason = unit_check("m::skipped");
    with_reason.ignore_reason = "needs a network";
    const report::RunTally tally;
    using namespace std::chrono_literals;
    // Neither this call nor `check_started` leaves a line, as the expected text begins with the
    // first finished check.
    EXPECT_FALSE(writer.begin_run(7, std::nullopt));
    EXPECT_FALSE(writer.check_started(unit_check("m::passes")));
    // The duration is printed in seconds with three decimals, so 1500 µs, or 0.0015 s, becomes
    // "<0.002s>". The captured text "output" does not go into the log.
    EXPECT_FALSE(writer.check_finished(unit_check("m::passes"), CheckOutcome::ok(), 1500us, "output", tally));
    EXPECT_FALSE(writer.check_finished(unit_check("m::fails"), CheckOutcome::failed(), std::nullopt, "", tally));
    EXPECT_FALSE(
        writer.check_finished(unit_check("m::says"), CheckOutcome::failed_with_message("no"), std::nullopt, "", tally));
    EXPECT_FALSE(writer.check_finished(unit_check("m::ignored"), CheckOutcome::ignored(), std::nullopt, "", tally));
    EXPECT_FALSE(writer.check_finished(with_reason, CheckOutcome::ignored(), std::nullopt, "", tally));
    EXPECT_FALSE(writer.check_finished(unit_check("m::slow"), CheckOutcome::time_limit_exceeded(), 2s, "", tally));
    // The line shows the first value and the spread between the next two: 1300 - 1100 gives "+/-
    // 200.00". Thousands are separated by a comma, as in "1,200.00".
    EXPECT_FALSE(writer.check_finished(unit_check("m::bench"),
                                       CheckOutcome::measured(test_support::measurement(1200, 1100, 1300, 12000)),
                                       std::nullopt, "", tally));
    EXPECT_FALSE(writer.list_check(unit_check("m::listed"), "benchmark"));
    report::RunTally end;
    EXPECT_FALSE(writer.end_run(end));
    // The file is read while the writer still exists, so the lines must have reached it without
    // waiting for the destructor.
    EXPECT_EQ(test_support::read_file(path),
              "ok m::passes <0.002s>\n"
              "failed m::fails\n"
              "failed: no m::says\n"
              "ignored m::ignored\n"
              "ignored: needs a network m::skipped\n"
              "failed (time limit exceeded) m::slow <2.000s>\n"
              "      1,200.00 ns/iter (+/- 200.00) m::bench\n"
              "benchmark m::listed\n");
}

// A run's writers: the log line goes down before the report sees the check, a failed log line
// keeps it from the report and is the result, and the JUnit file gets the document.
TEST(RunWriters, TheLogComesFirstAndItsFailureKeepsTheCheckFromTheReport)
{
    const TemporaryDirectory directory;
    for (const bool log_fails : {false, true}) {
        SCOPED_TRACE(log_fails);
        // Skipping returns from the whole test, but the pass with an ordinary log file has already
        // run by then.
        if (log_fails && ::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
        runner::options::RunOptions options;
        options.log_file = log_fails ? "/dev/full" : directory.file("run.log");
        options.junit_file = directory.file("run.xml");
        std::vector<std::string> log;
        auto made = report::make_run_writers(options, std::make_unique<RecordingReporter>("console", log));
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
        auto& writers = *std::get<std::unique_ptr<report::Reporter>>(made);
        // The recorder behind the log and beside the JUnit file still counts: its need for the
        // tally's output shows through the combined writer.
        EXPECT_TRUE(writers.shows_tally_output());
        report::RunTally tally;
        EXPECT_FALSE(writers.begin_run(1, std::nullopt));
        EXPECT_FALSE(writers.check_started(unit_check("a")));
        const auto finished = writers.check_finished(unit_check("a"), CheckOutcome::ok(), std::nullopt, "", tally);
        if (log_fails) {
            EXPECT_EQ(finished, std::error_code(ENOSPC, std::system_category()));
            // The first two calls reach the console because the log file writes nothing for them
            // and so cannot fail. The finished check is the first to need a log line, and the
            // console never hears of it.
            EXPECT_EQ(log, (std::vector<std::string>{"console: begin_run 1 -", "console: check_started a"}));
            continue;
        }
        EXPECT_FALSE(finished);
        // Read before `end_run`: the line is in the file as soon as the check is finished, so a
        // run that dies later still leaves it.
        EXPECT_EQ(test_support::read_file(directory.file("run.log")), "ok a\n");
        EXPECT_FALSE(writers.end_run(tally));
        EXPECT_EQ(log.back(), "console: end_run 0");
        // Only the test case is looked for here; the document's full text is compared in the JUnit
        // file test.
        EXPECT_NE(test_support::read_file(directory.file("run.xml")).find("<testcase classname=\"global\" name=\"a\""),
                  std::string::npos);
    }
}

// Beside a JSON writer, neither the JUnit file nor the log makes the tally keep checks' output.
TEST(RunWriters, NeitherTheJunitFileNorTheLogMakesTheTallyKeepOutput)
{
    const TemporaryDirectory directory;
    runner::options::RunOptions options;
    options.log_file = directory.file("run.log");
    options.junit_file = directory.file("run.xml");
    std::string out;
    // The JSON writer takes the console writer's place and shows nothing from the tally, so a true
    // answer could come only from the log or the JUnit writer.
    auto made =
        report::make_run_writers(options, std::make_unique<report::JsonReporter>(report::OutputSink::memory(out)));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
    EXPECT_FALSE(std::get<std::unique_ptr<report::Reporter>>(made)->shows_tally_output());
}

// The JUnit file is created before the log: when it cannot be, the log is not created either.
TEST(RunWriters, AFileThatCannotBeCreatedIsTheErrorAndNoLaterFileIsCreated)
{
    const TemporaryDirectory directory;
    std::vector<std::string> log;
    runner::options::RunOptions options;
    // The folder "missing" is never created, so opening a file in it fails with ENOENT.
    options.junit_file = directory.file("missing/run.xml");
    options.log_file = directory.file("run.log");
    auto made = report::make_run_writers(options, std::make_unique<RecordingReporter>("console", log));
    ASSERT_TRUE(std::holds_alternative<std::error_code>(made));
    EXPECT_EQ(std::get<std::error_code>(made), std::error_code(ENOENT, std::system_category()));
    EXPECT_FALSE(std::filesystem::exists(directory.file("run.log")));

    // Now the JUnit file can be created and the log cannot, which leaves a writer already made
    // that has to be cleaned up.
    options.junit_file = directory.file("run.xml");
    options.log_file = directory.file("missing/run.log");
    made = report::make_run_writers(options, std::make_unique<RecordingReporter>("console", log));
    ASSERT_TRUE(std::holds_alternative<std::error_code>(made));
    EXPECT_EQ(std::get<std::error_code>(made), std::error_code(ENOENT, std::system_category()));
    // The JUnit document was begun beside its name and is gone with its writer.
    EXPECT_FALSE(std::filesystem::exists(directory.file("run.xml")));
    // Stricter than looking for "run.xml" alone: a leftover temporary, whose name has the process
    // id in it, would be caught as well.
    EXPECT_TRUE(std::filesystem::is_empty(directory.file("")));
    // Neither attempt called the console writer, so a run that cannot open its files shows no sign
    // of having begun.
    EXPECT_TRUE(log.empty());
}

// A listing's writers: the log line follows the listing line, only once that was written; no
// JUnit file.
TEST(ListingWriters, TheLogFollowsTheListingAndOnlyWhatWasListed)
{
    const TemporaryDirectory directory;
    runner::options::RunOptions options;
    options.log_file = directory.file("list.log");
    options.junit_file = directory.file("list.xml");
    std::vector<std::string> log;
    {
        // The recorder fails `list_check`, which must keep the name out of the log file. The block
        // ends the writers' lives before the file is read.
        auto made = report::make_listing_writers(
            options, std::make_unique<RecordingReporter>("console", log, std::vector<std::string>{"list_check"}));
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
        auto& writers = *std::get<std::unique_ptr<report::Reporter>>(made);
        EXPECT_FALSE(writers.begin_listing());
        EXPECT_EQ(writers.list_check(unit_check("a"), "test"), std::make_error_code(std::errc::no_space_on_device));
    }
    EXPECT_EQ(test_support::read_file(options.log_file.value()), "");
    // A path was given for the JUnit file, but listing writers ignore it and create nothing there.
    EXPECT_FALSE(std::filesystem::exists(directory.file("list.xml")));
    {
        auto made = report::make_listing_writers(options, std::make_unique<RecordingReporter>("console", log));
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
        auto& writers = *std::get<std::unique_ptr<report::Reporter>>(made);
        EXPECT_FALSE(writers.list_check(unit_check("a"), "test"));
        EXPECT_FALSE(writers.list_check(unit_check("b"), "benchmark"));
        // The totals go to the console only; the log file holds just the two listed names.
        EXPECT_FALSE(writers.end_listing(report::ListingTally{.tests = 1, .benchmarks = 1}));
    }
    EXPECT_EQ(test_support::read_file(options.log_file.value()), "test a\nbenchmark b\n");
    // Comes late on purpose: the parts above need no special device and have run before the test
    // can be skipped.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The recorder's log still holds the calls of the earlier rounds, and the comparison below
    // expects a single line.
    log.clear();
    options.log_file = "/dev/full";
    auto made = report::make_listing_writers(options, std::make_unique<RecordingReporter>("console", log));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<report::Reporter>>(made));
    EXPECT_EQ(std::get<std::unique_ptr<report::Reporter>>(made)->list_check(unit_check("a"), "test"),
              std::error_code(ENOSPC, std::system_category()));
    // The console took the name although the result is the log's error. This is the reverse of a
    // run, where the log comes first and its failure keeps the check from the console.
    EXPECT_EQ(log, std::vector<std::string>{"console: list_check a test"});
}

}  // namespace

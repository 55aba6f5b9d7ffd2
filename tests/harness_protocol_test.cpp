// The test harness's protocol end to end, through the fixture runner: a run split into shards as a
// CI matrix splits it, the JUnit file, the shard status file, the premature-exit marker and the
// fatal stops of malformed shard variables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/junit_schema.hpp"
#include "tests/support/run_process.hpp"

// start_blocked_run copies its child's environment from this array, because it calls posix_spawn
// itself and must hand over a complete list of entries.
extern char** environ;

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using Variables = std::map<std::string, std::string>;

// The path comes from a macro that the build must define. Its last component is also the suite
// name the JUnit tests expect.
const std::string fixture = PRC_FIXTURE;

// A directory of this process's own, removed at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        // mkdtemp writes the generated name over the six X characters in place, so it needs a
        // mutable buffer, and the string holds the real path only after the call succeeds.
        std::string pattern = (std::filesystem::temp_directory_path() / "prc-harness-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::system_category(), "mkdtemp");
        path_ = pattern;
    }
    // The destructor deletes the directory, so a copy would give one path two owners, and the
    // first to go would remove files the other still uses.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    // This only joins the path and creates nothing. A name such as "no/such/report.xml" therefore
    // points below a directory that does not exist, which the tests use to make an open fail.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The fixture runner with exactly `variables` of the runner's and the harness's set.
ProcessResult run_fixture(const std::vector<std::string>& arguments, const Variables& variables,
                          ProcessOptions::Output output = ProcessOptions::Output::Captured)
{
    ProcessOptions options;
    // Settings inherited from whatever runs these tests, such as shard or filter variables of an
    // outer harness, would otherwise change what the fixture runs. Each test states the ones it
    // wants in `variables`.
    options.unset_variables = test_support::runner_variables;
    options.unset_variables.push_back("TERM");
    options.set_variables = variables;
    options.output = output;
    std::vector<std::string> command{fixture};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test_support::run_process(command, options);
}

// ---- A reader for the runner's JUnit documents ----

// Reverses the attribute escapes an XML writer may use.
std::string unescaped(const std::string& text)
{
    // The ampersand must be replaced last. The escaped form of the literal text "&lt;" is
    // "&amp;lt;", which no earlier pattern matches and the last one turns back into "&lt;". With
    // the ampersand first, the result would be decoded a second time into "<".
    static const std::pair<std::regex, const char*> references[] = {
        {std::regex("&quot;"), "\""}, {std::regex("&lt;"), "<"},   {std::regex("&gt;"), ">"},
        {std::regex("&#x9;"), "\t"},  {std::regex("&#xA;"), "\n"}, {std::regex("&#xD;"), "\r"},
        {std::regex("&amp;"), "&"},
    };
    std::string out = text;
    for (const auto& [pattern, replacement] : references) out = std::regex_replace(out, pattern, replacement);
    return out;
}

// The three counts come from the suite's attributes and `cases` from the testcase elements, so a
// test can check the one against the other.
struct JunitDocument {
    std::size_t tests = 0;
    std::size_t skipped = 0;
    std::size_t failures = 0;
    // "{classname}::{name}" of every testcase, in document order.
    std::vector<std::string> cases;
};

// Reads the document's one suite and its test cases; fails the test when the document is not one
// line that starts with the declaration and holds exactly one suite.
JunitDocument read_junit(const std::string& document)
{
    // The checks here are EXPECT rather than ASSERT because gtest's ASSERT macros need a function
    // that returns void. Reading therefore goes on after a failure, and a document without a
    // recognisable suite yields zero counts and no cases.
    JunitDocument read;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite ", 0), 0u) << document;
    // Together with the ending checked next, a single newline means that the only one is the last
    // character. A raw newline inside an attribute or a failure text would fail here.
    EXPECT_EQ(std::count(document.begin(), document.end(), '\n'), 1) << document;
    EXPECT_TRUE(document.ends_with("</testsuite></testsuites>\n")) << document;
    // The pattern fixes the order of the attributes (failures, tests, skipped) and the space
    // before the closing bracket. A change to how the runner writes its suite element has to be
    // followed here.
    static const std::regex suite(R"re(<testsuite [^>]*failures="(\d+)" tests="(\d+)" skipped="(\d+)" >)re");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(document, match, suite)) << document;
    if (match.empty()) return read;
    read.failures = std::stoul(match[1]);
    read.tests = std::stoul(match[2]);
    read.skipped = std::stoul(match[3]);
    // A value runs up to the next double quote, which works because a quote inside an attribute
    // value has to be escaped. The escapes are undone only after the match, so a decoded quote
    // cannot cut a name short.
    static const std::regex testcase(R"re(<testcase classname="([^"]*)" name="([^"]*)")re");
    for (auto it = std::sregex_iterator(document.begin(), document.end(), testcase); it != std::sregex_iterator(); ++it)
        read.cases.push_back(unescaped((*it)[1]) + "::" + unescaped((*it)[2]));
    return read;
}

// The fixture's checks as the listing gives them, and those of them marked ignored.
struct FixtureTable {
    // Names stay in listing order and keep duplicates, so callers that compare them with a report
    // sort a copy or use a multiset.
    std::vector<std::string> names;
    std::set<std::string> ignored;
};

const FixtureTable& fixture_table()
{
    // The fixture is listed once, on first use, and later calls share the result. A failure of the
    // expectation inside is reported in whichever test happens to call first.
    static const FixtureTable table = [] {
        FixtureTable read;
        const auto listing = run_fixture({"--list", "--format", "terse"}, {});
        EXPECT_EQ(listing.status, 0) << listing.standard_error;
        std::istringstream lines(listing.standard_output);
        for (std::string line; std::getline(lines, line);) {
            // The last ": " separates the name from its kind, so a name that itself contains ": "
            // stays whole: "a::b: test" gives "a::b". The "::" does not match because no space
            // follows it. Lines without the separator, such as blank ones, are passed over.
            const auto colon = line.rfind(": ");
            if (colon != std::string::npos) read.names.push_back(line.substr(0, colon));
        }
        const auto ignored = run_fixture({"--list", "--format", "terse", "--ignored"}, {});
        std::istringstream ignored_lines(ignored.standard_output);
        for (std::string line; std::getline(ignored_lines, line);) {
            const auto colon = line.rfind(": ");
            if (colon != std::string::npos) read.ignored.insert(line.substr(0, colon));
        }
        return read;
    }();
    return table;
}

// ---- A CI matrix ----

TEST(ShardedRuns, TheShardsOfACiMatrixTogetherRunEveryCheckExactlyOnce)
{
    const FixtureTable& table = fixture_table();
    // An empty or very short listing would let the comparisons below succeed without proving much.
    // The next assertion ties the test to exactly two ignored checks in the fixture, so adding
    // another means changing it.
    ASSERT_GT(table.names.size(), 10u);
    ASSERT_EQ(table.ignored.size(), 2u);
    // A multiset keeps repeats, so a check run by two shards appears twice in `reported` and
    // breaks the equality. A plain set would hide it.
    const std::multiset<std::string> expected(table.names.begin(), table.names.end());

    // No value means no shuffling. The last seed is 2^64 - 1, the largest unsigned 64-bit number,
    // so it also covers the upper end of the range.
    const std::vector<std::optional<std::string>> seeds = {std::nullopt, "3", "18446744073709551615"};
    // The shard counts add up to 33, so with three seed settings this test starts the fixture 99
    // times, besides the listings.
    for (const std::size_t total : {1u, 2u, 3u, 7u, 20u}) {
        for (const auto& seed : seeds) {
            const std::string context = std::to_string(total) + " shards, seed " + seed.value_or("none");
            // Each combination gets its own directory, so a status or report file left by an
            // earlier one cannot satisfy the checks below.
            const TemporaryDirectory directory;
            std::multiset<std::string> reported;
            std::size_t tests = 0;
            std::size_t skipped = 0;
            for (std::size_t index = 0; index < total; ++index) {
                const std::string xml = directory.file("shard-" + std::to_string(index) + ".xml");
                Variables variables{{"TEST_TOTAL_SHARDS", std::to_string(total)},
                                    {"TEST_SHARD_INDEX", std::to_string(index)},
                                    {"TEST_SHARD_STATUS_FILE", directory.file("status-" + std::to_string(index))},
                                    {"XML_OUTPUT_FILE", xml}};
                std::vector<std::string> arguments{"--test-threads", "3"};
                if (seed) {
                    variables["PROFILE_CHECK_UNSTABLE"] = "1";
                    arguments.insert(arguments.end(), {"-Z", "unstable-options", "--shuffle-seed", *seed});
                }
                const auto run = run_fixture(arguments, variables);
                // A shard exits with 101 when one of its checks fails and with 0 when none does.
                // Which shard receives the failing checks depends on the split, so both are
                // accepted.
                EXPECT_TRUE(run.status == 0 || run.status == 101) << context << ": " << run.status;
                EXPECT_TRUE(exists(directory.file("status-" + std::to_string(index)))) << context;
                const JunitDocument document = read_junit(test_support::read_file(xml));
                // Ignored checks are test cases too, with a skipped element.
                EXPECT_EQ(document.tests, document.cases.size()) << context;
                // The console counts what the shard left to the others as filtered out.
                const std::size_t filtered_out = table.names.size() - document.tests;
                // The text on both sides of the number makes it match as a whole: "; 3 filtered
                // out;" is not found in "; 13 filtered out;".
                EXPECT_NE(run.standard_output.find("; " + std::to_string(filtered_out) + " filtered out;"),
                          std::string::npos)
                    << context << '\n'
                    << run.standard_output;
                for (const auto& name : document.cases) reported.insert(name);
                tests += document.tests;
                skipped += document.skipped;
            }
            // Equality catches both a check that no shard ran and one that several ran. The two
            // sums below then hold the suite attributes, added over the shards, to the same
            // totals.
            EXPECT_EQ(reported, expected) << context;
            EXPECT_EQ(tests, table.names.size()) << context;
            EXPECT_EQ(skipped, table.ignored.size()) << context;
        }
    }
}

// The documents of three shards merged by an XML reader that knows nothing of the runner: every
// check of the table once, with the outcome an unsharded run gives it (ignored checks skipped).
TEST(ShardedRuns, MergedDocumentsHoldEveryCheckOnceWithItsOutcome)
{
    const std::string python = PRC_PYTHON3;
    // The macro is an empty string when the build found no interpreter, and the test is then
    // skipped rather than failed.
    if (python.empty()) GTEST_SKIP() << "python3 was not found when the build was configured";
    // "test {name}[ - should panic] ... {ok|FAILED|ignored[, reason]}" of the unsharded run.
    std::vector<std::string> expected;
    const auto plain = run_fixture({"--test-threads", "1"}, {});
    // The name is matched lazily so that the optional suffix is left out of it: "test a - should
    // panic ... ok" gives the name "a" and the outcome "ok". A greedy match would take the suffix
    // into the name, which the documents would then not match.
    static const std::regex line(R"re(^test (.+?)(?: - should panic)? \.\.\. (ok|FAILED|ignored).*$)re");
    std::istringstream lines(plain.standard_output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) continue;
        const std::string outcome = match[2] == "ok" ? "passed" : match[2] == "FAILED" ? "failed" : "skipped";
        expected.push_back(match[1].str() + " " + outcome);
    }
    std::sort(expected.begin(), expected.end());
    // A report line that the pattern failed to recognise shows up here as a wrong count, before
    // any shard is run.
    ASSERT_EQ(expected.size(), fixture_table().names.size());

    const TemporaryDirectory directory;
    // The reader's command line grows by one path in each turn of the loop below, so it is started
    // once for all three documents.
    std::vector<std::string> command{python, PRC_REPORT_READER, "junit"};
    for (std::size_t index = 0; index < 3; ++index) {
        const std::string xml = directory.file("shard-" + std::to_string(index) + ".xml");
        const auto run = run_fixture(
            {"--test-threads", "3"},
            {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", std::to_string(index)}, {"XML_OUTPUT_FILE", xml}});
        EXPECT_TRUE(run.status == 0 || run.status == 101) << run.standard_error;
        // The suite name counts shards from 1 while the variable counts from 0: index 0 of 3 is
        // named "shard 1 of 3".
        EXPECT_NE(test_support::read_file(xml).find("<testsuite name=\"" +
                                                    std::filesystem::path(fixture).filename().string() + " shard " +
                                                    std::to_string(index + 1) + " of 3\" "),
                  std::string::npos);
        command.push_back(xml);
    }
    const auto merged = test_support::run_process(command);
    ASSERT_EQ(merged.status, 0) << merged.standard_error;
    std::vector<std::string> cases;
    // The reader adds a kind after "failed:", which the console lines of the unsharded run do not
    // give. It is cut off so that both sides hold only "{name} failed".
    std::istringstream read(std::regex_replace(merged.standard_output, std::regex(" failed:[a-z]+"), " failed"));
    for (std::string text; std::getline(read, text);) cases.push_back(text);
    // The documents are read shard by shard, so their cases come in another order than the
    // table's. Both lists are sorted before they are compared.
    std::sort(cases.begin(), cases.end());
    EXPECT_EQ(cases, expected);
}

// With a seed each shard permutes its own checks; the same seed gives the same order again.
TEST(ShardedRuns, AShardsOrderDependsOnlyOnTheSeed)
{
    const TemporaryDirectory directory;
    // Runs the second of two shards with one thread and returns the order of its testcase
    // elements. Every call uses the same path, so the runner has to replace the old document; one
    // appended to it would fail the single-newline check of read_junit.
    const auto order = [&](const std::string& seed) {
        const std::string xml = directory.file("order.xml");
        const auto run = run_fixture({"--test-threads", "1", "-Z", "unstable-options", "--shuffle-seed", seed},
                                     {{"TEST_TOTAL_SHARDS", "2"},
                                      {"TEST_SHARD_INDEX", "1"},
                                      {"XML_OUTPUT_FILE", xml},
                                      {"PROFILE_CHECK_UNSTABLE", "1"}});
        EXPECT_NE(run.standard_output.find("(shuffle seed: " + seed + ")"), std::string::npos) << run.standard_output;
        return read_junit(test_support::read_file(xml)).cases;
    };
    const auto first = order("11");
    EXPECT_EQ(order("11"), first);
    auto other = order("12");
    // Different seeds may in principle give the same order, so this relies on 11 and 12 giving
    // different ones for the checks this shard holds now.
    EXPECT_NE(other, first);
    std::sort(other.begin(), other.end());
    auto sorted_first = first;
    // Sorted, the two lists must agree: the seed may change the order within a shard but not which
    // checks belong to it. Otherwise shards started with different seeds could lose or repeat
    // checks.
    std::sort(sorted_first.begin(), sorted_first.end());
    EXPECT_EQ(other, sorted_first);
}

// ---- The JUnit file ----

// The elapsed time and the thread ids, which vary from run to run.
std::string without_times(std::string text)
{
    // Replaces only the number in a panic message: "' (1234) panicked at" becomes "' (#) panicked
    // at". The surrounding text stays, so a change to the message itself still shows up in a
    // comparison.
    text = std::regex_replace(text, std::regex(R"(' \(\d+\) panicked at)"), "' (#) panicked at");
    // This is the JSON format's field. The decimals are optional in the pattern, so both 0 and
    // 0.0012 become #.
    text = std::regex_replace(text, std::regex(R"("exec_time": \d+(\.\d+)?)"), "\"exec_time\": #");
    return std::regex_replace(text, std::regex(R"(finished in \d+\.\d\ds)"), "finished in #.##s");
}

// Times in the harness's document: measured, so they vary from run to run.
std::string without_case_times(std::string text)
{
    return std::regex_replace(text, std::regex(R"re(time="[0-9.]+")re"), "time=\"#\"");
}

// The harness's document is the same whatever the console shows, and the console is the same with
// or without it; it validates, names its suite after the executable and holds every check once.
TEST(XmlOutputFile, HoldsTheHarnessDocumentAndLeavesTheConsoleAlone)
{
    const TemporaryDirectory directory;
    const std::string xml = directory.file("report.xml");
    // Two of the formats below need unstable options, so the variable is set for every run, with
    // or without the file. The report path is then the only difference between the runs of a pair.
    const Variables unstable{{"PROFILE_CHECK_UNSTABLE", "1"}};
    Variables with_file = unstable;
    with_file["XML_OUTPUT_FILE"] = xml;

    std::optional<std::string> first_document;
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"},
          std::vector<std::string>{"-Zunstable-options", "--format", "json"},
          std::vector<std::string>{"-Zunstable-options", "--format", "junit"}}) {
        std::vector<std::string> arguments{"--test-threads", "1"};
        arguments.insert(arguments.end(), format.begin(), format.end());
        // The trace shows the last argument, so a failure in the default format is labelled "1",
        // the value of --test-threads.
        SCOPED_TRACE(arguments.back());
        // Without this, a run that wrote no file would be compared through the document left by
        // the previous format and would pass.
        std::filesystem::remove(xml);
        const auto with = run_fixture(arguments, with_file);
        const auto without = run_fixture(arguments, unstable);
        EXPECT_EQ(with.status, 101);
        EXPECT_EQ(with.status, without.status);
        EXPECT_EQ(without_times(with.standard_output), without_times(without.standard_output));
        EXPECT_EQ(with.standard_error, without.standard_error);
        const std::string document = without_times(without_case_times(test_support::read_file(xml)));
        // The document of the first format becomes the reference for the other three, so its own
        // comparison on the next line holds trivially.
        if (!first_document) first_document = document;
        EXPECT_EQ(document, *first_document);
    }
    ASSERT_TRUE(first_document);
    // Validation reads the file itself, left by the last format and with its real times. The
    // checks after it use the masked text, in which "#" stands where a number would.
    test_support::expect_valid_junit_document(xml);
    const std::string suite = std::filesystem::path(fixture).filename().string();
    EXPECT_NE(first_document->find("<testsuite name=\"" + suite + "\" "), std::string::npos) << *first_document;
    const JunitDocument read = read_junit(*first_document);
    std::vector<std::string> names = read.cases;
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = fixture_table().names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(read.tests, expected.size());
    EXPECT_EQ(read.skipped, fixture_table().ignored.size());
}

TEST(XmlOutputFile, AFileThatCannotBeWrittenIsAnIoErrorOfTheRun)
{
    const TemporaryDirectory directory;
    // The report's parent directory does not exist, so opening the file fails. The empty standard
    // output checked below shows that this happens before the run prints anything.
    const auto missing = run_fixture({"--exact", "fixture::outcomes::passes"},
                                     {{"XML_OUTPUT_FILE", directory.file("no/such/report.xml")}});
    EXPECT_EQ(missing.status, 101);
    EXPECT_EQ(missing.standard_output, "");
    EXPECT_EQ(missing.standard_error,
              "error: io error when listing tests: No such file or directory (os error 2, kind NotFound)\n");

    // Linux's /dev/full can be opened, but every write to it fails for lack of space. It covers
    // the error on writing, where the case above covers the one on opening. That first case has
    // already been checked when the device is absent and the test is skipped.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const auto full = run_fixture({"--exact", "fixture::outcomes::passes"}, {{"XML_OUTPUT_FILE", "/dev/full"}});
    EXPECT_EQ(full.status, 101);
    EXPECT_EQ(full.standard_error,
              "error: io error when listing tests: No space left on device (os error 28, kind StorageFull)\n");
}

// ---- Fatal stops, and what ignores the variables ----

TEST(ShardVariables, MalformedValuesStopARunBeforeAnyOutput)
{
    const TemporaryDirectory directory;
    const std::string status_file = directory.file("status");
    // Each message is the whole of standard error without its final newline. The rows cover a zero
    // or non-numeric total, a negative index, an index equal to the total, each variable without
    // the other, and a status file in a directory that does not exist.
    const struct {
        Variables variables;
        std::string message;
    } cases[] = {
        {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
         "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "two"}, {"TEST_SHARD_INDEX", "0"}},
         "TEST_TOTAL_SHARDS is `two`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "-1"}}, "TEST_SHARD_INDEX is `-1`, should be a number."},
        {{{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "2"}},
         "TEST_SHARD_INDEX is `2`, should be less than TEST_TOTAL_SHARDS (`2`)."},
        {{{"TEST_TOTAL_SHARDS", "2"}},
         "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; a sharded run needs both."},
        {{{"TEST_SHARD_INDEX", "0"}},
         "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; a sharded run needs both."},
        {{{"TEST_SHARD_STATUS_FILE", directory.file("no/such/status")}},
         "TEST_SHARD_STATUS_FILE is `" + directory.file("no/such/status") +
             "`, but the file cannot be created: No such file or directory."},
    };
    for (const auto& row : cases) {
        Variables variables = row.variables;
        // Only the last row names a status file of its own. The others get a path that could be
        // created, so its absence afterwards shows that the shard values are checked before the
        // file is touched.
        if (!variables.contains("TEST_SHARD_STATUS_FILE")) variables["TEST_SHARD_STATUS_FILE"] = status_file;
        variables["XML_OUTPUT_FILE"] = directory.file("report.xml");
        const auto run = run_fixture({}, variables);
        EXPECT_EQ(run.status, 101) << row.message;
        EXPECT_EQ(run.standard_output, "") << row.message;
        EXPECT_EQ(run.standard_error, row.message + "\n");
        // Stopped before anything of the run: no status file, no report file.
        EXPECT_FALSE(exists(status_file)) << row.message;
        EXPECT_FALSE(exists(directory.file("report.xml"))) << row.message;
    }
}

TEST(ShardVariables, ListingsAndTheHelpIgnoreThemAndListEveryCheck)
{
    const TemporaryDirectory directory;
    const auto plain = run_fixture({"--list"}, {});
    // The second set has a zero total and a non-numeric index, values that would stop a run. The
    // listing must still succeed and match the plain one, also with a name filter in
    // TESTBRIDGE_TEST_ONLY.
    for (const Variables& variables : {Variables{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}},
                                       Variables{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "x"}}}) {
        Variables with = variables;
        with["XML_OUTPUT_FILE"] = directory.file("report.xml");
        with["TEST_SHARD_STATUS_FILE"] = directory.file("status");
        with["TESTBRIDGE_TEST_ONLY"] = "passes";
        const auto listed = run_fixture({"--list"}, with);
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.standard_output, plain.standard_output);
        EXPECT_EQ(listed.standard_error, "");
        const auto help = run_fixture({"--help"}, with);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.standard_error, "");
        EXPECT_FALSE(exists(directory.file("report.xml")));
        EXPECT_FALSE(exists(directory.file("status")));
    }
}

TEST(ShardVariables, OneShardOfOneRunsEverything)
{
    // The index is written "+0" to show that a leading plus sign is accepted and read as zero.
    const auto sharded = run_fixture({"--test-threads", "1"}, {{"TEST_TOTAL_SHARDS", "1"}, {"TEST_SHARD_INDEX", "+0"}});
    const auto plain = run_fixture({"--test-threads", "1"}, {});
    EXPECT_EQ(sharded.status, plain.status);
    EXPECT_EQ(without_times(sharded.standard_output), without_times(plain.standard_output));
}

// ---- The harness's test filter ----

// The variable stands in for the command line's filters when it gives none, matched the same way.
TEST(TestFilterVariable, IsTheNameFilterOfARunWithoutFiltersOfItsOwn)
{
    // `arguments` are run with the variable set to `value`, and `same_as` without the variable;
    // both runs must look alike. In the third row the filter "ignored" has to give the same result
    // alone as with the variable set, so the two filters are not combined.
    const struct {
        std::string what;
        std::string value;
        std::vector<std::string> arguments;
        std::vector<std::string> same_as;
    } rows[] = {
        {"a substring", "outcomes::pass", {}, {"outcomes::pass"}},
        {"an exact name", "fixture::outcomes::passes", {"--exact"}, {"--exact", "fixture::outcomes::passes"}},
        {"a filter of the command line wins", "outcomes::pass", {"ignored"}, {"ignored"}},
        {"an empty value filters nothing", "", {}, {}},
        {"a pattern that matches nothing", "no such check", {}, {"no such check"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> arguments{"--test-threads", "1"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        std::vector<std::string> same_as{"--test-threads", "1"};
        same_as.insert(same_as.end(), row.same_as.begin(), row.same_as.end());
        const auto filtered = run_fixture(arguments, {{"TESTBRIDGE_TEST_ONLY", row.value}});
        const auto expected = run_fixture(same_as, {});
        EXPECT_EQ(filtered.status, expected.status);
        EXPECT_EQ(without_times(filtered.standard_output), without_times(expected.standard_output));
        EXPECT_EQ(filtered.standard_error, expected.standard_error);
    }
}

// ---- The shard status file ----

TEST(ShardStatusFile, IsCreatedOrTouchedWithItsContentKept)
{
    const TemporaryDirectory directory;
    const std::string created = directory.file("created");
    const auto first = run_fixture({"--exact", "fixture::outcomes::passes"}, {{"TEST_SHARD_STATUS_FILE", created}});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(test_support::read_file(created), "");

    const std::string existing = directory.file("existing");
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the times are set back. A later write would renew the modification time.
    std::ofstream(existing) << "kept";
    const struct timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, existing.c_str(), long_ago, 0), 0);
    // The status file needs no shard variables; with them, it is touched all the same.
    const auto second =
        run_fixture({"--exact", "fixture::outcomes::passes"},
                    {{"TEST_SHARD_STATUS_FILE", existing}, {"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}});
    EXPECT_EQ(second.status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(existing.c_str(), &status), 0);
    // The limit is one day after the old time, 946771200, so a file that was not touched fails
    // clearly, while one touched under a correct clock is years past it.
    EXPECT_GT(status.st_mtim.tv_sec, 946684800 + 86400);
    EXPECT_EQ(test_support::read_file(existing), "kept");
}

// ---- The premature-exit marker ----

TEST(PrematureExitFile, IsGoneAfterEveryEndTheRunnerChooses)
{
    const TemporaryDirectory directory;
    const std::string marker = directory.file("running");
    // Each row is one way for the program to end, with the status it must give. The output
    // defaults to captured; only the output error uses a closed pipe. The byte 0xFF never occurs
    // in valid UTF-8, so that argument cannot be decoded.
    const struct {
        std::string what;
        std::vector<std::string> arguments;
        Variables variables;
        int status;
        ProcessOptions::Output output = ProcessOptions::Output::Captured;
    } ends[] = {
        {"a passing run", {"--exact", "fixture::outcomes::passes"}, {}, 0},
        {"a failing run", {"outcomes"}, {}, 101},
        {"a listing", {"--list"}, {}, 0},
        {"the help", {"--help"}, {}, 0},
        {"an option error", {"--no-such-option"}, {}, 101},
        {"a fatal stop", {}, {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}}, 101},
        {"a non-UTF-8 argument", {"\xff"}, {}, 101},
        {"an output error", {"--exact", "fixture::outcomes::passes"}, {}, 101, ProcessOptions::Output::ClosedPipe},
        {"a malformed worker count", {"--exact", "fixture::outcomes::passes"}, {{"PROFILE_CHECK_THREADS", "x"}}, 101},
    };
    for (const auto& end : ends) {
        Variables variables = end.variables;
        variables["TEST_PREMATURE_EXIT_FILE"] = marker;
        const auto run = run_fixture(end.arguments, variables, end.output);
        EXPECT_EQ(run.status, end.status) << end.what << '\n' << run.standard_error;
        // Absence alone does not show that the marker was ever written. That it exists during a
        // run is checked by the test that kills the process.
        EXPECT_FALSE(exists(marker)) << end.what;
    }
}

TEST(PrematureExitFile, AFileThatCannotBeCreatedStopsTheProgram)
{
    const TemporaryDirectory directory;
    const std::string path = directory.file("no/such/marker");
    // A listing ignores the shard, report, status and filter variables but not this one: a marker
    // that cannot be created stops it before it prints anything.
    const auto run = run_fixture({"--list"}, {{"TEST_PREMATURE_EXIT_FILE", path}});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "TEST_PREMATURE_EXIT_FILE is `" + path +
                                      "`, but the file cannot be created: No such file or directory.\n");
}

// Starts the fixture with its standard output a pipe that is already full, so that the run blocks
// at its first report line until it is killed, and returns its process id.
pid_t start_blocked_run(const std::string& marker, int& pipe_read_end)
{
    int ends[2];
    // Close-on-exec keeps both original descriptors out of the fixture, which gets only the
    // duplicate made for its standard output.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe2");
    // The caller must keep this end open until the process is gone and then close it. With no
    // reader left, the fixture's write would fail instead of blocking.
    pipe_read_end = ends[0];
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    // The write end is non-blocking only for this loop, which ends when a write fails because the
    // pipe is full; a blocking write would hang here. The flag is cleared afterwards because the
    // child's standard output shares it and would otherwise get an error instead of waiting.
    while (::write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name is the part before the first "=", and an entry without one is compared whole.
        // Dropping the runner's variables gives this child the same clean start that run_fixture
        // gives its own.
        const std::string name = text.substr(0, text.find('='));
        if (std::find(test_support::runner_variables.begin(), test_support::runner_variables.end(), name) ==
            test_support::runner_variables.end())
            environment.push_back(text);
    }
    environment.push_back("TEST_PREMATURE_EXIT_FILE=" + marker);
    // These pointers refer into the strings of `environment`, so every entry has to be added
    // before this point; a later push_back could move the strings. The array must end with a null
    // pointer.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = fixture;
    std::string exact = "--exact";
    std::string name = "fixture::outcomes::passes";
    char* argv[] = {program.data(), exact.data(), name.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate does not inherit close-on-exec, so standard output stays open in the fixture
    // while the original write end is closed.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // posix_spawn returns its error number instead of setting errno. It is tested only after the
    // file actions and the write end have been released, so both are freed on failure too.
    if (error != 0) throw std::system_error(error, std::system_category(), "posix_spawn");
    return pid;
}

TEST(PrematureExitFile, StaysBehindWhenTheProcessIsKilled)
{
    const TemporaryDirectory directory;
    const std::string marker = directory.file("running");
    int pipe_read_end = -1;
    const pid_t pid = start_blocked_run(marker, pipe_read_end);
    // The marker appears at start; the run cannot end before it is read from.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A failure here does not end the test, so after a timeout the process is still killed and
    // reaped below rather than left blocked.
    EXPECT_TRUE(exists(marker));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(pipe_read_end);
    // Death by this signal also proves that the run was still blocked. Had it finished by itself,
    // the status would report a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // SIGKILL cannot be caught, so the process had no chance to remove its marker. The check comes
    // after waitpid, when nothing of the process is left to change the file.
    EXPECT_TRUE(exists(marker));
}

}  // namespace

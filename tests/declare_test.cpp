// Declared checks and the order of check tables: the descriptors PRC_CHECK records (checks declared
// in this file), the module path read from a scope function's pretty name, the entry's sorting and
// its refusal of a name given twice, and runners built from declarations, from a hand-written table
// out of order and from a generated suite of 2,000 checks, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/check/check_list.hpp"
#include "runner/check/declare.hpp"
#include "runner/check/declared_checks.hpp"
#include "runner/execution/benchmark_driver.hpp"
#include "runner/failure/panic.hpp"
#include "tests/support/run_process.hpp"

// ---- Checks declared in this file, read back through declared_checks() ----

namespace declare_test::module {

// The body of plain is the only code that adds to this counter, so a test can set it to 0, call
// the recorded function and tell from the value 1 that this very body ran once.
int calls = 0;

// __LINE__ + 1 names the line directly below, so the constant has to stay right above its
// declaration. A blank line or comment put between the two makes the position tests fail.
constexpr std::size_t plain_line = __LINE__ + 1;
PRC_CHECK(plain) { ++calls; }

// The declaration below runs over several lines, but the recorded start is that of its own name,
// so the line of the macro call is the one to keep.
constexpr std::size_t marked_line = __LINE__ + 1;
// One declaration carries a mark of each sort, which shows that they combine without one
// overwriting another. MarksAreRecorded only reads the descriptor and doesn't call the body.
PRC_CHECK(marked, runner::check::ignored("not today"), runner::check::should_panic("boom"),
          runner::check::CheckKind::Integration, runner::check::compile_fail, runner::check::no_run)
{
    runner::failure::panic("boom");
}

PRC_CHECK(ignored_without_reason, runner::check::ignored) {}

// The body is empty because the tests here read only the recorded expectation. This form takes no
// text, unlike should_panic("boom") above, and has to be recorded as a different expectation.
PRC_CHECK(expects_any_panic, runner::check::should_panic) {}

namespace {
// The two enclosing scopes are treated differently in the recorded name: the anonymous namespace
// leaves no trace, while the inline one stays, giving
// declare_test::module::version::hidden_scopes.
inline namespace version {
PRC_CHECK(hidden_scopes) {}
}  // namespace version
}  // namespace

constexpr std::size_t bench_line = __LINE__ + 1;
PRC_BENCHMARK(measures, driver)
{
    driver.iterate([] { runner::execution::keep_value(1); });
    return std::nullopt;
}

}  // namespace declare_test::module

// With no namespace around it, the full name is the own name alone, without leading colons.
PRC_CHECK(declared_at_global_scope) {}

namespace {

using runner::check::CheckDescriptor;
using runner::check::CheckEntry;
using runner::check::CheckKind;
using runner::check::CheckList;
using runner::check::DuplicateCheckName;
using runner::check::PanicExpectation;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::run_process;

// Looks an entry up by its full name, module path included, and gives null when there is none, so
// callers assert on the pointer before they read through it. The pointer outlives the local
// variable checks, which relies on declared_checks() handing out a view of lasting entries.
const CheckEntry* declared(std::string_view name)
{
    const auto checks = runner::check::declared_checks();
    const auto found = std::find_if(checks.begin(), checks.end(),
                                    [&](const CheckEntry& entry) { return entry.descriptor.name == name; });
    return found == checks.end() ? nullptr : &*found;
}

TEST(DeclaredChecksTest, HoldsEveryDeclarationOfTheExecutableOnce)
{
    std::vector<std::string_view> names;
    for (const CheckEntry& entry : runner::check::declared_checks()) names.push_back(entry.descriptor.name);
    // The names are sorted first so that the comparison doesn't depend on the order in which
    // declarations were collected.
    std::sort(names.begin(), names.end());
    // The whole list is compared, so a lost entry, a doubled one and an unexpected one all fail.
    // Each check added to this executable with PRC_CHECK or PRC_BENCHMARK needs its line here, in
    // byte order.
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "declare_test::module::expects_any_panic",
                         "declare_test::module::ignored_without_reason",
                         "declare_test::module::marked",
                         "declare_test::module::measures",
                         "declare_test::module::plain",
                         "declare_test::module::version::hidden_scopes",
                         "declared_at_global_scope",
                     }));
    // A second call gives the same entries, not a second collection.
    EXPECT_EQ(runner::check::declared_checks().data(), runner::check::declared_checks().data());
}

TEST(DeclaredChecksTest, PlainCheckRecordsNamePositionAndDefaults)
{
    const CheckEntry* entry = declared("declare_test::module::plain");
    ASSERT_NE(entry, nullptr);
    const CheckDescriptor& d = entry->descriptor;
    EXPECT_EQ(d.source_file, "tests/declare_test.cpp");
    // "PRC_CHECK(plain)" starts at column 1, so the own name spans columns 11 to 16.
    EXPECT_EQ(d.start_line, declare_test::module::plain_line);
    EXPECT_EQ(d.start_column, 11u);
    EXPECT_EQ(d.end_line, declare_test::module::plain_line);
    // The end column is one past the last letter: the name starts at 11 and "plain" has 5 letters,
    // so 11 + 5 = 16.
    EXPECT_EQ(d.end_column, 16u);
    EXPECT_FALSE(d.ignored);
    EXPECT_EQ(d.ignore_reason, std::nullopt);
    EXPECT_EQ(d.panic_expectation, PanicExpectation::no());
    EXPECT_FALSE(d.compile_fail);
    EXPECT_FALSE(d.no_run);
    EXPECT_EQ(d.kind, CheckKind::Unit);
    EXPECT_EQ(d.name_padding, runner::check::NamePadding::NoPadding);

    // The body is a variant, and get_if gives null if it holds another kind, such as a benchmark.
    // The assertion has to come before the call through the pointer.
    const auto* function = std::get_if<runner::check::CheckFunction>(&entry->body);
    ASSERT_NE(function, nullptr);
    // Resetting here rather than trusting the initial 0 keeps the expected count right when the
    // tests are repeated within one process.
    declare_test::module::calls = 0;
    // A body that returns normally reports std::nullopt, even though the braces after
    // PRC_CHECK(plain) return nothing themselves.
    EXPECT_EQ((*function)(), std::nullopt);
    EXPECT_EQ(declare_test::module::calls, 1);
}

TEST(DeclaredChecksTest, MarksAreRecorded)
{
    const CheckEntry* marked = declared("declare_test::module::marked");
    ASSERT_NE(marked, nullptr);
    const CheckDescriptor& d = marked->descriptor;
    EXPECT_EQ(d.start_line, declare_test::module::marked_line);
    EXPECT_EQ(d.start_column, 11u);
    // "marked" has 6 letters, so the name ends at 11 + 6 = 17. The marks after it in the macro
    // call don't widen the recorded span.
    EXPECT_EQ(d.end_column, 17u);
    EXPECT_TRUE(d.ignored);
    EXPECT_EQ(d.ignore_reason, std::optional<std::string_view>("not today"));
    EXPECT_EQ(d.panic_expectation, PanicExpectation::yes_with_text("boom"));
    EXPECT_EQ(d.kind, CheckKind::Integration);
    EXPECT_TRUE(d.compile_fail);
    EXPECT_TRUE(d.no_run);

    const CheckEntry* without_reason = declared("declare_test::module::ignored_without_reason");
    ASSERT_NE(without_reason, nullptr);
    EXPECT_TRUE(without_reason->descriptor.ignored);
    // A missing reason is recorded as no value, which differs from an empty text. The ignored flag
    // alone says that the check is to be left out.
    EXPECT_EQ(without_reason->descriptor.ignore_reason, std::nullopt);
    EXPECT_EQ(without_reason->descriptor.panic_expectation, PanicExpectation::no());

    const CheckEntry* any_panic = declared("declare_test::module::expects_any_panic");
    ASSERT_NE(any_panic, nullptr);
    EXPECT_EQ(any_panic->descriptor.panic_expectation, PanicExpectation::yes());
    EXPECT_FALSE(any_panic->descriptor.ignored);
}

TEST(DeclaredChecksTest, BenchmarkIsABenchmarkBody)
{
    const CheckEntry* entry = declared("declare_test::module::measures");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(std::holds_alternative<runner::check::BenchmarkFunction>(entry->body));
    // "PRC_BENCHMARK(" is 14 columns wide.
    EXPECT_EQ(entry->descriptor.start_line, declare_test::module::bench_line);
    EXPECT_EQ(entry->descriptor.start_column, 15u);
    // The name starts after the 14 columns of the macro and its parenthesis, at 15, and "measures"
    // has 8 letters, so it ends at 15 + 8 = 23.
    EXPECT_EQ(entry->descriptor.end_column, 23u);
}

// ---- Module paths from pretty names ----

TEST(FullCheckNameTest, ReadsTheModulePathFromThePrettyName)
{
    using runner::check::detail::full_check_name;
    // Each case pairs the compiler's text for a scope function with the check's own name. The
    // function's name must end in that own name for the path to be taken; otherwise the expected
    // result is the own name without a path.
    struct Case {
        std::string_view pretty;
        std::string_view own_name;
        std::string_view expected;
    };
    // Both spellings are tested as plain strings, so a build with either compiler covers the two.
    // The return type in front is no part of the path, even where clang's asterisk touches the
    // first scope name, as in "*a::b".
    const Case cases[] = {
        // GCC's spelling.
        {"constexpr const char* a::b::prc_check_scope_of_c()", "c", "a::b::c"},
        {"constexpr const char* prc_check_scope_of_top()", "top", "top"},
        {"constexpr const char* a::{anonymous}::b::prc_check_scope_of_c()", "c", "a::b::c"},
        {"constexpr const char* {anonymous}::prc_check_scope_of_c()", "c", "c"},
        {"constexpr const char* a::{anonymous}::{anonymous}::prc_check_scope_of_c()", "c", "a::c"},
        {"constexpr const char* outer::v1::inner_2::prc_check_scope_of_x_y()", "x_y", "outer::v1::inner_2::x_y"},
        // clang's spelling.
        {"const char *a::b::prc_check_scope_of_c()", "c", "a::b::c"},
        {"const char *a::(anonymous namespace)::b::prc_check_scope_of_c()", "c", "a::b::c"},
        {"const char *(anonymous namespace)::prc_check_scope_of_c()", "c", "c"},
        {"const char *prc_check_scope_of_c()", "c", "c"},
        // Every identifier character counts, the first and last of each range included.
        {"constexpr const char* zeta::Zed9::prc_check_scope_of_c()", "c", "zeta::Zed9::c"},
        {"const char *fuzz::v9::prc_check_scope_of_c()", "c", "fuzz::v9::c"},
        {"constexpr const char* alpha::A0::prc_check_scope_of_c()", "c", "alpha::A0::c"},
        {"constexpr const char* caf\xC3\xA9::prc_check_scope_of_c()", "c", "caf\xC3\xA9::c"},
        // A scope at the very start of the text.
        {"a::prc_check_scope_of_c()", "c", "a::c"},
        // Another form than expected gives the own name alone.
        {"", "c", "c"},
        {"constexpr const char* a::prc_check_scope_of_d()", "c", "c"},
        {"constexpr const char* a::other_c()", "c", "c"},
    };
    for (const Case& c : cases) EXPECT_EQ(full_check_name(c.pretty, c.own_name), c.expected) << c.pretty;
}

// ---- Ordering a table ----

void passes() {}

// Builds an entry of which only the name matters. The other descriptor fields keep their defaults,
// and all entries share one empty body.
CheckEntry named(std::string_view name)
{
    return CheckEntry{CheckDescriptor{.name = name}, runner::check::check_function<&passes>};
}

// Returns views rather than copies of the text, so whatever the names refer to must live as long
// as the result. The order is that of the list, unsorted, since order is what the callers check.
std::vector<std::string_view> names_of(const CheckList& list)
{
    std::vector<std::string_view> names;
    for (const CheckEntry& entry : list.entries) names.push_back(entry.descriptor.name);
    return names;
}

TEST(OrderedCheckListTest, SortsByBytesAndMarksTheListSorted)
{
    struct Case {
        std::vector<std::string_view> table;
        std::vector<std::string_view> expected;
    };
    // The last case depends on unsigned comparison: byte C3 is 195 and sorts after "z" at 122, but
    // as a signed char it would be -61 and come first. "Z" at 90 comes before "a" at 97.
    const Case cases[] = {
        {{}, {}},
        {{"only"}, {"only"}},
        {{"a", "b", "c"}, {"a", "b", "c"}},
        {{"c", "b", "a"}, {"a", "b", "c"}},
        {{"zeta::last", "beta::middle", "alpha::first", "beta::m"},
         {"alpha::first", "beta::m", "beta::middle", "zeta::last"}},
        // A prefix sorts first; bytes compare unsigned, so UTF-8 sorts after ASCII; case matters.
        {{"a::b", "a", "\xc3\xa9t\xc3\xa9", "z", "Z"}, {"Z", "a", "a::b", "z", "\xc3\xa9t\xc3\xa9"}},
    };
    for (const Case& c : cases) {
        std::vector<CheckEntry> table;
        for (const std::string_view name : c.table) table.push_back(named(name));
        auto ordered = runner::check::ordered_check_list(table);
        // The result is either a list or a duplicate name. A null pointer here means that the
        // table was refused, and the assertion stops the test before the list is read.
        const auto* list = std::get_if<CheckList>(&ordered);
        ASSERT_NE(list, nullptr);
        // The flag and the real order are checked separately, since a list could be marked sorted
        // without being so.
        EXPECT_TRUE(list->sorted_by_name);
        EXPECT_EQ(names_of(*list), c.expected);
    }
}

TEST(OrderedCheckListTest, CopiesDescriptorsAndBodies)
{
    CheckEntry ignored = named("b");
    ignored.descriptor.ignored = true;
    ignored.descriptor.start_line = 7;
    const std::vector<CheckEntry> table{ignored, named("a")};
    auto ordered = runner::check::ordered_check_list(table);
    // std::get throws if the table was refused, which gtest reports as a failure of this test.
    const auto& list = std::get<CheckList>(ordered);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_FALSE(list.entries[0].descriptor.ignored);
    EXPECT_TRUE(list.entries[1].descriptor.ignored);
    EXPECT_EQ(list.entries[1].descriptor.start_line, 7u);
    EXPECT_TRUE(std::holds_alternative<runner::check::CheckFunction>(list.entries[1].body));
}

TEST(OrderedCheckListTest, RefusesANameGivenTwice)
{
    struct Case {
        std::vector<std::string_view> table;
        std::string_view twice;
    };
    // The repeated names needn't be neighbours in the table. In the last case both names occur
    // twice; in sorted order m, m, x, x the first pair is "m", so that is the one reported,
    // although "x" comes first in the table.
    const Case cases[] = {
        {{"a", "a"}, "a"},
        {{"a", "b", "b"}, "b"},
        {{"b", "a", "c", "a"}, "a"},
        {{"x", "m", "x", "m"}, "m"},
    };
    for (const Case& c : cases) {
        std::vector<CheckEntry> table;
        for (const std::string_view name : c.table) table.push_back(named(name));
        const auto ordered = runner::check::ordered_check_list(table);
        const auto* duplicate = std::get_if<DuplicateCheckName>(&ordered);
        ASSERT_NE(duplicate, nullptr) << c.twice;
        EXPECT_EQ(duplicate->name, c.twice);
    }
}

// ---- Runners end to end ----

ProcessOptions clean_environment()
{
    ProcessOptions options;
    // Variables set in the shell that starts the tests could change what a runner prints, and the
    // tests compare whole outputs. TERM is removed as well, since programs commonly decide on
    // coloured output by it.
    options.unset_variables = test_support::runner_variables;
    options.unset_variables.push_back("TERM");
    return options;
}

ProcessResult run(const char* executable, std::vector<std::string> arguments,
                  const ProcessOptions& options = clean_environment())
{
    // The program's path goes in front as the first element of the command line. The vector is
    // taken by value, so the insertion doesn't touch the list that a caller may use again.
    arguments.insert(arguments.begin(), executable);
    return run_process(arguments, options);
}

// Replaces the two parts that change from run to run, so "finished in 0.03s" becomes "finished in
// #.##s" and "' (4711) panicked at" becomes "' (#) panicked at". A duration without exactly two
// decimals isn't replaced and fails the comparison, so its format is tested too. The patterns are
// static and compiled once.
std::string without_times(const std::string& text)
{
    static const std::regex finished(R"(finished in \d+\.\d\ds)");
    static const std::regex thread_id(R"(' \(\d+\) panicked at)");
    return std::regex_replace(std::regex_replace(text, finished, "finished in #.##s"), thread_id, "' (#) panicked at");
}

// Empty lines within the text are kept, but a final newline adds no empty line at the end, and
// empty text gives no lines. The tests that count lines depend on this.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(UnsortedTableTest, ExactNamesFindEveryCheck)
{
    struct Case {
        std::string name;
        int status;
    };
    // beta::middle panics, so a run that finds it fails.
    const Case cases[] = {{"alpha::first", 0}, {"beta::m", 0}, {"beta::middle", 101}, {"zeta::last", 0}};
    for (const Case& c : cases) {
        const ProcessResult result = run(PRC_UNSORTED_FIXTURE, {"--exact", c.name, "--format", "terse"});
        EXPECT_EQ(result.status, c.status) << c.name;
        // The 16 characters are the newline, the 14 of "running 1 test" and the closing newline.
        // Including that last newline tells "test" apart from "tests".
        EXPECT_EQ(result.standard_output.substr(0, 16), "\nrunning 1 test\n") << c.name;
        // The table holds four checks, so finding exactly one leaves three.
        EXPECT_NE(result.standard_output.find("3 filtered out"), std::string::npos) << result.standard_output;
    }
    // The names are given out of order, one of them twice, and "beta" is only the start of two
    // names. Two checks run, once each and in name order, and two are filtered out. A single
    // thread keeps the result lines in a fixed order.
    const ProcessResult several =
        run(PRC_UNSORTED_FIXTURE, {"--exact", "zeta::last", "alpha::first", "beta", "zeta::last", "--test-threads=1"});
    EXPECT_EQ(several.status, 0);
    EXPECT_EQ(without_times(several.standard_output),
              "\nrunning 2 tests\n"
              "test alpha::first ... ok\n"
              "test zeta::last ... ok\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; finished in #.##s\n\n");
    EXPECT_EQ(several.standard_error, "");
}

TEST(UnsortedTableTest, ListsAndRunsInNameOrder)
{
    const ProcessResult listing = run(PRC_UNSORTED_FIXTURE, {"--list"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.standard_output,
              "alpha::first: test\nbeta::m: test\nbeta::middle: test\nzeta::last: test\n\n4 tests, 0 benchmarks\n");
    // Unlike an exact name, "middle" matches within beta::middle. That is the check that panics,
    // so leaving it out also makes the status 0.
    const ProcessResult skipping = run(PRC_UNSORTED_FIXTURE, {"--skip", "middle", "--test-threads=1"});
    EXPECT_EQ(skipping.status, 0);
    EXPECT_EQ(without_times(skipping.standard_output),
              "\nrunning 3 tests\n"
              "test alpha::first ... ok\n"
              "test beta::m ... ok\n"
              "test zeta::last ... ok\n"
              "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in #.##s\n\n");
}

TEST(UnsortedTableTest, ANameGivenTwiceIsRefused)
{
    // The refusal must not depend on the arguments: it is expected for a plain run, for a listing
    // and for an exact name, with nothing on standard output.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--list"}, {"--exact", "zeta::last"}}) {
        const ProcessResult result = run(PRC_UNSORTED_TWICE_FIXTURE, arguments);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.standard_output, "");
        // No positions follow the message for this table, whereas the runner with a name declared
        // twice is expected to add a "declared at" line for each place.
        EXPECT_EQ(result.standard_error,
                  "error: more than one check is named \"zeta::last\"; check names must be unique\n");
    }
}

TEST(DeclaredRunnerTest, ListsDeclarationsOfEveryFileInNameOrder)
{
    const ProcessResult result = run(PRC_DECLARED_FIXTURE, {"--list"});
    EXPECT_EQ(result.status, 0);
    // Names from both linked files appear in one sorted sequence, so at_global_scope from
    // elsewhere.cpp comes first. A new declaration in either file changes this list, the totals
    // below it and the full run's expected output.
    EXPECT_EQ(result.standard_output,
              "at_global_scope: test\n"
              "declared::alpha::first_by_name: test\n"
              "declared::marks::an_integration_check: test\n"
              "declared::marks::counts: benchmark\n"
              "declared::marks::ignored_with_reason: test\n"
              "declared::marks::ignored_without_reason: test\n"
              "declared::marks::in_an_anonymous_namespace: test\n"
              "declared::outcomes::does_not_panic: test\n"
              "declared::outcomes::fails: test\n"
              "declared::outcomes::panics_as_expected: test\n"
              "declared::outcomes::panics_with_the_text: test\n"
              "declared::outcomes::passes: test\n"
              "\n11 tests, 1 benchmark\n");
    EXPECT_EQ(result.standard_error, "");
}

TEST(DeclaredRunnerTest, JsonListingCarriesPositionsAndIgnoreReasons)
{
    ProcessOptions options = clean_environment();
    options.set_variables["PROFILE_CHECK_UNSTABLE"] = "1";
    const ProcessResult result =
        run(PRC_DECLARED_FIXTURE,
            {"-Z", "unstable-options", "--list", "--format", "json", "--exact", "declared::marks::ignored_with_reason",
             "declared::marks::counts", "at_global_scope"},
            options);
    EXPECT_EQ(result.status, 0);
    const auto lines = lines_of(result.standard_output);
    ASSERT_EQ(lines.size(), 5u) << result.standard_output;
    // Lines and columns are written out here, so moving a declaration within the fixture files
    // means changing them. The end columns follow from the name lengths: 11 + 15 = 26 here, 15 + 6
    // = 21 for counts and 11 + 19 = 30 for ignored_with_reason.
    EXPECT_EQ(lines[1], R"({ "type": "test", "event": "discovered", "name": "at_global_scope", "ignore": false, )"
                        R"("ignore_message": "", "source_path": "tests/declare_fixture/elsewhere.cpp", )"
                        R"("start_line": 10, "start_col": 11, "end_line": 10, "end_col": 26 })");
    EXPECT_EQ(lines[2],
              R"({ "type": "benchmark", "event": "discovered", "name": "declared::marks::counts", "ignore": false, )"
              R"("ignore_message": "", "source_path": "tests/declare_fixture/outcomes.cpp", )"
              R"("start_line": 38, "start_col": 15, "end_line": 38, "end_col": 21 })");
    EXPECT_EQ(lines[3], R"({ "type": "test", "event": "discovered", "name": "declared::marks::ignored_with_reason", )"
                        R"("ignore": true, "ignore_message": "waits for a network", )"
                        R"("source_path": "tests/declare_fixture/outcomes.cpp", )"
                        R"("start_line": 28, "start_col": 11, "end_line": 28, "end_col": 30 })");
}

TEST(DeclaredRunnerTest, RunsWithTheMarksDeclared)
{
    // The 12 entries split into 8 passed, 2 failed and 2 ignored. The benchmark counts as passed
    // and not as measured in such a run, and the bodies of the ignored checks panic, so running
    // one by mistake would show up as a failure.
    const ProcessResult result = run(PRC_DECLARED_FIXTURE, {"--test-threads=1"});
    EXPECT_EQ(result.status, 101);
    // The two failures point to different places. A check that didn't panic has no panic position,
    // so 22:11 is where its name is declared, while 16:46 is the opening parenthesis of the
    // assert_eq call in the body.
    EXPECT_EQ(
        without_times(result.standard_output),
        "\nrunning 12 tests\n"
        "test at_global_scope ... ok\n"
        "test declared::alpha::first_by_name ... ok\n"
        "test declared::marks::an_integration_check ... ok\n"
        "test declared::marks::counts ... ok\n"
        "test declared::marks::ignored_with_reason ... ignored, waits for a network\n"
        "test declared::marks::ignored_without_reason ... ignored\n"
        "test declared::marks::in_an_anonymous_namespace ... ok\n"
        "test declared::outcomes::does_not_panic - should panic ... FAILED\n"
        "test declared::outcomes::fails ... FAILED\n"
        "test declared::outcomes::panics_as_expected - should panic ... ok\n"
        "test declared::outcomes::panics_with_the_text - should panic ... ok\n"
        "test declared::outcomes::passes ... ok\n"
        "\nfailures:\n\n"
        "---- declared::outcomes::does_not_panic stdout ----\n"
        "note: test did not panic as expected at tests/declare_fixture/outcomes.cpp:22:11\n"
        "---- declared::outcomes::fails stdout ----\n"
        "\nthread 'declared::outcomes::fails' (#) panicked at tests/declare_fixture/outcomes.cpp:16:46:\n"
        "assertion `left == right` failed\n"
        "  left: 4\n"
        " right: 5\n"
        "note: set `PROFILE_CHECK_BACKTRACE=1` in the environment to show a stack trace\n"
        "\n\nfailures:\n"
        "    declared::outcomes::does_not_panic\n"
        "    declared::outcomes::fails\n"
        "\ntest result: FAILED. 8 passed; 2 failed; 2 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n");
}

TEST(DeclaredRunnerTest, ANameDeclaredTwiceIsRefused)
{
    // Even a listing is refused, before any name is printed. The error gives both places, whose
    // lines and columns must follow any change to the two fixture files.
    const ProcessResult result = run(PRC_DECLARED_TWICE_FIXTURE, {"--list"});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              "error: more than one check is named \"declared::outcomes::passes\"; check names must be unique\n"
              "  declared at tests/declare_fixture/outcomes.cpp:14:11\n"
              "  declared at tests/declare_fixture/twice.cpp:6:11\n");
}

TEST(DeclaredRunnerTest, NoDeclarationsIsAnEmptyTable)
{
    const ProcessResult listing = run(PRC_DECLARED_NONE_FIXTURE, {"--list"});
    EXPECT_EQ(listing.status, 0);
    // The total stands alone here, without the blank line that separates it from the entries in
    // the other listings.
    EXPECT_EQ(listing.standard_output, "0 tests, 0 benchmarks\n");
    const ProcessResult running = run(PRC_DECLARED_NONE_FIXTURE, {});
    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(without_times(running.standard_output),
              "\nrunning 0 tests\n"
              "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n");
}

// The generated suite: 2,000 checks suite::unit_{k}::check_{i} over four files, every 100th ignored
// and every other 250th expecting a panic.
std::string generated_name(unsigned index)
{
    std::string digits = std::to_string(index);
    // Pads to six digits: 1234 gets two zeros and, with 1234 / 500 = 2, becomes
    // suite::unit_0002::check_001234. An index of more than six digits would make the unsigned
    // subtraction wrap round to a huge count, and one from 5000 on would widen the unit number.
    digits.insert(0, 6 - digits.size(), '0');
    return "suite::unit_000" + std::to_string(index / 500) + "::check_" + digits;
}

TEST(GeneratedSuiteTest, ListsEveryCheckOnceInNameOrder)
{
    const ProcessResult result = run(PRC_GENERATED_SUITE, {"--list", "--format", "terse"});
    EXPECT_EQ(result.status, 0);
    const auto lines = lines_of(result.standard_output);
    // The terse listing has no total at its end, so the number of lines is the number of checks.
    ASSERT_EQ(lines.size(), 2000u);
    for (unsigned index = 0; index < 2000; ++index) {
        // Because of the zero padding, byte order equals numeric order, and the check with a given
        // index is on the line with that index. The assertion stops at the first mismatch instead
        // of reporting every shifted line after it.
        ASSERT_EQ(lines[index], generated_name(index) + ": test") << index;
    }
}

TEST(GeneratedSuiteTest, ExactNamesFindTheirChecks)
{
    struct Case {
        unsigned index;
        std::string outcome;
    };
    // The indexes cover the last check of one unit and the first of the next, 499 and 500, as well
    // as the last of all. 500 is one of the ignored checks, and 1750 = 7 * 250 expects a panic,
    // which counts as ok.
    const Case cases[] = {{1, "ok"},    {499, "ok"},  {500, "ignored, generated ignored check"},
                          {1234, "ok"}, {1750, "ok"}, {1999, "ok"}};
    for (const Case& c : cases) {
        const std::string name = generated_name(c.index);
        const ProcessResult result = run(PRC_GENERATED_SUITE, {"--exact", name});
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(without_times(result.standard_output),
                  "\nrunning 1 test\ntest " + name + (c.index == 1750 ? " - should panic" : "") + " ... " + c.outcome +
                      "\n\ntest result: ok. " +
                      (c.index == 500 ? "0 passed; 0 failed; 1 ignored" : "1 passed; 0 failed; 0 ignored") +
                      "; 0 measured; 1999 filtered out; finished in #.##s\n\n")
            << name;
    }
    // The third name is that of check 3 with a "1" added, so an exact search must not find it. Two
    // checks run and 1998 are filtered out, without an error for the unmatched name.
    const ProcessResult several = run(PRC_GENERATED_SUITE, {"--exact", generated_name(1999), generated_name(3),
                                                            "suite::unit_0000::check_0000031", "--format", "terse"});
    EXPECT_EQ(several.status, 0);
    EXPECT_EQ(without_times(several.standard_output),
              "\nrunning 2 tests\n..\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 1998 filtered out; "
              "finished in #.##s\n\n");
}

}  // namespace

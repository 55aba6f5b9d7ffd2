// Check selection and run preparation.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "runner/check/check_entry.hpp"
#include "runner/check/check_list.hpp"
#include "runner/execution/worker_count.hpp"
#include "runner/options/environment.hpp"
#include "runner/options/run_options.hpp"
#include "runner/selection/run_plan.hpp"
#include "runner/selection/select_checks.hpp"
#include "runner/selection/shuffle.hpp"
#include "src/main/check_table.hpp"

namespace {

using runner::check::BenchmarkAsCheck;
using runner::check::BenchmarkFunction;
using runner::check::CheckBody;
using runner::check::CheckDescriptor;
using runner::check::CheckEntry;
using runner::check::CheckFunction;
using runner::check::CheckList;
using runner::check::CheckResult;
using runner::check::NamePadding;
using runner::check::PanicExpectation;
using runner::options::FatalStop;
using runner::options::IgnoredSelection;
using runner::options::RunOptions;
using runner::selection::PreparedCheck;
using runner::selection::RunPlan;
using Names = std::vector<std::string>;

// The tests compare these functions by address. A check body and a benchmark body differ in
// signature, so each kind lands in its own alternative of the body variant.
CheckResult check_a() { return std::nullopt; }
CheckResult check_b() { return "failed"; }
CheckResult bench_a(runner::execution::BenchmarkDriver&) { return std::nullopt; }
CheckResult bench_b(runner::execution::BenchmarkDriver&) { return std::nullopt; }

// The defaults let a row such as {"a"} stand for a plain check that is not ignored, expects no
// panic and runs check_a. Fields are filled by position, so reordering them changes the meaning of
// the tables below.
struct EntryRow {
    // A view, not a copy: the text must outlive the entries built from the row. String literals
    // do, and the random-table test keeps its own strings for this reason.
    std::string_view name;
    bool ignored = false;
    PanicExpectation expectation = PanicExpectation::no();
    CheckBody body = &check_a;
};

// The row's body may be a function pointer or a benchmark wrapper. It passes through unchanged, so
// tests can later read the same alternative back with std::get.
CheckEntry entry(const EntryRow& row)
{
    CheckDescriptor descriptor{.name = row.name};
    descriptor.ignored = row.ignored;
    descriptor.panic_expectation = row.expectation;
    return CheckEntry{descriptor, row.body};
}

// Keeps the rows in the order given and sets the sorted flag as told, without checking it against
// the names. That lets a test run the same rows with the flag on and off.
CheckList list_of(std::initializer_list<EntryRow> rows, bool sorted)
{
    CheckList list;
    for (const auto& row : rows) list.entries.push_back(entry(row));
    list.sorted_by_name = sorted;
    return list;
}

// Copies each name into its own string, so the result stays usable after a temporary list of
// entries is gone, as in the calls that pass a function result directly.
Names names_of(const std::vector<CheckEntry>& entries)
{
    Names names;
    for (const auto& e : entries) names.emplace_back(e.descriptor.name);
    return names;
}

// The same for prepared checks, whose name sits one level deeper, so both selections and plans can
// be compared with plain lists of names.
Names names_of(const std::vector<PreparedCheck>& checks)
{
    Names names;
    for (const auto& c : checks) names.emplace_back(c.entry.descriptor.name);
    return names;
}

// A table in ascending byte order of names, with an ignored check, checks that must panic and a
// benchmark.
CheckList fixture(bool sorted)
{
    // Positions matter here. The flag test expects the ignored check at index 3, and the count
    // tests expect seven rows, two of them with a panic expectation and one benchmark. Adding or
    // moving a row means updating those numbers too.
    return list_of(
        {
            {"a::alpha"},
            {"a::beta"},
            {"b::alpha_long"},
            {"b::gamma", true},
            {"c::panics", false, PanicExpectation::yes()},
            {"c::panics_text", false, PanicExpectation::yes_with_text("boom")},
            {"d::bench", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}},
        },
        sorted);
}

// Must repeat the fixture's names in the fixture's order, since results are compared element by
// element.
const Names all_names{"a::alpha", "a::beta", "b::alpha_long", "b::gamma", "c::panics", "c::panics_text", "d::bench"};

// ---- Name matching ----

TEST(NameMatches, SubstringOrExactBytewiseCaseSensitive)
{
    // The empty pattern separates the two modes: it is a substring of any name, but equals only
    // the empty name. The last row looks for the two UTF-8 bytes of one letter inside a longer
    // name, which works because matching goes by bytes and not by characters.
    const struct {
        std::string_view pattern;
        std::string_view name;
        bool exact;
        bool expected;
    } cases[] = {
        {"", "anything", false, true},
        {"", "", false, true},
        {"", "anything", true, false},
        {"", "", true, true},
        {"mod::name", "mod::name", true, true},
        {"mod::name", "mod::name", false, true},
        {"name", "mod::name", false, true},
        {"name", "mod::name", true, false},
        {"d::n", "mod::name", false, true},
        {"Name", "mod::name", false, false},
        {"mod::name2", "mod::name", false, false},
        {"\xC3\xBC", "gr\xC3\xBC\xC3\x9F", false, true},
    };
    for (const auto& c : cases) {
        // PrintToString puts the strings in quotes, so an empty pattern or name still shows up in
        // a failure message.
        EXPECT_EQ(runner::selection::name_matches(c.pattern, c.name, c.exact), c.expected)
            << ::testing::PrintToString(std::string(c.pattern)) << " in "
            << ::testing::PrintToString(std::string(c.name)) << " exact " << c.exact;
    }
}

// ---- select_checks ----

struct SelectionCase {
    // One row of input options with the names they must select. The exact flag governs both the
    // filters and the skips, because the options hold a single exact_match for the two.
    const char* description;
    Names filters;
    bool exact = false;
    Names skips;
    IgnoredSelection ignored = IgnoredSelection::RespectIgnore;
    bool exclude_expected_failures = false;
    Names expected;
};

TEST(SelectChecks, Table)
{
    // Filters combine as alternatives, then skips and the other exclusions remove from what is
    // left. In the row "everything", "a" or "b" occurs in all seven names; the skip drops a::beta,
    // the exclusion drops the two c:: checks, and IncludeIgnored keeps b::gamma, which leaves
    // four. Results follow table order, not filter order, and a filter given twice selects a check
    // once.
    const SelectionCase cases[] = {
        {"no filters", {}, false, {}, IgnoredSelection::RespectIgnore, false, all_names},
        {"substring filter",
         {"alpha"},
         false,
         {},
         IgnoredSelection::RespectIgnore,
         false,
         {"a::alpha", "b::alpha_long"}},
        {"filters in table order",
         {"gamma", "beta"},
         false,
         {},
         IgnoredSelection::RespectIgnore,
         false,
         {"a::beta", "b::gamma"}},
        {"case-sensitive", {"ALPHA"}, false, {}, IgnoredSelection::RespectIgnore, false, {}},
        {"filter matching nothing", {"zzz"}, false, {}, IgnoredSelection::RespectIgnore, false, {}},
        {"empty filter matches all", {""}, false, {}, IgnoredSelection::RespectIgnore, false, all_names},
        {"empty exact filter matches none", {""}, true, {}, IgnoredSelection::RespectIgnore, false, {}},
        {"exact full name", {"a::alpha"}, true, {}, IgnoredSelection::RespectIgnore, false, {"a::alpha"}},
        {"exact own name", {"alpha"}, true, {}, IgnoredSelection::RespectIgnore, false, {}},
        {"exact twice", {"a::beta", "a::beta"}, true, {}, IgnoredSelection::RespectIgnore, false, {"a::beta"}},
        {"exact several",
         {"d::bench", "zzz", "a::alpha"},
         true,
         {},
         IgnoredSelection::RespectIgnore,
         false,
         {"a::alpha", "d::bench"}},
        {"skip after filter", {"alpha"}, false, {"long"}, IgnoredSelection::RespectIgnore, false, {"a::alpha"}},
        {"skip module",
         {},
         false,
         {"a::", "c::"},
         IgnoredSelection::RespectIgnore,
         false,
         {"b::alpha_long", "b::gamma", "d::bench"}},
        {"empty skip removes all", {}, false, {""}, IgnoredSelection::RespectIgnore, false, {}},
        {"empty exact skip removes none", {}, true, {""}, IgnoredSelection::RespectIgnore, false, all_names},
        {"exact skip",
         {},
         true,
         {"a::alpha", "alpha"},
         IgnoredSelection::RespectIgnore,
         false,
         {"a::beta", "b::alpha_long", "b::gamma", "c::panics", "c::panics_text", "d::bench"}},
        {"exclude expected failures",
         {},
         false,
         {},
         IgnoredSelection::RespectIgnore,
         true,
         {"a::alpha", "a::beta", "b::alpha_long", "b::gamma", "d::bench"}},
        {"only ignored", {}, false, {}, IgnoredSelection::OnlyIgnored, false, {"b::gamma"}},
        {"only ignored after filter", {"alpha"}, false, {}, IgnoredSelection::OnlyIgnored, false, {}},
        {"include ignored", {}, false, {}, IgnoredSelection::IncludeIgnored, false, all_names},
        {"everything",
         {"a", "b"},
         false,
         {"beta"},
         IgnoredSelection::IncludeIgnored,
         true,
         {"a::alpha", "b::alpha_long", "b::gamma", "d::bench"}},
    };
    for (const auto& c : cases) {
        // The rows and their order are the same in both passes and just the flag changes, so
        // whatever lookup the flag allows must give the same names as without it.
        for (const bool sorted : {true, false}) {
            RunOptions options;
            options.filters = c.filters;
            options.exact_match = c.exact;
            options.skip_filters = c.skips;
            options.ignored_selection = c.ignored;
            options.exclude_expected_failures = c.exclude_expected_failures;
            EXPECT_EQ(names_of(runner::selection::select_checks(options, fixture(sorted))), c.expected)
                << c.description << (sorted ? " (sorted)" : " (not sorted)");
        }
    }
}

// Selecting an ignored check and leaving it marked ignored are separate matters. The names alone
// cannot show the difference between RespectIgnore and IncludeIgnored, which both select seven
// checks, so this test looks at the flags.
TEST(SelectChecks, IgnoredFlagPerSelection)
{
    // Returns the flags in selection order, so the length of the result also shows how many checks
    // were selected.
    const auto ignored_of = [](IgnoredSelection selection) {
        RunOptions options;
        options.ignored_selection = selection;
        std::vector<bool> flags;
        for (const auto& e : runner::selection::select_checks(options, fixture(true)))
            flags.push_back(e.descriptor.ignored);
        return flags;
    };
    // RespectIgnore keeps b::gamma in the selection with its flag still set, hence the true at
    // index 3.
    EXPECT_EQ(ignored_of(IgnoredSelection::RespectIgnore),
              (std::vector<bool>{false, false, false, true, false, false, false}));
    // IncludeIgnored clears the flag on the selected checks. Parentheses matter here: they make
    // seven false values, while braces would list the elements.
    EXPECT_EQ(ignored_of(IgnoredSelection::IncludeIgnored), std::vector<bool>(7, false));
    // OnlyIgnored leaves the single ignored check and clears its flag as well, so the braces hold
    // exactly one false.
    EXPECT_EQ(ignored_of(IgnoredSelection::OnlyIgnored), std::vector<bool>{false});
}

TEST(SelectChecks, OnlyIgnoredOnATableWithoutIgnoredChecksSelectsNothing)
{
    RunOptions options;
    options.ignored_selection = IgnoredSelection::OnlyIgnored;
    // With nothing ignored the answer is an empty list. The mode does not fall back to the whole
    // table.
    EXPECT_TRUE(runner::selection::select_checks(options, list_of({{"a"}, {"b"}}, true)).empty());
}

TEST(SelectChecks, EmptyTable)
{
    EXPECT_TRUE(runner::selection::select_checks(RunOptions{}, CheckList{}).empty());
    // An exact filter against an empty table that is flagged as sorted: a lookup must cope with
    // having no entry to compare with.
    RunOptions exact;
    exact.filters = {"a"};
    exact.exact_match = true;
    EXPECT_TRUE(runner::selection::select_checks(exact, CheckList{{}, true}).empty());
}

TEST(SelectChecks, KeepsBodiesAndDescriptors)
{
    RunOptions options;
    // These exact names pick the last two rows of the fixture, one with an expected panic text and
    // one with a benchmark body, the parts of an entry that could get lost while it is copied.
    options.filters = {"c::panics_text", "d::bench"};
    options.exact_match = true;
    const auto selected = runner::selection::select_checks(options, fixture(true));
    // Stops the test before the indexing below, which would read past the end if fewer entries
    // came back.
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].descriptor.panic_expectation, PanicExpectation::yes_with_text("boom"));
    // std::get throws if the variant holds another alternative, so this checks the kind of body as
    // well as the function.
    EXPECT_EQ(std::get<CheckFunction>(selected[0].body), &check_a);
    // Listing keeps benchmarks as benchmarks.
    EXPECT_EQ(std::get<BenchmarkFunction>(selected[1].body), &bench_a);
}

TEST(SelectChecks, ExactScanOnAnUnsortedTable)
{
    RunOptions options;
    // The filters are given as a, c while the table reads c, b, a. The expected answer c, a shows
    // that table order wins. It also shows that a table with the flag off must not be searched as
    // if its names ascended.
    options.filters = {"a", "c"};
    options.exact_match = true;
    EXPECT_EQ(names_of(runner::selection::select_checks(options, list_of({{"c"}, {"b"}, {"a"}}, false))),
              (Names{"c", "a"}));
}

TEST(SelectChecks, BuiltInCheckName)
{
    // This is the program's real table and not the fixture. The row without filters expects one
    // name, so adding a check to that table means extending the expected lists here.
    const auto table = profile_report_check::check_table();
    const std::string full = "profile_report::tests::stream_summary_keeps_gaps_bidirectionality_and_textures";
    // In exact mode the whole path must match: neither the last part of the name nor its module
    // prefix is enough, though a piece such as "gaps" selects it in substring mode.
    const struct {
        Names filters;
        bool exact;
        Names expected;
    } cases[] = {
        {{}, false, {full}},
        {{"gaps"}, false, {full}},
        {{full}, true, {full}},
        {{"stream_summary_keeps_gaps_bidirectionality_and_textures"}, true, {}},
        {{"profile_report::tests"}, true, {}},
        {{"GAPS"}, false, {}},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.filters = c.filters;
        options.exact_match = c.exact;
        EXPECT_EQ(names_of(runner::selection::select_checks(options, runner::check::sorted_check_list(table))),
                  c.expected)
            << ::testing::PrintToString(c.filters) << " exact " << c.exact;
    }
}

// ---- The exact-filter search ----

TEST(ExactFilterPositions, PrefixesSortFirstAndBytesCompareUnsigned)
{
    // Ascending byte order: a proper prefix first; 0x80 and 0xFF above every ASCII byte.
    const CheckList list = list_of({{"a"}, {"a::b"}, {"a::b::c"}, {"ab"}, {"b"}, {"b\x80"}, {"\xFF"}}, true);
    // The search relies on ascending names, so a wrong order in the test's own table has to stop
    // here and not show up as a puzzling search result. For example "a::b" precedes "ab" because
    // ':' is a smaller byte than 'b'.
    ASSERT_TRUE(runner::check::names_ascend(list.entries));
    // Results are ascending positions without duplicates: "ab", "ab", "a" gives 0 and 3. The row
    // of misses aims between and around the entries: "" sorts before the first, "a:" falls between
    // "a" and "a::b", and "\xFF\xFF" sorts after the last, where a lookup must not read the entry
    // at the end position.
    const struct {
        Names filters;
        std::vector<std::size_t> expected;
    } cases[] = {
        {{"a"}, {0}},
        {{"a::b::c", "a::b"}, {1, 2}},
        {{"\xFF", "b\x80", "b"}, {4, 5, 6}},
        {{"ab", "ab", "a"}, {0, 3}},
        {{"", "a:", "a::b::", "c", "\xFF\xFF"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner::selection::exact_filter_positions(list.entries, c.filters), c.expected)
            << ::testing::PrintToString(c.filters);
    }
}

// Property: on sorted tables the search selects exactly what the scan selects.
TEST(ExactFilterPositions, EqualsTheScanOnRandomSortedTables)
{
    // The seed is fixed and the standard defines this engine's output, so a failing round can be
    // repeated. Plain remainders are used since the results of the standard distributions differ
    // between library implementations.
    std::mt19937_64 random(20240601);
    // Seven characters, few enough that names often share prefixes. The last three lie on both
    // sides of 0x80, where comparing as signed char would give another order than comparing as
    // unsigned bytes.
    const std::string alphabet = std::string("ab:_") + '\x7F' + '\x80' + '\xFF';
    // Draws a length from 0 up to and including max_length, so the empty name can occur, then
    // replaces each placeholder space.
    const auto random_name = [&](std::size_t max_length) {
        std::string name(random() % (max_length + 1), ' ');
        for (char& c : name) c = alphabet[random() % alphabet.size()];
        return name;
    };
    for (int round = 0; round < 500; ++round) {
        // The set removes duplicates and orders strings by unsigned bytes, which is the ascending
        // order the sorted flag promises.
        std::set<std::string> unique;
        // Sizes run from 0 to 19, so some rounds have an empty table.
        const std::size_t size = random() % 20;
        while (unique.size() < size) unique.insert(random_name(6));
        // std::string keeps the names alive for the entries' views.
        const std::vector<std::string> names(unique.begin(), unique.end());
        CheckList list;
        list.sorted_by_name = true;
        // Each entry holds a view into names, which is declared before the list and not changed
        // afterwards. Growing or moving that vector's strings here could leave the views dangling.
        for (const auto& name : names) list.entries.push_back(entry({name}));
        ASSERT_TRUE(runner::check::names_ascend(list.entries));

        Names filters;
        // Zero to four filters. With zero, exact_filter_positions finds nothing, while
        // select_checks takes a missing filter to mean the whole table. The two comparisons below
        // therefore cover different results in that case.
        const std::size_t filter_count = random() % 5;
        for (std::size_t k = 0; k < filter_count; ++k) {
            const auto pick = random() % 3;
            // Three kinds of filter: a name from the table, a prefix of one, and a random string.
            // The test for an empty table comes first because the index would otherwise be a
            // remainder by zero. With no names, the random string is what remains.
            if (pick == 0 && !names.empty()) {
                filters.push_back(names[random() % names.size()]);
            } else if (pick == 1 && !names.empty()) {
                const auto& base = names[random() % names.size()];
                // The prefix length may be 0 or the full size, so this can yield the empty filter
                // or a complete name as well as a near miss.
                filters.push_back(base.substr(0, random() % (base.size() + 1)));
            } else {
                filters.push_back(random_name(6));
            }
        }

        // The reference answer, found by comparing each name with the filters. Walking the table
        // once gives ascending positions without repeats, even when two filters are equal.
        std::vector<std::size_t> scanned;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (std::find(filters.begin(), filters.end(), names[i]) != filters.end()) scanned.push_back(i);
        }
        EXPECT_EQ(runner::selection::exact_filter_positions(list.entries, filters), scanned);

        RunOptions options;
        options.filters = filters;
        options.exact_match = true;
        // The copy has the same entries in the same order, and its views still point into names.
        // Turning the flag off is the one difference between the two selections.
        CheckList unsorted = list;
        unsorted.sorted_by_name = false;
        EXPECT_EQ(names_of(runner::selection::select_checks(options, list)),
                  names_of(runner::selection::select_checks(options, unsorted)));
    }
}

// ---- benchmarks_as_checks ----

TEST(BenchmarksAsChecks, OnlyBenchmarkFunctionsChange)
{
    // One entry of each body kind and a second benchmark. The entry at "c" is already a
    // BenchmarkAsCheck and must come through as it is, not wrapped again.
    std::vector<CheckEntry> entries{
        entry({"a", false, PanicExpectation::no(), CheckFunction{&check_b}}),
        entry({"b", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}}),
        entry({"c", false, PanicExpectation::no(), BenchmarkAsCheck{&bench_b}}),
        entry({"d", false, PanicExpectation::no(), BenchmarkFunction{&bench_b}}),
    };
    const auto converted = runner::selection::benchmarks_as_checks(std::move(entries));
    // Conversion must keep the number and order of entries. This is asserted first because the
    // lines below index the result.
    ASSERT_EQ(names_of(converted), (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(std::get<CheckFunction>(converted[0].body), &check_b);
    EXPECT_EQ(std::get<BenchmarkAsCheck>(converted[1].body).function, &bench_a);
    EXPECT_EQ(std::get<BenchmarkAsCheck>(converted[2].body).function, &bench_b);
    EXPECT_EQ(std::get<BenchmarkAsCheck>(converted[3].body).function, &bench_b);
}

// ---- Run preparation ----

using Clock = std::chrono::system_clock;

// A clock that must not be read.
Clock::time_point unread_clock()
{
    // ADD_FAILURE records the failure and carries on, which suits a function that has to return a
    // value; the fatal ASSERT macros only work in functions returning void.
    ADD_FAILURE() << "the clock was read";
    return Clock::time_point{};
}

// Runs prepare_run for the tests that expect a plan. The default clock reports a failure when
// read, so each call that leaves the argument out also checks that the wall clock was not needed.
RunPlan prepare(const RunOptions& options, CheckList list, const runner::selection::WallClock& clock = &unread_clock)
{
    auto result = runner::selection::prepare_run(options, std::move(list), clock);
    // A stop is reported with its message and replaced by an empty plan, so the caller's
    // comparisons fail normally instead of std::get throwing.
    if (auto* stop = std::get_if<FatalStop>(&result)) {
        ADD_FAILURE() << "fatal stop: " << stop->message;
        return {};
    }
    return std::get<RunPlan>(std::move(result));
}

// Ids and names are read in the same order, so comparing both lists shows that an id stays with
// its check.
std::vector<runner::selection::CheckId> ids_of(const std::vector<PreparedCheck>& checks)
{
    std::vector<runner::selection::CheckId> ids;
    for (const auto& c : checks) ids.push_back(c.id);
    return ids;
}

using Ids = std::vector<runner::selection::CheckId>;

TEST(PrepareRun, NoFiltersSelectsEverythingInTableOrder)
{
    const auto plan = prepare(RunOptions{}, fixture(true));
    // The counts include the ignored check and the benchmark. Outside benchmark mode the benchmark
    // sits in the list of checks, which is why that list has seven entries and the other none.
    EXPECT_EQ(plan.filtered_out, 0u);
    EXPECT_EQ(plan.selected, 7u);
    EXPECT_EQ(plan.seed, std::nullopt);
    EXPECT_EQ(names_of(plan.checks), all_names);
    EXPECT_EQ(ids_of(plan.checks), (Ids{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(plan.benchmarks.empty());
}

TEST(PrepareRun, EmptyTable)
{
    const auto plan = prepare(RunOptions{}, CheckList{{}, true});
    EXPECT_EQ(plan.filtered_out, 0u);
    EXPECT_EQ(plan.selected, 0u);
    EXPECT_TRUE(plan.checks.empty());
    EXPECT_TRUE(plan.benchmarks.empty());
}

TEST(PrepareRun, FilteredOutCounts)
{
    // In each row the two counts add up to the fixture's seven. For instance, skipping "a::"
    // removes two and leaves five, and selecting only the ignored check filters out six.
    const struct {
        const char* description;
        RunOptions options;
        std::size_t filtered_out;
        std::size_t selected;
    } cases[] = {
        {"filter matching nothing", RunOptions{.filters = {"zzz"}}, 7, 0},
        {"substring filter", RunOptions{.filters = {"alpha"}}, 5, 2},
        {"skip", RunOptions{.skip_filters = {"a::"}}, 2, 5},
        {"exclude should panic", RunOptions{.exclude_expected_failures = true}, 2, 5},
        {"only ignored", RunOptions{.ignored_selection = IgnoredSelection::OnlyIgnored}, 6, 1},
        {"benchmarks count as selected", RunOptions{.run_benchmarks = true}, 0, 7},
    };
    for (const auto& c : cases) {
        const auto plan = prepare(c.options, fixture(true));
        EXPECT_EQ(plan.filtered_out, c.filtered_out) << c.description;
        EXPECT_EQ(plan.selected, c.selected) << c.description;
        // A selected entry goes to exactly one of the two lists. In the benchmark row that is six
        // checks plus one benchmark.
        EXPECT_EQ(plan.checks.size() + plan.benchmarks.size(), c.selected) << c.description;
    }
}

TEST(PrepareRun, BenchmarksRunOnceAsChecksOutsideBenchmarkMode)
{
    const auto list = [] {
        return list_of({{"a", false, PanicExpectation::no(), CheckFunction{&check_a}},
                        {"b", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}},
                        {"c", false, PanicExpectation::no(), CheckFunction{&check_b}}},
                       true);
    };
    const auto plan = prepare(RunOptions{}, list());
    EXPECT_EQ(names_of(plan.checks), (Names{"a", "b", "c"}));
    EXPECT_EQ(ids_of(plan.checks), (Ids{0, 1, 2}));
    EXPECT_TRUE(plan.benchmarks.empty());
    // The wrapper at index 1 still holds the original function, so the benchmark's own code is
    // what runs as a check.
    EXPECT_EQ(std::get<BenchmarkAsCheck>(plan.checks[1].entry.body).function, &bench_a);
    for (const auto& c : plan.checks) EXPECT_EQ(c.entry.descriptor.name_padding, NamePadding::NoPadding);

    // In benchmark mode: numbered in walk order, split, the benchmark padded.
    const auto bench_plan = prepare(RunOptions{.run_checks = false, .run_benchmarks = true}, list());
    // Turning run_checks off does not remove the checks from the plan; they are still numbered and
    // listed. Ids are given before the split, so b takes 1 and the checks keep 0 and 2, and an id
    // is unique across both lists.
    EXPECT_EQ(names_of(bench_plan.checks), (Names{"a", "c"}));
    EXPECT_EQ(ids_of(bench_plan.checks), (Ids{0, 2}));
    EXPECT_EQ(names_of(bench_plan.benchmarks), (Names{"b"}));
    EXPECT_EQ(ids_of(bench_plan.benchmarks), (Ids{1}));
    EXPECT_EQ(std::get<BenchmarkFunction>(bench_plan.benchmarks[0].entry.body), &bench_a);
    EXPECT_EQ(bench_plan.benchmarks[0].entry.descriptor.name_padding, NamePadding::PadRight);
    for (const auto& c : bench_plan.checks) EXPECT_EQ(c.entry.descriptor.name_padding, NamePadding::NoPadding);
}

TEST(PrepareRun, NumberingComesBeforeTheShuffle)
{
    const auto plan = prepare(RunOptions{.shuffle_seed = 0}, list_of({{"a"}, {"b"}, {"c"}}, true));
    // Zero is a seed like any other. The optional keeps it apart from a run without a shuffle,
    // which has no seed.
    EXPECT_EQ(plan.seed, std::optional<std::uint64_t>(0));
    EXPECT_EQ(names_of(plan.checks), (Names{"c", "b", "a"}));
    // The table order gives a, b, c the ids 0, 1, 2. The shuffled order c, b, a then reads 2, 1,
    // 0. Numbering after the shuffle would give 0, 1, 2 whatever the order.
    EXPECT_EQ(ids_of(plan.checks), (Ids{2, 1, 0}));

    const auto five = prepare(RunOptions{.shuffle_seed = 0}, list_of({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}, true));
    EXPECT_EQ(names_of(five.checks), (Names{"b", "d", "e", "a", "c"}));
    EXPECT_EQ(ids_of(five.checks), (Ids{1, 3, 4, 0, 2}));
}

TEST(PrepareRun, TheShuffleSeesOnlyTheSelectedChecks)
{
    // With "x" filtered out, the shuffled list is a, b, c as in the table of three.
    const auto plan =
        prepare(RunOptions{.skip_filters = {"x"}, .shuffle_seed = 1}, list_of({{"a"}, {"b"}, {"c"}, {"x"}}, true));
    EXPECT_EQ(plan.filtered_out, 1u);
    // The shuffle's key bytes cover the number of checks and their names, so letting "x" take part
    // would change the key for the others too. Filtering has to come first.
    EXPECT_EQ(names_of(plan.checks), (Names{"b", "c", "a"}));
}

TEST(PrepareRun, BenchmarksAreNeverShuffled)
{
    const auto list = list_of(
        {
            {"a"},
            {"b"},
            {"bench1", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}},
            {"bench2", false, PanicExpectation::no(), BenchmarkFunction{&bench_b}},
            {"bench3", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}},
            {"c"},
        },
        true);
    // The element type is spelled out because a bare list mixing int literals with UINT64_MAX has
    // no single type to deduce. The list of checks is copied on each call, so one seed cannot
    // affect the next.
    for (const std::uint64_t seed : std::vector<std::uint64_t>{0, 1, 42, 7, UINT64_MAX}) {
        const auto plan = prepare(RunOptions{.run_benchmarks = true, .shuffle_seed = seed}, list);
        EXPECT_EQ(names_of(plan.benchmarks), (Names{"bench1", "bench2", "bench3"})) << seed;
        EXPECT_EQ(ids_of(plan.benchmarks), (Ids{2, 3, 4})) << seed;
    }
    // The checks a, b, c (ids 0, 1, 5) are permuted as the table of three is.
    const auto plan = prepare(RunOptions{.run_benchmarks = true, .shuffle_seed = 0}, list);
    EXPECT_EQ(names_of(plan.checks), (Names{"c", "b", "a"}));
    // The check "c" comes after three benchmarks and so has id 5. Leaving the benchmarks out of
    // the shuffle does not close the gap in the numbers.
    EXPECT_EQ(ids_of(plan.checks), (Ids{5, 1, 0}));
}

TEST(PrepareRun, SeedSources)
{
    // Builds a clock that returns a fixed time. The cast is needed because the library does not
    // implicitly convert nanoseconds to a clock duration with a coarser tick.
    const auto since_epoch = [](std::chrono::nanoseconds offset) {
        return [offset] { return Clock::time_point(std::chrono::duration_cast<Clock::duration>(offset)); };
    };
    const auto three = [] { return list_of({{"a"}, {"b"}, {"c"}}, true); };

    // The option's seed, without reading the clock, even with shuffle set.
    EXPECT_EQ(prepare(RunOptions{.shuffle = true, .shuffle_seed = 42}, three()).seed, std::optional<std::uint64_t>(42));
    // No shuffle: no seed, no clock.
    EXPECT_EQ(prepare(RunOptions{}, three()).seed, std::nullopt);
    // Shuffle without a seed: nanoseconds since the epoch.
    const auto plan = prepare(RunOptions{.shuffle = true}, three(), since_epoch(std::chrono::nanoseconds(1)));
    EXPECT_EQ(plan.seed, std::optional<std::uint64_t>(1));
    // The order equals the one for an explicit seed of 1, so a run seeded from the clock can be
    // repeated by passing its reported seed.
    EXPECT_EQ(names_of(plan.checks), (Names{"b", "c", "a"}));
    // 1,700,000,000 seconds are 1.7e18 nanoseconds, and 123 more give the value below. That is
    // beyond the range in which a double holds each integer, so going through floating point would
    // lose the last digits.
    const std::chrono::nanoseconds later = std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123);
    EXPECT_EQ(prepare(RunOptions{.shuffle = true}, three(), since_epoch(later)).seed,
              std::optional<std::uint64_t>(1'700'000'000'000'000'123ULL));
}

TEST(PrepareRun, ClockBeforeTheEpochStops)
{
    const auto before = [] {
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(-std::chrono::seconds(1)));
    };
    // Calls prepare_run directly, since the helper above treats a fatal stop as a test failure.
    auto result = runner::selection::prepare_run(RunOptions{.shuffle = true}, list_of({{"a"}}, true), before);
    ASSERT_TRUE(std::holds_alternative<FatalStop>(result));
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::get<FatalStop>(result).message.rfind("Failed to get system time", 0), 0u)
        << std::get<FatalStop>(result).message;

    // The boundary: one clock tick before the epoch already stops, while the epoch itself is valid
    // and gives seed 0.
    const auto seed = runner::selection::clock_seed(Clock::time_point(Clock::duration(-1)));
    ASSERT_TRUE(std::holds_alternative<FatalStop>(seed));
    EXPECT_EQ(std::get<FatalStop>(seed).message.rfind("Failed to get system time", 0), 0u);
    EXPECT_EQ(std::get<std::uint64_t>(runner::selection::clock_seed(Clock::time_point{})), 0u);
}

TEST(PrepareRun, SystemClockForm)
{
    // Leaves the clock argument out, so the seed comes from the real system time and can be
    // checked only against a lower bound.
    const auto result = runner::selection::prepare_run(RunOptions{.shuffle = true}, list_of({{"a"}, {"b"}}, true));
    ASSERT_TRUE(std::holds_alternative<RunPlan>(result));
    const auto& plan = std::get<RunPlan>(result);
    ASSERT_TRUE(plan.seed.has_value());
    // The bound is 1.6 billion seconds in nanoseconds. A seed counted in microseconds would be a
    // thousand times too small and fail. The machine's clock has to be set to a later time than
    // that.
    EXPECT_GT(*plan.seed, 1'600'000'000'000'000'000ULL);
}

// ---- Shards ----

using runner::options::Shard;

// The names a..z, the first `count` of them, as a sorted table.
CheckList letters(std::size_t count)
{
    // The views point into a string literal, which lives as long as the program, so the entries
    // stay valid after the return. The count must not exceed 26: one more would add an empty name,
    // and beyond that substr throws.
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz";
    CheckList list;
    for (std::size_t k = 0; k < count; ++k) list.entries.push_back(entry({alphabet.substr(k, 1)}));
    list.sorted_by_name = true;
    return list;
}

TEST(KeepShard, KeepsEveryTotalthEntryFromTheIndexAndTheShardsPartitionTheList)
{
    for (std::size_t size = 0; size <= 7; ++size) {
        const Names all = names_of(letters(size).entries);
        // Totals go up to 9 for lists of at most 7 entries, so shards that get nothing are
        // covered, as is the single shard that keeps the whole list.
        for (std::size_t total = 1; total <= 9; ++total) {
            Names joined;
            for (std::size_t index = 0; index < total; ++index) {
                const Names kept = names_of(runner::selection::keep_shard(letters(size).entries, Shard{total, index}));
                Names expected;
                // The rule written out: start at the index and step by the total. With 7 entries,
                // shard 1 of 3 holds positions 1 and 4, the names b and e.
                for (std::size_t position = index; position < size; position += total)
                    expected.push_back(all[position]);
                EXPECT_EQ(kept, expected) << size << " entries, shard " << index << " of " << total;
                joined.insert(joined.end(), kept.begin(), kept.end());
            }
            // The shards were joined one after another, for 7 entries in 3 shards as a d g b e c
            // f. Sorting brings back table order, and a lost or doubled entry would still show.
            std::sort(joined.begin(), joined.end());
            EXPECT_EQ(joined, all) << size << " entries in " << total << " shards";
        }
    }
}

TEST(KeepShard, HugeTotalsDoNotWrapAround)
{
    // Stepping from position 1 by SIZE_MAX would wrap around to 0 and pick "a" again, and so would
    // stepping from 2 by SIZE_MAX - 1. Each of these shards must end after its first entry, or be
    // empty when the index lies past the list.
    const std::size_t max = SIZE_MAX;
    EXPECT_EQ(names_of(runner::selection::keep_shard(letters(3).entries, Shard{max, 0})), (Names{"a"}));
    EXPECT_EQ(names_of(runner::selection::keep_shard(letters(3).entries, Shard{max, 1})), (Names{"b"}));
    EXPECT_EQ(names_of(runner::selection::keep_shard(letters(3).entries, Shard{max, max - 1})), Names{});
    EXPECT_EQ(names_of(runner::selection::keep_shard(letters(3).entries, Shard{max - 1, 2})), (Names{"c"}));
}

TEST(PrepareRun, AShardCountsTheRestAsFilteredOutAndIsNumberedAlone)
{
    // a..e without b is a, c, d, e: shard 1 of 2 keeps c and e.
    const auto plan = prepare(RunOptions{.skip_filters = {"b"}, .shard = Shard{2, 1}}, letters(5));
    EXPECT_EQ(names_of(plan.checks), (Names{"c", "e"}));
    // Numbering starts again at 0 in each shard, so an id identifies a check only within one
    // shard's run.
    EXPECT_EQ(ids_of(plan.checks), (Ids{0, 1}));
    EXPECT_EQ(plan.selected, 2u);
    // Three are the skipped b and the other shard's a and d. Sharding after the skip is what gives
    // c and e; sharding the five letters first would pick b and d and then lose b.
    EXPECT_EQ(plan.filtered_out, 3u);

    const auto first = prepare(RunOptions{.skip_filters = {"b"}, .shard = Shard{2, 0}}, letters(5));
    EXPECT_EQ(names_of(first.checks), (Names{"a", "d"}));
    EXPECT_EQ(first.filtered_out, 3u);

    // More shards than checks: the last ones run nothing.
    const auto empty = prepare(RunOptions{.shard = Shard{4, 3}}, letters(3));
    EXPECT_TRUE(empty.checks.empty());
    EXPECT_EQ(empty.selected, 0u);
    EXPECT_EQ(empty.filtered_out, 3u);
}

TEST(PrepareRun, ShardsPartitionTheSelectionWhateverTheSeedAndEachShufflesItsOwnChecks)
{
    const Names all = names_of(letters(11).entries);
    // Each shard is prepared by a separate call, as separate runs would do it. The split must
    // therefore not depend on the seed, or a check could run in two shards or in none.
    for (const std::uint64_t seed : std::vector<std::uint64_t>{0, 1, 42, UINT64_MAX}) {
        for (const std::size_t total : {1u, 2u, 3u, 5u}) {
            Names joined;
            for (std::size_t index = 0; index < total; ++index) {
                const auto plan = prepare(RunOptions{.shuffle_seed = seed, .shard = Shard{total, index}}, letters(11));
                const auto unshuffled = prepare(RunOptions{.shard = Shard{total, index}}, letters(11));
                // The shard's own checks, permuted as a table of just them would be.
                std::vector<PreparedCheck> expected = unshuffled.checks;
                // Shuffles the shard's unshuffled plan directly. Agreement with the prepared plan
                // shows that the split comes before the shuffle and that other shards' names have
                // no influence on the order.
                runner::selection::shuffle_checks(seed, expected);
                EXPECT_EQ(names_of(plan.checks), names_of(expected)) << seed << ' ' << index << '/' << total;
                EXPECT_EQ(plan.seed, std::optional<std::uint64_t>(seed));
                const Names names = names_of(plan.checks);
                joined.insert(joined.end(), names.begin(), names.end());
            }
            std::sort(joined.begin(), joined.end());
            EXPECT_EQ(joined, all) << "seed " << seed << ", " << total << " shards";
        }
    }
}

TEST(PrepareRun, BenchmarksAreShardedWithTheChecksInOneWalk)
{
    const auto list = list_of(
        {
            {"a"},
            {"bench1", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}},
            {"bench2", false, PanicExpectation::no(), BenchmarkFunction{&bench_b}},
            {"c"},
            {"bench3", false, PanicExpectation::no(), BenchmarkFunction{&bench_a}},
        },
        true);
    const auto first = prepare(RunOptions{.run_benchmarks = true, .shard = Shard{2, 0}}, list);
    EXPECT_EQ(names_of(first.checks), (Names{"a"}));
    EXPECT_EQ(names_of(first.benchmarks), (Names{"bench2", "bench3"}));
    // Shard 0 of 2 takes positions 0, 2 and 4 of the mixed list: a, bench2 and bench3. They are
    // numbered together, so a has id 0 and the benchmarks 1 and 2. Sharding the benchmarks on
    // their own would have kept bench1 and bench3.
    EXPECT_EQ(ids_of(first.benchmarks), (Ids{1, 2}));
    const auto second = prepare(RunOptions{.run_benchmarks = true, .shard = Shard{2, 1}}, list);
    EXPECT_EQ(names_of(second.checks), (Names{"c"}));
    EXPECT_EQ(names_of(second.benchmarks), (Names{"bench1"}));
    EXPECT_EQ(second.filtered_out, 3u);
    // Outside benchmark mode the same split holds, the benchmarks run as checks.
    const auto as_checks = prepare(RunOptions{.shard = Shard{2, 0}}, list);
    // Same positions as in benchmark mode, so changing the mode does not move an entry to another
    // shard.
    EXPECT_EQ(names_of(as_checks.checks), (Names{"a", "bench2", "bench3"}));
}

TEST(PrepareRun, WithoutAShardEverySelectedCheckStays)
{
    const auto plan = prepare(RunOptions{}, letters(4));
    EXPECT_EQ(names_of(plan.checks), (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(plan.filtered_out, 0u);
}

// ---- Worker count of a run ----

TEST(WorkerCountFor, OptionFirstThenTheVariable)
{
    using runner::options::MapEnvironment;
    const std::string variable(runner::options::threads_variable);
    // A value that would stop the run if it were parsed. The next line still gets 2, so the option
    // wins before the variable's text is judged.
    const MapEnvironment malformed{{variable, "four"}};
    EXPECT_EQ(std::get<std::size_t>(runner::execution::worker_count_for(RunOptions{.worker_count = 2}, malformed)), 2u);
    // A leading plus sign is accepted as part of a positive number.
    EXPECT_EQ(
        std::get<std::size_t>(runner::execution::worker_count_for(RunOptions{}, MapEnvironment{{variable, "+3"}})), 3u);
    // The loop variable is a std::string and not a pointer to characters, because the expected
    // message below is joined with +. Zero and negative numbers are refused with the same text as
    // words, and the message quotes the value as it was set.
    for (const std::string value : {"0", "-1", "four"}) {
        const auto result = runner::execution::worker_count_for(RunOptions{}, MapEnvironment{{variable, value}});
        ASSERT_TRUE(std::holds_alternative<FatalStop>(result)) << value;
        EXPECT_EQ(std::get<FatalStop>(result).message,
                  "PROFILE_CHECK_THREADS is `" + value + "`, should be a positive integer.");
    }
    // With neither the option nor the variable the count may differ between machines, so just the
    // lower bound of one worker is checked.
    EXPECT_GE(std::get<std::size_t>(runner::execution::worker_count_for(RunOptions{}, MapEnvironment{})), 1u);
}

}  // namespace

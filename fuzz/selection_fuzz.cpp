// Fuzz target: selection, run preparation, shuffling and shards over arbitrary check tables,
// checked against properties written here independently of the selection code:
//   - the kept entries are exactly those the filters, skips, expected-failure exclusion and
//     ignored selection say, in table order, and a sorted table's exact lookup agrees with the scan;
//   - run preparation numbers the kept entries in order, splits checks from benchmarks and counts
//     the rest as filtered out;
//   - shuffling is a permutation of the checks (benchmarks never move), and the same seed gives
//     the same order;
//   - the shards 0 to N - 1 of a run partition its selection, whatever the seed, each keeping the
//     positions index, index + N, ... of the selected list.
//
// Input: a header of option bytes, then records separated by NUL: the first few are filters and
// skip filters, the rest table entries (a flag byte, then the name).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/check/check_entry.hpp"
#include "runner/check/check_list.hpp"
#include "runner/options/run_options.hpp"
#include "runner/selection/run_plan.hpp"
#include "runner/selection/select_checks.hpp"
#include "runner/selection/shuffle.hpp"

#include "fuzz/require.hpp"

using runner::check::BenchmarkAsCheck;
using runner::check::BenchmarkFunction;
using runner::check::CheckEntry;
using runner::check::CheckFunction;
using runner::check::CheckList;
using runner::check::CheckResult;
using runner::check::PanicExpectation;
using runner::options::IgnoredSelection;
using runner::options::RunOptions;
using runner::options::Shard;
using runner::selection::PreparedCheck;
using runner::selection::RunPlan;

namespace {

using fuzz::fault;
using fuzz::require;

CheckResult a_check() { return std::nullopt; }
CheckResult a_benchmark(runner::execution::BenchmarkDriver&) { return std::nullopt; }

bool is_benchmark(const CheckEntry& entry) { return std::holds_alternative<BenchmarkFunction>(entry.body); }

bool matches(std::string_view pattern, std::string_view name, bool exact)
{
    if (exact) return pattern == name;
    if (pattern.empty()) return true;
    for (std::size_t at = 0; at + pattern.size() <= name.size(); ++at)
        if (name.compare(at, pattern.size(), pattern) == 0) return true;
    return false;
}

// What selection must keep of `table`, with the ignored flags it must leave.
std::vector<CheckEntry> expected_selection(const RunOptions& options, const std::vector<CheckEntry>& table)
{
    std::vector<CheckEntry> kept;
    for (CheckEntry entry : table) {
        const std::string_view name = entry.descriptor.name;
        bool keep = options.filters.empty();
        for (const auto& filter : options.filters) keep = keep || matches(filter, name, options.exact_match);
        for (const auto& skip : options.skip_filters) keep = keep && !matches(skip, name, options.exact_match);
        if (options.exclude_expected_failures && entry.descriptor.panic_expectation.kind != PanicExpectation::Kind::No)
            keep = false;
        if (options.ignored_selection == IgnoredSelection::OnlyIgnored && !entry.descriptor.ignored) keep = false;
        if (!keep) continue;
        if (options.ignored_selection != IgnoredSelection::RespectIgnore) entry.descriptor.ignored = false;
        kept.push_back(entry);
    }
    return kept;
}

struct Facts {
    std::string name;
    bool ignored;
    PanicExpectation::Kind expectation;
    std::size_t body;

    friend bool operator==(const Facts&, const Facts&) = default;
};

Facts facts_of(const CheckEntry& entry)
{
    return {std::string(entry.descriptor.name), entry.descriptor.ignored, entry.descriptor.panic_expectation.kind,
            entry.body.index()};
}

std::vector<Facts> facts_of(const std::vector<CheckEntry>& entries)
{
    std::vector<Facts> out;
    for (const auto& entry : entries) out.push_back(facts_of(entry));
    return out;
}

std::vector<std::string> names_of(const std::vector<PreparedCheck>& checks)
{
    std::vector<std::string> out;
    for (const auto& check : checks) out.emplace_back(check.entry.descriptor.name);
    return out;
}

RunPlan prepare(const RunOptions& options, const CheckList& list)
{
    auto result = runner::selection::prepare_run(options, list, [] {
        fault("the clock was read");
        return std::chrono::system_clock::time_point{};
    });
    require(std::holds_alternative<RunPlan>(result), "preparation stopped");
    return std::get<RunPlan>(std::move(result));
}

// The selected list as preparation walks it: benchmarks become run-once checks outside benchmark
// mode; a benchmark's body index stays that of a benchmark function only in benchmark mode.
std::vector<Facts> walked(const RunOptions& options, const std::vector<CheckEntry>& selected)
{
    std::vector<Facts> out = facts_of(selected);
    if (!options.run_benchmarks)
        for (auto& facts : out)
            if (facts.body == 1) facts.body = 2;
    return out;
}

void check_plan(const RunOptions& options, const CheckList& list, const std::vector<Facts>& selected)
{
    const RunPlan plan = prepare(options, list);
    // Shard of the walked list, in order.
    std::vector<Facts> expected;
    const Shard shard = options.shard.value_or(Shard{});
    for (std::size_t position = 0; position < selected.size(); ++position)
        if (position % shard.total == shard.index) expected.push_back(selected[position]);

    require(plan.selected == expected.size(), "selected count");
    require(plan.filtered_out == list.entries.size() - expected.size(), "filtered-out count");
    require(plan.seed == options.shuffle_seed, "seed");
    require(plan.checks.size() + plan.benchmarks.size() == expected.size(), "lists hold the selection");

    // Every id once, each naming the entry at that position of the shard's list.
    std::vector<bool> seen(expected.size(), false);
    const auto visit = [&](const std::vector<PreparedCheck>& prepared, bool benchmarks) {
        for (const auto& check : prepared) {
            require(check.id < expected.size() && !seen[check.id], "ids unique and in range");
            seen[check.id] = true;
            require(facts_of(check.entry) == expected[check.id], "id names its entry");
            require(is_benchmark(check.entry) == benchmarks, "split by body");
            require((check.entry.descriptor.name_padding == runner::check::NamePadding::PadRight) == benchmarks,
                    "padding");
        }
    };
    visit(plan.checks, false);
    visit(plan.benchmarks, true);
    // Benchmarks never move; checks keep walk order without a seed.
    for (std::size_t k = 1; k < plan.benchmarks.size(); ++k)
        require(plan.benchmarks[k - 1].id < plan.benchmarks[k].id, "benchmark order");
    if (!options.shuffle_seed) {
        for (std::size_t k = 1; k < plan.checks.size(); ++k)
            require(plan.checks[k - 1].id < plan.checks[k].id, "check order without a seed");
    } else {
        // The same seed gives the same order, and the order is the shuffle of the shard's own checks.
        const RunPlan again = prepare(options, list);
        require(names_of(again.checks) == names_of(plan.checks), "same seed, same order");
        RunOptions unshuffled = options;
        unshuffled.shuffle_seed.reset();
        std::vector<PreparedCheck> reference = prepare(unshuffled, list).checks;
        runner::selection::shuffle_checks(*options.shuffle_seed, reference);
        require(names_of(reference) == names_of(plan.checks), "the shuffle sees only the shard");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 12) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t filter_count = data[1] & 3;
    const std::size_t skip_count = data[1] >> 2 & 3;
    std::uint64_t seed = 0;
    for (int k = 0; k < 8; ++k) seed = seed << 8 | data[2 + k];
    const std::size_t shards = 1 + data[10] % 9;
    const std::uint8_t sorting = data[11];

    RunOptions options;
    options.exact_match = mode & 1;
    options.exclude_expected_failures = mode & 2;
    options.ignored_selection = (mode >> 2 & 3) == 1   ? IgnoredSelection::IncludeIgnored
                                : (mode >> 2 & 3) == 2 ? IgnoredSelection::OnlyIgnored
                                                       : IgnoredSelection::RespectIgnore;
    options.run_benchmarks = mode & 16;

    // Records: filters, skip filters, then entries.
    std::vector<std::string> records;
    std::string current;
    for (std::size_t i = 12; i < size; ++i) {
        if (data[i] == 0) {
            records.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    records.push_back(current);
    std::size_t next = 0;
    for (; next < records.size() && options.filters.size() < filter_count; ++next)
        options.filters.push_back(records[next]);
    for (; next < records.size() && options.skip_filters.size() < skip_count; ++next)
        options.skip_filters.push_back(records[next]);

    // Entries: a flag byte, then the name; names are unique within a table, so repeats are dropped.
    std::deque<std::string> names;
    std::set<std::string, std::less<>> used;
    std::vector<CheckEntry> table;
    for (; next < records.size(); ++next) {
        if (records[next].empty()) continue;
        const auto flags = static_cast<std::uint8_t>(records[next][0]);
        std::string name = records[next].substr(1);
        if (!used.insert(name).second) continue;
        names.push_back(std::move(name));
        CheckEntry entry{{}, &a_check};
        entry.descriptor.name = names.back();
        entry.descriptor.ignored = flags & 1;
        entry.descriptor.panic_expectation = (flags >> 1 & 3) == 1   ? PanicExpectation::yes()
                                             : (flags >> 1 & 3) == 2 ? PanicExpectation::yes_with_text("t")
                                                                     : PanicExpectation::no();
        if (flags & 8) entry.body = BenchmarkFunction{&a_benchmark};
        if ((flags & 0x30) == 0x30) entry.body = BenchmarkAsCheck{&a_benchmark};
        table.push_back(entry);
    }
    // A sorted table, marked as such, takes the exact lookup by search.
    const bool sorted = sorting & 1;
    if (sorted) {
        std::sort(table.begin(), table.end(),
                  [](const CheckEntry& a, const CheckEntry& b) { return a.descriptor.name < b.descriptor.name; });
    }
    const CheckList list{table, sorted};

    // Selection against the rule; the scan of an unsorted copy agrees with the search.
    const auto selected = runner::selection::select_checks(options, list);
    const auto expected = expected_selection(options, table);
    require(facts_of(selected) == facts_of(expected), "selection");
    if (sorted) {
        const CheckList unmarked{table, false};
        require(facts_of(runner::selection::select_checks(options, unmarked)) == facts_of(expected), "search agrees");
    }

    // Preparation without and with a seed, whole and in shards.
    const std::vector<Facts> walk = walked(options, expected);
    check_plan(options, list, walk);
    RunOptions seeded = options;
    seeded.shuffle_seed = seed;
    check_plan(seeded, list, walk);

    std::multiset<std::string> joined;
    for (std::size_t index = 0; index < shards; ++index) {
        RunOptions sharded = (sorting & 2) ? seeded : options;
        sharded.shard = Shard{shards, index};
        check_plan(sharded, list, walk);
        const RunPlan plan = prepare(sharded, list);
        for (const auto& name : names_of(plan.checks)) joined.insert(name);
        for (const auto& name : names_of(plan.benchmarks)) joined.insert(name);
    }
    std::multiset<std::string> all;
    for (const auto& facts : walk) all.insert(facts.name);
    require(joined == all, "shards partition the selection");
    return 0;
}

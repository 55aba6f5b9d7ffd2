#include "runner/selection/run_plan.hpp"

#include <algorithm>
#include <utility>

#include "runner/options/environment.hpp"
#include "runner/selection/select_checks.hpp"
#include "runner/selection/shuffle.hpp"

namespace runner::selection {

namespace {

bool is_benchmark(const check::CheckBody& body) { return std::holds_alternative<check::BenchmarkFunction>(body); }

}  // namespace

std::variant<std::uint64_t, options::FatalStop> clock_seed(std::chrono::system_clock::time_point now)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    if (since_epoch.count() < 0) {
        return options::FatalStop{"Failed to get system time: the system time lies before the Unix epoch"};
    }
    // The count is non-negative, so the conversion is the value modulo 2^64.
    return static_cast<std::uint64_t>(since_epoch.count());
}

std::variant<std::optional<std::uint64_t>, options::FatalStop> choose_seed(const options::RunOptions& options,
                                                                           const WallClock& clock)
{
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::optional<std::uint64_t>{};
    auto seed = clock_seed(clock());
    if (auto* stop = std::get_if<options::FatalStop>(&seed)) return std::move(*stop);
    return std::optional<std::uint64_t>{std::get<std::uint64_t>(seed)};
}

std::vector<check::CheckEntry> keep_shard(std::vector<check::CheckEntry> entries, options::Shard shard)
{
    std::vector<check::CheckEntry> kept;
    kept.reserve(entries.size() / shard.total + 1);
    // Stepping stops before `position + total` could pass the end, and so before it could wrap.
    for (std::size_t position = shard.index; position < entries.size(); position += shard.total) {
        kept.push_back(std::move(entries[position]));
        if (entries.size() - position <= shard.total) break;
    }
    return kept;
}

std::variant<RunPlan, options::FatalStop> prepare_run(const options::RunOptions& options, check::CheckList list)
{
    return prepare_run(options, std::move(list), [] { return std::chrono::system_clock::now(); });
}

std::variant<RunPlan, options::FatalStop> prepare_run(const options::RunOptions& options, check::CheckList list,
                                                      const WallClock& clock)
{
    // Table size, before selection consumes the list.
    const std::size_t table_size = list.entries.size();
    // Selection; benchmarks become run-once checks unless the run measures them.
    std::vector<check::CheckEntry> entries = select_checks(options, std::move(list));
    if (!options.run_benchmarks) entries = benchmarks_as_checks(std::move(entries));
    // This process's shard of the selection; numbering and shuffling see only what it keeps.
    if (options.shard) entries = keep_shard(std::move(entries), *options.shard);

    // Numbering, name padding and the split into checks and benchmarks, in walk order.
    RunPlan plan;
    const auto benchmarks = static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const check::CheckEntry& entry) { return is_benchmark(entry.body); }));
    plan.checks.reserve(entries.size() - benchmarks);
    plan.benchmarks.reserve(benchmarks);
    CheckId next_id = 0;
    for (check::CheckEntry& entry : entries) {
        const bool benchmark = is_benchmark(entry.body);
        entry.descriptor.name_padding = benchmark ? check::NamePadding::PadRight : check::NamePadding::NoPadding;
        PreparedCheck prepared{next_id++, std::move(entry)};
        (benchmark ? plan.benchmarks : plan.checks).push_back(std::move(prepared));
    }
    const std::size_t in_lists = plan.checks.size() + plan.benchmarks.size();

    // Filtered out: everything in the table that is in neither list.
    plan.filtered_out = table_size - in_lists;
    // Seed: given, from the clock, or none.
    auto seed = choose_seed(options, clock);
    if (auto* stop = std::get_if<options::FatalStop>(&seed)) return std::move(*stop);
    plan.seed = std::get<std::optional<std::uint64_t>>(seed);
    // Selected: the entries in both lists.
    plan.selected = in_lists;
    // Shuffle: the check list only, never the benchmarks. The worker count is fixed by the executor.
    if (plan.seed) shuffle_checks(*plan.seed, plan.checks);
    return plan;
}

}  // namespace runner::selection

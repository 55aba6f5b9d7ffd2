// Run preparation: selection, conversion of benchmarks, numbering,
// the split into checks and benchmarks, the filtered-out and selected counts, the seed and the
// shuffle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "runner/check/check_list.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/run_options.hpp"
#include "runner/selection/prepared_check.hpp"

namespace runner::selection {

struct RunPlan {
    // The table size minus the entries in both lists.
    std::size_t filtered_out = 0;
    // The entries in both lists.
    std::size_t selected = 0;
    // The shuffle seed the run announces; the check list is shuffled with it when present.
    std::optional<std::uint64_t> seed;
    // Checks (benchmarks run as checks included), in start order.
    std::vector<PreparedCheck> checks;
    // Benchmarks run as benchmarks (only in benchmark mode), in table order; never shuffled.
    std::vector<PreparedCheck> benchmarks;
};

// The wall clock consulted for a clock-derived seed.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Nanoseconds from the Unix epoch to `now`, modulo 2^64; a time before the epoch is a fatal stop
// whose message begins "Failed to get system time".
std::variant<std::uint64_t, options::FatalStop> clock_seed(std::chrono::system_clock::time_point now);

// The seed of a run: `shuffle_seed` when present, else the clock's when `shuffle` is set, else none.
// The clock is read only in the middle case.
std::variant<std::optional<std::uint64_t>, options::FatalStop> choose_seed(const options::RunOptions& options,
                                                                           const WallClock& clock);

// The entries at positions index, index + total, index + 2 total, ... of `entries`, in their order.
// The shards 0 to total - 1 of one list partition it.
std::vector<check::CheckEntry> keep_shard(std::vector<check::CheckEntry> entries, options::Shard shard);

// Performs the preparation steps in order (the worker count is not part of it): N, select, convert
// benchmarks unless `run_benchmarks`, keep the options' shard (checks and benchmarks alike, before
// any shuffle, so that the shards partition the selection whatever the seed; the entries it drops
// count as filtered out), number and split, filtered-out count, seed, selected count,
// shuffle of the check list when there is a seed. The first form reads the system clock.
std::variant<RunPlan, options::FatalStop> prepare_run(const options::RunOptions& options, check::CheckList list);
std::variant<RunPlan, options::FatalStop> prepare_run(const options::RunOptions& options, check::CheckList list,
                                                      const WallClock& clock);

}  // namespace runner::selection

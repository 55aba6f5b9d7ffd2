// Start-up cost of the default worker count: how long counting the usable processors takes.
//
//   build/default/processor_count_bench
//
//   BM_affinity_processors     the affinity mask alone (one system call).
//   BM_cgroup_quota_processors the container quota of the real system: /proc/self/cgroup, then the
//                              cpu.max files of the unified hierarchy or, for a cgroup v1 cpu
//                              controller, /proc/self/mountinfo and the cfs files.
//   BM_available_processors    both, as a run without a worker-count option pays once.
#include <benchmark/benchmark.h>

#include "runner/options/processor_count.hpp"

namespace {

void BM_affinity_processors(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(runner::options::affinity_processors());
}
BENCHMARK(BM_affinity_processors);

void BM_cgroup_quota_processors(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(runner::options::cgroup_quota_processors("/"));
}
BENCHMARK(BM_cgroup_quota_processors);

void BM_available_processors(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(runner::options::available_processors());
}
BENCHMARK(BM_available_processors);

}  // namespace

BENCHMARK_MAIN();

// Benchmarks of the profile timeline summariser, reported as nanoseconds per activity record.
//
//   build/default/summarize_bench            (the "ns/record" column is the figure to read)
//
// Input: `record_count` records drawn from std::mt19937_64 seeded with `seed` (below), the same
// list on every run:
//   kind    uniform over 0 to 4 (so kinds 3 and 4, multicast and paired by kind, occur too);
//   start   uniform over [0, 1'000'000);
//   stop    uniform over [0, 1'000'000), drawn independently of start, so about half the records
//           stop before they start (the summariser accepts those);
//   fanout  uniform over 0 to 3 (multicast: > 1 unpaired, > 2 paired);
//   paired  uniform over 0 and 1.
//
// Benchmarks, each for 1K, 64K and 1M records:
//   BM_build_activity_list  builds the activity list as JsonValues from the drawn numbers (an array
//                           of n arrays of five numbers) and destroys it again. A JsonValue number is
//                           held inline and an Array built with reserve is taken over as it is, so
//                           there is one allocation per record (its 80-byte array of five) plus the
//                           outer one; the "allocs/record" counter shows it.
//   BM_summarize            summarize() on a list built beforehand (its result is destroyed in the
//                           loop too).
// and, to show where summarize's time goes:
//   BM_summarize_reading    summarize() on the same list with every stop set to 0: reading and
//                           validating the records and filling the event list, no sort or sweep.
//   BM_sort_and_sweep       timeline_codes() (sort and sweep) on a copy of the event list, the copy
//                           included.
//
// The allocator is told to keep memory it gets back (mallopt below), so that the list benchmark
// measures building rather than the kernel handing out fresh zeroed pages each iteration. It
// changes nothing for summarize's own event list at 1M records (32 MiB), which summarize maps
// itself on every call, advised to be backed by huge pages. Set
// PRC_BENCH_DEFAULT_MALLOC=1 to run with glibc's defaults.
//
// Pin the benchmark to one processor and compare layouts or builds side by side in one run:
//   taskset -c 3 build/default/summarize_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "json/json_value.hpp"
#include "src/profile_report/summarize.hpp"

namespace {

// Allocation counting, switched on only for one untimed build.
bool counting_allocations = false;
std::size_t allocation_count = 0;

}  // namespace

// Replacing the global allocation functions with ones that use malloc and free directly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    if (counting_allocations) ++allocation_count;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using json::JsonValue;

constexpr std::uint64_t seed = 0x5eed'2024'0001;

using RawRecord = std::array<std::uint64_t, 5>;

std::vector<RawRecord> draw_records(std::size_t record_count)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint64_t> kind(0, 4);
    std::uniform_int_distribution<std::uint64_t> time(0, 999'999);
    std::uniform_int_distribution<std::uint64_t> fanout(0, 3);
    std::uniform_int_distribution<std::uint64_t> paired(0, 1);
    std::vector<RawRecord> records(record_count);
    for (RawRecord& record : records) {
        record[0] = kind(rng);
        record[1] = time(rng);
        record[2] = time(rng);
        record[3] = fanout(rng);
        record[4] = paired(rng);
    }
    return records;
}

JsonValue build_activity_list(const std::vector<RawRecord>& raw)
{
    JsonValue::Array records;
    records.reserve(raw.size());
    for (const RawRecord& r : raw) {
        JsonValue::Array record;
        record.reserve(5);
        for (const std::uint64_t element : r) record.push_back(JsonValue::number(element));
        records.push_back(JsonValue::array(std::move(record)));
    }
    return JsonValue::array(std::move(records));
}

void set_ns_per_record(benchmark::State& state, std::size_t record_count)
{
    // Records per second per iteration, inverted: seconds (shown as ns) per record.
    state.counters["ns/record"] = benchmark::Counter(
        static_cast<double>(record_count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_build_activity_list(benchmark::State& state)
{
    const auto record_count = static_cast<std::size_t>(state.range(0));
    const std::vector<RawRecord> raw = draw_records(record_count);

    allocation_count = 0;
    counting_allocations = true;
    {
        JsonValue counted = build_activity_list(raw);
        benchmark::DoNotOptimize(counted);
    }
    counting_allocations = false;
    state.counters["allocs/record"] = static_cast<double>(allocation_count) / static_cast<double>(record_count);

    for (auto _ : state) {
        JsonValue list = build_activity_list(raw);
        benchmark::DoNotOptimize(list);
    }
    set_ns_per_record(state, record_count);
}

// Times summarize on `records`, built into an activity list beforehand.
void time_summarize(benchmark::State& state, const std::vector<RawRecord>& records)
{
    const JsonValue list = build_activity_list(records);
    for (auto _ : state) {
        JsonValue summary = profile_report::summarize(list);
        benchmark::DoNotOptimize(summary);
    }
    set_ns_per_record(state, records.size());
}

void BM_summarize(benchmark::State& state)
{
    time_summarize(state, draw_records(static_cast<std::size_t>(state.range(0))));
}

// With every stop 0 the end time is 0, so only reading the records is timed.
void BM_summarize_reading(benchmark::State& state)
{
    std::vector<RawRecord> raw = draw_records(static_cast<std::size_t>(state.range(0)));
    for (RawRecord& record : raw) record[2] = 0;
    time_summarize(state, raw);
}

void BM_sort_and_sweep(benchmark::State& state)
{
    const auto record_count = static_cast<std::size_t>(state.range(0));
    std::vector<profile_report::ActivityEvent> events;
    std::uint32_t end = 0;
    for (const RawRecord& r : draw_records(record_count)) {
        const bool paired = r[4] != 0;
        const bool multicast = r[3] > (paired ? 2u : 1u);
        const auto start = static_cast<std::uint32_t>(r[1]);
        const auto stop = static_cast<std::uint32_t>(r[2]);
        events.push_back({.time = start, .multicast = multicast, .paired = paired, .delta = +1, .kind = r[0]});
        events.push_back({.time = stop, .multicast = multicast, .paired = paired, .delta = -1, .kind = r[0]});
        end = std::max(end, stop);
    }
    std::vector<profile_report::ActivityEvent> work(events.size());
    for (auto _ : state) {
        std::copy(events.begin(), events.end(), work.begin());
        std::string codes = profile_report::timeline_codes(work, end);
        benchmark::DoNotOptimize(codes);
    }
    set_ns_per_record(state, record_count);
}

constexpr std::int64_t sizes[] = {1 << 10, 1 << 16, 1 << 20};

BENCHMARK(BM_build_activity_list)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_summarize)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_summarize_reading)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sort_and_sweep)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("PRC_BENCH_DEFAULT_MALLOC") == nullptr) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

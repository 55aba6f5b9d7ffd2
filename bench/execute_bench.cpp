// The executor against what its threads cost at the least, and parallel checks against the same
// check functions called one after the other.
//
//   build/default/execute_bench --benchmark_min_time=1   (compare the "real" columns in pairs)
//
// Every run uses capture (a buffer per check) and an event sink that discards the events.
//
//   trivial_10000/execute/workers:W       execute_checks on 10,000 checks that return at once.
//   trivial_10000/thread_floor/alive:W    the floor: 10,000 threads of 2 MiB stack, each created and
//                                         joined, at most W alive, the oldest joined first.
//   trivial_10000/receive_floor/alive:W   the floor of a thread that reports a result: each thread
//                                         puts its handle on a locked queue and wakes the waiting
//                                         creator, which takes the first handle and joins that
//                                         thread; at most W alive. With W = 1 it is one check's
//                                         create, receive, join; with more, the threads are
//                                         collected in the order they finish.
//   sleep_5ms_1000/execute/workers:15     1,000 checks that each sleep 5 ms, on 15 workers.
//   sleep_5ms_1000/one_after_another      the same 1,000 functions called in a loop.
//   busy_5ms_1000/execute/workers:15      1,000 checks that each spin for 5 ms of their own CPU time.
//   busy_5ms_1000/one_after_another       the same 1,000 functions called in a loop; the ideal for
//                                         the parallel run is this time over min(15, nproc).
//   busy_5ms_1000/thread_pool/threads:15  the same 1,000 functions taken from a shared counter by 15
//                                         plain threads: what the machine gives right now, for a
//                                         shared machine whose other load takes cores away.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "bench/thread_floor.hpp"
#include "runner/execution/execute_checks.hpp"
#include "runner/execution/thread_stack_size.hpp"

namespace {

using runner::check::CheckResult;

class DiscardingSink final : public runner::execution::EventSink {
public:
    std::error_code deliver(runner::execution::RunEvent event) override
    {
        benchmark::DoNotOptimize(event);
        return {};
    }
};

CheckResult trivial() { return std::nullopt; }

CheckResult sleeps_5_ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::nullopt;
}

std::chrono::nanoseconds thread_cpu_time()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// 5 ms of this thread's own processor time, however long the wait for a processor.
CheckResult spins_5_ms()
{
    const auto until = thread_cpu_time() + std::chrono::milliseconds(5);
    while (thread_cpu_time() < until) {
    }
    return std::nullopt;
}

runner::check::CheckList checks_of(std::size_t count, runner::check::CheckFunction function)
{
    // Names outlive every run: the descriptors only view them.
    static std::deque<std::string> names;
    runner::check::CheckList list{{}, true};
    for (std::size_t index = 0; index < count; ++index) {
        std::string number = std::to_string(index);
        names.push_back("bench::check_" + std::string(6 - number.size(), '0') + number);
        list.entries.push_back({{.name = names.back()}, function});
    }
    return list;
}

void execute(benchmark::State& state, std::size_t count, runner::check::CheckFunction function)
{
    const auto list = checks_of(count, function);
    const runner::options::RunOptions options{.worker_count = static_cast<std::size_t>(state.range(0))};
    DiscardingSink sink;
    for (auto _ : state) {
        const auto result = runner::execution::execute_checks(options, list, sink);
        if (std::get<std::error_code>(result)) state.SkipWithError("the sink failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

void* returns_at_once(void*) { return nullptr; }

void thread_floor(benchmark::State& state)
{
    const auto alive_at_most = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t tasks = 10'000;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, runner::execution::default_stack_size);
    for (auto _ : state) {
        std::deque<pthread_t> alive;
        for (std::size_t task = 0; task < tasks; ++task) {
            if (alive.size() == alive_at_most) {
                pthread_join(alive.front(), nullptr);
                alive.pop_front();
            }
            pthread_t thread{};
            if (pthread_create(&thread, &attributes, &returns_at_once, nullptr) != 0) {
                state.SkipWithError("pthread_create failed");
                break;
            }
            alive.push_back(thread);
        }
        for (pthread_t thread : alive) pthread_join(thread, nullptr);
    }
    pthread_attr_destroy(&attributes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tasks));
}

void receive_floor(benchmark::State& state)
{
    const auto alive_at_most = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t tasks = 10'000;
    for (auto _ : state) {
        if (!bench::start_and_join_threads(tasks, alive_at_most)) {
            state.SkipWithError("pthread_create failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tasks));
}

void one_after_another(benchmark::State& state, runner::check::CheckFunction function)
{
    for (auto _ : state) {
        for (int call = 0; call < 1000; ++call) benchmark::DoNotOptimize(function());
    }
}

void thread_pool(benchmark::State& state, runner::check::CheckFunction function)
{
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (std::size_t thread = 0; thread < threads; ++thread) {
            pool.emplace_back([&] {
                while (next.fetch_add(1) < 1000) benchmark::DoNotOptimize(function());
            });
        }
        for (std::thread& thread : pool) thread.join();
    }
}

const int registered = [] {
    for (const int workers : {1, 15}) {
        benchmark::RegisterBenchmark("trivial_10000/execute", execute, 10'000, &trivial)
            ->ArgName("workers")
            ->Arg(workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("trivial_10000/thread_floor", thread_floor)
            ->ArgName("alive")
            ->Arg(workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("trivial_10000/receive_floor", receive_floor)
            ->ArgName("alive")
            ->Arg(workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("sleep_5ms_1000/execute", execute, 1000, &sleeps_5_ms)
        ->ArgName("workers")
        ->Arg(15)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sleep_5ms_1000/one_after_another", one_after_another, &sleeps_5_ms)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("busy_5ms_1000/execute", execute, 1000, &spins_5_ms)
        ->ArgName("workers")
        ->Arg(15)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("busy_5ms_1000/one_after_another", one_after_another, &spins_5_ms)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("busy_5ms_1000/thread_pool", thread_pool, &spins_5_ms)
        ->ArgName("threads")
        ->Arg(15)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();

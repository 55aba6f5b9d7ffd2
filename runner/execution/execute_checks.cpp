#include "runner/execution/execute_checks.hpp"

#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runner/execution/classify_outcome.hpp"
#include "runner/execution/result_queue.hpp"
#include "runner/execution/start_check.hpp"
#include "runner/execution/thread_stack_size.hpp"
#include "runner/execution/worker_count.hpp"
#include "runner/failure/panic.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/selection/run_plan.hpp"

namespace runner::execution {

namespace {

using Clock = std::chrono::steady_clock;
using selection::CheckId;
using selection::PreparedCheck;

// How a run of the check list ended: by running out of checks, by fail-fast, or by a sink error.
struct ListEnd {
    std::error_code error;
    bool stopped_by_fail_fast = false;
};

// Everything the runner thread needs to start checks.
struct Runner {
    const options::RunOptions& options;
    EventSink& sink;
    ResultSender results;
    WorkerSettings workers;
    bool force_ignore;

    // `waited_for_at_once`: the runner has nothing to do but wait for this check once it started,
    // so its worker starts on the runner's processor.
    RunningCheck start(PreparedCheck& check, bool ignore, bool waited_for_at_once)
    {
        const auto placement = waited_for_at_once ? ThreadPlacement::CallersProcessor : ThreadPlacement::Anywhere;
        return start_check(options, ignore, check.id, std::move(check.entry), results, workers, placement);
    }

    // Joins the check, then sends `Finished`; true when fail-fast applies to it.
    std::error_code finish(RunningCheck running, CompletedCheck completed, bool& fail_fast_applies)
    {
        join_check(std::move(running), completed);
        fail_fast_applies = options.fail_fast && completed.outcome.is_failure();
        return sink.deliver(event::Finished{std::move(completed)});
    }

    // A check that runs alone, one at a time: what the run gathered goes out before its thread
    // starts, since the runner would only wait for it after. A check that ends the process (a kill
    // from outside, say) then cannot take the results already known with it.
    RunningCheck start_alone(PreparedCheck& check, bool ignore, bool waited_for_at_once)
    {
        // An ignored check gets no thread: the runner does not wait for it, and its text can wait too.
        if (!ignore && !check.entry.descriptor.ignored) io::flush_thread_output_before_wait();
        return start(check, ignore, waited_for_at_once);
    }

    // `finish` for the one check running when checks run one at a time: its thread is joined before
    // its result is taken, which costs the runner one wait instead of two.
    std::error_code finish_alone(RunningCheck running, bool& fail_fast_applies)
    {
        return finish({}, join_and_receive(std::move(running), *results), fail_fast_applies);
    }
};

ListEnd run_serial(Runner& runner, std::vector<PreparedCheck>& checks)
{
    for (PreparedCheck& check : checks) {
        if (auto error = runner.sink.deliver(event::Started{check.entry.descriptor})) return {error};
        // A run of one check has nothing to gain from placing its worker.
        RunningCheck running = runner.start_alone(check, runner.force_ignore, checks.size() > 1);
        bool stop = false;
        if (auto error = runner.finish_alone(std::move(running), stop)) return {error};
        if (stop) return {{}, true};
    }
    return {};
}

struct DeadlineEntry {
    CheckId id;
    check::CheckDescriptor descriptor;
    Clock::time_point deadline;
};

// `now + span`, or the clock's last instant when that cannot be represented.
Clock::time_point deadline_after(Clock::time_point now, std::chrono::nanoseconds span)
{
    if (span <= Clock::duration::zero()) return now;
    if (span >= Clock::time_point::max() - now) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(span);
}

class ParallelRun {
public:
    ParallelRun(Runner& runner, std::size_t workers, std::chrono::nanoseconds warning_after)
        : runner_(runner), workers_(workers), warning_after_(warning_after)
    {
    }

    ListEnd run(std::vector<PreparedCheck>& checks)
    {
        auto next = checks.begin();
        while (next != checks.end() || !running_.empty()) {
            if (running_.size() < workers_ && next != checks.end()) {
                // One reading of the clock serves every check started in this round.
                const Clock::time_point deadline = deadline_after(Clock::now(), warning_after_);
                for (; running_.size() < workers_ && next != checks.end(); ++next) {
                    // The last check, started with none other running, is waited for at once.
                    const bool alone = running_.empty() && std::next(next) == checks.end() && checks.size() > 1;
                    if (auto error = start(*next, deadline, alone)) return {error};
                }
            }

            std::optional<CompletedCheck> arrived;
            if (next == checks.end() && running_.size() == 1) {
                if (auto error = wait_for_last(arrived)) return {error};
            }
            while (!arrived) {
                if (deadlines_.empty() || deadlines_.front().deadline == Clock::time_point::max()) {
                    arrived = runner_.results->receive();
                    if (deadlines_.empty()) break;
                } else {
                    arrived = runner_.results->receive_until(deadlines_.front().deadline);
                }
                // Timed-out checks come first, so a result that arrives after its check's deadline
                // still gets its warning, just before it finishes.
                if (auto error = warn_timed_out()) return {error};
            }

            auto collected = running_.extract(arrived->id);
            RunningCheck running = collected.empty() ? RunningCheck{} : std::move(collected.mapped());
            bool stop = false;
            if (auto error = runner_.finish(std::move(running), std::move(*arrived), stop)) return {error};
            if (stop) return {{}, true};
        }
        return {};
    }

private:
    std::error_code start(PreparedCheck& check, Clock::time_point deadline, bool alone)
    {
        if (auto error = runner_.sink.deliver(event::Started{check.entry.descriptor})) return error;
        DeadlineEntry entry{check.id, check.entry.descriptor, deadline};
        running_.emplace(check.id, runner_.start(check, runner_.force_ignore, alone));
        deadlines_.push_back(std::move(entry));
        return {};
    }

    // With one check left, running, the runner waits for its thread to end rather than for its
    // result, which it sends just before: one wake-up instead of two. A deadline that passes first
    // ends the wait as a result would; so does the result when it is there by then. Leaves
    // `arrived` empty for a check that has no thread of its own.
    std::error_code wait_for_last(std::optional<CompletedCheck>& arrived)
    {
        Thread& thread = running_.begin()->second.thread;
        if (!thread.joinable()) return {};
        io::flush_thread_output_before_wait();
        while (true) {
            const bool limited = !deadlines_.empty() && deadlines_.front().deadline != Clock::time_point::max();
            const std::optional<bool> ended =
                limited ? thread.join_until(deadlines_.front().deadline) : std::optional<bool>(thread.join());
            arrived = ended ? runner_.results->receive() : runner_.results->receive_until(Clock::now());
            if (arrived && ended && *ended) arrived->outcome = after_thread_panic(std::move(arrived->outcome));
            if (auto error = warn_timed_out()) return error;
            if (arrived) return {};
        }
    }

    std::error_code warn_timed_out()
    {
        const Clock::time_point now = Clock::now();
        while (!deadlines_.empty() && deadlines_.front().deadline <= now) {
            DeadlineEntry entry = std::move(deadlines_.front());
            deadlines_.pop_front();
            if (!running_.contains(entry.id)) continue;
            if (auto error = runner_.sink.deliver(event::RunningLong{std::move(entry.descriptor)})) return error;
        }
        return {};
    }

    Runner& runner_;
    std::size_t workers_;
    std::chrono::nanoseconds warning_after_;
    // Checks started and not yet collected. Dropping it abandons their threads.
    std::unordered_map<CheckId, RunningCheck> running_;
    std::deque<DeadlineEntry> deadlines_;
};

std::error_code run_benchmarks(Runner& runner, std::vector<PreparedCheck>& benchmarks)
{
    for (PreparedCheck& benchmark : benchmarks) {
        if (auto error = runner.sink.deliver(event::Started{benchmark.entry.descriptor})) return error;
        RunningCheck running = runner.start_alone(benchmark, false, true);
        bool unused = false;
        if (auto error = runner.finish_alone(std::move(running), unused)) return error;
    }
    return {};
}

}  // namespace

ExecutionResult execute_checks(const options::RunOptions& options, check::CheckList checks, EventSink& sink,
                               const ExecutorSettings& settings)
{
    static const options::ProcessEnvironment process_environment;
    const options::Environment& environment = settings.environment ? *settings.environment : process_environment;

    auto prepared = selection::prepare_run(options, std::move(checks));
    if (auto* stop = std::get_if<options::FatalStop>(&prepared)) return std::move(*stop);
    selection::RunPlan& plan = std::get<selection::RunPlan>(prepared);
    if (auto error = sink.deliver(event::FilteredOut{plan.filtered_out})) return error;
    if (auto error = sink.deliver(event::Selected{plan.selected, plan.seed})) return error;

    const auto worker_count = worker_count_for(options, environment);
    if (auto* stop = std::get_if<options::FatalStop>(&worker_count)) return *stop;
    const std::size_t workers = std::max<std::size_t>(std::get<std::size_t>(worker_count), 1);

    Runner runner{options, sink, std::make_shared<ResultQueue>(workers + 1),
                  WorkerSettings{settings.environment ? stack_size_from(environment) : process_stack_size(),
                                 settings.create_thread},
                  !options.run_checks};

    const ListEnd end = workers == 1 ? run_serial(runner, plan.checks)
                                     : ParallelRun(runner, workers, settings.warning_after).run(plan.checks);
    if (end.error || end.stopped_by_fail_fast) return end.error;
    if (options.run_benchmarks) return run_benchmarks(runner, plan.benchmarks);
    return std::error_code{};
}

}  // namespace runner::execution

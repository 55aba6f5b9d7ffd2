// Starting one check on a worker thread of its own, and collecting it.
#pragma once

#include <cstddef>

#include "runner/check/check_entry.hpp"
#include "runner/execution/outcome.hpp"
#include "runner/execution/result_queue.hpp"
#include "runner/execution/thread.hpp"
#include "runner/execution/thread_stack_size.hpp"
#include "runner/options/run_options.hpp"
#include "runner/selection/run_plan.hpp"

namespace runner::execution {

// How worker threads are made.
struct WorkerSettings {
    std::size_t stack_size = default_stack_size;
    // pthread_create when empty.
    ThreadCreator create_thread;
};

// A started check: the handle of its worker thread, or a thread that is not joinable for checks that
// ran on the calling thread (ignored checks, benchmarks, checks whose thread the system refused).
struct RunningCheck {
    Thread thread;
};

// Starts the check and makes sure that exactly one `CompletedCheck` for it reaches `results`: before
// returning for an ignored check (`force_ignore` or its descriptor's flag), a benchmark (run here,
// measuring) and a check whose worker the system refused for lack of resources (run here instead);
// later from the worker thread, named with the check's full name, otherwise. Any other failure to
// create the thread is the panic "failed to spawn thread to run test: {error}". `placement` is
// CallersProcessor when the caller waits for the check as soon as it is started.
RunningCheck start_check(const options::RunOptions& options, bool force_ignore, selection::CheckId id,
                         check::CheckEntry entry, const ResultSender& results, const WorkerSettings& settings = {},
                         ThreadPlacement placement = ThreadPlacement::Anywhere);

// Waits for the check's worker thread to end. When the thread ended by a panic after it reported
// success, the outcome becomes "panicked after reporting success".
void join_check(RunningCheck running, CompletedCheck& completed);

// Waits for the check's worker thread to end, then takes the check's result from `results`, which
// must receive nothing else meanwhile; the outcome changes as with `join_check`. A worker sends its
// result before it ends, so the result is waiting by then, and the caller sleeps once per check (until
// the thread ends) rather than twice (until the result arrives, then until the thread ends).
CompletedCheck join_and_receive(RunningCheck running, ResultQueue& results);

}  // namespace runner::execution

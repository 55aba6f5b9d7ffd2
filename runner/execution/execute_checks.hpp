// The executor: runs the selected checks on worker threads and reports what happens as events.
#pragma once

#include <chrono>
#include <system_error>
#include <variant>

#include "runner/check/check_list.hpp"
#include "runner/execution/run_event.hpp"
#include "runner/execution/thread.hpp"
#include "runner/options/environment.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/run_options.hpp"

namespace runner::execution {

struct ExecutorSettings {
    // How long a check runs in parallel mode before it is reported as running long.
    std::chrono::nanoseconds warning_after = std::chrono::seconds(60);
    // Where the default worker count and the worker stack size are read; the process's own
    // environment when null.
    const options::Environment* environment = nullptr;
    // Makes the worker threads; pthread_create when empty. Tests put failures and delays here.
    ThreadCreator create_thread;
};

// Success (an empty error code), the event sink's first I/O error, or a fatal stop of the run's
// preparation (the caller writes its message and ends with status 101).
using ExecutionResult = std::variant<std::error_code, options::FatalStop>;

// Prepares the run (selection, numbering, the filtered-out and selected events, the worker count,
// the shuffle), runs the checks one after the other with one worker or up to the worker count at
// once with more, reporting results in completion order and each check still running after
// `warning_after` once, stops after the first failing check with `fail_fast`, and runs the
// benchmarks last, one at a time, when the run measures them. Checks still running when fail-fast
// or a sink error ends the run are abandoned; they own everything they touch.
ExecutionResult execute_checks(const options::RunOptions& options, check::CheckList checks, EventSink& sink,
                               const ExecutorSettings& settings = {});

}  // namespace runner::execution

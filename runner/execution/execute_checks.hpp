// The executor: runs the selected checks on worker threads and reports what happens as events.
#pragma once

#include <chrono>
#include <system_error>
#include <variant>

#include "runner/check/check_list.hpp"
#include "runner/execution/run_event.hpp"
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
};

// Success (an empty error code), the event sink's first I/O error, or a fatal stop of the run's
// preparation (the caller writes its message and ends with status 101).
using ExecutionResult = std::variant<std::error_code, options::FatalStop>;

ExecutionResult execute_checks(const options::RunOptions& options, check::CheckList checks, EventSink& sink,
                               const ExecutorSettings& settings = {});

}  // namespace runner::execution

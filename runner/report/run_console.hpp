// The console driver of a run: builds the run's writers (`make_run_writers`), runs the checks, turns
// every event into writer calls and tally updates, and returns the run's verdict.
#pragma once

#include <system_error>
#include <variant>

#include "runner/check/check_list.hpp"
#include "runner/execution/execute_checks.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/run_options.hpp"

namespace runner::report {

// The verdict (true when no check failed), the I/O error that stopped the run, or a fatal stop of
// its preparation.
using RunResult = std::variant<bool, std::error_code, options::FatalStop>;

RunResult run_console(const options::RunOptions& options, check::CheckList checks,
                      const execution::ExecutorSettings& settings = {});

}  // namespace runner::report

// The runner's main flow and the process entry around it. An executable is the runner plus its
// check table: its `main` returns `run_entry(argc, argv, table)`.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "runner/check/check_entry.hpp"
#include "runner/check/check_list.hpp"

namespace runner::entry {

// Parses the command line and shows the help, reports an option error, lists the selected checks
// or runs them. A run also follows the test harness's variables (harness_environment.hpp): it keeps
// only its shard of the selection, touches the shard status file and writes the JUnit document to
// the XML output file besides the console report. Returns when the process is to end with status
// 0; every other way out ends the process with status 101 itself.
void runner_main(std::span<const std::string> arguments, check::CheckList checks);

// The process entry: prepares the process (process_setup.hpp), creates the harness's
// premature-exit marker (removed again on every end the runner chooses, status 0 or 101, but left
// behind by a crash or an exit called from a check), collects the arguments (a non-UTF-8 one ends
// the process with 101), and calls `runner_main` with a copy of `table` sorted by name inside a
// catch point. A table already sorted is copied as it is; one with a name twice ends the
// process with 101. A panic that reaches the catch point has been reported and ends the process
// with 101. Returns the exit status 0. `table` may be a hand-written table or
// `check::declared_checks()`.
int run_entry(int argc, char** argv, std::span<const check::CheckEntry> table);

// Writes `message` to standard error in one write, flushes standard output, removes the
// premature-exit marker and ends the process with status 101 at once, without running static
// destructors (abandoned workers may still run).
[[noreturn]] void fail_process(std::string_view message);

// "error: io error when listing tests: {error}\n" with the error's diagnostic form.
std::string io_error_message(std::error_code error);

}  // namespace runner::entry

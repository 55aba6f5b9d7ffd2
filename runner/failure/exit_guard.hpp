// A call of exit or quick_exit from check code ends the run as a failure.
//
// Check code that calls exit (or quick_exit) would otherwise end the process with the status it
// chose, 0 included, in the middle of the report. While a run is in progress and the runner itself
// has not decided to exit, the guard shows the calling thread's captured output, writes one line
// to standard error,
//     "error: exit({status}) was called while these tests were running: {name}, {name}\n"
//     "error: quick_exit was called while these tests were running: {name}, {name}\n"
// (quick_exit does not pass its status on to its handlers), and ends the process through the
// runner's own way out with status 101.
#pragma once

#include <string_view>

namespace runner::failure {

// Registers the guard with on_exit and at_quick_exit. `end_process` receives an empty message and
// must not return: it is the runner's way out with status 101.
void install_exit_guard(void (*end_process)(std::string_view message)) noexcept;

// Called by the runner just before it ends the process itself: exits from now on pass.
void permit_process_exit() noexcept;

}  // namespace runner::failure

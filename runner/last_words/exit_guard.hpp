// A call of exit or quick_exit from check code ends the run as a failure.
//
// Check code that calls exit (or quick_exit) would otherwise end the process with the status it
// chose, 0 included, in the middle of the report, and run the process's exit handlers and static
// destructors under the checks still running. The runner's libraries carry the link options
// `--wrap=exit` and `--wrap=quick_exit` (runner/last_words/CMakeLists.txt), so every call of either
// in the executable, a consumer's included, reaches the guard before the C library sees it. From
// the guard's installation until the runner claims the end of the process itself, the first call
// made in the runner's own process (not in a child that check code forked) shows the calling
// thread's captured output, writes one line to standard error,
//     "error: exit({status}) was called while these tests were running: {name}, {name}\n"
//     "error: quick_exit was called while these tests were running: {name}, {name}\n"
// and ends the process through the runner's own way out with status 101, without running the
// exit handlers. The calling thread's check comes first in the list: the check a worker runs, or
// for a thread that check code started, that check, even when it has ended by then
// (thread_check.hpp). A later call from another thread, or the runner's own end, waits to be ended
// with the process. On the way only try-locks are taken. `_exit` and `_Exit` pass.
//
// An exit the wrap cannot see (called from a shared library, or by a program linked without the
// options) is still caught by an exit handler, after the C library has destroyed the calling
// thread's thread_local objects: that handler writes the same line but shows no captured output.
#pragma once

#include <string_view>

namespace runner::last_words {

// Arms the guard. `end_process` receives an empty message and must not return: it is the runner's
// way out with status 101, and may only try locks.
void install_exit_guard(void (*end_process)(std::string_view message)) noexcept;

// For a check run on the runner's own thread (its worker was refused, or a benchmark) whose thread
// ends early (pthread_exit, cancellation): the run cannot go on without that thread. Shows the
// thread's captured output, writes
//     "error: the main thread ended early (pthread_exit or cancellation) while these tests were running: {name}\n"
// with the thread's check first, and ends the process with 101 as an exit from check code does.
[[noreturn]] void end_for_runner_thread_end() noexcept;

// Called by the runner just before it ends the process itself, by returning from its entry or with
// its own status 101: exits from this thread pass from now on, and exits from check code wait. When
// an exit from check code claimed the end first, this never returns: that exit ends the process.
void claim_process_end() noexcept;

}  // namespace runner::last_words

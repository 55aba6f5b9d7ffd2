// The process's last words when a signal ends it.
//
// Crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) raised by check code: the handler shows
// the dying thread's captured output on standard output, then writes one report to standard
// error,
//     "\nthread '{name}' has overflowed its stack\n"                 for an overflow of its stack,
//     "\nthread '{name}' ({id}) received signal {SIGNAL} ({what})\n"  otherwise,
// where {name} is the check the thread runs, when it runs one itself (so a check on the runner's
// own thread is named too), else the thread's name; followed, when the thread runs no check of its
// own (a thread a check started, or the runner's), by
// "note: this happened while these tests were running: {name}, {name}\n". Then it passes the
// signal to the handler found when the runner installed its own, if there was one, and ends the
// process by the signal's default action.
// The runner's own aborts (runner_abort.hpp) have written their report already and pass through.
// The handlers run on the thread's alternate signal stack where it has one (signal_stack.hpp).
//
// The last words cannot hang the process: from the first crash on, an alarm ends the process by
// the crash's signal within a deadline (a reader of standard output that stopped reading, a handler
// passed on to that never returns); a fault inside the handler ends it at once by the same signal;
// a crash on a second thread meanwhile waits for the first report, and for no longer than the
// deadline.
//
// Termination signals (SIGINT, SIGTERM, SIGHUP) during a run: the standard output that threads
// still hold, then one line on standard error,
//     "error: received {SIGNAL} while these tests were running: {name}, {name}\n"
// (or "... while no test was running\n"), then the handler found at installation, then the default
// action ends the process. A termination signal that was ignored when the process started (a run
// under nohup) stays ignored.
//
// Everything the handlers do is async-signal-safe: fixed buffers, try-locks, write.
#pragma once

namespace runner::last_words {

// Installs the crash-signal handlers. Under AddressSanitizer SIGSEGV, SIGBUS and SIGFPE are left to
// the sanitizer, whose own report of them is the more telling one.
void install_crash_signal_handlers() noexcept;

// Installs the termination-signal handlers.
void install_termination_signal_handlers() noexcept;

}  // namespace runner::last_words

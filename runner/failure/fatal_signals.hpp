// The process's last words when a signal ends it.
//
// Crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) raised by check code: the handler shows
// the dying thread's captured output on standard output, then writes one report to standard
// error,
//     "\nthread '{name}' has overflowed its stack\n"                 for an overflow of its stack,
//     "\nthread '{name}' ({id}) received signal {SIGNAL} ({what})\n"  otherwise,
// followed, when the thread runs no check of its own (a thread a check started, or the runner's),
// by "note: this happened while these tests were running: {name}, {name}\n". Then it
// restores the signal's default action and raises it again, so the process ends by that signal.
// The runner's own aborts (runner_abort.hpp) have written their report already and pass through.
// The handlers run on the thread's alternate signal stack where it has one (signal_stack.hpp).
//
// Termination signals (SIGINT, SIGTERM, SIGHUP) during a run: one line on standard error,
//     "error: received {SIGNAL} while these tests were running: {name}, {name}\n"
// (or "... while no test was running\n"), then the default action ends the process.
//
// Everything the handlers do is async-signal-safe: fixed buffers, try-locks, write.
#pragma once

namespace runner::failure {

// Installs the crash-signal handlers. Under AddressSanitizer SIGSEGV, SIGBUS and SIGFPE are left to
// the sanitizer, whose own report of them is the more telling one.
void install_crash_signal_handlers() noexcept;

// Installs the termination-signal handlers.
void install_termination_signal_handlers() noexcept;

}  // namespace runner::failure

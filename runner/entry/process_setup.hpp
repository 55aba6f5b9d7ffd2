// Everything the runner installs in its process, in one place and in the order it happens.
//
// In the link of every executable that links the runner, before the process starts:
//   0a. The exit interception: the link options `--wrap=exit` and `--wrap=quick_exit` that
//      prc_runner_last_words carries to every link (runner/last_words/CMakeLists.txt) send every
//      call of exit and quick_exit in the executable, a consumer's code included, to the exit
//      guard (last_words/exit_guard.hpp) before the C library sees it; until 8 arms the guard, the
//      calls pass on to the C library unchanged.
//   0b. The runner's own pthread_create (execution/capture_inheritance.hpp), which forwards every
//      thread creation to the next definition; until 12 installs the hook, it changes nothing.
//
// At entry, before any argument is read, for the process's whole life (`prepare_process`):
//   1. Standard streams that are not open are opened on the null device, first of all, so that no
//      file opened later takes descriptor 0, 1 or 2 and receives output meant for a stream.
//   2. SIGPIPE is caught by a handler that does nothing: writing to a closed pipe fails with an
//      output error the runner reports, instead of killing the process silently. Caught, not
//      ignored, so that a program a check executes gets the default action back.
//   3. SIGXFSZ likewise: a write beyond the file-size limit (the run log under `ulimit -f`) fails
//      with "File too large", which the runner reports.
//   4. The standard streams' locks are created, before any handler below can look for them.
//   5. The main thread gets an alternate signal stack (workers make their own), so that the crash
//      handlers still run when a check on this thread exhausts its stack
//      (last_words/signal_stack.hpp).
//   6. Crash signals (invalid access, stack overflow, abort and the like) name the thread or the
//      check it runs, show its captured output, pass the signal to the handler found before and
//      end the process by the same signal within a deadline (last_words/fatal_signals.hpp).
//   7. Interrupt, termination and hang-up during a run name the checks still running; one that is
//      ignored at entry (nohup) stays ignored.
//   8. The exit guard is armed: an exit or quick_exit called from check code ends the process with
//      101, never with the status the check chose, and leaves the harness's premature-exit marker
//      behind. The calls reach it through the wrap of 0a; an exit handler and a quick-exit handler
//      registered here are the backstop for calls the wrap cannot see (last_words/exit_guard.hpp).
//   9. The fork handler gives the child of a fork that check code makes fresh locks (the standard
//      streams', the panic handler's) and no pending output of the parent's; the process is
//      recorded as the runner's, so that the exit guard and the crash handlers step aside in such a
//      child (last_words/forked_child.hpp).
//  10. The terminate handler: a panic that leaves a function that cannot unwind, or a destructor
//      during clean-up, ends in the runner's own abort with its report
//      (failure/terminate_handler.hpp).
// Besides these, the first standard output held per thread registers an exit handler that writes
// out what the threads still hold when the process ends the ordinary way (io/thread_output.hpp).
//
// For a run, once its options are read (`begin_run`; a listing and the help need none of these):
//  11. The C++ and C standard streams are routed through the capture slot
//      (capture/output_capture.hpp), so that a check's output reaches its buffer and report text
//      never falls out of order with output that is not captured.
//  12. The thread-start hook (execution/capture_inheritance.hpp): threads that checks start end at
//      a catch point, and with capture on write into their check's output.
//  13. With capture on, the runner's panic handler (failure/runner_panic_handler.hpp): a panic
//      outside any check is reported and ends the run with 101.
//  14. The run is marked in progress for the exit guard and the termination handlers.
// `end_run` takes 13 and 14 back; 11 and 12 stay, as they change nothing outside a run.
//
// The one way the runner ends the process at once is last_words::end_process_now
// (last_words/end_process_now.hpp); the exit guard of 8 ends the process through it.
#pragma once

namespace runner::entry {

// Installs 1 to 10. Later calls install nothing more.
void prepare_process();

// Installs 11 to 14 for a run with capture on (`capture`) or off.
void begin_run(bool capture);
// Puts the default panic handler back and marks the run over.
void end_run();

}  // namespace runner::entry

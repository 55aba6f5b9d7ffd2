// The thread boundary: where a thread's main routine begins and ends, for every thread the runner
// sees start.
//
// Two kinds of thread cross it: the runner's own threads (thread.hpp), and the threads that check
// code starts the ordinary way, which the thread-start hook (capture_inheritance.hpp) brings here.
// Crossing it, a thread gets its alternate signal stack (last_words/signal_stack.hpp), takes on what
// its creator handed over (the check it belongs to, the capture scope and the `HelperThreads`
// record, helper_threads.hpp), runs its main routine through the marker frame inside
// a catch point, so that a panic ends the thread and not the process, and gives up what it took on
// when the routine has ended. Each thread crosses it once: the hook hands the runner's own threads
// to the next pthread_create untouched.
#pragma once

#include <string_view>

#include "runner/capture/capture.hpp"
#include "runner/execution/helper_threads.hpp"

namespace runner::execution {

// What a new thread takes over from the thread that creates it.
struct ThreadInheritance {
    capture::CaptureScope capture;
    HelperThreadsScope helper_threads;
    // The check the new thread belongs to (last_words/thread_check.hpp), for as long as it lives.
    std::string_view check;

    // What the calling thread hands to the threads it creates: its own capture scope and record,
    // read and left as they are.
    static ThreadInheritance of_this_thread();
};

// How a thread's creator learns that the thread's main routine ended by a panic.
enum class PanicNotice {
    // By the thread's exit value (`ended_by_panic`), when it joins the thread: the runner's own
    // threads.
    ExitValue,
    // By the inherited `HelperThreads` record, which is marked: the threads check code starts. Their
    // exit value is the routine's own.
    HelperRecord,
};

// Runs `routine(argument)` as the calling thread's main routine, across the boundary: gives the
// thread an alternate signal stack for the crash handlers, takes on `inherited`, calls the routine through the marker
// frame inside a catch point, tells of a panic as `notice` says, and leaves the thread's capture scope and record
// empty. The routine's result, or for `PanicNotice::ExitValue` the exit value that `ended_by_panic` recognises when it
// panicked. The forced unwinding of a cancelled or exiting thread passes through.
void* cross_thread_boundary(ThreadInheritance inherited, void* (*routine)(void*), void* argument, PanicNotice notice);

// Whether `exit_value`, the exit value of a joined thread that crossed the boundary with
// `PanicNotice::ExitValue`, says that its main routine ended by a panic.
bool ended_by_panic(void* exit_value) noexcept;

}  // namespace runner::execution

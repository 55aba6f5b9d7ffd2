// The thread-start hook: threads started by a capturing thread write into its capture buffer.
//
// Once installed, every thread the process creates, with std::thread, std::jthread, std::async or
// pthread_create directly, crosses the thread boundary (thread_boundary.hpp) at its start: it gets
// an alternate signal stack, so that a stack overflow on it is reported like one on a worker; it
// belongs to its creator's check for as long as it lives (last_words/thread_check.hpp); it starts with
// its creator's capture scope (the creator's slot is read and left as it is), so a
// check's threads and their threads write into the check's buffer, and its main routine runs
// through the marker frame, inside a catch point: a panic (or any other exception) that leaves it
// has been reported already (into the inherited buffer, if any) and ends that thread only, as it
// does on a worker; the thread's handle then joins normally. The new thread also inherits its
// creator's `HelperThreads` record (helper_threads.hpp), which the catch point marks, so the check
// that started it learns of the panic. The runner installs the hook for every run, with capture on
// or off: without capture the creator's scope is empty and only the catch point and the record
// matter. The runner's own threads (thread.hpp) cross the boundary on their own; the hook hands
// them on untouched, so no thread crosses it twice.
//
// How: the library defines pthread_create, which wraps the start routine and forwards to the next
// definition: the sanitizer runtime's interceptor in ASan and TSan builds (so the sanitizers still
// see every thread), else the C library's (looked up by name, or in a statically linked program
// taken from the function the C library's pthread_create stands for). Before installation it forwards untouched and
// threads start with an empty scope.
#pragma once

namespace runner::execution {

// Installs the hook for the rest of the process; later calls do nothing.
void install_thread_start_hook() noexcept;

// Whether the hook is installed.
bool thread_start_hook_installed() noexcept;

}  // namespace runner::execution

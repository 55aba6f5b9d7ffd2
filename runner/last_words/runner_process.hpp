// Which process is the runner's own.
//
// Check code may fork (fork, vfork, system, posix_spawn). In a child the runner steps aside: an
// exit ends the child with the status it asked for, a crash ends it by its signal without a report,
// and nothing of the parent's captured output or reports leaves through it. The code that would
// write the process's last words asks `in_runner_process` first. It compares process ids, so it
// holds in a vfork child too, which shares the parent's memory and runs no fork handlers.
#pragma once

namespace runner::last_words {

// Records the calling process as the runner's own; later calls do nothing.
void note_runner_process() noexcept;

// Whether the calling process is the one `note_runner_process` recorded (true before any was
// recorded). Async-signal-safe.
bool in_runner_process() noexcept;

// Records the calling process as a child made by fork, which has memory of its own; called by the
// fork handler in the child (forked_child.hpp). Async-signal-safe.
void note_forked_child() noexcept;

// Whether the calling process shares the memory of the runner's process: a child made by vfork (or
// by posix_spawn, before it runs its program), where no fork handler ran. An exit there must not
// run the parent's exit handlers in the parent's memory. Async-signal-safe.
bool in_child_sharing_memory() noexcept;

// Whether the calling thread is the process's initial thread, the runner's own. Async-signal-safe.
bool on_initial_thread() noexcept;

// In a child that check code forked, where the check's body has returned: ends the child as a
// program would end, by exit with 0, or with 101 when the body `failed`. The child has no runner to
// report to. Does nothing in the runner's own process.
void end_if_forked_child(bool failed);

}  // namespace runner::last_words

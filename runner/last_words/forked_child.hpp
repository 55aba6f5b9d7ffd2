// The runner steps aside in the child of a fork that check code makes.
//
// Only the forking thread lives on in the child, and what the parent's other threads held at the
// moment of the fork (a stream's lock, the failure report lock, a thread's pending standard output)
// stays held or pending in the child's copy for ever. A fork handler, run in every child made by
// fork (and by anything built on it), gives the child fresh locks and forgets the standard output
// the parent's threads held, which the parent writes itself.
//
// The child's output: without capture, what the child writes through the routed streams is its own
// standard output, as it would be without the runner. With capture on, what it writes through the
// routed streams (std::cout, printf, the runner's print functions, its failure reports) is dropped
// with the child: it goes into a buffer that no one ever shows, so it can neither reach the parent's
// standard output in the middle of a report nor be mistaken for the parent's captured output. The
// copy of the check's captured output that the child inherited is let go at the fork, so nothing of
// it ever leaves through the child. Writes straight to the descriptors reach them as ever.
//
// The process's last words (the exit guard, the crash handlers) ask `in_runner_process`
// (runner_process.hpp) and pass by in a child: its exit status is its own.
#pragma once

namespace runner::last_words {

// A reset of locks that a library above this one keeps, run in the child after the streams' locks.
using ChildReset = void (*)() noexcept;

// Registers the fork handler and records the calling process as the runner's; later calls do
// nothing. The handler runs `reset_in_child`, when given, where the child makes its locks new.
void install_fork_handling(ChildReset reset_in_child) noexcept;

}  // namespace runner::last_words

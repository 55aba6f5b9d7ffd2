// An alternate signal stack for a thread, so that the fatal-signal handler (fatal_signals.hpp) can
// run even when the thread's own stack is exhausted, and the bounds of the thread's own stack, so
// that the handler can tell a stack overflow from any other invalid access.
#pragma once

#include <csignal>
#include <cstddef>

namespace runner::last_words {

// Installs an alternate signal stack for the calling thread and records its stack bounds; on
// destruction puts back the alternate stack that was there before (sanitizer runtimes keep their
// own there) and keeps the memory for the next thread. Lives on the thread it was made on.
class SignalStack {
public:
    SignalStack() noexcept;
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* memory_ = nullptr;
    stack_t previous_{};
    bool installed_ = false;
};

// The size of the alternate signal stacks made here, a whole number of pages.
std::size_t signal_stack_size() noexcept;

// For a thread whose stack its creator mapped: installs `memory`, `signal_stack_size()` bytes, as
// the calling thread's alternate signal stack and records that its own stack starts at `stack_low`.
// One system call, and none when the thread ends: the creator keeps both mappings until the thread
// is joined. Returns false when the system refuses the stack.
bool use_signal_stack(void* memory, const void* stack_low) noexcept;

// Whether the calling thread has been given its alternate signal stack and stack bounds here, by a
// `SignalStack` or `use_signal_stack`.
bool has_signal_stack() noexcept;

// Whether `address` lies in the guard area just below the calling thread's stack, as recorded by
// its `SignalStack`: the address an overflowing stack faults at. Async-signal-safe.
bool is_stack_overflow_address(const void* address) noexcept;

// In the child of a fork: makes the lock of the kept stacks new, since another thread of the parent
// may have held it at the moment of the fork (forked_child.hpp).
void reset_signal_stacks_after_fork() noexcept;

}  // namespace runner::last_words

// Which threads are panicking: a panic counts as in progress on its thread from the moment it is
// raised until a catch point receives it.
#pragma once

#include <atomic>
#include <cstddef>

namespace runner::failure {

// Panics raised on the calling thread and not yet caught. Two or more means a panic was raised
// while an earlier one was still propagating, in clean-up code.
std::size_t thread_panic_count() noexcept;
// Whether the calling thread has a panic in progress.
bool thread_panicking() noexcept;
// Whether any thread of the process has a panic in progress: one atomic load.
bool any_thread_panicking() noexcept;

namespace detail {

// The counts behind the questions above, kept by the reporting steps (reporting_steps.hpp).
// Internal to the failure library.
struct ThreadPanicState {
    std::size_t active_panics = 0;
    // Whether the thread runs the panic handler now.
    bool in_handler = false;
};

// The calling thread's state.
ThreadPanicState& thread_panic_state() noexcept;
// Panics in progress in the whole process.
std::atomic<std::size_t>& process_panic_count() noexcept;

}  // namespace detail

}  // namespace runner::failure

// Which threads are panicking: a panic counts as in progress on its thread from the moment it is
// raised until a catch point receives it.
#pragma once

#include <cstddef>

namespace runner::failure {

// Panics raised on the calling thread and not yet caught. Two or more means a panic was raised
// while an earlier one was still propagating, in clean-up code.
std::size_t thread_panic_count() noexcept;
// Whether the calling thread has a panic in progress.
bool thread_panicking() noexcept;
// Whether any thread of the process has a panic in progress: one atomic load.
bool any_thread_panicking() noexcept;

}  // namespace runner::failure

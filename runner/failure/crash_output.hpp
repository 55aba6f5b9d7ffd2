// The dying thread's captured output, shown before the process ends.
#pragma once

namespace runner::failure {

// Takes the standard error lock and then the standard output lock, each only if it is free at
// once, and never releases them, so that no other thread's output follows; then writes the calling
// thread's pending standard output (io/thread_output.hpp) and its captured bytes to standard output, unless the buffer
// is busy or poisoned. Meant for the process's last words (fatal signals, exit called from check code).
// Async-signal-safe.
void reveal_captured_output_at_death() noexcept;

}  // namespace runner::failure

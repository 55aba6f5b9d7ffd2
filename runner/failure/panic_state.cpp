/*
 * Holds the panic counts, one plain per thread and one atomic for the process, which the reporting
 * steps change through references.
 */
#include "runner/failure/panic_state.hpp"

namespace runner::failure {

namespace detail {

ThreadPanicState& thread_panic_state() noexcept
{
    thread_local ThreadPanicState state;
    return state;
}

std::atomic<std::size_t>& process_panic_count() noexcept
{
    // Atomic because panicking threads change it concurrently; the per-thread state needs no such
    // care.
    static std::atomic<std::size_t> count{0};
    return count;
}

}  // namespace detail

std::size_t thread_panic_count() noexcept { return detail::thread_panic_state().active_panics; }
bool thread_panicking() noexcept { return detail::thread_panic_state().active_panics != 0; }
bool any_thread_panicking() noexcept { return detail::process_panic_count().load(std::memory_order_relaxed) != 0; }

}  // namespace runner::failure

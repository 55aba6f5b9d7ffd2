/*
 * Keeps a check's panic record as two bits of one atomic, reached through a per-thread slot.
 */
#include "runner/execution/helper_threads.hpp"

namespace runner::execution {

namespace {
thread_local HelperThreadsScope helper_slot;
}  // namespace

void HelperThreads::record_panic() noexcept { state_.fetch_or(panicked_bit, std::memory_order_acq_rel); }

bool HelperThreads::close() noexcept
{
    // `fetch_or` returns the earlier bits, so a concurrent panic falls either before the close or
    // after it.
    return (state_.fetch_or(closed_bit, std::memory_order_acq_rel) & panicked_bit) != 0;
}

bool HelperThreads::closed() const noexcept { return (state_.load(std::memory_order_acquire) & closed_bit) != 0; }

HelperThreadsScope set_helper_threads(HelperThreadsScope scope) noexcept
{
    // After the swap, `scope` holds the previous record.
    helper_slot.swap(scope);
    return scope;
}

const HelperThreadsScope& current_helper_threads() noexcept { return helper_slot; }

}  // namespace runner::execution

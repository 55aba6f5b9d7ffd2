#include "runner/execution/helper_threads.hpp"

#include <new>

namespace runner::execution {

namespace {
// The slot, in plain storage that needs nothing at the thread's end, as the capture slot is
// (capture/capture.cpp): each thread the runner sees start empties it before it ends.
struct SlotStorage {
    alignas(HelperThreadsScope) unsigned char bytes[sizeof(HelperThreadsScope)];
    bool made;
};
thread_local SlotStorage helper_slot_storage{};

HelperThreadsScope& helper_slot() noexcept
{
    if (!helper_slot_storage.made) {
        ::new (static_cast<void*>(helper_slot_storage.bytes)) HelperThreadsScope();
        helper_slot_storage.made = true;
    }
    return *std::launder(reinterpret_cast<HelperThreadsScope*>(helper_slot_storage.bytes));
}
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
    helper_slot().swap(scope);
    return scope;
}

const HelperThreadsScope& current_helper_threads() noexcept { return helper_slot(); }

}  // namespace runner::execution

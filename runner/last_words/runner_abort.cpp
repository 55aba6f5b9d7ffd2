/*
 * Raises a flag that is never lowered, then aborts; the crash handler reads it.
 */
#include "runner/last_words/runner_abort.hpp"

#include <atomic>
#include <cstdlib>

namespace runner::last_words {

namespace {
std::atomic<bool> aborting{false};
}  // namespace

void abort_by_runner() noexcept
{
    // Must come first: the SIGABRT handler runs inside abort().
    aborting.store(true, std::memory_order_release);
    std::abort();
}

bool runner_is_aborting() noexcept { return aborting.load(std::memory_order_acquire); }

}  // namespace runner::last_words

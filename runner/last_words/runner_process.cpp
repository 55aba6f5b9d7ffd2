#include "runner/last_words/runner_process.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace runner::last_words {

namespace {
// 0 until recorded.
std::atomic<pid_t> runner_pid{0};
// The process the fork handler ran in last: a child made by fork. A child that shares the runner's
// memory sees the runner's value here, never its own id.
std::atomic<pid_t> forked_pid{0};
}  // namespace

void note_runner_process() noexcept
{
    pid_t expected = 0;
    (void)runner_pid.compare_exchange_strong(expected, getpid(), std::memory_order_acq_rel);
}

bool in_runner_process() noexcept
{
    const pid_t recorded = runner_pid.load(std::memory_order_acquire);
    return recorded == 0 || recorded == getpid();
}

void note_forked_child() noexcept { forked_pid.store(getpid(), std::memory_order_release); }

bool in_child_sharing_memory() noexcept
{
    return !in_runner_process() && forked_pid.load(std::memory_order_acquire) != getpid();
}

bool on_initial_thread() noexcept { return gettid() == getpid(); }

void end_if_forked_child(bool failed)
{
    // A child that returns from a check body was made by fork, whose handler ran in it: without a
    // fork anywhere, no system call is made here.
    if (forked_pid.load(std::memory_order_acquire) == 0) return;
    if (!in_runner_process()) std::exit(failed ? 101 : 0);
}

}  // namespace runner::last_words

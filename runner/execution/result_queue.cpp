/*
 * Hands completed checks between threads through a deque that is touched only under one mutex,
 * with a condition variable to wake a waiting receiver.
 */
#include "runner/execution/result_queue.hpp"

#include <utility>

namespace runner::execution {

void ResultQueue::send(CompletedCheck check)
{
    {
        const std::lock_guard lock(mutex_);
        checks_.push_back(std::move(check));
    }
    arrived_.notify_one();
}

CompletedCheck ResultQueue::receive()
{
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !checks_.empty(); });
    CompletedCheck check = std::move(checks_.front());
    checks_.pop_front();
    return check;
}

std::optional<CompletedCheck> ResultQueue::receive_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping and again at the timeout, so a check already queued
    // is returned even when the deadline has passed.
    if (!arrived_.wait_until(lock, deadline, [this] { return !checks_.empty(); })) return std::nullopt;
    CompletedCheck check = std::move(checks_.front());
    checks_.pop_front();
    return check;
}

}  // namespace runner::execution

/*
 * Passes finished checks from worker threads to one receiver, under a single mutex and a condition
 * variable. Completed checks are read through an index that advances along their vector; missing
 * results sit in a second vector and become failed checks only when taken. Both receiving calls
 * wait until either vector has something, then take it under the same lock.
 */
#include "runner/execution/result_queue.hpp"

#include <utility>

#include "runner/io/thread_output.hpp"

namespace runner::execution {

ResultQueue::ResultQueue(std::size_t count)
{
    checks_.reserve(count);
    missing_.reserve(count);
}

void ResultQueue::send(CompletedCheck check)
{
    {
        const std::lock_guard lock(mutex_);
        checks_.push_back(std::move(check));
    }
    arrived_.notify_one();
}

void ResultQueue::before_wait(std::unique_lock<std::mutex>& lock)
{
    // Writing happens unlocked so that senders are not held up; a result arriving meanwhile is not
    // lost, as the callers test the queue again under the lock.
    if (first_ != checks_.size() || !missing_.empty()) return;
    // The report text the runner gathered goes out before it sleeps.
    lock.unlock();
    io::flush_thread_output_before_wait();
    lock.lock();
}

bool ResultQueue::send_missing(MissingResult missing) noexcept
{
    {
        const std::lock_guard lock(mutex_);
        // Stopping at the capacity keeps push_back from reallocating.
        if (missing_.size() == missing_.capacity()) return false;
        missing_.push_back(std::move(missing));
    }
    arrived_.notify_one();
    return true;
}

CompletedCheck ResultQueue::take_first()
{
    if (first_ != checks_.size()) {
        CompletedCheck check = std::move(checks_[first_++]);
        // Taken slots go once they are half of them or all: each queued check moves at most once
        // on average, and the room stays.
        if (first_ == checks_.size()) {
            checks_.clear();
            first_ = 0;
        } else if (first_ * 2 >= checks_.size()) {
            // With four queued, the first take erases nothing; the second (2 * 2 >= 4) moves the
            // remaining two to the front.
            checks_.erase(checks_.begin(), checks_.begin() + static_cast<std::ptrdiff_t>(first_));
            first_ = 0;
        }
        return check;
    }
    MissingResult missing = std::move(missing_.back());
    missing_.pop_back();
    return CompletedCheck{missing.id, missing.descriptor, CheckOutcome::failed_with_message(missing.reason),
                          std::nullopt, missing.output ? missing.output->take() : capture::CapturedOutput()};
}

CompletedCheck ResultQueue::receive()
{
    std::unique_lock lock(mutex_);
    before_wait(lock);
    arrived_.wait(lock, [this] { return first_ != checks_.size() || !missing_.empty(); });
    return take_first();
}

std::optional<CompletedCheck> ResultQueue::receive_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // A deadline already past makes this a poll, without the flush.
    if (deadline > std::chrono::steady_clock::now()) before_wait(lock);
    if (!arrived_.wait_until(lock, deadline, [this] { return first_ != checks_.size() || !missing_.empty(); }))
        return std::nullopt;
    return take_first();
}

}  // namespace runner::execution

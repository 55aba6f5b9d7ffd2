#include "runner/execution/result_queue.hpp"

#include <utility>

#include "runner/io/thread_output.hpp"

namespace runner::execution {

ResultQueue::ResultQueue(std::size_t count) { missing_.reserve(count); }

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
    if (!checks_.empty() || !missing_.empty()) return;
    // The report text the runner gathered goes out before it sleeps.
    lock.unlock();
    io::flush_thread_output_before_wait();
    lock.lock();
}

bool ResultQueue::send_missing(MissingResult missing) noexcept
{
    {
        const std::lock_guard lock(mutex_);
        if (missing_.size() == missing_.capacity()) return false;
        missing_.push_back(std::move(missing));
    }
    arrived_.notify_one();
    return true;
}

CompletedCheck ResultQueue::take_first()
{
    if (!checks_.empty()) {
        CompletedCheck check = std::move(checks_.front());
        checks_.pop_front();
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
    arrived_.wait(lock, [this] { return !checks_.empty() || !missing_.empty(); });
    return take_first();
}

std::optional<CompletedCheck> ResultQueue::receive_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    if (deadline > std::chrono::steady_clock::now()) before_wait(lock);
    if (!arrived_.wait_until(lock, deadline, [this] { return !checks_.empty() || !missing_.empty(); }))
        return std::nullopt;
    return take_first();
}

}  // namespace runner::execution

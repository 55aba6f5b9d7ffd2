// The channel from the workers to the runner: completed checks, first in, first out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runner/execution/outcome.hpp"

namespace runner::execution {

// Unbounded, many senders and one receiver. Workers hold it by shared ownership, so one that the
// runner abandoned can still send after the runner has let go.
class ResultQueue {
public:
    // Appends `check` and wakes the receiver; never waits for room.
    void send(CompletedCheck check);

    // The first completed check, waiting for one as long as it takes.
    CompletedCheck receive();

    // The first completed check, or nothing when none arrived by `deadline`.
    std::optional<CompletedCheck> receive_until(std::chrono::steady_clock::time_point deadline);

private:
    // With nothing queued, writes out the receiver's gathered standard output (io/thread_output.hpp)
    // before it waits; `lock` holds `mutex_` before and after.
    void before_wait(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<CompletedCheck> checks_;
};

using ResultSender = std::shared_ptr<ResultQueue>;

}  // namespace runner::execution

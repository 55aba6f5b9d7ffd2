// The channel from the workers to the runner: completed checks, first in, first out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/execution/outcome.hpp"

namespace runner::execution {

// Unbounded, many senders and one receiver. Workers hold it by shared ownership, so one that the
// runner abandoned can still send after the runner has let go.
class ResultQueue {
public:
    // What a worker that ends without its result leaves instead: enough for the runner to report
    // the check as failed with `reason`, and the check's captured output.
    struct MissingResult {
        selection::CheckId id = 0;
        check::CheckDescriptor descriptor;
        const char* reason = nullptr;
        capture::CaptureScope output;
    };

    // Makes room for `count` missing results, so that a worker can leave one without memory of its
    // own (the heap may be what it ran out of), and for `count` completed checks, so that a worker
    // sends its result into room the runner made.
    explicit ResultQueue(std::size_t count = 1);

    // Appends `check` and wakes the receiver; never waits for room.
    void send(CompletedCheck check);

    // Leaves a missing result in the room made for them and wakes the receiver; never allocates.
    // False when there was no room left, which no run reaches: at most one check per worker runs
    // at a time, and the runner takes each missing result before it starts another check.
    bool send_missing(MissingResult missing) noexcept;

    // The first completed check, waiting for one as long as it takes.
    CompletedCheck receive();

    // The first completed check, or nothing when none arrived by `deadline`.
    std::optional<CompletedCheck> receive_until(std::chrono::steady_clock::time_point deadline);

private:
    // With nothing queued, writes out the receiver's gathered standard output (io/thread_output.hpp)
    // before it waits; `lock` holds `mutex_` before and after.
    void before_wait(std::unique_lock<std::mutex>& lock);
    // The first completed check, or the completed form of a missing result; the lock is held and
    // one of them is there.
    CompletedCheck take_first();

    std::mutex mutex_;
    std::condition_variable arrived_;
    // Queued from `first_` on; the slots before it were taken. The room is kept, so that sending
    // reuses it rather than allocating.
    std::vector<CompletedCheck> checks_;
    std::size_t first_ = 0;
    std::vector<MissingResult> missing_;
};

using ResultSender = std::shared_ptr<ResultQueue>;

}  // namespace runner::execution

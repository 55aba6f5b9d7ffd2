// The floor under a runner that starts a thread per check: `tasks` threads with the runner's stack
// size, at most `alive_at_most` alive at once, each joined as soon as it has announced its end, as
// a runner collects finished checks.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "runner/execution/thread_stack_size.hpp"

namespace bench {

namespace detail {

// Threads that have put their handle here; the creator joins them in that order.
struct Finished {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<pthread_t> threads;
};

inline void* announces_itself(void* argument)
{
    auto& finished = *static_cast<Finished*>(argument);
    {
        const std::lock_guard lock(finished.mutex);
        finished.threads.push_back(pthread_self());
    }
    finished.arrived.notify_one();
    return nullptr;
}

}  // namespace detail

// Runs the floor once; false when a thread could not be started.
inline bool start_and_join_threads(std::size_t tasks, std::size_t alive_at_most)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, runner::execution::default_stack_size);
    detail::Finished finished;
    std::size_t alive = 0;
    const auto join_one = [&] {
        std::unique_lock lock(finished.mutex);
        finished.arrived.wait(lock, [&] { return !finished.threads.empty(); });
        const pthread_t thread = finished.threads.front();
        finished.threads.pop_front();
        lock.unlock();
        pthread_join(thread, nullptr);
        --alive;
    };
    bool started = true;
    for (std::size_t task = 0; task < tasks && started; ++task) {
        if (alive == alive_at_most) join_one();
        pthread_t thread{};
        started = pthread_create(&thread, &attributes, &detail::announces_itself, &finished) == 0;
        if (started) ++alive;
    }
    while (alive > 0) join_one();
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace bench

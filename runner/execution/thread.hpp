// The runner's worker threads.
//
// Every thread made here gets an alternate signal stack first, an explicit stack size and, when
// given one, a name; then its main routine crosses the thread boundary (thread_boundary.hpp): it
// starts with the creating thread's capture slot and helper-thread record, so what it prints lands
// in the same check's output as its creator's, and runs through the marker frame inside a catch
// point, so a panic ends the thread, not the process, and shows in `Thread::join`. Check code
// starts its own threads the ordinary way (std::thread); the thread-start hook brings them across
// the same boundary.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace runner::execution {

// Creates an operating-system thread as pthread_create does: 0, or the error number.
using ThreadCreator =
    std::function<int(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)>;

struct ThreadStacks;
struct StartRecord;

// Where a new thread starts: wherever the system places it, or on the processor the caller runs
// on. The second suits a caller that waits for the thread at once: the thread then takes over the
// caller's processor instead of waking another one, and the caller is woken where it slept. The
// thread widens its affinity back to the caller's before `body` runs, so `body` sees the same
// processors as the caller.
enum class ThreadPlacement { Anywhere, CallersProcessor };

// A joinable thread. Dropping one that was not joined detaches it: the thread runs on, abandoned,
// and frees what it owns when it ends.
class Thread {
public:
    Thread() = default;
    explicit Thread(pthread_t handle) noexcept : handle_(handle), joinable_(true) {}
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    bool joinable() const noexcept { return joinable_; }

    // Waits for the thread to end. True when its main routine ended by a panic.
    bool join();

    // Waits for the thread to end until `deadline`: nothing when it still runs then (it stays
    // joinable), else what `join` returns. The report text the caller gathered
    // (io/thread_output.hpp) goes out before it waits.
    std::optional<bool> join_until(std::chrono::steady_clock::time_point deadline);

private:
    friend std::variant<Thread, std::error_code> try_start_thread(std::string, std::function<void()>&, std::size_t,
                                                                  const ThreadCreator&, ThreadPlacement);
    // After a join: the thread's stacks are free for the next thread, its start record is freed.
    void ended() noexcept;
    // Leaves the thread to itself, if it was not joined.
    void detach() noexcept;

    pthread_t handle_{};
    bool joinable_ = false;
    ThreadStacks* stacks_ = nullptr;  // the stacks the runner mapped for the thread, if any
    StartRecord* start_ = nullptr;    // what the thread started with, shared with it
};

// Starts `body` on a thread made by `creator` (pthread_create when empty), named `name` unless it is
// empty, with a stack of at least `stack_size` bytes. On failure `body` is left as it was and the
// creator's error is returned.
std::variant<Thread, std::error_code> try_start_thread(std::string name, std::function<void()>& body,
                                                       std::size_t stack_size, const ThreadCreator& creator = {},
                                                       ThreadPlacement placement = ThreadPlacement::Anywhere);

// Whether `routine` is the start routine of the threads made by `try_start_thread`. They cross the
// thread boundary on their own, so the thread-start hook hands them on untouched.
bool is_runner_thread_start(void* (*routine)(void*)) noexcept;

// "{description} (os error {number})", as failure texts show a system error.
std::string os_error_text(std::error_code error);

}  // namespace runner::execution

// What a check learns from the threads it starts: whether one of them ended by a panic.
//
// A thread that a check starts (std::thread, pthread_create, ...) runs its main routine inside a
// catch point (the thread boundary, thread_boundary.hpp). A panic that reaches that catch point
// ends the thread only, and the check cannot see it: a joined std::thread gives no sign. So the
// worker points the thread's `HelperThreads` slot at a fresh record for each check; the
// thread-start hook hands the record on to every thread the check starts, and their threads, as it
// does the capture; the catch point at such a thread's end marks the record; and the worker reads
// the record once, as it sends the check's result. A panic marked before then fails the check (a
// thread the check joined always is); one marked later is only reported.
#pragma once

#include <atomic>
#include <memory>

namespace runner::execution {

class HelperThreads {
public:
    // A thread of the check ended by a panic.
    void record_panic() noexcept;
    // Closes the record for the check's result: whether a thread of the check ended by a panic
    // before now. Later panics are still recorded but no longer change the result.
    bool close() noexcept;
    // Whether the check's result has been sent.
    bool closed() const noexcept;

private:
    static constexpr unsigned panicked_bit = 1;
    static constexpr unsigned closed_bit = 2;
    std::atomic<unsigned> state_{0};
};

using HelperThreadsScope = std::shared_ptr<HelperThreads>;

// Sets the calling thread's record and returns what it held before.
HelperThreadsScope set_helper_threads(HelperThreadsScope scope) noexcept;
// The calling thread's record: empty outside a check.
const HelperThreadsScope& current_helper_threads() noexcept;

// The failure text of a check whose own body succeeded while a thread it started panicked.
inline constexpr const char* helper_thread_panicked_text = "a thread started by this check panicked";

}  // namespace runner::execution

// The check a thread belongs to: the check a worker runs, or for a thread that check code started
// (and their threads), the check that started it, for as long as the thread lives, after the check
// itself has ended too. The process's last words on such a thread (an exit it calls, a crash) name
// that check. Names are views of the check table, which outlives every run.
#pragma once

#include <string_view>

namespace runner::last_words {

// Sets the calling thread's check for the lifetime of the scope, and puts back the one before.
class ThreadCheckScope {
public:
    explicit ThreadCheckScope(std::string_view name) noexcept;
    ~ThreadCheckScope();
    ThreadCheckScope(const ThreadCheckScope&) = delete;
    ThreadCheckScope& operator=(const ThreadCheckScope&) = delete;

private:
    std::string_view previous_;
};

// Sets the calling thread's check, for a new thread as it starts; an empty view for none.
void set_thread_check(std::string_view name) noexcept;

// The calling thread's check, or an empty view. Plain thread data: async-signal-safe, and still
// valid in an exit handler after the thread's thread_local objects were destroyed.
std::string_view thread_check() noexcept;

}  // namespace runner::last_words

// The checks running right now, readable from a signal handler or an exit handler.
//
// A worker registers its check's name for as long as the check function runs. The registry is a
// fixed table in static storage: registering and unregistering never allocate, and reading it
// takes no lock, so the process's last words (a fatal signal, a termination request, an exit
// called from check code) can name the checks that were cut short. Names are views of the check
// table, which outlives every run.
#pragma once

#include <cstddef>
#include <string_view>

namespace runner::last_words {

// Marks the calling thread as running the check `name` until the scope ends.
class RunningCheckScope {
public:
    explicit RunningCheckScope(std::string_view name) noexcept;
    ~RunningCheckScope();
    RunningCheckScope(const RunningCheckScope&) = delete;
    RunningCheckScope& operator=(const RunningCheckScope&) = delete;

private:
    std::size_t slot_;
    std::size_t previous_slot_;
};

// Calls `visit(name, context)` for each running check, in no particular order, and returns how
// many running checks did not fit in the table and so were not visited. Async-signal-safe.
std::size_t for_each_running_check(void (*visit)(std::string_view name, void* context), void* context) noexcept;

// The check the calling thread runs itself, or an empty view. Async-signal-safe.
std::string_view current_thread_check() noexcept;

// Whether a run is in progress: set by the main flow from just before the first check starts to
// just after the run's summary is written.
void set_run_in_progress(bool in_progress) noexcept;
bool run_in_progress() noexcept;

}  // namespace runner::last_words

#include "runner/failure/exit_guard.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "runner/failure/crash_output.hpp"
#include "runner/failure/error_line.hpp"
#include "runner/failure/running_checks.hpp"
#include "runner/failure/running_checks_text.hpp"
#include "runner/failure/signal_safe_text.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::failure {

namespace {

std::atomic<void (*)(std::string_view)> way_out{nullptr};
std::atomic<bool> exit_permitted{false};

// What the exit handlers do when check code calls exit or quick_exit during a run. The calling
// thread's own thread_local objects are gone by now (exit destroys them first); only plain data
// of this thread and the registry are read.
void refuse_exit(bool quick, int status) noexcept
{
    if (exit_permitted.load(std::memory_order_acquire) || !failure::run_in_progress()) return;
    void (*const end)(std::string_view) = way_out.load(std::memory_order_acquire);
    if (end == nullptr) return;

    // Standard output that other threads still hold goes out ahead of the error line.
    io::flush_all_thread_output(false);
    reveal_captured_output_at_death();
    SignalSafeText text(STDERR_FILENO);
    if (take_error_line_open()) text.add("\n");
    if (quick) {
        text.add("error: quick_exit was called ");
    } else {
        text.add("error: exit(");
        text.add_number(status);
        text.add(") was called ");
    }
    add_running_checks(text);
    text.flush();
    DeathCause cause;
    if (quick)
        cause.add("quick_exit was called");
    else
        cause.add("exit(").add_number(status).add(") was called");
    complete_reports_at_death({cause.text(), failure::current_thread_check()});
    end("");
    std::_Exit(101);
}

void on_exit_call(int status, void*) { refuse_exit(false, status); }

void on_quick_exit_call() { refuse_exit(true, 0); }

}  // namespace

void install_exit_guard(void (*end_process)(std::string_view message)) noexcept
{
    way_out.store(end_process, std::memory_order_release);
    static const bool registered = [] {
        (void)on_exit(&on_exit_call, nullptr);
        (void)at_quick_exit(&on_quick_exit_call);
        return true;
    }();
    (void)registered;
}

void permit_process_exit() noexcept { exit_permitted.store(true, std::memory_order_release); }

}  // namespace runner::failure

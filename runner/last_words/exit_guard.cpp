#include "runner/last_words/exit_guard.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/last_words/crash_output.hpp"
#include "runner/last_words/error_line.hpp"
#include "runner/last_words/runner_process.hpp"
#include "runner/last_words/running_checks.hpp"
#include "runner/last_words/signal_safe_text.hpp"
#include "runner/last_words/thread_check.hpp"

// The C library's own functions, as the linker's --wrap names them.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __real_quick_exit(int status);

namespace runner::last_words {

namespace {

std::atomic<void (*)(std::string_view)> way_out{nullptr};
// Set by the first of the runner's end and the exits from check code; whoever set it ends the
// process.
std::atomic<bool> end_claimed{false};
// Plain thread data, still readable in an exit handler after thread_local objects are gone.
// Whether this thread claimed the end for the runner.
thread_local bool holds_the_end = false;
// Whether the wrap let this thread's exit through: the exit handlers then have nothing to do.
thread_local bool exit_let_through = false;

[[noreturn]] void wait_to_be_ended() noexcept
{
    for (;;) {
        timespec pause{1, 0};
        (void)nanosleep(&pause, nullptr);
    }
}

// Whether an exit called now is refused: the guard is armed, this is the runner's own process, and
// the runner has not claimed the end on this thread.
bool refused() noexcept
{
    return way_out.load(std::memory_order_acquire) != nullptr && !holds_the_end && in_runner_process();
}

struct CheckList {
    SignalSafeText& text;
    std::string_view skip;
    std::size_t count = 0;
};

void add_name(std::string_view name, void* context)
{
    auto& list = *static_cast<CheckList*>(context);
    if (!list.skip.empty() && name == list.skip) {
        list.skip = {};
        return;
    }
    list.text.add(list.count == 0 ? "while these tests were running: " : ", ");
    list.text.add(name);
    ++list.count;
}

// "while these tests were running: {own}, {name}, ...\n", the calling thread's check first, or
// "while no test was running\n".
void add_checks(SignalSafeText& text) noexcept
{
    const std::string_view own = thread_check();
    CheckList list{text, {}};
    if (!own.empty()) add_name(own, &list);
    list.skip = own;
    const std::size_t unlisted = for_each_running_check(&add_name, &list);
    if (unlisted != 0) {
        text.add(list.count == 0 ? "while these tests were running: and " : ", and ");
        text.add_number(static_cast<long long>(unlisted));
        text.add(" more");
        ++list.count;
    }
    text.add(list.count == 0 ? "while no test was running\n" : "\n");
}

enum class Ending { Exit, QuickExit, RunnerThreadEnd };

// Ends the process for an exit from check code, or the end of the runner's thread. `reveal`: the
// calling thread's own data is intact (the wrap, before the C library ran anything), so its
// captured output is shown.
[[noreturn]] void end_for_check(Ending ending, int status, bool reveal) noexcept
{
    if (end_claimed.exchange(true, std::memory_order_acq_rel)) wait_to_be_ended();
    // Standard output that other threads still hold goes out ahead of the error line.
    io::flush_all_thread_output(false);
    if (reveal) {
        reveal_captured_output_at_death();
    } else {
        (void)io::standard_error().mutex().try_lock();
        (void)io::standard_output().mutex().try_lock();
    }
    SignalSafeText text(STDERR_FILENO);
    if (take_error_line_open()) text.add("\n");
    switch (ending) {
    case Ending::Exit:
        text.add("error: exit(");
        text.add_number(status);
        text.add(") was called ");
        break;
    case Ending::QuickExit: text.add("error: quick_exit was called "); break;
    case Ending::RunnerThreadEnd: text.add("error: the main thread ended early (pthread_exit or cancellation) "); break;
    }
    add_checks(text);
    text.flush();
    DeathCause cause;
    switch (ending) {
    case Ending::Exit: cause.add("exit(").add_number(status).add(") was called"); break;
    case Ending::QuickExit: cause.add("quick_exit was called"); break;
    case Ending::RunnerThreadEnd: cause.add("the main thread ended early"); break;
    }
    complete_reports_at_death({cause.text(), thread_check()});
    if (void (*const end)(std::string_view) = way_out.load(std::memory_order_acquire)) end("");
    std::_Exit(101);
}

// Exits that did not come through the wrap.
void on_exit_call(int status, void*)
{
    if (!exit_let_through && refused()) end_for_check(Ending::Exit, status, false);
}

void on_quick_exit_call()
{
    if (!exit_let_through && refused()) end_for_check(Ending::QuickExit, 0, false);
}

}  // namespace

void install_exit_guard(void (*end_process)(std::string_view message)) noexcept
{
    note_runner_process();
    static const bool registered = [] {
        (void)on_exit(&on_exit_call, nullptr);
        (void)at_quick_exit(&on_quick_exit_call);
        return true;
    }();
    (void)registered;
    way_out.store(end_process, std::memory_order_release);
}

void end_for_runner_thread_end() noexcept { end_for_check(Ending::RunnerThreadEnd, 0, true); }

void claim_process_end() noexcept
{
    if (holds_the_end || !in_runner_process()) return;
    if (end_claimed.exchange(true, std::memory_order_acq_rel)) wait_to_be_ended();
    holds_the_end = true;
}

}  // namespace runner::last_words

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (runner::last_words::refused())
        runner::last_words::end_for_check(runner::last_words::Ending::Exit, status, true);
    // A child that shares the runner's memory (vfork) would run the runner's exit handlers and
    // destroy its static objects in the runner's own memory.
    if (runner::last_words::in_child_sharing_memory()) _exit(status);
    runner::last_words::exit_let_through = true;
    __real_exit(status);
}

extern "C" [[noreturn]] void __wrap_quick_exit(int status)
{
    if (runner::last_words::refused())
        runner::last_words::end_for_check(runner::last_words::Ending::QuickExit, status, true);
    if (runner::last_words::in_child_sharing_memory()) _exit(status);
    runner::last_words::exit_let_through = true;
    __real_quick_exit(status);
}

#include "runner/last_words/fatal_signals.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "runner/io/thread_output.hpp"
#include "runner/last_words/crash_output.hpp"
#include "runner/last_words/error_line.hpp"
#include "runner/last_words/runner_abort.hpp"
#include "runner/last_words/runner_process.hpp"
#include "runner/last_words/running_checks.hpp"
#include "runner/last_words/running_checks_text.hpp"
#include "runner/last_words/signal_safe_text.hpp"
#include "runner/last_words/signal_stack.hpp"
#include "runner/last_words/thread_check.hpp"
#include "runner/last_words/thread_name.hpp"

namespace runner::last_words {

namespace {

struct SignalName {
    int number;
    std::string_view name;
    // Shown after the name in a crash report; a termination signal is named alone.
    std::string_view meaning;
};

constexpr SignalName signal_names[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic exception"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGINT, "SIGINT", {}},
    {SIGTERM, "SIGTERM", {}},
    {SIGHUP, "SIGHUP", {}},
};

const SignalName& describe(int number) noexcept
{
    for (const SignalName& entry : signal_names)
        if (entry.number == number) return entry;
    static constexpr SignalName unknown{0, "an unexpected signal", "unexpected"};
    return unknown;
}

// The handlers found when the runner installed its own, by signal number: each of the runner's
// handlers passes the signal on to the one it replaced once its report is out. Plain data.
constexpr int highest_signal = 64;
struct sigaction found_actions[highest_signal + 1];
bool found_handler[highest_signal + 1];

// How long the last words of a crash may take: writing the captured output to a reader that has
// stopped reading, or a handler found at installation that never returns, must not keep the
// process from ending.
constexpr unsigned deadline_seconds = 10;

// Set by the first thread to report a crash; a second crash meanwhile waits for the first to end
// the process, so that one report comes out whole. `crash_signal` is the signal being reported,
// by which the process ends whatever happens while the report is written.
std::atomic<bool> reporting{false};
std::atomic<int> crash_signal{0};

// Whether the calling thread writes the last words, a crash report or a termination line: a fault
// there (or in a handler it passes the signal on to) ends the process at once, where waiting for
// the report to end would wait for itself. Plain data.
thread_local bool reporting_here = false;

void restore_default_action(int number) noexcept
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)sigaction(number, &default_action, nullptr);
}

// Ends the process by `number` with its default action once its handler returns: the signal is
// raised again and, blocked while its handler runs, arrives as the handler returns (before a fault
// could recur), where sanitizer runtimes, which deliver signals themselves, expect it.
void end_by_signal_on_return(int number) noexcept
{
    restore_default_action(number);
    (void)raise(number);
}

// Ends the process by `number` with its default action, from any thread, now: the action is reset,
// the signal unblocked on this thread and raised. Should the signal not end the process (a default
// action that the system ignores cannot be one of these), the status says which signal it was.
[[noreturn]] void end_by_signal(int number) noexcept
{
    restore_default_action(number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    (void)pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)raise(number);
    std::_Exit(128 + number);
}

[[noreturn]] void end_by_crash_signal() noexcept
{
    const int number = crash_signal.load(std::memory_order_acquire);
    end_by_signal(number != 0 ? number : SIGABRT);
}

// The crash report, assembled before the dying thread's output is shown and written after it, or
// by the deadline when showing the output does not end. Touched by the reporting thread only,
// until `report_ready` hands it to whichever writes it first.
SignalSafeText crash_report(STDERR_FILENO);
std::atomic<bool> report_ready{false};

void write_crash_report() noexcept
{
    if (report_ready.exchange(false, std::memory_order_acq_rel)) crash_report.flush();
}

// The deadline passed while a crash was being reported.
void handle_deadline(int)
{
    write_crash_report();
    end_by_crash_signal();
}

// From now on the process ends within the deadline, whichever thread the alarm reaches.
void arm_deadline() noexcept
{
    struct sigaction action {};
    action.sa_handler = &handle_deadline;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGALRM, &action, nullptr);
    sigset_t alarm_signal;
    sigemptyset(&alarm_signal);
    sigaddset(&alarm_signal, SIGALRM);
    (void)pthread_sigmask(SIG_UNBLOCK, &alarm_signal, nullptr);
    (void)alarm(deadline_seconds);
}

// A second thread that crashes while the first reports: the first ends the process; should it not
// within the deadline (and the alarm not reach anyone), this thread does.
[[noreturn]] void wait_for_the_end() noexcept
{
    for (unsigned second = 0; second <= deadline_seconds; ++second) {
        timespec pause{1, 0};
        (void)nanosleep(&pause, nullptr);
    }
    end_by_crash_signal();
}

// Hands the signal to the handler found at installation, if it was a handler of its own.
void pass_on(int number, siginfo_t* info, void* context) noexcept
{
    if (number < 0 || number > highest_signal || !found_handler[number]) return;
    const struct sigaction& found = found_actions[number];
    if ((found.sa_flags & SA_SIGINFO) != 0)
        found.sa_sigaction(number, info, context);
    else
        found.sa_handler(number);
}

// The name the report gives the crashing thread: the check it runs, when it runs one (the runner's
// own thread runs benchmarks, and checks whose worker could not be created), else its own name.
std::string_view crashing_thread_name() noexcept
{
    const std::string_view check = current_thread_check();
    return check.empty() ? current_thread_name() : check;
}

void handle_crash(int number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    // The runner's own abort has been reported; a forked child's crash is the child's own.
    if (runner_is_aborting() || !in_runner_process()) {
        end_by_signal_on_return(number);
        errno = saved_errno;
        return;
    }
    // A fault while this thread reports: the report is as far as it got.
    if (reporting_here) end_by_crash_signal();
    reporting_here = true;
    if (reporting.exchange(true)) wait_for_the_end();
    crash_signal.store(number, std::memory_order_release);
    arm_deadline();

    SignalSafeText& text = crash_report;
    const bool overflow =
        (number == SIGSEGV || number == SIGBUS) && info != nullptr && is_stack_overflow_address(info->si_addr);
    text.add("\nthread '");
    text.add(crashing_thread_name());
    if (overflow) {
        text.add("' has overflowed its stack\n");
    } else {
        const SignalName& signal = describe(number);
        text.add("' (");
        text.add_number(current_thread_id());
        text.add(") received signal ");
        text.add(signal.name);
        text.add(" (");
        text.add(signal.meaning);
        text.add(")\n");
    }
    // A thread that a check started, or the runner's own thread: say which checks were running.
    if (current_thread_check().empty() && run_in_progress()) {
        text.add("note: this happened ");
        add_running_checks(text);
    }
    report_ready.store(true, std::memory_order_release);
    reveal_captured_output_at_death();
    write_crash_report();
    DeathCause cause;
    if (overflow)
        cause.add("overflowed its stack");
    else
        cause.add("received signal ").add(describe(number).name).add(" (").add(describe(number).meaning).add(")");
    complete_reports_at_death({cause.text(), thread_check()});
    pass_on(number, info, context);
    end_by_signal_on_return(number);
    errno = saved_errno;
}

void handle_termination(int number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    // A forked child's termination is the child's own.
    if (!in_runner_process()) {
        end_by_signal_on_return(number);
        errno = saved_errno;
        return;
    }
    if (!reporting.exchange(true)) {
        reporting_here = true;
        // Bounded from here on: a standard output that nobody reads cannot hold the process.
        crash_signal.store(number, std::memory_order_release);
        arm_deadline();
        // What the threads gathered for standard output goes out ahead of the line.
        io::write_thread_output_at_death();
        if (run_in_progress()) {
            SignalSafeText text(STDERR_FILENO);
            if (take_error_line_open()) text.add("\n");
            text.add("error: received ");
            text.add(describe(number).name);
            text.add(" ");
            add_running_checks(text);
            text.flush();
            DeathCause cause;
            complete_reports_at_death({cause.add("received ").add(describe(number).name).text(), {}});
        }
    }
    pass_on(number, info, context);
    end_by_signal_on_return(number);
    errno = saved_errno;
}

// Keeps `found`, the action there was for `number` before the runner's own, unless it is the
// runner's own (the process was prepared before).
void keep_found_action(int number, const struct sigaction& found) noexcept
{
    const bool is_own = (found.sa_flags & SA_SIGINFO) != 0 &&
                        (found.sa_sigaction == &handle_crash || found.sa_sigaction == &handle_termination);
    if (is_own || number > highest_signal) return;
    found_actions[number] = found;
    found_handler[number] = (found.sa_flags & SA_SIGINFO) != 0
                                ? found.sa_sigaction != nullptr
                                : found.sa_handler != SIG_DFL && found.sa_handler != SIG_IGN;
}

// Installs `handler` for `number`, keeping the action found there; none when `keep_ignored` and the
// signal is ignored (a process started to outlive its terminal keeps ignoring the hang-up). Without
// `keep_ignored` one call replaces the action and reads the one found, which is kept right after;
// a crash signal in between, which nothing raises there, would be handled as if none was found.
void install(int number, void (*handler)(int, siginfo_t*, void*), bool keep_ignored = false) noexcept
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction found {};
    if (!keep_ignored) {
        if (sigaction(number, &action, &found) == 0) keep_found_action(number, found);
        return;
    }
    if (sigaction(number, nullptr, &found) != 0) return;
    if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN) return;
    keep_found_action(number, found);
    (void)sigaction(number, &action, nullptr);
}

// Whether the ThreadSanitizer runtime is linked in: it keeps handlers of its own for the faults,
// which are found at installation and must not be passed on to (it would report the fault as its
// own and end the process with its status).
#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif
#else
constexpr bool thread_sanitizer = false;
#endif

[[maybe_unused]] void install_fault_handler(int number) noexcept
{
    install(number, &handle_crash);
    if (thread_sanitizer) found_handler[number] = false;
}

}  // namespace

void install_crash_signal_handlers() noexcept
{
#if !defined(__SANITIZE_ADDRESS__)
    install_fault_handler(SIGSEGV);
    install_fault_handler(SIGBUS);
    install_fault_handler(SIGFPE);
#endif
    install(SIGILL, &handle_crash);
    install(SIGABRT, &handle_crash);
}

void install_termination_signal_handlers() noexcept
{
    install(SIGINT, &handle_termination, true);
    install(SIGTERM, &handle_termination, true);
    install(SIGHUP, &handle_termination, true);
}

}  // namespace runner::last_words

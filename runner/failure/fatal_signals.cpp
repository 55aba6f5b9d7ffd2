#include "runner/failure/fatal_signals.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "runner/failure/crash_output.hpp"
#include "runner/failure/runner_abort.hpp"
#include "runner/failure/runner_process.hpp"
#include "runner/failure/running_checks.hpp"
#include "runner/failure/running_checks_text.hpp"
#include "runner/failure/signal_safe_text.hpp"
#include "runner/failure/signal_stack.hpp"
#include "runner/failure/thread_name.hpp"

namespace runner::failure {

namespace {

struct SignalName {
    int number;
    std::string_view name;
    std::string_view meaning;
};

constexpr SignalName signal_names[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic exception"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGINT, "SIGINT", "interrupted"},
    {SIGTERM, "SIGTERM", "terminated"},
    {SIGHUP, "SIGHUP", "hang-up"},
};

const SignalName& describe(int number) noexcept
{
    for (const SignalName& entry : signal_names)
        if (entry.number == number) return entry;
    static constexpr SignalName unknown{0, "an unexpected signal", "unexpected"};
    return unknown;
}

// Set by the first thread to report; a second fatal signal meanwhile waits for the first to end
// the process, so that one report comes out whole.
std::atomic<bool> reporting{false};

[[noreturn]] void wait_for_the_end() noexcept
{
    for (;;) {
        timespec pause{1, 0};
        (void)nanosleep(&pause, nullptr);
    }
}

// Ends the process by `number` with its default action: the signal is blocked while its handler
// runs, so the raise takes effect when the handler returns (or at once, for a fault that recurs).
void end_by_signal(int number) noexcept
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)sigaction(number, &default_action, nullptr);
    (void)raise(number);
}

void handle_crash(int number, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    // The runner's own abort has been reported; a forked child's crash is the child's own.
    if (runner_is_aborting() || !in_runner_process()) {
        end_by_signal(number);
        errno = saved_errno;
        return;
    }
    if (reporting.exchange(true)) wait_for_the_end();

    reveal_captured_output_at_death();
    SignalSafeText text(STDERR_FILENO);
    const bool overflow =
        (number == SIGSEGV || number == SIGBUS) && info != nullptr && is_stack_overflow_address(info->si_addr);
    text.add("\nthread '");
    text.add(current_thread_name());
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
    if (failure::current_thread_check().empty() && failure::run_in_progress()) {
        text.add("note: this happened ");
        add_running_checks(text);
    }
    text.flush();
    end_by_signal(number);
    errno = saved_errno;
}

void handle_termination(int number, siginfo_t*, void*)
{
    const int saved_errno = errno;
    if (failure::run_in_progress() && in_runner_process() && !reporting.exchange(true)) {
        SignalSafeText text(STDERR_FILENO);
        text.add("error: received ");
        text.add(describe(number).name);
        text.add(" ");
        add_running_checks(text);
        text.flush();
    }
    end_by_signal(number);
    errno = saved_errno;
}

void install(int number, void (*handler)(int, siginfo_t*, void*)) noexcept
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    (void)sigaction(number, &action, nullptr);
}

}  // namespace

void install_crash_signal_handlers() noexcept
{
#if !defined(__SANITIZE_ADDRESS__)
    install(SIGSEGV, &handle_crash);
    install(SIGBUS, &handle_crash);
    install(SIGFPE, &handle_crash);
#endif
    install(SIGILL, &handle_crash);
    install(SIGABRT, &handle_crash);
}

void install_termination_signal_handlers() noexcept
{
    install(SIGINT, &handle_termination);
    install(SIGTERM, &handle_termination);
    install(SIGHUP, &handle_termination);
}

}  // namespace runner::failure

#include "runner/entry/process_setup.hpp"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runner/capture/output_capture.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/failure/runner_panic_handler.hpp"
#include "runner/failure/terminate_handler.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/last_words/end_process_now.hpp"
#include "runner/last_words/exit_guard.hpp"
#include "runner/last_words/fatal_signals.hpp"
#include "runner/last_words/forked_child.hpp"
#include "runner/last_words/running_checks.hpp"
#include "runner/last_words/signal_stack.hpp"

namespace runner::entry {

namespace {

// One poll that waits for nothing tells which of the three are not open (POLLNVAL), or, should it
// fail, one query each; open() takes the lowest free descriptor, so visiting 0, 1, 2 in order fills
// exactly the gaps.
void open_missing_standard_streams()
{
    pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const bool polled = poll(streams, 3, 0) >= 0;
    for (const pollfd& stream : streams) {
        const bool missing =
            polled ? (stream.revents & POLLNVAL) != 0 : fcntl(stream.fd, F_GETFD) == -1 && errno == EBADF;
        if (missing && open("/dev/null", O_RDWR) != stream.fd) std::abort();
    }
}

// SIGPIPE and SIGXFSZ are caught by this, not ignored: a failed write then still returns EPIPE or
// EFBIG, and programs that a check executes get the default action back, as a caught signal's
// disposition is reset by exec while an ignored one is inherited.
void ignore_signal(int) {}

void catch_without_action(int number)
{
    struct sigaction action {};
    action.sa_handler = &ignore_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    (void)sigaction(number, &action, nullptr);
}

// The way out of an exit called from check code. The run did not end the runner's way, so the
// harness's premature-exit marker stays behind.
void end_after_check_exit(std::string_view message) { last_words::end_process_now(message); }

}  // namespace

void prepare_process()
{
    static const bool prepared = [] {
        open_missing_standard_streams();
        catch_without_action(SIGPIPE);
        catch_without_action(SIGXFSZ);
        (void)io::standard_output();
        (void)io::standard_error();
        // It lasts as long as the process.
        static const auto* const main_signal_stack = new last_words::SignalStack;
        (void)main_signal_stack;
        last_words::install_crash_signal_handlers();
        last_words::install_termination_signal_handlers();
        // Registered first, so that it runs after the exit guard's handler: the guard ends the
        // process without waiting for a thread that holds its buffer while blocked on standard
        // output, where this flush would wait for ever.
        io::register_exit_flush();
        last_words::install_exit_guard(&end_after_check_exit);
        last_words::install_fork_handling(&failure::reset_panic_locks_after_fork);
        failure::install_terminate_handler();
        return true;
    }();
    (void)prepared;
}

void begin_run(bool capture)
{
    capture::install_output_capture();
    execution::install_thread_start_hook();
    if (capture) failure::install_runner_panic_handler();
    last_words::set_run_in_progress(true);
}

void end_run()
{
    last_words::set_run_in_progress(false);
    // Back to the default handler, whether or not the run replaced it.
    failure::take_panic_handler();
}

}  // namespace runner::entry

#include "runner/entry/process_setup.hpp"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "runner/capture/output_capture.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/failure/exit_guard.hpp"
#include "runner/failure/fatal_signals.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/failure/runner_panic_handler.hpp"
#include "runner/failure/running_checks.hpp"
#include "runner/failure/signal_stack.hpp"
#include "runner/failure/terminate_handler.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::entry {

namespace {

// open() takes the lowest free descriptor, so visiting 0, 1, 2 in order fills exactly the gaps.
void open_missing_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", O_RDWR) != descriptor) std::abort();
    }
}

// The way out of an exit called from check code. The run did not end the runner's way, so the
// harness's premature-exit marker stays behind.
void end_after_check_exit(std::string_view message) { end_process_now(message); }

}  // namespace

void end_process_now(std::string_view message)
{
    // _Exit flushes nothing: what the threads and the C library still hold goes out first.
    io::flush_all_thread_output(false);
    std::fflush(stdout);
    std::fflush(stderr);
    (void)io::standard_error().write(message);
    std::cout.flush();
    std::_Exit(101);
}

void prepare_process()
{
    static const bool prepared = [] {
        open_missing_standard_streams();
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
        (void)io::standard_output();
        (void)io::standard_error();
        // It lasts as long as the process.
        static const auto* const main_signal_stack = new failure::SignalStack;
        (void)main_signal_stack;
        failure::install_crash_signal_handlers();
        failure::install_termination_signal_handlers();
        // Registered first, so that it runs after the exit guard's handler: the guard ends the
        // process without waiting for a thread that holds its buffer while blocked on standard
        // output, where this flush would wait for ever.
        io::register_exit_flush();
        failure::install_exit_guard(&end_after_check_exit);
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
    failure::set_run_in_progress(true);
}

void end_run()
{
    failure::set_run_in_progress(false);
    // Back to the default handler, whether or not the run replaced it.
    failure::take_panic_handler();
}

}  // namespace runner::entry

/*
 * Provokes deaths by signal and inspects those of child processes. Two checks end the whole
 * process with abort, one from two threads at once and one behind a large amount of output. A
 * third spawns programs, waits for each and panics unless its wait status names the expected
 * signal. Separately, environment variables select handlers for SIGABRT and SIGTERM, which must be
 * installed before the runner starts so that it finds them in place.
 */
#include "tests/misbehaving/signal_checks.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "runner/failure/panic.hpp"

extern char** environ;

namespace misbehaving {

namespace {

// Volatile, so each handler loads the pointer at run time and the compiler cannot treat the store
// through it as a known null write and drop it.
int* volatile nowhere = nullptr;

void own_abort_handler_returns(int)
{
    // Handlers use write(2) because it is async-signal-safe; std::cout could deadlock or corrupt
    // its state if the signal interrupted a print.
    constexpr std::string_view line = "the program's own SIGABRT handler runs\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void own_abort_handler_faults(int number)
{
    own_abort_handler_returns(number);
    *nowhere = 1;
}

void own_termination_handler_runs()
{
    constexpr std::string_view line = "the program's own SIGTERM handler runs\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void own_termination_handler_faults(int)
{
    own_termination_handler_runs();
    *nowhere = 1;
}

void own_termination_handler_interrupts(int)
{
    own_termination_handler_runs();
    (void)::raise(SIGINT);
}

// Runs `arguments` with standard output on `output` (or the runner's when negative) and returns its
// wait status.
int run_child(const char* const* arguments, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    pid_t child = -1;
    const int failed =
        posix_spawnp(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly instead of setting errno.
    if (failed != 0) runner::failure::panic("the child could not be started");
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) runner::failure::panic("the child could not be waited for");
    return status;
}

void expect_ended_by(int status, int number, std::string_view what)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == number) {
        std::cout << what << " ended by signal " << number << "\n";
        return;
    }
    runner::failure::panic(std::string(what) + " ended with wait status " + std::to_string(status));
}

}  // namespace

void two_threads_abort()
{
    std::cout << "two_threads_abort says goodbye\n" << std::flush;
    // Start gate: each thread adds one and spins until the count is 2, so neither aborts before
    // the other is running.
    std::atomic<int> ready{0};
    auto aborts = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        std::abort();
    };
    std::thread first(aborts);
    std::thread second(aborts);
    first.join();
    second.join();
}

void prints_much_then_aborts()
{
    // 63 characters and a line end make 64 bytes; 16384 such lines are 1048576 bytes.
    const std::string line(63, 'm');
    for (int i = 0; i < 16384; ++i) std::cout << line << '\n';
    std::abort();
}

void children_get_default_signal_actions()
{
    // `yes` writes into a pipe whose reading end is closed.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) runner::failure::panic("no pipe");
    (void)::close(pipe_ends[0]);
    const char* const yes[] = {"yes", nullptr};
    // The reading end must be closed before this call, or `yes` would fill the pipe and block
    // instead of getting SIGPIPE.
    const int yes_status = run_child(yes, pipe_ends[1]);
    (void)::close(pipe_ends[1]);
    expect_ended_by(yes_status, SIGPIPE, "yes into a closed pipe");

    // `head` writes into a file beyond a file-size limit of one block.
    const char* directory = std::getenv("TMPDIR");
    const std::string file =
        std::string(directory != nullptr ? directory : "/tmp") + "/misbehaving_file_size_" + std::to_string(::getpid());
    // The path travels as `$0`, so it needs no quoting inside the script, and `exec` makes `head`
    // the very process whose wait status is read.
    const char* const head[] = {"/bin/sh", "-c", "ulimit -f 1 && exec head -c 4096 /dev/zero > \"$0\"", file.c_str(),
                                nullptr};
    const int head_status = run_child(head, -1);
    (void)::unlink(file.c_str());
    expect_ended_by(head_status, SIGXFSZ, "head beyond the file-size limit");
}

void install_own_signal_handlers()
{
    // The handler `variable` asks for: `faults` when it says "faults", else `otherwise`.
    const auto install = [](int number, const char* variable, void (*faults)(int), void (*otherwise)(int)) {
        const char* wanted = std::getenv(variable);
        if (wanted == nullptr) return;
        struct sigaction action {};
        action.sa_handler = std::string_view(wanted) == "faults" ? faults : otherwise;
        // With an empty mask SIGINT is not blocked during the SIGTERM handler, so raise can
        // deliver it there.
        sigemptyset(&action.sa_mask);
        (void)sigaction(number, &action, nullptr);
    };
    install(SIGABRT, "MISBEHAVING_OWN_ABORT_HANDLER", &own_abort_handler_faults, &own_abort_handler_returns);
    install(SIGTERM, "MISBEHAVING_OWN_TERMINATION_HANDLER", &own_termination_handler_faults,
            &own_termination_handler_interrupts);
}

}  // namespace misbehaving

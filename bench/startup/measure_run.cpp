// Runs one command with its output discarded and prints its wall time in nanoseconds and its peak
// resident memory in KiB. A small launcher of its own keeps the interpreter that drives the
// benchmark out of the figures: the child's peak memory starts from its parent's, which is tiny here.
//
//   measure_run [--pipe] COMMAND [ARGUMENTS...]
//
// With --pipe the command's standard output is a pipe that the launcher reads and discards, as a
// program reading a run's output would; otherwise it is the null device.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    const bool pipe_output = argc > 1 && std::strcmp(argv[1], "--pipe") == 0;
    char** command = argv + (pipe_output ? 2 : 1);
    if (*command == nullptr) {
        std::fputs("usage: measure_run [--pipe] COMMAND [ARGUMENTS...]\n", stderr);
        return 2;
    }
    int output[2] = {-1, -1};
    if (pipe_output && pipe2(output, O_CLOEXEC) != 0) return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_output) {
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, command[0], &actions, nullptr, command, environ) != 0) return 2;
    if (pipe_output) {
        close(output[1]);
        std::vector<char> buffer(1 << 20);
        while (true) {
            const ssize_t count = read(output[0], buffer.data(), buffer.size());
            if (count > 0) continue;
            if (count < 0 && errno == EINTR) continue;
            break;
        }
        close(output[0]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 2;
    const auto elapsed = std::chrono::steady_clock::now() - start;

    std::printf("%lld %ld\n", static_cast<long long>(std::chrono::nanoseconds(elapsed).count()), usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

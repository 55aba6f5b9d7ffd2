// Checks for runs that die after they learned something: one that fails in the ordinary way
// before the death, one that tells a test (through a file) that it is running, so that the test
// can then signal or kill the process while it sleeps, and a benchmark that crashes the runner's
// own thread.
#include "tests/misbehaving/dying_run_checks.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "runner/failure/panic.hpp"

namespace misbehaving {

void fails_first()
{
    std::cout << "fails_first says hello\n" << std::flush;
    runner::failure::panic("the earlier failure");
}

void fails_loudly()
{
    const std::string line(1023, 'l');
    for (int i = 0; i < 17 * 1024; ++i) std::cout << line << '\n';
    runner::failure::panic("a loud failure");
}

runner::check::CheckResult benchmark_aborts(runner::execution::BenchmarkDriver& /*driver*/)
{
    std::cout << "benchmark_aborts says goodbye\n" << std::flush;
    std::abort();
}

void waits_after_ready_file()
{
    std::cout << "waits_after_ready_file says goodbye\n" << std::flush;
    if (const char* path = std::getenv(ready_file_variable)) {
        const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor >= 0) ::close(descriptor);
    }
    for (int second = 0; second < 30; ++second) {
        timespec pause{1, 0};
        (void)nanosleep(&pause, nullptr);
    }
}

void aborts_once_ready()
{
    const char* path = std::getenv(ready_file_variable);
    for (int round = 0; path != nullptr && round < 3000 && ::access(path, F_OK) != 0; ++round) {
        timespec pause{0, 10'000'000};
        (void)nanosleep(&pause, nullptr);
    }
    std::cout << "aborts_once_ready says goodbye\n" << std::flush;
    std::abort();
}

}  // namespace misbehaving

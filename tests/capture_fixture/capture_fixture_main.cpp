// A runner built around the capture fixture table. The environment variable
// CAPTURE_FIXTURE_BIG_CHECKS sets how many checks print a mebibyte each (3 when unset);
// CAPTURE_FIXTURE_BANNER, when set, is printed with printf before the runner starts, so that it
// waits in the C library's buffer; CAPTURE_FIXTURE_NONBLOCKING_STDOUT, when set, makes standard
// output non-blocking first.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/entry/runner_main.hpp"
#include "tests/capture_fixture/capture_checks.hpp"

int main(int argc, char** argv)
{
    // A reader that shares the pipe may have made it non-blocking: writes then meet EAGAIN.
    if (std::getenv("CAPTURE_FIXTURE_NONBLOCKING_STDOUT") != nullptr)
        (void)fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    if (const char* banner = std::getenv("CAPTURE_FIXTURE_BANNER")) std::printf("%s\n", banner);
    const char* count = std::getenv("CAPTURE_FIXTURE_BIG_CHECKS");
    static const auto table = capture_fixture::capture_checks(count != nullptr ? std::stoul(count) : 3);
    return runner::entry::run_entry(argc, argv, table);
}

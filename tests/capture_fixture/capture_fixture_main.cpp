// A runner built around the capture fixture table. The environment variable
// CAPTURE_FIXTURE_BIG_CHECKS sets how many checks print a mebibyte each (3 when unset).
#include <cstdlib>
#include <string>

#include "runner/entry/runner_main.hpp"
#include "tests/capture_fixture/capture_checks.hpp"

int main(int argc, char** argv)
{
    const char* count = std::getenv("CAPTURE_FIXTURE_BIG_CHECKS");
    static const auto table = capture_fixture::capture_checks(count != nullptr ? std::stoul(count) : 3);
    return runner::entry::run_entry(argc, argv, table);
}

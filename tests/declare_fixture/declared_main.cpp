// A runner whose checks are all declared with PRC_CHECK and PRC_BENCHMARK in its other files.
#include "runner/check/declared_checks.hpp"
#include "runner/entry/runner_main.hpp"

int main(int argc, char** argv) { return runner::entry::run_entry(argc, argv, runner::check::declared_checks()); }

// The check executable: the runner with every check declared in this project's files.
#include "runner/check/declared_checks.hpp"
#include "runner/entry/runner_main.hpp"

int main(int argc, char** argv) { return runner::entry::run_entry(argc, argv, runner::check::declared_checks()); }

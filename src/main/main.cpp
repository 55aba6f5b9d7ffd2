// Process entry of profile-report-check: the runner with this executable's check table.
#include "runner/entry/runner_main.hpp"
#include "src/main/check_table.hpp"

int main(int argc, char** argv) { return runner::entry::run_entry(argc, argv, profile_report_check::check_table()); }

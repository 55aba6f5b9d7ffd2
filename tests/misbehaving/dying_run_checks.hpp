// The check functions of tests/misbehaving/dying_run_checks.cpp.
#pragma once

#include "runner/check/check_entry.hpp"

namespace misbehaving {

// The variable naming the file that `waits_after_ready_file` creates once it runs.
inline constexpr const char* ready_file_variable = "PRC_MISBEHAVING_READY_FILE";

// Prints a line and fails with the panic "the earlier failure".
void fails_first();

// Prints 17 MiB, more than the failures kept for a dying run hold, then fails.
void fails_loudly();

// Prints a line, creates the ready file, then sleeps until a signal ends the process (30 seconds
// at most).
void waits_after_ready_file();

// Waits until the ready file exists (30 seconds at most), prints a line and aborts: run beside
// `waits_after_ready_file`, it crashes while that check is running too.
void aborts_once_ready();

// A benchmark that prints a line and aborts: measured with --bench, it runs on the runner's own
// thread.
runner::check::CheckResult benchmark_aborts(runner::execution::BenchmarkDriver& driver);

}  // namespace misbehaving

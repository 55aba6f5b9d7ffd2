// The check functions of tests/misbehaving/dying_run_checks.cpp.
#pragma once

namespace misbehaving {

// The variable naming the file that `waits_after_ready_file` creates once it runs.
inline constexpr const char* ready_file_variable = "PRC_MISBEHAVING_READY_FILE";

// Prints a line and fails with the panic "the earlier failure".
void fails_first();

// Prints a line, creates the ready file, then sleeps until a signal ends the process (30 seconds
// at most).
void waits_after_ready_file();

}  // namespace misbehaving

// Checks of the misbehaving fixture that meet the runner's signal handling: crashes on two threads
// at once, a crash whose output cannot be shown because nobody reads it, and programs a check
// executes, which must get the default actions of SIGPIPE and SIGXFSZ back.
#pragma once

namespace misbehaving {

// Two threads the check started abort at the same moment.
void two_threads_abort();
// Prints a mebibyte, captured, then aborts: the crash report has that much to show.
void prints_much_then_aborts();
// Executes programs that write into a pipe without a reader and beyond the file-size limit, and
// fails unless they are ended by SIGPIPE and SIGXFSZ.
void children_get_default_signal_actions();

// Installs, before the runner starts, a SIGABRT handler of the program's own, as the variable
// MISBEHAVING_OWN_ABORT_HANDLER asks: "returns" writes a line to standard error and returns,
// "faults" writes the line and then writes through a null pointer. Likewise a SIGTERM handler as
// MISBEHAVING_OWN_TERMINATION_HANDLER asks: "faults" writes a line and faults, "interrupts" writes
// the line and raises SIGINT.
void install_own_signal_handlers();

}  // namespace misbehaving

// The runner's terminate handler: where panics that cannot propagate end.
//
// In C++ a panic that leaves a destructor run by unwinding, or leaves a function that must not
// propagate exceptions (noexcept, a thread's main routine), ends in std::terminate. The handler
// tells the two apart by what the panic recorded when it was raised (whether another exception was
// already propagating), runs the reporting steps for
//   "panic in a destructor during cleanup"   (without a stack trace), or
//   "panic in a function that cannot unwind"
// at the escaping panic's position, writes "thread caused non-unwinding panic. aborting.\n" to
// standard error and aborts. Anything else goes to the terminate handler installed before.
#pragma once

namespace runner::failure {

// Installs the handler once per process; later calls do nothing. The runner's entry installs it
// (entry/process_setup.hpp); a program that raises panics without the entry installs it itself.
void install_terminate_handler();

// The handler itself.
[[noreturn]] void handle_terminate() noexcept;

}  // namespace runner::failure

// The runner's panic handler, installed for a run with captured output.
//
// It wraps the handler installed before it (normally the default one). A panic that can propagate
// goes straight to the wrapped handler. For one that cannot, the process is about to abort and the
// dying thread's captured output would be lost, so the wrapper first takes the standard error lock
// and then the standard output lock for good, writes the captured bytes to standard output (unless
// the buffer is poisoned), empties the thread's capture slot and only then calls the wrapped
// handler, whose report therefore goes to standard error after the output, with no other thread's
// output in between.
#pragma once

namespace runner::failure {

// Takes the installed handler (or the default one when the slot is empty) and installs the
// runner's wrapper around it. `take_panic_handler` undoes it.
void install_runner_panic_handler();

}  // namespace runner::failure

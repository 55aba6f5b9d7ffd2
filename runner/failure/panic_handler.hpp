// The process-wide panic handler: what writes the failure report of every panic before it
// propagates.
//
// The slot holds one handler, or nothing, in which case the default handler runs. It is read under
// a shared lock, so handlers of concurrent panics run in parallel, and replaced under an exclusive
// one. A thread that is panicking cannot change it: it gets the panic "cannot modify the panic hook
// from a panicking thread".
#pragma once

#include <functional>

#include "runner/failure/panic_value.hpp"
#include "runner/failure/source_position.hpp"
#include "runner/text/environment_variables.hpp"

namespace runner::failure {

// What a handler learns about a panic.
struct PanicContext {
    const PanicValue& value;
    SourcePosition position;
    // False when the panic arose where it cannot propagate: the process aborts after the handler.
    bool can_propagate = true;
    // True for the runtime's own clean-up failures, which are reported without a stack trace.
    bool suppress_trace = false;
};

using PanicHandler = std::function<void(const PanicContext&)>;

// Puts `handler` in the slot, dropping the one there before.
void install_panic_handler(PanicHandler handler);
// Takes the installed handler out, leaving the slot empty so that the default handler runs again.
// Empty when no handler was installed.
PanicHandler take_panic_handler();

// The default handler. It writes the failure report
//   "\nthread '{name}' ({id}) panicked at {position}:\n{message}\n"
// followed by a stack trace or, on the first report of the process, a note naming the variable
// that turns traces on. The report goes to the thread's capture buffer when it has one, else to
// standard error; concurrent reports never interleave.
void default_panic_handler(const PanicContext& context);

namespace detail {

// Runs the installed handler, or the default one when the slot is empty, under the slot's shared
// lock. For the reporting steps (reporting_steps.hpp).
void run_panic_handler(const PanicContext& context) noexcept;

}  // namespace detail

// The note of the first report written with traces off.
inline constexpr std::string_view trace_note =
    "note: set `PROFILE_CHECK_BACKTRACE=1` in the environment to show a stack trace\n";
static_assert(text::names_variable(trace_note, text::backtrace_variable));

// In the child of a fork: makes the handler slot's lock and the report lock new, since another
// thread of the parent may have held one at the moment of the fork (forked_child.hpp).
void reset_panic_locks_after_fork() noexcept;

}  // namespace runner::failure

// The reporting steps every panic goes through, shared by the raise, the catch point of foreign
// exceptions and the terminate handler. Internal to the failure library.
#pragma once

#include "runner/failure/panic_value.hpp"
#include "runner/failure/source_position.hpp"

namespace runner::failure::detail {

// Counts the panic as in progress on this thread and in the process, then runs the handler. A
// panic raised while this thread runs the handler aborts at once with a short fixed text; a panic
// that cannot propagate aborts after the handler.
void run_reporting_steps(const PanicValue& value, SourcePosition position, bool can_propagate, bool suppress_trace);

// A catch point received a panic counted by run_reporting_steps.
void uncount_panic() noexcept;

}  // namespace runner::failure::detail

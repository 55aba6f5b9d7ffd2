// The calling thread's stack trace as a failure report shows it.
//
//   stack backtrace:
//      0: {function}
//                at {file}:{line}
//
// The full form shows every frame with its address. The short form leaves out the frames of the
// panic machinery (everything up to the raise, or up to the terminate handler on an abort path, and
// after a raise the helpers of namespace runner::failure that the failing code called: panic,
// assertions, checked arithmetic) and every frame at and below the innermost marker frame
// (`call_through_marker`) together with the runner's and the standard library's calls right above
// it, so that it starts and ends at the failing check's own function; it ends with a note on how
// to get the full trace. The raise, the terminate handler and the marker are told apart by the
// start address of their symbol, so recognition survives inlining into and out of the frames in
// between; the helpers and calls by the namespace of their mangled names, inlined ones included.
#pragma once

#include <string>
#include <string_view>

#include "runner/failure/trace_style.hpp"

namespace runner::failure {

// Short or Full; Off gives an empty text.
std::string format_stack_trace(TraceStyle style);

inline constexpr std::string_view short_trace_note =
    "note: frames of the panic machinery and of the runner are left out; "
    "set `PROFILE_CHECK_BACKTRACE=full` to show every frame\n";
static_assert(text::names_variable(short_trace_note, text::backtrace_variable));

}  // namespace runner::failure

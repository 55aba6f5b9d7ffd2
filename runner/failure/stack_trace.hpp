// The calling thread's stack trace as a failure report shows it.
//
//   stack backtrace:
//      0: {function}
//                at {file}:{line}
//
// The full form shows every frame with its address. The short form leaves out the frames of the
// panic machinery (everything up to the raise, or up to the terminate handler on an abort path) and
// every frame at and below the innermost marker frame (`call_through_marker`), and ends with a note
// on how to get the full trace. Frames are told apart by the start address of their symbol, so
// recognition survives inlining into and out of the frames in between.
#pragma once

#include <string>

#include "runner/failure/trace_style.hpp"

namespace runner::failure {

// Short or Full; Off gives an empty text.
std::string format_stack_trace(TraceStyle style);

inline constexpr std::string_view short_trace_note =
    "note: frames of the panic machinery and of the runner are left out; "
    "set `PROFILE_CHECK_BACKTRACE=full` to show every frame\n";

}  // namespace runner::failure

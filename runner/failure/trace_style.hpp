// How much stack trace a failure report shows, chosen by PROFILE_CHECK_BACKTRACE.
#pragma once

#include <string_view>

namespace runner::failure {

enum class TraceStyle { Off, Short, Full };

inline constexpr std::string_view trace_style_variable = "PROFILE_CHECK_BACKTRACE";

// "full" gives Full, "0" gives Off, any other text Short; unset (null) or text that is not valid
// UTF-8 gives Off.
TraceStyle trace_style_from(const char* value) noexcept;

// The style of this process: read from the environment the first time it is asked for and kept.
TraceStyle process_trace_style() noexcept;

}  // namespace runner::failure

// How much stack trace a failure report shows, chosen by PROFILE_CHECK_BACKTRACE.
#pragma once

#include <string_view>

#include "runner/text/environment_variables.hpp"

namespace runner::failure {

enum class TraceStyle { Off, Short, Full };

inline constexpr std::string_view trace_style_variable = text::backtrace_variable;

struct TraceSetting {
    TraceStyle style = TraceStyle::Off;
    // Whether the first report of the process tells how to turn traces on: only when the user has
    // not chosen (the variable is unset or unreadable), not after an explicit "0".
    bool note_on_first_report = true;

    friend bool operator==(const TraceSetting&, const TraceSetting&) = default;
};

// "full" gives Full, "0" gives Off without the note, any other text Short; unset (null) or text
// that is not valid UTF-8 gives Off with the note.
TraceSetting trace_setting_from(const char* value) noexcept;

// The setting of this process: read from the environment the first time it is asked for and kept.
TraceSetting process_trace_setting() noexcept;

}  // namespace runner::failure

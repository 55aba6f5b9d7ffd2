// Control strings of a terminal description without their delay markers.
//
// A description may ask for a pause after a control string with a marker "$<{ms}>", where {ms} is
// a decimal number of milliseconds, possibly with a fraction, followed by "*"
// (per affected line) and "/" (mandatory) in any order. The markers are instructions to the program
// that sends the string, never bytes for the terminal. Reports are written to a stream that gives
// no control over timing, so the markers are left out; anything else that begins with "$" is kept
// as it stands.
#pragma once

#include <string>
#include <string_view>

namespace runner::report {

std::string without_delays(std::string_view control);

}  // namespace runner::report

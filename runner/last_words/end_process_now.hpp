// The one way the runner ends the process at once.
#pragma once

#include <string_view>

namespace runner::last_words {

// Writes out the standard output that threads and the C library still hold, then `message` to
// standard error in one write, and ends the process with status 101 without running static
// destructors (abandoned workers may still run).
[[noreturn]] void end_process_now(std::string_view message);

}  // namespace runner::last_words

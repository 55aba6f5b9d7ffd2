// The running checks named in the process's last words.
#pragma once

#include "runner/last_words/signal_safe_text.hpp"

namespace runner::last_words {

// Adds "while these tests were running: {name}, {name}\n" with the checks running now (and
// ", and {n} more" for those the registry could not hold), or "while no test was running\n".
// Async-signal-safe.
void add_running_checks(SignalSafeText& text) noexcept;

}  // namespace runner::last_words

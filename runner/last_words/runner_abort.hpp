// The runner's own aborts.
//
// The abort paths of the failure reports (a panic that cannot propagate, a panic inside the
// handler) write their own texts and then abort. They go through `abort_by_runner`, which marks the
// abort as the runner's, so that the fatal-signal handler (fatal_signals.hpp) lets the abort signal
// end the process without a second report.
#pragma once

namespace runner::last_words {

// Marks the abort as the runner's and aborts the process.
[[noreturn]] void abort_by_runner() noexcept;

// Whether the runner has started one of its own aborts. Async-signal-safe.
bool runner_is_aborting() noexcept;

}  // namespace runner::last_words

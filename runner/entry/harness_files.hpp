// The files through which a test harness watches a run: the premature-exit marker, present from
// the start of the process until it ends by one of the runner's own ways, and the shard status
// file, touched to say that the run understood the shard variables.
#pragma once

#include <optional>

#include "runner/options/environment.hpp"
#include "runner/options/fatal_stop.hpp"

namespace runner::entry {

// When the premature-exit variable names a file, creates it (empty; an existing file is truncated)
// and remembers its path for `remove_premature_exit_marker`. A fatal stop when it cannot be created.
// Called once, on the main thread, before any other thread exists.
std::optional<options::FatalStop> create_premature_exit_marker(const options::Environment& environment);

// Removes the marker created above, if any; errors are ignored (the file may already be gone).
// Async-signal-safe, so that any way out of the process may call it.
void remove_premature_exit_marker() noexcept;

// When the shard status variable names a file, creates it or updates its modification time, leaving
// its content alone. A fatal stop when neither can be done.
std::optional<options::FatalStop> touch_shard_status_file(const options::Environment& environment);

}  // namespace runner::entry

// The misbehaving fixture's checks that die by the other fault signals, crash on a second thread
// while the first crash is reported, leave a helper's output pending at quick_exit, or raise a
// signal after the run.
#pragma once

#include <span>
#include <vector>

#include "runner/check/check_entry.hpp"

namespace misbehaving {

// `table` and the checks misbehaving::faults::*, sorted by name.
std::vector<runner::check::CheckEntry> with_fault_checks(std::span<const runner::check::CheckEntry> table);

}  // namespace misbehaving

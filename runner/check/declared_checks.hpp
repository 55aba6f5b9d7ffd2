// The checks declared with PRC_CHECK and PRC_BENCHMARK (runner/check/declare.hpp) in the objects
// linked into this executable.
#pragma once

#include <vector>

#include "runner/check/check_entry.hpp"

namespace runner::check {

// Every declared check of the executable, in link order (not sorted: `run_entry` sorts them).
// Read from the bounds of the `prc_checks` section when called; nothing runs before `main`.
std::vector<const CheckEntry*> declared_checks();

}  // namespace runner::check

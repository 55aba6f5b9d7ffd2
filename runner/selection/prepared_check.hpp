// A selected check numbered for a run.
#pragma once

#include <cstddef>

#include "runner/check/check_entry.hpp"

namespace runner::selection {

// A check's position in the selected list, from 0, checks and benchmarks counted together, given
// before any shuffling.
using CheckId = std::size_t;

// A selected entry numbered for the run. Its descriptor's `name_padding` is `PadRight` when the body
// is a benchmark function (run as a benchmark) and `NoPadding` otherwise.
struct PreparedCheck {
    CheckId id = 0;
    check::CheckEntry entry;
};

}  // namespace runner::selection

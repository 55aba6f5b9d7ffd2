// Checks that end their process's life in ways beside the main table's: exits that race each other
// or a printing check, exits from threads that outlive their check, and forked children that exit,
// crash or fail.
#pragma once

#include <span>

#include "runner/check/check_entry.hpp"

namespace misbehaving {

std::span<const runner::check::CheckEntry> process_checks();

}  // namespace misbehaving

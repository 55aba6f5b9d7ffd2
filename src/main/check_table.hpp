// The executable's inventory of checks, in ascending byte order of their names.
#pragma once

#include <span>

#include "runner/check/check_entry.hpp"

namespace profile_report_check {

std::span<const runner::check::CheckEntry> check_table();

}  // namespace profile_report_check

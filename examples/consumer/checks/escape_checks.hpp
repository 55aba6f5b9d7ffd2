// The checks of json::quoted.
#pragma once

#include "runner/check/check_entry.hpp"
#include "runner/execution/benchmark_driver.hpp"

namespace escape_checks {

void quotes_and_backslashes_are_escaped();
void control_characters_use_upper_case_hex();
void surrogate_pairs_are_kept();
// Unlike the three checks, it returns a CheckResult and takes the driver by reference, because its
// body runs through that driver.
runner::check::CheckResult quoting_a_kilobyte(runner::execution::BenchmarkDriver& driver);

}  // namespace escape_checks

// The listing driver: writes the checks that selection keeps instead of running them.
#pragma once

#include <system_error>

#include "runner/check/check_list.hpp"
#include "runner/options/run_options.hpp"

namespace runner::report {

// Success, or the I/O error of the first failed write (or of creating the run log).
std::error_code list_console(const options::RunOptions& options, check::CheckList checks);

}  // namespace runner::report

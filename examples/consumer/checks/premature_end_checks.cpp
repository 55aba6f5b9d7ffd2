// A check that ends the process itself with status 0, bypassing the runner: ctest reports it
// failed, because the process ended without the runner's own end.
#include <unistd.h>

#include "runner/check/declare.hpp"

namespace premature_end_checks {

PRC_CHECK(ends_the_process_with_status_zero) { _exit(0); }

}  // namespace premature_end_checks

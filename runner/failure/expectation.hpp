// Failed expectations: failures that are reported at once while the check goes on.
//
// An expect_... assertion (runner/failure/assertion.hpp) that does not hold writes its failure
// report through the panic handler, as a panic would, at its own position, and counts itself on the
// calling thread instead of propagating. The runner takes the count when the check's function ends:
// a check with failed expectations fails, whatever else it did (should_panic included). A thread
// the check started takes its own count when it ends, and fails the check as a panic there would.
#pragma once

#include <cstddef>
#include <string>

#include "runner/failure/panic_value.hpp"
#include "runner/failure/source_position.hpp"

namespace runner::failure {

// Writes the failure report of `value` at `position` and counts it on the calling thread.
void record_failed_expectation(const PanicValue& value, SourcePosition position);

// The expectations that failed on the calling thread since the last call; the count starts again
// from 0.
std::size_t take_failed_expectations() noexcept;

// "1 expectation failed", "{n} expectations failed".
std::string failed_expectations_text(std::size_t count);

}  // namespace runner::failure

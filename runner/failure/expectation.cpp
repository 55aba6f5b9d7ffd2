#include "runner/failure/expectation.hpp"

#include "runner/failure/panic.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/failure/panic_state.hpp"

namespace runner::failure {

namespace {

thread_local std::size_t failed_expectations = 0;

}  // namespace

void record_failed_expectation(const PanicValue& value, SourcePosition position)
{
    detail::ThreadPanicState& state = detail::thread_panic_state();
    // An expectation checked inside a panic handler is a panic in the handler, with its usual end.
    if (state.in_handler) raise_panic(value, position);
    state.in_handler = true;
    detail::run_panic_handler(PanicContext{value, position, true, false});
    state.in_handler = false;
    ++failed_expectations;
}

std::size_t take_failed_expectations() noexcept
{
    const std::size_t count = failed_expectations;
    failed_expectations = 0;
    return count;
}

std::string failed_expectations_text(std::size_t count)
{
    if (count == 1) return "1 expectation failed";
    return std::to_string(count) + " expectations failed";
}

}  // namespace runner::failure

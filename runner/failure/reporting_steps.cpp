#include "runner/failure/reporting_steps.hpp"

#include <unistd.h>

#include <atomic>
#include <string_view>

#include "runner/failure/panic_handler.hpp"
#include "runner/failure/panic_state.hpp"
#include "runner/failure/runner_abort.hpp"
#include "runner/failure/stack_text.hpp"
#include "runner/io/standard_stream.hpp"

namespace runner::failure::detail {

namespace {

void write_error_directly(std::string_view text) noexcept { (void)io::write_all(STDERR_FILENO, text); }

// A panic raised while this thread runs the handler: only fixed texts, straight to standard error.
[[noreturn]] void abort_panic_in_handler(const PanicValue& value, const SourcePosition& position) noexcept
{
    const std::string_view message = value.fixed_text().value_or("");
    const std::string_view tail = "thread panicked while processing panic. aborting.\n";
    StackText text;
    text.add("panicked at ");
    text.add(position.file);
    text.add(":");
    text.add(position.line);
    text.add(":");
    text.add(position.column);
    text.add(":\n");
    const std::size_t head_size = text.view().size();
    text.add(message);
    text.add("\n");
    text.add(tail);
    if (text.fits()) {
        write_error_directly(text.view());
    } else {
        write_error_directly(text.view().substr(0, head_size));
        write_error_directly(message);
        write_error_directly("\n");
        write_error_directly(tail);
    }
    abort_by_runner();
}

}  // namespace

void run_reporting_steps(const PanicValue& value, SourcePosition position, bool can_propagate, bool suppress_trace)
{
    process_panic_count().fetch_add(1, std::memory_order_relaxed);
    ThreadPanicState& state = thread_panic_state();
    if (state.in_handler) abort_panic_in_handler(value, position);
    ++state.active_panics;
    state.in_handler = true;
    const PanicContext context{value, position, can_propagate, suppress_trace};
    run_panic_handler(context);
    state.in_handler = false;
    if (!can_propagate) {
        write_error_directly("thread caused non-unwinding panic. aborting.\n");
        abort_by_runner();
    }
}

void uncount_panic() noexcept
{
    ThreadPanicState& state = thread_panic_state();
    if (state.active_panics == 0) return;
    --state.active_panics;
    process_panic_count().fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace runner::failure::detail

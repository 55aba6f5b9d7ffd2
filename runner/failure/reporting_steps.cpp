/*
 * Keeps a count of panics per thread and one for the process around each handler call.
 * run_reporting_steps raises both and leaves them raised when it returns; uncount_panic lowers
 * them once the panic is caught. The thread's in_handler flag tells a nested panic from a first
 * one.
 */
#include "runner/failure/reporting_steps.hpp"

#include <unistd.h>

#include <atomic>
#include <string_view>

#include "runner/failure/panic_handler.hpp"
#include "runner/failure/panic_state.hpp"
#include "runner/io/descriptor_sink.hpp"
#include "runner/last_words/runner_abort.hpp"
#include "runner/last_words/signal_safe_text.hpp"

namespace runner::failure::detail {

namespace {

// A panic raised while this thread runs the handler: only fixed texts, straight to standard error.
[[noreturn]] void abort_panic_in_handler(const PanicValue& value, const SourcePosition& position) noexcept
{
    last_words::SignalSafeText text(STDERR_FILENO);
    text.add("panicked at ");
    text.add(position.file);
    text.add(":");
    text.add_number(position.line);
    text.add(":");
    text.add_number(position.column);
    text.add(":\n");
    // Without a fixed text this adds nothing, so an empty line follows the position.
    text.add(value.fixed_text().value_or(""));
    text.add("\nthread panicked while processing panic. aborting.\n");
    text.flush();
    last_words::abort_by_runner();
}

}  // namespace

void run_reporting_steps(const PanicValue& value, SourcePosition position, bool can_propagate, bool suppress_trace)
{
    process_panic_count().fetch_add(1, std::memory_order_relaxed);
    ThreadPanicState& state = thread_panic_state();
    // Tested before the flag is set below, or a first panic would count as nested.
    if (state.in_handler) abort_panic_in_handler(value, position);
    ++state.active_panics;
    state.in_handler = true;
    const PanicContext context{value, position, can_propagate, suppress_trace};
    run_panic_handler(context);
    // Cleared so that a later panic on this thread reaches the handler again.
    state.in_handler = false;
    if (!can_propagate) {
        (void)io::write_all(STDERR_FILENO, "thread caused non-unwinding panic. aborting.\n");
        last_words::abort_by_runner();
    }
}

void uncount_panic() noexcept
{
    ThreadPanicState& state = thread_panic_state();
    // With no panic counted on this thread, both counts stay put.
    if (state.active_panics == 0) return;
    --state.active_panics;
    process_panic_count().fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace runner::failure::detail

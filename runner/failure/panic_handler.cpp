#include "runner/failure/panic_handler.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/panic_state.hpp"
#include "runner/failure/stack_text.hpp"
#include "runner/failure/stack_trace.hpp"
#include "runner/failure/trace_style.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/last_words/thread_name.hpp"

namespace runner::failure {

namespace {

// An object made on first use in static storage and never destroyed: a panic may be reported while
// static objects are torn down, and the first report must not need memory from the heap.
template <class T>
T& lasting()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const object = ::new (static_cast<void*>(storage)) T;
    return *object;
}

// The slot and its lock.
struct HandlerSlot {
    std::shared_mutex mutex;
    PanicHandler handler;
};
HandlerSlot& handler_slot() { return lasting<HandlerSlot>(); }

// Serialises failure reports; taken after the destination's lock.
std::mutex& report_mutex() { return lasting<std::mutex>(); }

std::atomic<bool> first_report{true};

// Shown in place of a stack trace that could not be formatted for lack of memory.
constexpr std::string_view trace_without_memory = "stack backtrace:\n      <not available: out of memory>\n";

void write_error_directly(std::string_view text) noexcept { (void)io::write_all(STDERR_FILENO, text); }

// Writes the whole report; `write` takes each piece in order.
template <class Write>
void write_report(const PanicContext& context, std::string_view message, bool has_style, TraceSetting trace,
                  Write&& write)
{
    const std::string_view name = last_words::current_thread_name();
    const long id = last_words::current_thread_id();
    StackText head;
    head.add("\nthread '");
    head.add(name);
    head.add("' (");
    head.add(static_cast<unsigned long long>(id));
    head.add(") panicked at ");
    head.add(context.position.file);
    head.add(":");
    head.add(context.position.line);
    head.add(":");
    head.add(context.position.column);
    head.add(":\n");
    head.add(message);
    head.add("\n");
    if (head.fits()) {
        write(head.view());
    } else {
        // Piece by piece, numbers formatted on the stack: nothing here allocates.
        const auto number = [&write](unsigned long long value) {
            StackText digits;
            digits.add(value);
            write(digits.view());
        };
        write("\nthread '");
        write(name);
        write("' (");
        number(static_cast<unsigned long long>(id));
        write(") panicked at ");
        write(context.position.file);
        write(":");
        number(context.position.line);
        write(":");
        number(context.position.column);
        write(":\n");
        write(message);
        write("\n");
    }
    if (!has_style) return;
    if (trace.style == TraceStyle::Off) {
        if (trace.note_on_first_report && first_report.exchange(false)) write(trace_note);
        return;
    }
    std::string trace_text;
    try {
        trace_text = format_stack_trace(trace.style);
    } catch (const std::bad_alloc&) {
        write(trace_without_memory);
        return;
    }
    write(trace_text);
}

void refuse_from_panicking_thread()
{
    if (thread_panicking()) panic("cannot modify the panic hook from a panicking thread");
}

}  // namespace

void install_panic_handler(PanicHandler handler)
{
    refuse_from_panicking_thread();
    HandlerSlot& slot = handler_slot();
    PanicHandler previous;
    {
        const std::unique_lock lock(slot.mutex);
        previous = std::exchange(slot.handler, std::move(handler));
    }
    // `previous` is destroyed outside the lock: its destructor may do anything.
}

PanicHandler take_panic_handler()
{
    refuse_from_panicking_thread();
    HandlerSlot& slot = handler_slot();
    const std::unique_lock lock(slot.mutex);
    return std::exchange(slot.handler, nullptr);
}

void default_panic_handler(const PanicContext& context)
{
    const bool has_style = !context.suppress_trace;
    TraceSetting trace;
    if (has_style) trace = thread_panic_count() >= 2 ? TraceSetting{TraceStyle::Full, false} : process_trace_setting();
    const std::string_view message = context.value.text().value_or(PanicValue::non_text_placeholder);

    capture::CaptureScope scope = capture::set_capture(nullptr);
    bool captured = false;
    if (scope) {
        // A buffer poisoned by an earlier failure still takes the report; a closed one (its check has
        // finished, this thread outlived it) would hide it.
        capture::CaptureBuffer::Lock buffer(*scope);
        if (!buffer.closed()) {
            const std::lock_guard report(report_mutex());
            // A buffer that cannot grow for lack of memory hands the rest of the report to standard
            // error, unlocked: the report lock is held, and the standard error lock comes before it.
            bool spilled = false;
            write_report(context, message, has_style, trace, [&buffer, &spilled](std::string_view text) {
                if (!spilled) {
                    try {
                        buffer.append(text);
                        return;
                    } catch (const std::bad_alloc&) {
                        spilled = true;
                    }
                }
                write_error_directly(text);
            });
            captured = true;
        }
    }
    if (!captured) {
        const std::lock_guard destination(io::standard_error().mutex());
        const std::lock_guard report(report_mutex());
        write_report(context, message, has_style, trace,
                     [](std::string_view text) { (void)io::write_all(io::standard_error().descriptor(), text); });
    }
    capture::set_capture(std::move(scope));
}

namespace detail {

void run_panic_handler(const PanicContext& context) noexcept
{
    // An exception other than a panic leaving the handler cannot be reported sensibly: terminate.
    HandlerSlot& slot = handler_slot();
    const std::shared_lock lock(slot.mutex);
    if (slot.handler)
        slot.handler(context);
    else
        default_panic_handler(context);
}

}  // namespace detail

void reset_panic_locks_after_fork() noexcept
{
    ::new (static_cast<void*>(&handler_slot().mutex)) std::shared_mutex;
    ::new (static_cast<void*>(&report_mutex())) std::mutex;
}

}  // namespace runner::failure

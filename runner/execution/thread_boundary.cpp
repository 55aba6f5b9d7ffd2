#include "runner/execution/thread_boundary.hpp"

#include <optional>
#include <utility>

#include "runner/failure/expectation.hpp"
#include "runner/failure/panic.hpp"
#include "runner/last_words/signal_stack.hpp"
#include "runner/last_words/thread_check.hpp"

namespace runner::execution {

namespace {

// The exit value of a thread whose main routine ended by a panic, told by its exit value.
char ended_by_panic_marker;

}  // namespace

ThreadInheritance ThreadInheritance::of_this_thread()
{
    return ThreadInheritance{capture::capture_for_new_thread(), current_helper_threads(), last_words::thread_check()};
}

void* cross_thread_boundary(ThreadInheritance inherited, void* (*routine)(void*), void* argument, PanicNotice notice)
{
    // First of all, so that a stack overflow anywhere in the thread is reported, on the runner's
    // threads and the threads checks start alike.
    // A runner worker already has the one its creator mapped beside its stack.
    std::optional<last_words::SignalStack> signal_stack;
    if (!last_words::has_signal_stack()) signal_stack.emplace();
    last_words::set_thread_check(inherited.check);
    capture::set_capture(std::move(inherited.capture));
    set_helper_threads(std::move(inherited.helper_threads));
    // The thread's slots are empty when it ends, however its routine ends: nothing else empties
    // them (they hold what they name in plain storage).
    struct EmptySlots {
        ~EmptySlots()
        {
            set_helper_threads(nullptr);
            capture::set_capture(nullptr);
        }
    } const empty_slots;
    void* result = nullptr;
    auto run = [&] { result = routine(argument); };
    // The panic has been reported where the thread's output goes; the creator learns of it as
    // `notice` says.
    if (failure::catch_panic([&run] { failure::call_through_marker(run); })) {
        if (notice == PanicNotice::ExitValue) {
            result = &ended_by_panic_marker;
        } else if (const HelperThreadsScope& check = current_helper_threads()) {
            check->record_panic();
        }
    }
    // Expectations that failed on this thread fail the check that started it, as a panic would.
    if (failure::take_failed_expectations() != 0 && notice != PanicNotice::ExitValue) {
        if (const HelperThreadsScope& check = current_helper_threads()) check->record_panic();
    }
    return result;
}

bool ended_by_panic(void* exit_value) noexcept { return exit_value == &ended_by_panic_marker; }

}  // namespace runner::execution

#include "runner/failure/terminate_handler.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/reporting_steps.hpp"

namespace runner::failure {

namespace {
// Read by the handler on whichever thread terminates, written once by the installation.
std::atomic<std::terminate_handler> previous_handler{nullptr};
}  // namespace

void install_terminate_handler()
{
    static const bool installed = [] {
        previous_handler.store(std::set_terminate(&handle_terminate), std::memory_order_release);
        return true;
    }();
    (void)installed;
}

[[gnu::noinline]] void handle_terminate() noexcept
{
    if (const std::exception_ptr escaping = std::current_exception()) {
        const Panic* panic = nullptr;
        try {
            std::rethrow_exception(escaping);
        } catch (const Panic& raised) {
            panic = &raised;
        } catch (...) {
        }
        // The exception object lives on: `escaping` holds it.
        if (panic != nullptr) {
            if (panic->raised_during_cleanup())
                detail::run_reporting_steps(PanicValue::fixed("panic in a destructor during cleanup"),
                                            panic->position(), false, true);
            else
                detail::run_reporting_steps(PanicValue::fixed("panic in a function that cannot unwind"),
                                            panic->position(), false, false);
        }
    }
    // The library's own handler writes to stderr through the C library, which would otherwise land
    // in this thread's capture buffer, never to be shown.
    (void)capture::set_capture(nullptr);
    const std::terminate_handler previous = previous_handler.load(std::memory_order_acquire);
    if (previous != nullptr && previous != &handle_terminate) previous();
    std::abort();
}

}  // namespace runner::failure

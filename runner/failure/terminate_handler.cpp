#include "runner/failure/terminate_handler.hpp"

#include <cstdlib>
#include <exception>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/reporting_steps.hpp"

namespace runner::failure {

namespace {
std::terminate_handler previous_handler = nullptr;
}  // namespace

void install_terminate_handler()
{
    static const bool installed = [] {
        previous_handler = std::set_terminate(&handle_terminate);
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
    if (previous_handler != nullptr && previous_handler != &handle_terminate) previous_handler();
    std::abort();
}

}  // namespace runner::failure

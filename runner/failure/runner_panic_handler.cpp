#include "runner/failure/runner_panic_handler.hpp"

#include <unistd.h>

#include <string>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/last_words/crash_output.hpp"
#include "runner/last_words/running_checks.hpp"

namespace runner::failure {

namespace {

// Shows the dying thread's captured output ahead of its report, with both standard streams held
// until the process aborts.
void reveal_captured_output()
{
    capture::flush_output();               // before the locks: it takes the standard output lock
    io::standard_error().mutex().lock();   // never released
    io::standard_output().mutex().lock();  // kept until the process ends
    // The reports end as for any death; a machine format then holds the output in its own form.
    last_words::complete_reports_at_death({"panicked where it cannot unwind", last_words::current_thread_check()});
    const capture::CaptureScope scope = capture::set_capture(nullptr);
    if (!scope || last_words::reports_replace_reveal()) return;
    const capture::CaptureBuffer::Lock buffer(*scope);
    if (buffer.poisoned()) return;
    for (const std::string& piece : buffer.pieces()) (void)io::write_all(io::standard_output().descriptor(), piece);
}

}  // namespace

void install_runner_panic_handler()
{
    PanicHandler wrapped = take_panic_handler();
    if (!wrapped) wrapped = &default_panic_handler;
    install_panic_handler([wrapped = std::move(wrapped)](const PanicContext& context) {
        if (!context.can_propagate) reveal_captured_output();
        wrapped(context);
    });
}

}  // namespace runner::failure

#include "runner/failure/forked_child.hpp"

#include <pthread.h>

#include <memory>
#include <mutex>
#include <new>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/failure/runner_process.hpp"
#include "runner/failure/signal_stack.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::failure {

namespace {

// Where a capturing child's output goes: made in the parent, so that the child needs no memory for
// it, never shown and never destroyed.
capture::CaptureScope& child_output()
{
    static auto* const buffer = new capture::CaptureScope(std::make_shared<capture::CaptureBuffer>());
    return *buffer;
}

void in_child() noexcept
{
    note_forked_child();
    // The locks come first: everything after may take them.
    ::new (static_cast<void*>(&io::standard_output().mutex())) std::recursive_mutex;
    ::new (static_cast<void*>(&io::standard_error().mutex())) std::recursive_mutex;
    io::forget_pending_output_after_fork();
    reset_panic_locks_after_fork();
    reset_signal_stacks_after_fork();
    if (capture::current_capture()) (void)capture::set_capture(child_output());
}

}  // namespace

void install_fork_handling() noexcept
{
    note_runner_process();
    static const bool installed = [] {
        (void)child_output();
        (void)pthread_atfork(nullptr, nullptr, &in_child);
        return true;
    }();
    (void)installed;
}

}  // namespace runner::failure

#include "runner/last_words/forked_child.hpp"

#include <pthread.h>

#include <memory>
#include <mutex>
#include <new>

#include "runner/capture/capture.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/last_words/runner_process.hpp"
#include "runner/last_words/signal_stack.hpp"

namespace runner::last_words {

namespace {

// Where a capturing child's output goes: made in the parent, so that the child needs no memory for
// it, never shown and never destroyed.
capture::CaptureScope& child_output()
{
    static auto* const buffer = new capture::CaptureScope(std::make_shared<capture::CaptureBuffer>());
    return *buffer;
}

// What the libraries above this one reset in the child (the panic handler's locks).
ChildReset reset_above = nullptr;

void in_child() noexcept
{
    note_forked_child();
    // The locks come first: everything after may take them.
    ::new (static_cast<void*>(&io::standard_output().mutex())) std::recursive_mutex;
    ::new (static_cast<void*>(&io::standard_error().mutex())) std::recursive_mutex;
    io::forget_pending_output_after_fork();
    if (reset_above != nullptr) reset_above();
    reset_signal_stacks_after_fork();
    if (capture::current_capture()) (void)capture::set_capture(child_output());
}

}  // namespace

void install_fork_handling(ChildReset reset_in_child) noexcept
{
    note_runner_process();
    static const bool installed = [reset_in_child] {
        reset_above = reset_in_child;
        (void)child_output();
        (void)pthread_atfork(nullptr, nullptr, &in_child);
        return true;
    }();
    (void)installed;
}

}  // namespace runner::last_words

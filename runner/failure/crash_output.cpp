#include "runner/failure/crash_output.hpp"

#include "runner/capture/capture.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"

namespace runner::failure {

void reveal_captured_output_at_death() noexcept
{
    // Waiting could hang the dying process: a lock that is taken stays taken, one that is not is
    // passed by.
    (void)io::standard_error().mutex().try_lock();
    (void)io::standard_output().mutex().try_lock();
    io::write_thread_output_at_death();
    if (const capture::CaptureBuffer* buffer = capture::current_capture_buffer())
        (void)buffer->write_if_free(io::standard_output().descriptor());
}

}  // namespace runner::failure

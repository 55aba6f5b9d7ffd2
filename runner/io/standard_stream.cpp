#include "runner/io/standard_stream.hpp"

#include <unistd.h>

#include "runner/io/thread_output.hpp"

namespace runner::io {

std::error_code StandardStream::write(std::string_view bytes)
{
    // The thread's own standard output that is still held goes first.
    (void)flush_thread_output();
    const std::lock_guard lock(mutex_);
    return DescriptorSink::write(bytes);
}

StandardStream& standard_output() noexcept
{
    static StandardStream stream(STDOUT_FILENO);
    return stream;
}

StandardStream& standard_error() noexcept
{
    static StandardStream stream(STDERR_FILENO);
    return stream;
}

}  // namespace runner::io

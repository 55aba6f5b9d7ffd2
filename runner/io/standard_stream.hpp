// The process's standard output and standard error as the runner writes them: straight to the
// file descriptor, each call complete (retried on partial writes and interrupts), under a lock
// per stream, with the failing write's error returned as a value.
#pragma once

#include <mutex>
#include <string_view>
#include <system_error>

namespace runner::io {

class StandardStream {
public:
    explicit StandardStream(int descriptor) noexcept : descriptor_(descriptor) {}
    StandardStream(const StandardStream&) = delete;
    StandardStream& operator=(const StandardStream&) = delete;

    // Writes all of `bytes` under the stream's lock: one write when the system takes it whole. The
    // calling thread's pending standard output (thread_output.hpp) is written out first.
    std::error_code write(std::string_view bytes);

    // The stream's lock. It is recursive, so a holder may go on calling `write`; the panic path that
    // must keep other threads off the stream until the process aborts takes it and never lets go.
    std::recursive_mutex& mutex() noexcept { return mutex_; }

    int descriptor() const noexcept { return descriptor_; }

private:
    int descriptor_;
    std::recursive_mutex mutex_;
};

StandardStream& standard_output() noexcept;
StandardStream& standard_error() noexcept;

// Writes all of `bytes` to `descriptor` without any lock: the loop behind `StandardStream::write`.
std::error_code write_all(int descriptor, std::string_view bytes) noexcept;

}  // namespace runner::io

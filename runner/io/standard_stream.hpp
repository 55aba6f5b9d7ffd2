// The process's standard output and standard error as the runner writes them: descriptor sinks
// (descriptor_sink.hpp) whose every call is complete and made under a lock per stream, with the
// failing write's error returned as a value.
#pragma once

#include <mutex>
#include <string_view>
#include <system_error>

#include "runner/io/descriptor_sink.hpp"

namespace runner::io {

class StandardStream final : public DescriptorSink {
public:
    explicit StandardStream(int descriptor) noexcept : DescriptorSink(descriptor) {}
    StandardStream(const StandardStream&) = delete;
    StandardStream& operator=(const StandardStream&) = delete;

    // Writes all of `bytes` under the stream's lock: one write when the system takes it whole. The
    // calling thread's pending standard output (thread_output.hpp) is written out first.
    std::error_code write(std::string_view bytes) override;

    // The stream's lock. It is recursive, so a holder may go on calling `write`; the panic path that
    // must keep other threads off the stream until the process aborts takes it and never lets go.
    std::recursive_mutex& mutex() noexcept { return mutex_; }

private:
    std::recursive_mutex mutex_;
};

StandardStream& standard_output() noexcept;
StandardStream& standard_error() noexcept;

}  // namespace runner::io

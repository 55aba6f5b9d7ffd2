// The descriptor form of a sink: bytes written straight to a file descriptor, each call complete
// (retried on partial writes and interrupts), the failing write's error returned as a value. The
// sink either borrows its descriptor or owns one and closes it when destroyed.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "runner/io/sink.hpp"

namespace runner::io {

class DescriptorSink : public Sink {
public:
    // Writes to `descriptor`, which stays the caller's: the sink never closes it.
    explicit DescriptorSink(int descriptor) noexcept : descriptor_(descriptor) {}
    // Writes to `descriptor` and closes it when destroyed.
    static DescriptorSink adopt(int descriptor) noexcept;
    // The file at `path`, created or truncated, write-only, with permissions 0666 less the umask;
    // or the error that kept it from being opened. The descriptor is moved high (see
    // `move_out_of_reach`), so that a check closing the descriptors from 3 up and opening files
    // of its own is not handed the runner's file: a closed one fails the next write (EBADF).
    static std::variant<DescriptorSink, std::error_code> create_file(const std::string& path);

    DescriptorSink(DescriptorSink&& other) noexcept;
    DescriptorSink& operator=(DescriptorSink&& other) noexcept;
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;
    ~DescriptorSink() override;

    // One write when the system takes the bytes whole.
    std::error_code write(std::string_view bytes) override;
    // Asks the system each time: the descriptor may be redirected meanwhile.
    bool is_terminal() const noexcept override;

    int descriptor() const noexcept { return descriptor_; }
    // Whether the sink closes its descriptor when destroyed.
    bool owns_descriptor() const noexcept { return owned_; }

private:
    DescriptorSink(int descriptor, bool owned) noexcept : descriptor_(descriptor), owned_(owned) {}
    void close() noexcept;

    int descriptor_;
    bool owned_ = false;
};

// Writes all of `bytes` to `descriptor` without any lock: the loop behind `DescriptorSink::write`.
// Interrupted writes are retried, and so are writes to a non-blocking descriptor that is full
// (EAGAIN), once poll says it takes more. Async-signal-safe.
std::error_code write_all(int descriptor, std::string_view bytes) noexcept;

// Duplicates `descriptor`, close-on-exec, to the lowest free number at or above half the process's
// descriptor limit (at most 1024), closes the original and returns the new one (`descriptor` itself
// when it cannot be moved): a number that files opened later never take by chance.
int move_out_of_reach(int descriptor) noexcept;

// `path` as an absolute path, against the working directory now (unchanged when already absolute,
// or when the working directory cannot be read), so that a later chdir changes nothing it names.
std::string absolute_path(const std::string& path);

}  // namespace runner::io

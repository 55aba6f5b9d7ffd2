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
    // or the error that kept it from being opened.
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
// Async-signal-safe.
std::error_code write_all(int descriptor, std::string_view bytes) noexcept;

}  // namespace runner::io

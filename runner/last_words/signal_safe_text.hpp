// Text assembled in a fixed buffer and written to a descriptor, for code that must not allocate
// or lock: signal handlers and the process's last words. Async-signal-safe.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "runner/io/descriptor_sink.hpp"

namespace runner::last_words {

class SignalSafeText {
public:
    explicit SignalSafeText(int descriptor) noexcept : descriptor_(descriptor) {}
    SignalSafeText(const SignalSafeText&) = delete;
    SignalSafeText& operator=(const SignalSafeText&) = delete;

    // Appends `text`; what does not fit is written out first, so a text longer than the buffer
    // still arrives whole, in more than one write.
    void add(std::string_view text) noexcept
    {
        while (!text.empty()) {
            if (size_ == sizeof(bytes_)) flush();
            const std::size_t part = std::min(text.size(), sizeof(bytes_) - size_);
            std::memcpy(bytes_ + size_, text.data(), part);
            size_ += part;
            text.remove_prefix(part);
        }
    }

    void add_number(long long number) noexcept
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
        add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    // Writes what was assembled, in one write when the system takes it whole. Errors are ignored:
    // there is no one left to tell.
    void flush() noexcept
    {
        (void)io::write_all(descriptor_, std::string_view(bytes_, size_));
        size_ = 0;
    }

private:
    int descriptor_;
    std::size_t size_ = 0;
    char bytes_[4096];
};

}  // namespace runner::last_words

/*
 * Writes bytes to a descriptor by direct system calls, without a buffer, and reports failures as
 * error codes. DescriptorSink pairs a descriptor with an ownership flag that moves along with it,
 * so that one sink at a time closes it.
 */
#include "runner/io/descriptor_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace runner::io {

std::error_code write_all(int descriptor, std::string_view bytes) noexcept
{
    // A write may take only part: if 4 of 10 bytes go out, the next turn sends the other 6. After
    // an error, parts already written stay written.
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return {errno, std::system_category()};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

DescriptorSink DescriptorSink::adopt(int descriptor) noexcept { return DescriptorSink(descriptor, true); }

std::variant<DescriptorSink, std::error_code> DescriptorSink::create_file(const std::string& path)
{
    // The process's file-creation mask reduces these permissions, as for any new file.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::error_code(errno, std::system_category());
    return adopt(descriptor);
}

// The source is left with -1 and no ownership, so its destructor closes nothing.
DescriptorSink::DescriptorSink(DescriptorSink&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), owned_(std::exchange(other.owned_, false))
{
}

DescriptorSink& DescriptorSink::operator=(DescriptorSink&& other) noexcept
{
    if (this != &other) {
        // Releases the descriptor held so far, which would otherwise leak once overwritten.
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

DescriptorSink::~DescriptorSink() { close(); }

void DescriptorSink::close() noexcept
{
    // Closing is not retried on EINTR: on Linux the descriptor is released either way.
    if (owned_ && descriptor_ >= 0) (void)::close(descriptor_);
    // Makes a second call do nothing; the number may by then belong to another open file.
    owned_ = false;
}

std::error_code DescriptorSink::write(std::string_view bytes) { return write_all(descriptor_, bytes); }

bool DescriptorSink::is_terminal() const noexcept { return descriptor_ >= 0 && ::isatty(descriptor_) == 1; }

}  // namespace runner::io

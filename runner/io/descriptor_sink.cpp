#include "runner/io/descriptor_sink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace runner::io {

std::error_code write_all(int descriptor, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // A descriptor left non-blocking (by a check, or by the reader's side of a shared
            // terminal) is full for now: wait until the reader has taken some.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd waiting{descriptor, POLLOUT, 0};
                if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return {errno, std::system_category()};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::string absolute_path(const std::string& path)
{
    if (path.empty() || path.front() == '/') return path;
    std::string directory(256, '\0');
    while (::getcwd(directory.data(), directory.size()) == nullptr) {
        if (errno != ERANGE) return path;
        directory.resize(directory.size() * 2);
    }
    directory.resize(std::char_traits<char>::length(directory.c_str()));
    if (directory.back() != '/') directory += '/';
    return directory + path;
}

DescriptorSink DescriptorSink::adopt(int descriptor) noexcept { return DescriptorSink(descriptor, true); }

int move_out_of_reach(int descriptor) noexcept
{
    // Far above what a process opens in the ordinary way: half the descriptor limit, at most 1024
    // (a higher number would make the system grow the process's descriptor table to reach it).
    rlimit limit{};
    int lowest = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lowest = std::max(16, static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, 1024)));
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, lowest);
    if (moved < 0) return descriptor;
    (void)::close(descriptor);
    return moved;
}

std::variant<DescriptorSink, std::error_code> DescriptorSink::create_file(const std::string& path)
{
    // The process's file-creation mask reduces these permissions, as for any new file.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::error_code(errno, std::system_category());
    return adopt(move_out_of_reach(descriptor));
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

/*
 * Owns one file descriptor per log, with -1 marking a log that has given its descriptor away and
 * has nothing to close.
 */
#include "runner/report/run_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runner/io/standard_stream.hpp"

namespace runner::report {

std::variant<RunLog, std::error_code> RunLog::create(const std::string& path)
{
    // The process's file-creation mask reduces these permissions, as for any new file.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::error_code(errno, std::system_category());
    return RunLog(descriptor);
}

// Leaves -1 behind so that the two destructors do not close the same descriptor.
RunLog::RunLog(RunLog&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

RunLog& RunLog::operator=(RunLog&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

RunLog::~RunLog()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::error_code RunLog::write(std::string_view bytes) { return io::write_all(descriptor_, bytes); }

}  // namespace runner::report

// A stand-in for the run log, linked into the report tests only while the log itself is not part of
// the build: the tallies hold an optional log, so its destructor must exist, but these tests never
// open one.
#include <unistd.h>

#include "runner/report/run_log.hpp"

namespace runner::report {

RunLog::RunLog(RunLog&& other) noexcept : descriptor_(other.descriptor_)
{
    other.descriptor_ = -1;
}

RunLog& RunLog::operator=(RunLog&& other) noexcept
{
    std::swap(descriptor_, other.descriptor_);
    return *this;
}

RunLog::~RunLog()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace runner::report

// The run log: a plain-text file with one line per listed or finished check.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace runner::report {

// An open log file, created or truncated with permissions 0666 less the umask. Each write goes
// straight to the file; the file is closed when the log is destroyed.
class RunLog {
public:
    // The log at `path`, or the error that kept it from being created.
    static std::variant<RunLog, std::error_code> create(const std::string& path);

    RunLog(RunLog&& other) noexcept;
    RunLog& operator=(RunLog&& other) noexcept;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;
    ~RunLog();

    std::error_code write(std::string_view bytes);

private:
    explicit RunLog(int descriptor) noexcept : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace runner::report

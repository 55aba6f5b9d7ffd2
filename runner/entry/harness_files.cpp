#include "runner/entry/harness_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "runner/io/descriptor_sink.hpp"
#include "runner/options/harness_environment.hpp"

namespace runner::entry {

namespace {

// Set once before other threads start, read by the removal; never freed, so that the removal
// needs no allocation and stays valid during static destruction.
const std::string* marker_path = nullptr;

// With EACCES and "cannot be created", the text reads: NAME is `/x/f`, but the file cannot be
// created: Permission denied.
options::FatalStop file_stop(std::string_view variable, const std::string& path, std::string_view failed, int code)
{
    std::string message(variable);
    message += " is `";
    message += path;
    message += "`, but the file ";
    message += failed;
    message += ": ";
    message += std::error_code(code, std::system_category()).message();
    message += '.';
    return options::FatalStop{std::move(message)};
}

}  // namespace

std::optional<options::FatalStop> create_premature_exit_marker(const options::Environment& environment)
{
    const auto path = options::read_file_variable(environment, options::premature_exit_file_variable);
    if (!path) return std::nullopt;
    const int descriptor = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) return file_stop(options::premature_exit_file_variable, *path, "cannot be created", errno);
    ::close(descriptor);
    // Absolute, so that a check's chdir cannot keep the marker from being removed.
    marker_path = new std::string(io::absolute_path(*path));
    return std::nullopt;
}

void remove_premature_exit_marker() noexcept
{
    if (marker_path != nullptr) (void)::unlink(marker_path->c_str());
}

std::optional<options::FatalStop> touch_shard_status_file(const options::Environment& environment)
{
    const auto path = options::read_file_variable(environment, options::shard_status_file_variable);
    if (!path) return std::nullopt;
    const int descriptor = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) return file_stop(options::shard_status_file_variable, *path, "cannot be created", errno);
    // A file that already existed keeps its content; only its times move to now.
    const int touched = ::futimens(descriptor, nullptr);
    // Saved before close, which may overwrite errno and make the message name the wrong error.
    const int code = errno;
    ::close(descriptor);
    if (touched != 0) return file_stop(options::shard_status_file_variable, *path, "cannot be touched", code);
    return std::nullopt;
}

}  // namespace runner::entry

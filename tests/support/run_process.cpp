#include "tests/support/run_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

[[noreturn]] void fail(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Both ends close on exec; the child gets its copy through dup2, which clears the flag.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe()
    {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC) != 0) fail(errno, "pipe2");
        read_end = ends[0];
        write_end = ends[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        close_read();
        close_write();
    }
    void close_read()
    {
        if (read_end >= 0) close(read_end);
        read_end = -1;
    }
    void close_write()
    {
        if (write_end >= 0) close(write_end);
        write_end = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions()
    {
        if (const int error = posix_spawn_file_actions_init(&actions)) fail(error, "posix_spawn_file_actions_init");
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// "NAME=value" entries: the test's own environment (unless cleared), without the removed
// variables, with the added or replaced ones.
std::vector<std::string> child_environment(const ProcessOptions& options)
{
    std::vector<std::string> entries;
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    if (!options.clear_environment) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            const std::string name = name_of(text);
            const bool removed = std::find(options.unset_variables.begin(), options.unset_variables.end(), name) !=
                                 options.unset_variables.end();
            if (!removed && !options.set_variables.contains(name)) entries.push_back(std::move(text));
        }
    }
    for (const auto& [name, value] : options.set_variables) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    if (arguments.empty()) throw std::invalid_argument("run_process needs at least the program path");

    using Output = ProcessOptions::Output;
    Pipe out;
    Pipe err;
    FileActions file_actions;
    const auto check = [](int error, const char* what) {
        if (error != 0) fail(error, what);
    };
    if (options.output == Output::AllStreamsClosed) {
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            check(posix_spawn_file_actions_addclose(&file_actions.actions, descriptor), "posix_spawn_file_actions_addclose");
    } else {
        check(posix_spawn_file_actions_addopen(&file_actions.actions, 0, "/dev/null", O_RDONLY, 0),
              "posix_spawn_file_actions_addopen");
        if (options.output == Output::File) {
            check(posix_spawn_file_actions_addopen(&file_actions.actions, 1, options.output_file.c_str(), O_WRONLY, 0),
                  "posix_spawn_file_actions_addopen");
        } else if (options.output == Output::Closed) {
            check(posix_spawn_file_actions_addclose(&file_actions.actions, 1), "posix_spawn_file_actions_addclose");
        } else {
            check(posix_spawn_file_actions_adddup2(&file_actions.actions, out.write_end, 1),
                  "posix_spawn_file_actions_adddup2");
        }
        check(posix_spawn_file_actions_adddup2(&file_actions.actions, err.write_end, 2),
              "posix_spawn_file_actions_adddup2");
    }
    check(posix_spawn_file_actions_addclosefrom_np(&file_actions.actions, 3), "posix_spawn_file_actions_addclosefrom_np");
    if (!options.working_directory.empty()) {
        check(posix_spawn_file_actions_addchdir_np(&file_actions.actions, options.working_directory.c_str()),
              "posix_spawn_file_actions_addchdir_np");
    }
    // Nothing will ever read this pipe: the child's writes to it fail with a broken pipe.
    if (options.output == Output::ClosedPipe) out.close_read();

    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment_texts = child_environment(options);
    const auto argv = pointers(argument_texts);
    const auto envp = pointers(environment_texts);

    pid_t child = 0;
    if (const int error = posix_spawn(&child, argv[0], &file_actions.actions, nullptr, argv.data(), envp.data())) {
        fail(error, "posix_spawn");
    }
    out.close_write();
    err.close_write();

    // Read both pipes as data arrives, so that a child filling one of them never blocks.
    ProcessResult result;
    if (options.output != Output::Captured) out.close_read();
    std::array<pollfd, 2> watched{{{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.standard_output, &result.standard_error};
    std::array<char, 4096> buffer{};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            fail(errno, "poll");
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            const ssize_t count = read(watched[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                watched[i].fd = -1;  // end of file, or an error that more reading will not cure
            }
        }
    }

    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) fail(errno, "waitpid");
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.status = -WTERMSIG(wait_status);
    }
    return result;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace test_support

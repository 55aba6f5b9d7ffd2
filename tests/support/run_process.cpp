/*
 * Starts a child with posix_spawn, gathers its standard output and standard error through pipes,
 * and turns its end into one status number. The constructor sets up the child's descriptors,
 * spawns it and keeps the reading ends; read_some() moves arriving bytes into result_, for
 * wait_for_output() while the child runs and for finish() until both streams end. finish() then
 * reaps the child and gives the result away, so it is called once, after any wait or signal.
 */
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
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

// The error is a parameter because the posix_spawn family returns its error number, while pipe2,
// poll, kill and waitpid leave theirs in errno.
[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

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
    // Resetting to -1 makes a second close harmless and lets the constructor hand an end over with
    // std::exchange, after which the destructor leaves it alone.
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

// Every child starts with the default action for each signal and none blocked, whatever the suite
// was started under (nohup ignores SIGHUP, some harnesses ignore SIGINT or SIGPIPE): the tests
// send signals and expect their default ends. A test that needs a signal ignored says so in the
// child's own command.
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    SpawnAttributes()
    {
        if (const int error = posix_spawnattr_init(&attributes)) fail(error, "posix_spawnattr_init");
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        if (const int error = posix_spawnattr_setsigdefault(&attributes, &all))
            fail(error, "posix_spawnattr_setsigdefault");
        if (const int error = posix_spawnattr_setsigmask(&attributes, &none)) fail(error, "posix_spawnattr_setsigmask");
        // The two signal sets take effect only when their flags are set here.
        if (const int error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))
            fail(error, "posix_spawnattr_setflags");
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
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
            // A variable about to be set is dropped here, so its inherited value does not stand
            // beside the new one. A name both removed and set ends up set, since those entries are
            // appended afterwards.
            if (!removed && !options.set_variables.contains(name)) entries.push_back(std::move(text));
        }
    }
    for (const auto& [name, value] : options.set_variables) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into `texts`, which must outlive the result unchanged; the closing null ends
// the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& arguments, const ProcessOptions& options)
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
            check(posix_spawn_file_actions_addclose(&file_actions.actions, descriptor),
                  "posix_spawn_file_actions_addclose");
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
    // Must follow the dup2 steps: it closes descriptors from 3 up, the pipe ends they copy from
    // among them.
    check(posix_spawn_file_actions_addclosefrom_np(&file_actions.actions, 3),
          "posix_spawn_file_actions_addclosefrom_np");
    // Added after the opens, so a relative `output_file` is resolved in the test's directory, not
    // the child's.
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
    const SpawnAttributes attributes;
    // When this fails the constructor throws, so ~RunningProcess() does not run; the local Pipe
    // objects close the descriptors.
    if (const int error =
            posix_spawn(&child, argv[0], &file_actions.actions, &attributes.attributes, argv.data(), envp.data())) {
        fail(error, "posix_spawn");
    }
    child_ = child;
    // The parent's writing ends have to go, or the pipes would never reach end of file and
    // finish() would wait for ever.
    out.close_write();
    err.close_write();
    // Taken out first, so that close_read() on the next line finds -1 and the stalled pipe stays
    // open; output_ then becomes -1 and is not polled.
    if (options.output == Output::StalledPipe) stalled_ = std::exchange(out.read_end, -1);
    if (options.output != Output::Captured) out.close_read();
    output_ = std::exchange(out.read_end, -1);
    error_ = std::exchange(err.read_end, -1);
}

RunningProcess::~RunningProcess()
{
    if (!finished_) {
        // Killed first, as finish() waits without a limit for the streams and the child to end.
        kill(child_, SIGKILL);
        (void)finish();
    }
}

// Read both pipes as data arrives, so that a child filling one of them never blocks.
void RunningProcess::read_some(int timeout_milliseconds)
{
    // poll ignores entries with a negative descriptor, so a stream that has ended needs no special
    // case.
    std::array<pollfd, 2> watched{{{output_, POLLIN, 0}, {error_, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result_.standard_output, &result_.standard_error};
    std::array<int*, 2> descriptors{&output_, &error_};
    std::array<char, 4096> buffer{};
    const int ready = poll(watched.data(), watched.size(), timeout_milliseconds);
    if (ready < 0) {
        if (errno == EINTR) return;
        fail(errno, "poll");
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
        // Any event leads to a read, not just POLLIN: a hang-up with nothing left to read gives a
        // count of 0, which closes the stream.
        if (watched[i].fd < 0 || watched[i].revents == 0) continue;
        const ssize_t count = read(watched[i].fd, buffer.data(), buffer.size());
        if (count > 0) {
            sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            // End of file, or an error that more reading will not cure.
            close(*descriptors[i]);
            *descriptors[i] = -1;
        }
    }
}

bool RunningProcess::wait_for_output(const std::string& text, int timeout_seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // Searches the whole output so far, so text split over two reads is found, and text already
    // received succeeds even with a timeout of 0.
    while (result_.standard_output.find(text) == std::string::npos) {
        if (output_ < 0 && error_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than 1 ms left rounds down to 0 and counts as passed. A negative value must not go
        // on to read_some(), where it would mean waiting without a limit.
        if (left.count() <= 0) return false;
        read_some(static_cast<int>(left.count()));
    }
    return true;
}

void RunningProcess::send_signal(int signal_number)
{
    // Until finish() reaps the child its process number stays reserved, so a signal sent after it
    // has ended cannot reach another process.
    if (kill(child_, signal_number) != 0) fail(errno, "kill");
}

ProcessResult RunningProcess::finish()
{
    while (output_ >= 0 || error_ >= 0) read_some(-1);
    // Set before waiting, so that the destructor does not kill or wait again if waitpid fails.
    finished_ = true;
    int wait_status = 0;
    while (waitpid(child_, &wait_status, 0) < 0) {
        if (errno != EINTR) fail(errno, "waitpid");
    }
    if (stalled_ >= 0) close(std::exchange(stalled_, -1));
    // Exit status 3 gives 3; an end by SIGKILL gives -9.
    if (WIFEXITED(wait_status)) {
        result_.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result_.status = -WTERMSIG(wait_status);
    }
    return std::move(result_);
}

ProcessResult run_process(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    return RunningProcess(arguments, options).finish();
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream content;
    // An empty file sets the fail bit on `content` here, yet str() still returns the empty string.
    content << file.rdbuf();
    return content.str();
}

}  // namespace test_support

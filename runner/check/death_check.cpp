/*
 * Starts the running executable again with one check's name in its environment, relays what that
 * process prints, and judges it by its wait status. run_in_child is the parent's half: it spawns,
 * reads to end of output, reaps, then returns or panics. run_death_child is the child's half, and
 * the flag it sets, read through in_death_child, makes run_declared run the body in place.
 */
#include "runner/check/death_check.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/capture/capture.hpp"
#include "runner/failure/panic.hpp"
#include "runner/text/environment_variables.hpp"

extern char** environ;

namespace runner::check {

namespace {

bool death_child = false;

// The variables of the harness's files and of sharding: the child must leave them alone.
constexpr std::string_view harness_variables[] = {text::premature_exit_file_variable, text::xml_output_file_variable,
                                                  text::shard_status_file_variable,   text::total_shards_variable,
                                                  text::shard_index_variable,         death_check_variable};

// An entry matches only when '=' directly follows the name, so a longer variable that merely
// starts with a harness name is kept. The size test keeps entry[name.size()] in range.
bool is_harness_variable(std::string_view entry)
{
    for (const std::string_view name : harness_variables) {
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return true;
    }
    return false;
}

std::string expectation_text(DeathExpectation expected)
{
    if (expected.kind == DeathExpectation::Kind::Exit) return "to exit with status " + std::to_string(expected.value);
    std::string text = "to be killed by signal " + std::to_string(expected.value);
    // sigabbrev_np gives "ABRT" for 6 and null for a signal it has no name for, which leaves the
    // bare number.
    if (const char* name = sigabbrev_np(expected.value)) text += std::string(" (SIG") + name + ")";
    return text;
}

// The value counts only for the matching kind of ending: with Exit 3 expected, death by signal 3
// does not pass.
bool ended_as_expected(int status, DeathExpectation expected)
{
    if (expected.kind == DeathExpectation::Kind::Exit)
        return WIFEXITED(status) && WEXITSTATUS(status) == expected.value;
    return WIFSIGNALED(status) && WTERMSIG(status) == expected.value;
}

}  // namespace

bool in_death_child() noexcept { return death_child; }

std::optional<int> run_death_child(std::span<const CheckEntry> table)
{
    const char* name = std::getenv(std::string(death_check_variable).c_str());
    if (name == nullptr) return std::nullopt;
    // Must be set before the body runs: run_declared would otherwise start another child from this
    // one, without end.
    death_child = true;
    for (const CheckEntry& entry : table) {
        if (entry.descriptor.name != name) continue;
        const CheckFunction* function = std::get_if<CheckFunction>(&entry.body);
        // A benchmark entry has no CheckFunction and ends in the same error as an unknown name.
        if (function == nullptr) break;
        const bool panicked = failure::catch_panic([function] { (void)(*function)(); }).has_value();
        std::fflush(nullptr);
        return panicked ? 101 : 0;
    }
    std::fprintf(stderr, "error: no death check is named %s\n", name);
    return 101;
}

// On Linux, wait status 768 (3 * 256) reads as exit status 3.
std::string child_end_text(int wait_status)
{
    if (WIFEXITED(wait_status)) return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        std::string text = "was killed by signal " + std::to_string(signal);
        if (const char* name = sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
        return text;
    }
    return "ended with wait status " + std::to_string(wait_status);
}

void run_in_child(std::string_view name, DeathExpectation expected, failure::SourcePosition position)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!is_harness_variable(*entry)) environment.emplace_back(*entry);
    }
    environment.push_back(std::string(death_check_variable) + "=" + std::string(name));
    std::vector<char*> environment_pointers;
    // Pointers are taken only once the vector is complete, since growth could move the strings and
    // leave them dangling.
    for (std::string& entry : environment) environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        failure::raise_panic(
            failure::PanicValue::built(std::string("cannot start a death check: ") + std::strerror(errno)), position);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    char executable[] = "/proc/self/exe";
    char* arguments[] = {executable, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, executable, &actions, nullptr, arguments, environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the read loop below can never see end of file.
    close(pipe_ends[1]);
    // posix_spawn returns its error number, so the message uses that and not errno.
    if (spawned != 0) {
        close(pipe_ends[0]);
        failure::raise_panic(
            failure::PanicValue::built(std::string("cannot start a death check: ") + std::strerror(spawned)), position);
    }

    char buffer[65536];
    // Draining comes before waitpid because a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got > 0) {
            capture::print(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended_as_expected(status, expected)) return;
    failure::raise_panic(failure::PanicValue::built("the death check's child process " + child_end_text(status) +
                                                    ", but was expected " + expectation_text(expected)),
                         position);
}

}  // namespace runner::check

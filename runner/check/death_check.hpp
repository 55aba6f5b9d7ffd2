// Death checks: checks whose body must end its process, by exiting with a status
// (`prc::exits_with(status)`) or by a signal (`prc::killed_by(signal)`).
//
// The body runs in a child process: the check executable started afresh (never a fork of the
// threaded runner) for that one check, told which by the variable `death_check_variable`. The
// child runs the body at once, without the runner's reports, harness files or exit interception;
// its standard output and standard error join the check's output. The parent passes the check when
// the child ended as expected, and otherwise fails it at the check's position with a text that says
// how the child ended.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/check/check_entry.hpp"
#include "runner/failure/source_position.hpp"

namespace runner::check {

// How a death check's child must end.
struct DeathExpectation {
    enum class Kind { None, Exit, Signal };
    Kind kind = Kind::None;
    int value = 0;
};

// The marks, written after the check's own name.
struct DeathMark {
    DeathExpectation expectation;
};
constexpr DeathMark exits_with(int status) { return {{DeathExpectation::Kind::Exit, status}}; }
constexpr DeathMark killed_by(int signal) { return {{DeathExpectation::Kind::Signal, signal}}; }

// Names the check a child process is started for.
inline constexpr std::string_view death_check_variable = "PROFILE_CHECK_DEATH_CHECK";

// Whether this process is the child of a death check.
bool in_death_child() noexcept;

// In the child: runs the check named by `death_check_variable` from `table` and gives the status
// the child ends with (0 when the body returned, 101 after a panic, whose report went to standard
// error). Nothing when this process is not a child.
std::optional<int> run_death_child(std::span<const CheckEntry> table);

// In the parent: starts the child for the check `name`, copies its output into the calling
// thread's output (the check's capture), waits for it and panics at `position` unless it ended as
// `expected` says.
void run_in_child(std::string_view name, DeathExpectation expected, failure::SourcePosition position);

// "exited with status 3", "was killed by signal 6 (SIGABRT)", from a wait status.
std::string child_end_text(int wait_status);

}  // namespace runner::check

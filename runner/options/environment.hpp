// Environment settings: the variables that steer a run besides the command line.
//
// Everything here reads through an `Environment`, so parsing and its tests never touch the
// process's own environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "runner/options/fatal_stop.hpp"
#include "runner/options/time_limits.hpp"
#include "runner/text/environment_variables.hpp"

namespace runner::options {

// The settings this module reads; their names live with the other variable names.
using text::doc_time_variable;
using text::integration_time_variable;
using text::min_stack_variable;
using text::no_capture_variable;
using text::shuffle_seed_variable;
using text::shuffle_variable;
using text::threads_variable;
using text::unit_time_variable;
using text::unstable_variable;

// A view of environment variables. A variable counts as set only when it exists and its value is
// valid UTF-8; values are never trimmed.
class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

// A fixed set of variables, for tests and embedding.
class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> variables) : variables_(variables)
    {
    }
    std::optional<std::string> get(std::string_view name) const override;
    void set(std::string name, std::string value) { variables_[std::move(name)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> variables_;
};

// On when the variable is set to anything but exactly "0" (the empty value included).
bool read_flag(const Environment& environment, std::string_view name);

// The shuffle seed from its variable: nothing when unset, a fatal stop when not an unsigned 64-bit
// number.
std::variant<std::optional<std::uint64_t>, FatalStop> read_shuffle_seed(const Environment& environment);

// "WARN,CRITICAL" in milliseconds: nothing when unset, a fatal stop when malformed.
std::variant<std::optional<DurationThresholds>, FatalStop> read_thresholds(const Environment& environment,
                                                                           std::string_view variable);

// The thresholds of unit, integration and documentation checks, read in that order; the first
// malformed variable stops.
std::variant<TimeLimits, FatalStop> read_time_limits(const Environment& environment, bool fail_on_excess);

// `value`, the value of `variable`, as a machine-word number of at least `minimum`; else the stop
// "{variable} is `{value}`, should be {should_be}."
std::variant<std::size_t, FatalStop> read_number(std::string_view variable, const std::string& value,
                                                 std::size_t minimum, std::string_view should_be);

// The worker count when none is given: the worker-count variable when set (a fatal stop when it is
// not a number of at least 1), else the processors available (`available_processors`), else 1.
std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment);

// The same with the processor count supplied (nothing: undetermined, giving 1), for tests. The
// count is used only when the worker-count variable is not set.
std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment,
                                                          std::optional<std::size_t> processors);

}  // namespace runner::options

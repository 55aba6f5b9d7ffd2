// Environment settings: the variables that steer a run besides the command line.
//
// Everything here reads through an `Environment`, so parsing and its tests never touch the
// process's own environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/options/fatal_stop.hpp"
#include "runner/options/time_limits.hpp"

namespace runner::options {

inline constexpr std::string_view unstable_variable = "PROFILE_CHECK_UNSTABLE";
inline constexpr std::string_view no_capture_variable = "PROFILE_CHECK_NOCAPTURE";
inline constexpr std::string_view shuffle_variable = "PROFILE_CHECK_SHUFFLE";
inline constexpr std::string_view shuffle_seed_variable = "PROFILE_CHECK_SHUFFLE_SEED";
inline constexpr std::string_view threads_variable = "PROFILE_CHECK_THREADS";
inline constexpr std::string_view unit_time_variable = "PROFILE_CHECK_TIME_UNIT";
inline constexpr std::string_view integration_time_variable = "PROFILE_CHECK_TIME_INTEGRATION";
inline constexpr std::string_view doc_time_variable = "PROFILE_CHECK_TIME_DOC";
inline constexpr std::string_view backtrace_variable = "PROFILE_CHECK_BACKTRACE";
inline constexpr std::string_view min_stack_variable = "PROFILE_CHECK_MIN_STACK";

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
    MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> variables) : variables_(variables) {}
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

// The number of processors this process may use (affinity and container quota honoured), or
// nothing when it cannot be determined.
std::optional<std::size_t> available_processors();

// The worker count when none is given: the worker-count variable when set (a fatal stop when it is
// not a number of at least 1), else the processors available, else 1.
std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment);

// The same with the processor count supplied (nothing: undetermined, giving 1), for tests. The
// count is used only when the worker-count variable is not set.
std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment,
                                                          std::optional<std::size_t> processors);

// ---- The pieces of `available_processors`, exposed for tests ----

// Processors granted by a CPU quota of `quota` per `period` (same unit): the quotient rounded up,
// at least 1. Nothing when the period is 0.
std::optional<std::size_t> quota_processors(std::uint64_t quota, std::uint64_t period);

// The processors granted by the content of a cgroup v2 `cpu.max` file, "QUOTA PERIOD" or
// "max PERIOD" (a line end allowed). Nothing for "max" (no limit) and for malformed content.
std::optional<std::size_t> parse_cpu_max(std::string_view text);

// The processors granted by the contents of cgroup v1 `cpu.cfs_quota_us` and `cpu.cfs_period_us`.
// Nothing for the quota -1 (no limit) and for malformed content.
std::optional<std::size_t> parse_cfs_quota(std::string_view quota_text, std::string_view period_text);

// The process's cgroup from the content of /proc/self/cgroup: the path of the cgroup v1 hierarchy
// with the "cpu" controller when there is one, else the path of the cgroup v2 line "0::/path".
struct CgroupMembership {
    enum class Version { V1, V2 };
    Version version = Version::V2;
    std::string path;

    friend bool operator==(const CgroupMembership&, const CgroupMembership&) = default;
};
std::optional<CgroupMembership> parse_proc_cgroup(std::string_view text);

// The cgroup v1 mount with the "cpu" controller from the content of /proc/self/mountinfo: its mount
// point and the hierarchy path mounted there (the mount's root).
struct CgroupMount {
    std::string mount_point;
    std::string root;

    friend bool operator==(const CgroupMount&, const CgroupMount&) = default;
};
std::optional<CgroupMount> find_cpu_cgroup_mount(std::string_view mountinfo);

// The processors a container quota grants the process, the smallest limit of its cgroup and of the
// cgroups above it, reading /proc/self/{cgroup,mountinfo} and /sys/fs/cgroup below `root` ("/" for
// the real system). Nothing when no quota applies or none can be read.
std::optional<std::size_t> cgroup_quota_processors(const std::filesystem::path& root);

// The processors in the process's affinity mask, or nothing when it cannot be read.
std::optional<std::size_t> affinity_processors();

}  // namespace runner::options

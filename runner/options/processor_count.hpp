// The number of processors this process may use: its affinity mask, limited by a container's CPU
// quota (cgroup v2 `cpu.max`, or the cgroup v1 cfs quota and period).
//
// The pure parsers below are the pieces of `available_processors`, exposed for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runner::options {

// The processors this process may use (affinity and container quota honoured), or nothing when it
// cannot be determined.
std::optional<std::size_t> available_processors();

// The processors in the process's affinity mask, or nothing when it cannot be read.
std::optional<std::size_t> affinity_processors();

// The processors a container quota grants the process, the smallest limit of its cgroup and of the
// cgroups above it, reading /proc/self/cgroup, then the cpu.max files of the unified hierarchy
// under /sys/fs/cgroup or, when a cgroup v1 hierarchy holds the "cpu" controller, that hierarchy's
// cfs files: at its usual mount point when that is the hierarchy mounted from its root, else where
// /proc/self/mountinfo says it is mounted; all below `root` ("/" for the real system).
// Nothing when no quota applies or none can be read.
std::optional<std::size_t> cgroup_quota_processors(const std::filesystem::path& root);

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
// with the "cpu" controller when there is one (that controller can then not be in the unified
// hierarchy), else the path of the cgroup v2 line "0::/path".
struct CgroupMembership {
    enum class Version { V1, V2 };
    Version version = Version::V2;
    std::string path;

    friend bool operator==(const CgroupMembership&, const CgroupMembership&) = default;
};
std::optional<CgroupMembership> parse_proc_cgroup(std::string_view text);

// The cgroup v1 mount with the "cpu" controller from the content of /proc/self/mountinfo: its mount
// point and the hierarchy path mounted there (the mount's root), octal escapes such as \040 undone.
struct CgroupMount {
    std::string mount_point;
    std::string root;

    friend bool operator==(const CgroupMount&, const CgroupMount&) = default;
};
std::optional<CgroupMount> find_cpu_cgroup_mount(std::string_view mountinfo);

}  // namespace runner::options

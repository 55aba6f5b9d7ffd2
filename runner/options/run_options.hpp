// Everything a run needs from the command line and the environment, gathered once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/options/shard.hpp"
#include "runner/options/time_limits.hpp"

namespace runner::options {

enum class IgnoredSelection { RespectIgnore, IncludeIgnored, OnlyIgnored };

enum class ReportFormat { Pretty, Terse, Json, Junit };

// auto: colour only when output capture is on and standard output is a terminal.
enum class ColorMode { Auto, Always, Never };

struct RunOptions {
    bool list_only = false;
    std::vector<std::string> filters;
    bool exact_match = false;
    std::vector<std::string> skip_filters;
    IgnoredSelection ignored_selection = IgnoredSelection::RespectIgnore;
    bool exclude_expected_failures = false;
    bool run_checks = true;
    bool run_benchmarks = false;
    std::optional<std::string> log_file;
    bool no_capture = false;
    ColorMode color = ColorMode::Auto;
    ReportFormat format = ReportFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    // At least 1 when present; absent means the default worker count.
    std::optional<std::size_t> worker_count;
    // Present when execution times are shown or enforced.
    std::optional<TimeLimits> time_limits;
    bool fail_fast = false;
    // Recorded only: every check already runs inside the runner's process.
    bool force_in_process = false;
    bool show_output = false;
    // Set from the harness's environment for a run (never by the command line): keep only this
    // shard of the selection, and write the JUnit document to this file besides the console report.
    std::optional<Shard> shard;
    std::optional<std::string> junit_file;

    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

}  // namespace runner::options

// Execution-time thresholds per check kind: shown as warnings, shown as critical, optionally enforced.
#pragma once

#include <chrono>
#include <optional>

#include "runner/check/check_entry.hpp"

namespace runner::options {

struct DurationThresholds {
    // A time of at least `warn` is shown as a warning; of at least `critical` as critical, and it
    // fails the check when excess is enforced. warn <= critical.
    std::chrono::nanoseconds warn{};
    std::chrono::nanoseconds critical{};

    friend bool operator==(const DurationThresholds&, const DurationThresholds&) = default;
};

struct TimeLimits {
    bool fail_on_excess = false;
    DurationThresholds unit{};
    DurationThresholds integration{};
    DurationThresholds documentation{};

    friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

inline constexpr DurationThresholds default_unit_thresholds{std::chrono::milliseconds(50),
                                                            std::chrono::milliseconds(100)};
inline constexpr DurationThresholds default_integration_thresholds{std::chrono::milliseconds(500),
                                                                   std::chrono::milliseconds(1000)};
inline constexpr DurationThresholds default_documentation_thresholds{std::chrono::milliseconds(500),
                                                                     std::chrono::milliseconds(1000)};
// Checks of unknown kind: the long-running warning span, and twice that.
inline constexpr DurationThresholds unknown_kind_thresholds{std::chrono::seconds(60), std::chrono::seconds(120)};

// The thresholds that apply to a check of `kind`.
DurationThresholds thresholds_for(const TimeLimits& limits, check::CheckKind kind);

}  // namespace runner::options

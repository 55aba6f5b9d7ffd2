/*
 * Picks the warning and critical spans for a check's kind; the unknown kind gets a fixed constant
 * that no field of TimeLimits changes.
 */
#include "runner/options/time_limits.hpp"

namespace runner::options {

DurationThresholds thresholds_for(const TimeLimits& limits, check::CheckKind kind)
{
    switch (kind) {
    case check::CheckKind::Unit: return limits.unit;
    case check::CheckKind::Integration: return limits.integration;
    case check::CheckKind::Documentation: return limits.documentation;
    case check::CheckKind::Unknown: return unknown_kind_thresholds;
    }
    // Covers a value outside the enumerators.
    return unknown_kind_thresholds;
}

}  // namespace runner::options

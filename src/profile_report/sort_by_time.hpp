// Sorting a summary's events by time.
#pragma once

#include <cstdint>
#include <span>

#include "src/profile_report/activity_event.hpp"

namespace profile_report {

// Sorts `events` in place by time alone (events of equal time keep no particular order);
// `max_time` is at least every event's time. Uses no memory beyond fixed tables on the stack.
void sort_by_time(std::span<ActivityEvent> events, std::uint32_t max_time);

}  // namespace profile_report

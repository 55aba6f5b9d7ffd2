// The profile timeline summariser.
//
// The input is an activity list: a JSON array of records [kind, start, stop, fanout, paired], each
// element a non-negative integer (start and stop keep their low 32 bits). The result is the summary
// document [end, codes]: the largest stop time and 32 characters, one per thirty-second of the span
// from 0 to end, each 64 + the activity code that held longest in that bin. An empty list, or one
// whose stop times are all 0, gives [0, ""].
//
// Malformed input raises a panic at the failing read; nothing is returned then.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "json/json_value.hpp"
#include "src/profile_report/activity_event.hpp"

namespace profile_report {

json::JsonValue summarize(const json::JsonValue& value);

// The 32-character code string of `events` over the span 0 to `end` (not 0: a 0 raises the
// division failure). Sorts `events` in place by time; a kind of 5 or more fails as in summarize.
std::string timeline_codes(std::span<ActivityEvent> events, std::uint32_t end);

}  // namespace profile_report

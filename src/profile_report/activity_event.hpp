// A summary's sweep event.
#pragma once

#include <cstdint>

namespace profile_report {

// One half of a record: its start (delta +1) or its stop (delta -1).
//
// The fields are laid out so that an event takes 16 bytes (the flags
// and the delta share the word after `time`), which the sort moves and the sweep reads. `delta` is
// only ever +1 or -1 and is applied to the signed 32-bit counters.
struct ActivityEvent {
    std::uint32_t time;
    bool multicast;
    bool paired;
    std::int16_t delta;
    std::uint64_t kind;
};
static_assert(sizeof(ActivityEvent) == 16);

}  // namespace profile_report

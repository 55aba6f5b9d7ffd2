#include "src/profile_report/summarize.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "runner/failure/checked.hpp"
#include "runner/failure/source_location.hpp"
#include "src/profile_report/event_storage.hpp"
#include "src/profile_report/sort_by_time.hpp"

namespace profile_report {

using json::JsonValue;
using runner::failure::checked_add;
using runner::failure::checked_mul;
using runner::failure::require_value;
using runner::failure::SourceLocation;

namespace {

constexpr std::size_t bin_count = 32;
constexpr std::size_t code_count = 32;
constexpr std::size_t counter_count = 5;  // kinds 0, 1, 2; 3: multicast or kind 3; 4: paired or kind 4

// ---------------------------------------------------------------------------------------------
// Reading records

// Element `position` of a record as an unsigned integer: the index failure when the record is too
// short, the absent-value failure when the element is not an unsigned integer; both at the read.
std::uint64_t read_unsigned(std::span<const JsonValue> record, std::size_t position,
                            SourceLocation at = PRC_CURRENT_LOCATION)
{
    return require_value(runner::failure::element(record, position, at).as_u64(), at);
}

// ---------------------------------------------------------------------------------------------
// The sweep

// The activity code of the counters as they stand: the base from kinds 0, 1 and 2 (tested in
// the order 3, 1, 2, 4, 0), plus 8 for counter 3 and 16 for counter 4.
std::size_t activity_code(const std::array<std::int32_t, counter_count>& counts)
{
    // Indexed by (kind 2 active) << 2 | (kind 1 active) << 1 | (kind 0 active).
    static constexpr std::array<std::uint8_t, 8> base = {0, 1, 2, 3, 4, 1, 2, 3};
    const unsigned active = unsigned{counts[0] > 0} | unsigned{counts[1] > 0} << 1 | unsigned{counts[2] > 0} << 2;
    return base[active] | std::size_t{counts[3] > 0} << 3 | std::size_t{counts[4] > 0} << 4;
}

// How bins are weighed. In scaled units (times × 32) bin b covers [b × end, (b + 1) × end). For a
// time t let covered_b(t) be how much of bin b lies in [0, 32 × t): with 32 × min(t, end) =
// full × end + part (0 ≤ part < end), it is `end` for b < full, `part` for b = full and 0 for
// b > full. The interval [32 × cursor, 32 × time) that an event closes overlaps bin b by
// max(0, min((b + 1) × end, 32 × time) − max(b × end, 32 × cursor)), which for cursor ≤ time (the
// events are sorted) equals covered_b(time) − covered_b(cursor). So each event needs one division
// and then, for all 32 bins, two selects, a subtraction and an addition, on 32-bit lanes. The
// results are exactly the weights the interval-by-bin definition gives.
//
// No overflow is possible in any of it, so nothing is checked:
// - 32 × min(t, end) < 2^37 fits 64 bits; full ≤ 32 and part < end fit 32 bits;
// - covered_b(time) ≥ covered_b(cursor) because covered_b does not decrease and time ≥ cursor;
// - the intervals closed by successive events do not overlap, so the weights of one bin (all its
//   codes together) add up to at most the bin's width, `end`, which fits 32 bits. (They add up to
//   exactly `end` once the last event, whose time is at least `end`, is swept.)
// That last point is also why the weights are 32-bit rather than 64-bit: they never exceed `end`,
// so the values are the same, and a vector holds twice as many.
using Weight = std::uint32_t;

std::string timeline_codes_sorted(std::span<const ActivityEvent> events, std::uint32_t end)
{
    // weights[code][bin]: the weight of `code` in `bin`, stored code-major so that one event's 32
    // additions (all to one code) are contiguous.
    alignas(64) std::array<std::array<Weight, bin_count>, code_count> weights{};
    // covered[bin] = covered_bin(cursor), for the time of the previous event.
    alignas(64) std::array<Weight, bin_count> covered{};
    std::array<std::int32_t, counter_count> counts{};

    for (const ActivityEvent& event : events) {
        // 1. The code from the counters before this event.
        auto& row = weights[activity_code(counts)];

        // 2. Weigh the interval [cursor, time) into every bin.
        const std::uint64_t scaled = std::uint64_t{std::min(event.time, end)} * bin_count;
        const auto full = static_cast<std::int32_t>(scaled / end);
        const auto part = static_cast<Weight>(scaled % end);
        // Branch-free, so that it vectorises (four bins a vector); unrolled, so that `covered`
        // stays in registers from one event to the next.
#pragma GCC unroll 8
        for (std::int32_t bin = 0; bin < std::int32_t{bin_count}; ++bin) {
            const Weight now = (Weight{bin < full} * end) | (Weight{bin == full} * part);
            row[bin] += now - covered[bin];
            covered[bin] = now;
        }

        // 3. Update the counters; a kind of 5 or more fails here, after its interval is weighed.
        const std::uint64_t kind = event.kind;
        if (kind >= counter_count) [[unlikely]]
            runner::failure::fail_index(counter_count, kind, SourceLocation::current());
        const std::int32_t delta = event.delta;
        counts[kind] = checked_add(counts[kind], delta);
        // The flags are random in real profiles: multiply rather than branch on them.
        counts[3] = checked_add(counts[3], delta * std::int32_t{event.multicast});
        counts[4] = checked_add(counts[4], delta * std::int32_t{event.paired});
    }

    // Each bin's heaviest code, the higher code on a tie.
    std::array<std::uint8_t, bin_count> best{};
    for (std::size_t code = 1; code < code_count; ++code)
        for (std::size_t bin = 0; bin < bin_count; ++bin)
            if (weights[code][bin] >= weights[best[bin]][bin]) best[bin] = static_cast<std::uint8_t>(code);

    std::string codes(bin_count, '\0');
    // 64 + code ≤ 95 (code < 32): no overflow in the 8-bit sum.
    for (std::size_t bin = 0; bin < bin_count; ++bin) codes[bin] = static_cast<char>(64 + best[bin]);
    return codes;
}

}  // namespace

std::string timeline_codes(std::span<ActivityEvent> events, std::uint32_t end)
{
    // The bin arithmetic divides by `end`; summarize never calls with 0.
    if (end == 0) [[unlikely]]
        runner::failure::fail_divide_by_zero(SourceLocation::current());
    std::uint32_t max_time = 0;
    for (const ActivityEvent& event : events) max_time = std::max(max_time, event.time);
    sort_by_time(events, max_time);
    return timeline_codes_sorted(events, end);
}

namespace {

using EventList = std::vector<ActivityEvent, EventStorage<ActivityEvent>>;

struct EventTimes {
    std::uint32_t end = 0;       // the largest stop time
    std::uint32_t max_time = 0;  // the largest time of any event
};

// Reads every record into its two events. Flattened so that the appends, whose
// capacity is reserved, inline into the loop.
[[gnu::flatten]] EventTimes read_events(std::span<const JsonValue> records, EventList& events)
{
    EventTimes times;
    for (const JsonValue& record_value : records) {
        const auto record = require_value(record_value.as_array());
        // Read order 0, 1, 2, 4, 3: it decides which failure a malformed record raises.
        const std::uint64_t kind = read_unsigned(record, 0);
        const auto start = static_cast<std::uint32_t>(read_unsigned(record, 1));
        const auto stop = static_cast<std::uint32_t>(read_unsigned(record, 2));
        const bool paired = read_unsigned(record, 4) != 0;
        const bool multicast = read_unsigned(record, 3) > (paired ? 2u : 1u);
        events.push_back({.time = start, .multicast = multicast, .paired = paired, .delta = +1, .kind = kind});
        events.push_back({.time = stop, .multicast = multicast, .paired = paired, .delta = -1, .kind = kind});
        times.end = std::max(times.end, stop);
        times.max_time = std::max({times.max_time, start, stop});
    }
    return times;
}

}  // namespace

JsonValue summarize(const JsonValue& value)
{
    const auto records = require_value(value.as_array());

    EventList events;
    events.reserve(checked_mul<std::size_t>(records.size(), 2));
    const EventTimes times = read_events(records, events);
    const std::uint32_t end = times.end;

    std::string codes;
    if (end != 0) {
        sort_by_time(events, times.max_time);
        codes = timeline_codes_sorted(events, end);
    }
    JsonValue::Array document;
    document.reserve(2);
    document.push_back(JsonValue::number(end));
    document.push_back(JsonValue::string(std::move(codes)));
    return JsonValue::array(std::move(document));
}

}  // namespace profile_report

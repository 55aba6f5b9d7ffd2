#include "src/profile_report/summarize.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "runner/failure/checked.hpp"

namespace profile_report {

using json::JsonValue;
using runner::failure::checked_add;
using runner::failure::checked_mul;
using runner::failure::require_value;

namespace {

constexpr std::size_t bin_count = 32;
constexpr std::size_t code_count = 32;
constexpr std::size_t counter_count = 5;  // kinds 0, 1, 2; 3: multicast or kind 3; 4: paired or kind 4

// ---------------------------------------------------------------------------------------------
// Reading records

// Element `position` of a record as an unsigned integer: the index failure when the record is too
// short, the absent-value failure when the element is not an unsigned integer; both at the read.
std::uint64_t read_unsigned(std::span<const JsonValue> record, std::size_t position,
                            std::source_location at = std::source_location::current())
{
    return require_value(runner::failure::element(record, position, at).as_u64(), at);
}

// ---------------------------------------------------------------------------------------------
// Sorting the events by time: a most-significant-digit radix sort on the
// 32-bit time, in place. Each pass distributes a range into buckets by its highest unsorted bits,
// then the buckets are sorted one by one.
//
// - A range of more than `small_range` events: the pass swaps each event to the head of its
//   bucket ("American flag sort"). The digit is narrow while the range is larger than the caches,
//   so that the pass writes to few places at a time.
// - A range of at most `small_range` events: a stable counting pass notes each event's
//   destination in a table and then applies that permutation in place by following its cycles,
//   with a digit about as wide as the range is long, so that buckets hold an event or two. One
//   insertion sort over the range then finishes all buckets of up to `insertion_sort_limit`
//   events (an event moves only within its bucket); larger ones are sorted on their own first.
//   This avoids the many tiny buckets, and their unpredictable branches, of more swap passes.
//
// Events only ever move within the event list. The other memory is fixed-size tables on the
// stack: 6.5 KiB for each large-range level, of which there are at most 6 (each takes 6 bits or
// more of the 32, or all that are left), and 8 KiB for each small-range level, of which there are
// at most 7 (each takes 5 bits or more, as its range has more than 16 events, or all that are left).

constexpr unsigned large_digit_bits = 8;
constexpr unsigned out_of_cache_digit_bits = 6;
constexpr std::size_t out_of_cache_range = std::size_t{1} << 17;  // events, 2 MiB
constexpr std::size_t small_range = 2048;
constexpr unsigned small_digit_bits = 11;  // 2048 buckets: about one per event
constexpr std::size_t insertion_sort_limit = 16;
constexpr std::size_t prefetch_distance = 16;  // events ahead of a bucket's head

void insertion_sort_by_time(std::span<ActivityEvent> events)
{
    for (std::size_t i = 1; i < events.size(); ++i) {
        const ActivityEvent moving = events[i];
        std::size_t j = i;
        for (; j > 0 && events[j - 1].time > moving.time; --j) events[j] = events[j - 1];
        events[j] = moving;
    }
}

// The digit of `bits` bits of `time` from bit `shift` up.
struct Digit {
    unsigned shift;
    unsigned bits;

    std::size_t count() const { return std::size_t{1} << bits; }
    std::size_t operator()(const ActivityEvent& event) const { return (event.time >> shift) & (count() - 1); }
};

// Sorts at most `small_range` events, whose times agree on all bits from `unsorted_bits` up, by
// the bits below.
void sort_small_range(std::span<ActivityEvent> events, unsigned unsorted_bits)
{
    if (events.size() <= insertion_sort_limit) {
        insertion_sort_by_time(events);
        return;
    }
    const unsigned bits = std::min({unsorted_bits, small_digit_bits, static_cast<unsigned>(std::bit_width(events.size()))});
    if (bits == 0) return;  // all times are equal
    const Digit digit{.shift = unsorted_bits - bits, .bits = bits};

    // next[d]: first the number of events with digit d, then the next destination for one, and
    // in the end the end of bucket d. Destinations are below small_range, so 16 bits hold them.
    std::array<std::uint16_t, std::size_t{1} << small_digit_bits> next;
    std::fill_n(next.begin(), digit.count(), 0);
    for (const ActivityEvent& event : events) ++next[digit(event)];
    std::uint16_t offset = 0;
    for (std::size_t d = 0; d < digit.count(); ++d) {
        const std::uint16_t count = next[d];
        next[d] = offset;
        offset = static_cast<std::uint16_t>(offset + count);
    }
    std::array<std::uint16_t, small_range> destination;
    for (std::size_t i = 0; i < events.size(); ++i) destination[i] = next[digit(events[i])]++;

    // Apply the permutation one cycle at a time: carry the event from i to its destination, take
    // the one found there on to its own, and so on until the cycle comes back to i. A placed
    // event's destination is set to its own place, so that its cycle is not followed again.
    for (std::size_t i = 0; i < events.size(); ++i) {
        ActivityEvent moving = events[i];
        for (std::size_t j = destination[i]; j != i;) {
            std::swap(moving, events[j]);
            j = std::exchange(destination[j], static_cast<std::uint16_t>(j));
        }
        events[i] = moving;
    }

    if (digit.shift == 0) return;
    std::size_t start = 0;
    for (std::size_t d = 0; d < digit.count(); ++d) {
        const std::size_t end = next[d];
        if (end - start > insertion_sort_limit) sort_small_range(events.subspan(start, end - start), digit.shift);
        start = end;
    }
    insertion_sort_by_time(events);
}

// Sorts `events`, whose times agree on all bits from `unsorted_bits` up, by the bits below.
void sort_range(std::span<ActivityEvent> events, unsigned unsorted_bits)
{
    if (events.size() <= small_range) {
        sort_small_range(events, unsorted_bits);
        return;
    }
    const unsigned bits =
        std::min(unsorted_bits, events.size() > out_of_cache_range ? out_of_cache_digit_bits : large_digit_bits);
    if (bits == 0) return;  // all times are equal
    const Digit digit{.shift = unsorted_bits - bits, .bits = bits};

    std::array<std::size_t, std::size_t{1} << large_digit_bits> counts;
    std::fill_n(counts.begin(), digit.count(), 0);
    for (const ActivityEvent& event : events) ++counts[digit(event)];

    // heads[d]: the next place to fill in bucket d; ends[d]: the end of bucket d.
    std::array<std::size_t, std::size_t{1} << large_digit_bits> heads;
    std::array<std::size_t, std::size_t{1} << large_digit_bits> ends;
    // The buckets with events still to place.
    std::array<std::uint16_t, std::size_t{1} << large_digit_bits> unfinished;
    std::size_t unfinished_count = 0;
    std::size_t offset = 0;
    for (std::size_t d = 0; d < digit.count(); ++d) {
        heads[d] = offset;
        offset += counts[d];
        ends[d] = offset;
        if (counts[d] != 0) unfinished[unfinished_count++] = static_cast<std::uint16_t>(d);
    }
    // In rounds: every event not yet placed in an unfinished bucket is swapped to the head of its
    // own bucket, which places it for good; the event that comes back waits for the next round.
    // Unlike following one cycle at a time, the loads of a round do not depend on each other.
    while (unfinished_count != 0) {
        std::size_t kept = 0;
        for (std::size_t u = 0; u < unfinished_count; ++u) {
            const std::size_t d = unfinished[u];
            for (std::size_t i = heads[d]; i < ends[d]; ++i) {
                const std::size_t home = digit(events[i]);
                // Buckets fill front to back: fetch a bucket's next lines ahead.
                __builtin_prefetch(&events[std::min(heads[home] + prefetch_distance, events.size() - 1)]);
                std::swap(events[i], events[heads[home]++]);
            }
            if (heads[d] < ends[d]) unfinished[kept++] = static_cast<std::uint16_t>(d);
        }
        unfinished_count = kept;
    }

    if (digit.shift == 0) return;
    std::size_t start = 0;
    for (std::size_t d = 0; d < digit.count(); ++d) {
        if (counts[d] > 1) sort_range(events.subspan(start, counts[d]), digit.shift);
        start += counts[d];
    }
}

// Sorts `events` in place by time alone; `max_time` is at least every event's time.
void sort_by_time(std::span<ActivityEvent> events, std::uint32_t max_time)
{
    sort_range(events, static_cast<unsigned>(std::bit_width(max_time)));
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
            runner::failure::fail_index(counter_count, kind, std::source_location::current());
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
        runner::failure::fail_divide_by_zero(std::source_location::current());
    std::uint32_t max_time = 0;
    for (const ActivityEvent& event : events) max_time = std::max(max_time, event.time);
    sort_by_time(events, max_time);
    return timeline_codes_sorted(events, end);
}

namespace {

// Storage of the event list. A list of 32 MiB or more (a million records) gets a mapping of its
// own, advised to be backed by huge pages. malloc maps blocks that large afresh on every call in
// any case (it is glibc's largest mmap threshold), with 4 KiB pages; the list is written front to
// back once, right after it is made, and then each of those pages is a page fault of its own,
// 8192 of them, which cost more than reading the records. Smaller lists mostly reuse memory the
// process already has. Where huge pages are not available the advice changes nothing.
template <class T>
struct EventStorage {
    using value_type = T;

    static constexpr std::size_t huge_page = std::size_t{2} << 20;
    static constexpr std::size_t own_mapping = std::size_t{32} << 20;

    EventStorage() noexcept = default;
    template <class U>
    EventStorage(const EventStorage<U>&) noexcept  // rebinding, as allocators do
    {
    }

    static std::size_t mapped_bytes(std::size_t count) noexcept
    {
        return (count * sizeof(T) + huge_page - 1) / huge_page * huge_page;
    }

    T* allocate(std::size_t count)
    {
        if (count * sizeof(T) < own_mapping) return std::allocator<T>{}.allocate(count);
        const std::size_t bytes = mapped_bytes(count);
        // Map one huge page more than needed, then unmap what lies outside the aligned range.
        void* mapped = mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
        if (aligned != start) munmap(mapped, aligned - start);
        if (const std::size_t tail = start + huge_page - aligned; tail != 0)
            munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* events, std::size_t count) noexcept
    {
        if (count * sizeof(T) < own_mapping) {
            std::allocator<T>{}.deallocate(events, count);
            return;
        }
        munmap(events, mapped_bytes(count));
    }

    friend bool operator==(const EventStorage&, const EventStorage&) noexcept { return true; }
};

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

#include "src/profile_report/sort_by_time.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace profile_report {

namespace {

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
    const unsigned bits =
        std::min({unsorted_bits, small_digit_bits, static_cast<unsigned>(std::bit_width(events.size()))});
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

}  // namespace

void sort_by_time(std::span<ActivityEvent> events, std::uint32_t max_time)
{
    sort_range(events, static_cast<unsigned>(std::bit_width(max_time)));
}

}  // namespace profile_report

#include "src/profile_report/summarize.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "runner/failure/checked.hpp"

namespace profile_report {

using json::JsonValue;
using runner::failure::checked_add;
using runner::failure::checked_mul;
using runner::failure::require_value;

namespace {

constexpr std::size_t bin_count = 32;
constexpr std::size_t code_count = 32;

// Element `position` of a record as an unsigned integer; fails at the caller's read.
std::uint64_t read_unsigned(std::span<const JsonValue> record, std::size_t position,
                            std::source_location at = std::source_location::current())
{
    return require_value(json::element(record, position, at).as_u64(), at);
}

}  // namespace

std::string timeline_codes(std::span<ActivityEvent> events, std::uint32_t end)
{
    std::sort(events.begin(), events.end(),
              [](const ActivityEvent& a, const ActivityEvent& b) { return a.time < b.time; });

    std::array<std::array<std::uint64_t, code_count>, bin_count> bins{};
    std::array<std::int32_t, 5> counts{};
    std::uint32_t cursor = 0;
    const std::uint64_t width = end;

    for (const ActivityEvent& event : events) {
        const bool kind0 = counts[0] > 0;
        const bool kind1 = counts[1] > 0;
        const bool kind2 = counts[2] > 0;
        std::uint32_t code = kind0 && kind1 ? 3 : kind0 ? 1 : kind1 ? 2 : kind2 ? 4 : 0;
        if (counts[3] > 0) code |= 8;
        if (counts[4] > 0) code |= 16;

        const std::uint64_t start = checked_mul<std::uint64_t>(cursor, bin_count);
        const std::uint64_t stop = checked_mul<std::uint64_t>(event.time, bin_count);
        for (std::size_t bin = 0; bin < bin_count; ++bin) {
            const std::uint64_t lo = std::max(checked_mul<std::uint64_t>(bin, width), start);
            const std::uint64_t hi = std::min(checked_mul<std::uint64_t>(checked_add<std::uint64_t>(bin, 1), width), stop);
            const std::uint64_t length = hi > lo ? hi - lo : 0;
            bins[bin][code] = checked_add(bins[bin][code], length);
        }

        const std::size_t kind = event.kind;
        if (kind >= counts.size()) runner::failure::fail_index(counts.size(), kind, std::source_location::current());
        counts[kind] = checked_add(counts[kind], event.delta);
        if (event.multicast) counts[3] = checked_add(counts[3], event.delta);
        if (event.paired) counts[4] = checked_add(counts[4], event.delta);
        cursor = event.time;
    }

    std::string codes;
    codes.reserve(bin_count);
    for (const auto& weights : bins) {
        std::size_t best = 0;
        for (std::size_t candidate = 1; candidate < code_count; ++candidate)
            if (weights[candidate] >= weights[best]) best = candidate;
        codes += static_cast<char>(checked_add<std::uint8_t>(64, static_cast<std::uint8_t>(best)));
    }
    return codes;
}

JsonValue summarize(const JsonValue& value)
{
    const auto records = require_value(value.as_array());

    std::vector<ActivityEvent> events;
    events.reserve(checked_mul<std::size_t>(records.size(), 2));
    std::uint32_t end = 0;

    for (const JsonValue& record_value : records) {
        const auto record = require_value(record_value.as_array());
        const std::uint64_t kind = read_unsigned(record, 0);
        const auto start = static_cast<std::uint32_t>(read_unsigned(record, 1));
        const auto stop = static_cast<std::uint32_t>(read_unsigned(record, 2));
        const bool paired = read_unsigned(record, 4) != 0;
        const bool multicast = read_unsigned(record, 3) > (paired ? 2u : 1u);
        events.push_back({start, kind, multicast, paired, +1});
        events.push_back({stop, kind, multicast, paired, -1});
        end = std::max(end, stop);
    }

    std::string codes = end == 0 ? std::string() : timeline_codes(events, end);
    JsonValue::Array document;
    document.reserve(2);
    document.push_back(JsonValue::number(end));
    document.push_back(JsonValue::string(std::move(codes)));
    return JsonValue::array(std::move(document));
}

}  // namespace profile_report

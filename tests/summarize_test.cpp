// The profile timeline summariser: worked examples, every failure, the edge cases, and a property
// test against a brute-force model.
//
// Suites: SummarizeExamples, SummarizeFailures, SummarizeEdgeCases, SummarizeSort,
// SummarizeProperty (all matched by --gtest_filter='Summar*').
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json_text.hpp"
#include "json/json_value.hpp"
#include "runner/failure/builtin_failures.hpp"
#include "src/profile_report/summarize.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using json::JsonValue;
using profile_report::ActivityEvent;
using profile_report::summarize;
using runner::failure::absent_value_text;
using test_support::catch_panic;

constexpr std::uint64_t two_to_32 = std::uint64_t{1} << 32;

// ---------------------------------------------------------------------------------------------
// Building inputs and expected documents

// An activity record [kind, start, stop, fanout, paired] of unsigned numbers.
struct Record {
    std::uint64_t kind;
    std::uint64_t start;
    std::uint64_t stop;
    std::uint64_t fanout;
    std::uint64_t paired;
};

JsonValue record_value(const Record& r)
{
    return JsonValue::array({JsonValue::number(r.kind), JsonValue::number(r.start), JsonValue::number(r.stop),
                             JsonValue::number(r.fanout), JsonValue::number(r.paired)});
}

JsonValue activity_list(const std::vector<Record>& records)
{
    JsonValue::Array values;
    for (const Record& r : records) values.push_back(record_value(r));
    return JsonValue::array(std::move(values));
}

// A record given element by element, for malformed ones.
JsonValue raw_record(std::vector<JsonValue> elements) { return JsonValue::array(std::move(elements)); }

JsonValue list_of(std::vector<JsonValue> records) { return JsonValue::array(std::move(records)); }

JsonValue u(std::uint64_t value) { return JsonValue::number(value); }

// The summary document [end, codes], as JSON text.
std::string summary(std::uint32_t end, std::string codes)
{
    return json::to_json_text(JsonValue::array({JsonValue::number(end), JsonValue::string(std::move(codes))}));
}

// summarize's document for `input`, as JSON text.
std::string summarized(const JsonValue& input) { return json::to_json_text(summarize(input)); }

// Runs of one character: repeat({{6, 'A'}, {7, '['}}) is six 'A' and seven '['.
std::string repeat(std::initializer_list<std::pair<int, char>> runs)
{
    std::string text;
    for (const auto& [count, c] : runs) text.append(static_cast<std::size_t>(count), c);
    return text;
}

std::string all(char c) { return std::string(32, c); }

std::string index_text(std::size_t length, std::size_t index)
{
    return "index out of bounds: the len is " + std::to_string(length) + " but the index is " + std::to_string(index);
}

// The text of the panic that summarize raises for `input`; the failure must be raised in the
// summariser itself, at the failing read or step.
std::string failure_of(const JsonValue& input)
{
    const auto caught = catch_panic([&] { (void)summarize(input); });
    EXPECT_EQ(caught.position.file, "src/profile_report/summarize.cpp") << caught.text;
    return caught.text;
}

// ---------------------------------------------------------------------------------------------
// SummarizeExamples: the documented examples, with their exact code strings

TEST(SummarizeExamples, WorkedExample)
{
    // R1 kind 0 from 0 to 2; R2 kind 1 from 1 to 3, paired and multicast; R3 kind 2 from 4 to 5.
    const JsonValue input = activity_list({{0, 0, 2, 1, 0}, {1, 1, 3, 3, 1}, {2, 4, 5, 0, 0}});
    const std::string codes = repeat({{6, 'A'}, {7, '['}, {6, 'Z'}, {7, '@'}, {6, 'D'}});
    ASSERT_EQ(codes.size(), 32u);
    EXPECT_EQ(summarized(input), summary(5, codes));

    // Two elements: the end as an unsigned number and the code string.
    const JsonValue document = summarize(input);
    const auto elements = document.as_array();
    ASSERT_TRUE(elements.has_value());
    ASSERT_EQ(elements->size(), 2u);
    EXPECT_EQ((*elements)[0].as_u64(), std::optional<std::uint64_t>(5));
    EXPECT_EQ((*elements)[1].as_text(), std::optional<std::string_view>(codes));
}

TEST(SummarizeExamples, TieGoesToTheHigherCode)
{
    // Bin 0 holds code 2 (kind 1) and code 1 (kind 0) for 32 units each: 'B', though code 1 is later.
    const JsonValue input = activity_list({{1, 0, 1, 0, 0}, {0, 1, 64, 0, 0}});
    EXPECT_EQ(summarized(input), summary(64, "B" + std::string(31, 'A')));
}

TEST(SummarizeExamples, BuiltInCheckInput)
{
    const JsonValue input = activity_list({{0, 0, 16, 4, 1}, {1, 8, 24, 1, 0}, {2, 28, 32, 0, 0}});
    EXPECT_EQ(summarized(input), summary(32, repeat({{8, 'Y'}, {8, '['}, {8, 'B'}, {4, '@'}, {4, 'D'}})));
}

TEST(SummarizeExamples, EmptySummaryAsJsonText) { EXPECT_EQ(summarized(list_of({})), "[0,\"\"]"); }

TEST(SummarizeExamples, LargeTimesDoNotOverflow)
{
    // end = 2^32 - 1. Kind 1 joins at 2^31, scaled 2^36, which lies 16 units into bin 16
    // (16 × end = 2^36 - 16): bin 16 holds code 1 for 16 units and code 3 for the rest.
    const std::uint64_t end = two_to_32 - 1;
    const JsonValue input = activity_list({{0, 0, end, 0, 0}, {1, std::uint64_t{1} << 31, end, 0, 0}});
    EXPECT_EQ(summarized(input), summary(static_cast<std::uint32_t>(end), repeat({{16, 'A'}, {16, 'C'}})));
}

TEST(SummarizeExamples, InputIsLeftUntouched)
{
    const JsonValue input = activity_list({{0, 0, 2, 1, 0}, {1, 1, 3, 3, 1}, {2, 4, 5, 0, 0}});
    const JsonValue copy = input;
    (void)summarize(input);
    EXPECT_TRUE(input == copy);
}

// ---------------------------------------------------------------------------------------------
// SummarizeFailures: every malformed input, and the sweep failure for a kind of 5 or more

TEST(SummarizeFailures, InputThatIsNotAnArray)
{
    for (const JsonValue& input : {u(5), JsonValue(), JsonValue::boolean(true), JsonValue::string("[]"),
                                   JsonValue::object({}), JsonValue::number(-1), JsonValue::number(1.0)})
        EXPECT_EQ(failure_of(input), absent_value_text) << json::to_json_text(input);
}

TEST(SummarizeFailures, RecordThatIsNotAnArray)
{
    for (const JsonValue& record : {u(0), JsonValue(), JsonValue::string("0,0,1,0,0"), JsonValue::object({})})
        EXPECT_EQ(failure_of(list_of({record})), absent_value_text) << json::to_json_text(record);
}

TEST(SummarizeFailures, ShortRecordFailsAtTheFirstMissingPositionInReadOrder)
{
    // Read order 0, 1, 2, 4, 3: a record of three or four elements fails on position 4.
    struct Case {
        std::vector<JsonValue> elements;
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {{}, 0}, {{u(0)}, 1}, {{u(0), u(1)}, 2}, {{u(0), u(1), u(2)}, 4}, {{u(0), u(1), u(2), u(3)}, 4},
    };
    for (const Case& c : cases) {
        const std::size_t length = c.elements.size();
        EXPECT_EQ(failure_of(list_of({raw_record(c.elements)})), index_text(length, c.index)) << "length " << length;
    }
    EXPECT_EQ(failure_of(list_of({raw_record({u(0), u(1), u(2), u(3)})})),
              "index out of bounds: the len is 4 but the index is 4");
}

TEST(SummarizeFailures, ElementThatIsNotAnUnsignedInteger)
{
    const std::vector<JsonValue> bad = {JsonValue::number(1.0),
                                        JsonValue::number(-1),
                                        JsonValue::boolean(true),
                                        JsonValue::string("1"),
                                        JsonValue(),
                                        list_of({}),
                                        JsonValue::object({}),
                                        JsonValue::number(16.0),
                                        JsonValue::number(0.5f)};
    for (std::size_t position = 0; position < 5; ++position) {
        for (const JsonValue& value : bad) {
            std::vector<JsonValue> elements = {u(0), u(0), u(1), u(0), u(0)};
            elements[position] = value;
            EXPECT_EQ(failure_of(list_of({raw_record(elements)})), absent_value_text)
                << "position " << position << ": " << json::to_json_text(value);
        }
    }
}

TEST(SummarizeFailures, ReadOrderDecides)
{
    // Position 4 is read before position 3: a bad fanout in a four-element record is not reached.
    EXPECT_EQ(failure_of(list_of({raw_record({u(0), u(1), u(2), JsonValue::number(-1)})})), index_text(4, 4));
    // Position 3 is read after position 4: with both bad, it is position 4's failure (same text),
    // and with a bad position 4 in a long record, position 3 does not matter.
    EXPECT_EQ(failure_of(list_of({raw_record({u(0), u(1), u(2), u(1), JsonValue::boolean(true)})})), absent_value_text);
    // Earlier positions first: a bad kind in a three-element record, a bad start in a two-element one.
    EXPECT_EQ(failure_of(list_of({raw_record({JsonValue::number(-1), u(1), u(2)})})), absent_value_text);
    EXPECT_EQ(failure_of(list_of({raw_record({u(0), JsonValue::number(1.0)})})), absent_value_text);
    EXPECT_EQ(failure_of(list_of({raw_record({u(0), u(1), JsonValue::string("2")})})), absent_value_text);
}

TEST(SummarizeFailures, FirstMalformedRecordDecides)
{
    const JsonValue good = record_value({0, 0, 1, 0, 0});
    const JsonValue too_short = raw_record({u(0), u(1)});
    const JsonValue not_unsigned = raw_record({JsonValue::boolean(true), u(0), u(1), u(0), u(0)});
    EXPECT_EQ(failure_of(list_of({good, too_short, not_unsigned})), index_text(2, 2));
    EXPECT_EQ(failure_of(list_of({good, not_unsigned, too_short})), absent_value_text);
    EXPECT_EQ(failure_of(list_of({u(7), too_short})), absent_value_text);
}

TEST(SummarizeFailures, MalformedRecordAfterValidOnesFailsEvenWhenTheSummaryWouldBeEmpty)
{
    // Every stop is 0, so the summary would be [0, ""]; all records are read first.
    const JsonValue empty_record = record_value({0, 5, 0, 0, 0});
    EXPECT_EQ(failure_of(list_of({empty_record, raw_record({u(0), u(0), u(0)})})), index_text(3, 4));
    EXPECT_EQ(failure_of(list_of({empty_record, empty_record, raw_record({u(0), u(0), u(0), u(0), JsonValue()})})),
              absent_value_text);
    // Also when a kind of 5 or more would not be noticed.
    EXPECT_EQ(failure_of(list_of(
                  {record_value({7, 0, 0, 0, 0}), raw_record({JsonValue::number(1.0), u(0), u(0), u(0), u(0)})})),
              absent_value_text);
}

TEST(SummarizeFailures, LargeKindFailsOnlyWhenTheSweepRuns)
{
    // With end 0 the events are never swept.
    EXPECT_EQ(summarized(activity_list({{7, 0, 0, 0, 0}})), summary(0, ""));
    EXPECT_EQ(summarized(activity_list({{7, 3, 0, 0, 0}, {9, 0, two_to_32, 0, 0}})), summary(0, ""));
    // With end not 0, the index failure with length 5 and the kind as index.
    EXPECT_EQ(failure_of(activity_list({{7, 0, 1, 0, 0}})), "index out of bounds: the len is 5 but the index is 7");
    EXPECT_EQ(failure_of(activity_list({{5, 0, 1, 0, 0}})), index_text(5, 5));
    EXPECT_EQ(failure_of(activity_list({{0, 0, 4, 0, 0}, {std::numeric_limits<std::uint64_t>::max(), 2, 3, 0, 0}})),
              index_text(5, std::numeric_limits<std::uint64_t>::max()));
    // Not just kinds of 32 bits: 2^32 is not truncated.
    EXPECT_EQ(failure_of(activity_list({{two_to_32, 1, 2, 0, 0}})), index_text(5, two_to_32));
}

TEST(SummarizeFailures, FirstLargeKindInTimeOrderDecides)
{
    // Kind 9 comes first in the list, but kind 7's start (time 2) is the first such event in time.
    EXPECT_EQ(failure_of(activity_list({{9, 5, 6, 0, 0}, {7, 2, 3, 0, 0}, {0, 0, 10, 0, 0}})), index_text(5, 7));
    // A stop before its start: kind 8's stop at time 1 comes first.
    EXPECT_EQ(failure_of(activity_list({{6, 4, 9, 0, 0}, {8, 7, 1, 0, 0}})), index_text(5, 8));
}

TEST(SummarizeFailures, TimelineCodesRejectsAZeroEnd)
{
    std::vector<ActivityEvent> events(2);
    const auto caught = catch_panic([&] { (void)profile_report::timeline_codes(events, 0); });
    EXPECT_EQ(caught.text, "attempt to divide by zero");
}

// ---------------------------------------------------------------------------------------------
// SummarizeEdgeCases: empty and zero-end lists, truncation, the flag rules, the sweep's corner cases

struct EdgeCase {
    const char* name;
    std::vector<Record> records;
    std::uint32_t end;
    std::string codes;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class SummarizeEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SummarizeEdgeCases, Summary)
{
    const EdgeCase& c = GetParam();
    EXPECT_EQ(summarized(activity_list(c.records)), summary(c.end, c.codes));
}

INSTANTIATE_TEST_SUITE_P(
    SummarizeTable, SummarizeEdgeCases,
    ::testing::Values(
        // Empty and zero-end lists.
        EdgeCase{"empty list", {}, 0, ""}, EdgeCase{"stop 0 whatever the start", {{0, 5, 0, 0, 0}}, 0, ""},
        EdgeCase{"all stops 0", {{0, 0, 0, 0, 0}, {1, 9, 0, 3, 1}, {2, 4294967295, 0, 0, 0}}, 0, ""},
        // 32-bit truncation of start and stop.
        EdgeCase{"stop 2^32 is 0", {{0, 0, two_to_32, 0, 0}}, 0, ""},
        EdgeCase{"stop 2^32 + 1 is 1", {{0, 0, two_to_32 + 1, 0, 0}}, 1, all('A')},
        EdgeCase{"start 2^32 + 2 is 2", {{0, two_to_32 + 2, 4, 0, 0}}, 4, repeat({{16, '@'}, {16, 'A'}})},
        EdgeCase{"a large stop counts by its low bits",
                 {{0, 0, 8, 0, 0}, {1, 0, (std::uint64_t{5} << 32) + 4, 0, 0}},
                 8,
                 repeat({{16, 'C'}, {16, 'A'}})},
        // The flag rules.
        EdgeCase{"paired 1", {{0, 0, 1, 0, 1}}, 1, all('Q')},
        EdgeCase{"paired 2 is paired", {{0, 0, 1, 0, 2}}, 1, all('Q')},
        EdgeCase{"paired 1000 is paired", {{0, 0, 1, 0, 1000}}, 1, all('Q')},
        EdgeCase{"paired 1000 on kind 1", {{1, 0, 1, 0, 1000}}, 1, all('R')},
        EdgeCase{"paired, fanout 2 is not multicast", {{0, 0, 1, 2, 1}}, 1, all('Q')},
        EdgeCase{"paired, fanout 3 is multicast", {{0, 0, 1, 3, 1}}, 1, all('Y')},
        EdgeCase{"unpaired, fanout 1 is not multicast", {{0, 0, 1, 1, 0}}, 1, all('A')},
        EdgeCase{"unpaired, fanout 2 is multicast", {{0, 0, 1, 2, 0}}, 1, all('I')},
        EdgeCase{
            "fanout 2^64 - 1 is multicast", {{1, 0, 1, std::numeric_limits<std::uint64_t>::max(), 0}}, 1, all('J')},
        EdgeCase{"both flags on kind 2", {{2, 0, 1, 7, 1}}, 1, all('\\')},
        // Corners of the sweep.
        EdgeCase{"single record 0, 0, 1", {{0, 0, 1, 0, 0}}, 1, all('A')},
        EdgeCase{"kind 0 hides kind 2", {{0, 0, 4, 0, 0}, {2, 0, 4, 0, 0}}, 4, all('A')},
        EdgeCase{"kind 1 hides kind 2", {{1, 0, 4, 0, 0}, {2, 0, 4, 0, 0}}, 4, all('B')},
        EdgeCase{"kinds 0 and 1", {{0, 0, 4, 0, 0}, {1, 0, 4, 0, 0}}, 4, all('C')},
        EdgeCase{"kind 2 alone", {{2, 0, 4, 0, 0}}, 4, all('D')},
        EdgeCase{"kind 3 counts as multicast", {{3, 0, 2, 0, 0}}, 2, all('H')},
        EdgeCase{"kind 4 counts as paired", {{4, 0, 2, 0, 0}}, 2, all('P')},
        EdgeCase{"kind 3 and a multicast flag share counter 3",
                 {{3, 0, 4, 0, 0}, {0, 2, 4, 5, 0}},
                 4,
                 repeat({{16, 'H'}, {16, 'I'}})},
        EdgeCase{"start equals stop adds nothing", {{0, 3, 3, 0, 0}}, 3, all('@')},
        EdgeCase{"stop before start cancels a record of its kind",
                 {{0, 3, 1, 0, 0}, {0, 0, 4, 0, 0}},
                 4,
                 repeat({{8, 'A'}, {16, '@'}, {8, 'A'}})},
        EdgeCase{"two identical records", {{1, 1, 3, 0, 0}, {1, 1, 3, 0, 0}}, 3, repeat({{11, '@'}, {21, 'B'}})},
        EdgeCase{"one of them", {{1, 1, 3, 0, 0}}, 3, repeat({{11, '@'}, {21, 'B'}})},
        EdgeCase{"stop and start at one time", {{0, 0, 2, 0, 0}, {1, 2, 4, 0, 0}}, 4, repeat({{16, 'A'}, {16, 'B'}})},
        EdgeCase{"start and stop at one time", {{1, 2, 4, 0, 0}, {0, 0, 2, 0, 0}}, 4, repeat({{16, 'A'}, {16, 'B'}})},
        EdgeCase{"time before the first start is a gap", {{2, 16, 32, 0, 0}}, 32, repeat({{16, '@'}, {16, 'D'}})},
        EdgeCase{"an activity starting after the end",
                 {{0, 0, 4, 0, 0}, {0, 9, 2, 0, 0}},
                 4,
                 repeat({{16, 'A'}, {16, '@'}})},
        EdgeCase{"a start after the end adds nothing past the last bin",
                 {{0, 0, 2, 0, 0}, {1, 7, 3, 0, 0}},
                 3,
                 repeat({{21, 'A'}, {11, '@'}})},
        EdgeCase{"an activity starting long after the end", {{0, 0, 1, 0, 0}, {1, 1u << 27, 0, 0, 0}}, 1, all('A')},
        EdgeCase{"starts at the largest time", {{0, 0, 1, 0, 0}, {2, 4294967295, 0, 0, 1}}, 1, all('A')},
        EdgeCase{
            "bins narrower than a time unit", {{0, 0, 1, 0, 0}, {1, 1, 3, 0, 0}}, 3, repeat({{11, 'A'}, {21, 'B'}})}),
    [](const ::testing::TestParamInfo<EdgeCase>& param_info) {
        std::string name;
        for (const char* p = param_info.param.name; *p != '\0'; ++p)
            name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
        return name;
    });

TEST(SummarizeEdgeCasesExtra, ElementsAfterTheFifthAreIgnored)
{
    const JsonValue six = list_of({raw_record({u(0), u(0), u(1), u(0), u(0), JsonValue::string("x")})});
    const JsonValue seven = list_of({raw_record({u(0), u(0), u(1), u(0), u(0), JsonValue(), JsonValue::number(-3)})});
    EXPECT_EQ(summarized(six), summary(1, all('A')));
    EXPECT_EQ(summarized(seven), summary(1, all('A')));
}

TEST(SummarizeEdgeCasesExtra, RecordOrderDoesNotMatter)
{
    // Equal times of starts and stops in every order.
    const std::vector<Record> records = {
        {0, 0, 6, 1, 0}, {1, 2, 6, 3, 1}, {2, 4, 9, 0, 0}, {3, 6, 6, 0, 0}, {0, 6, 2, 0, 0}};
    const std::string expected = summarized(activity_list(records));
    std::vector<std::size_t> order = {0, 1, 2, 3, 4};
    do {
        std::vector<Record> permuted;
        for (const std::size_t i : order) permuted.push_back(records[i]);
        EXPECT_EQ(summarized(activity_list(permuted)), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

// ---------------------------------------------------------------------------------------------
// SummarizeSort: timeline_codes sorts the events in place by time, for every size and spread

std::vector<ActivityEvent> random_events(std::mt19937_64& rng, std::size_t count, std::uint32_t max_time)
{
    std::uniform_int_distribution<std::uint32_t> time(0, max_time);
    std::vector<ActivityEvent> events(count);
    for (std::size_t i = 0; i < count; ++i) {
        events[i].time = time(rng);
        events[i].kind = i % 3;  // kinds 0 to 2, so that the sweep runs through
        events[i].delta = (i % 2 == 0) ? std::int16_t{1} : std::int16_t{-1};
        events[i].multicast = (i % 5) == 0;
        events[i].paired = (i % 7) == 0;
    }
    return events;
}

bool same_event(const ActivityEvent& a, const ActivityEvent& b)
{
    return a.time == b.time && a.kind == b.kind && a.multicast == b.multicast && a.paired == b.paired &&
           a.delta == b.delta;
}

bool event_less(const ActivityEvent& a, const ActivityEvent& b)
{
    return std::tie(a.time, a.kind, a.multicast, a.paired, a.delta) <
           std::tie(b.time, b.kind, b.multicast, b.paired, b.delta);
}

TEST(SummarizeSort, SortsInPlaceByTimeKeepingEveryEvent)
{
    std::mt19937_64 rng(20240601);
    // Sizes around the insertion-sort, LSD and MSD limits, and one beyond the out-of-cache limit.
    const std::vector<std::size_t> sizes = {0, 1, 2, 15, 16, 17, 100, 1023, 1024, 1025, 5000, 140000};
    const std::vector<std::uint32_t> spreads = {0, 1, 3, 255, 256, 100000, 1u << 20, 0x7fffffff, 0xffffffff};
    for (const std::size_t size : sizes) {
        for (const std::uint32_t spread : spreads) {
            if (size > 10000 && spread != (1u << 20) && spread != 0xffffffff) continue;  // keep it quick
            std::vector<ActivityEvent> events = random_events(rng, size, spread);
            std::vector<ActivityEvent> expected = events;
            std::sort(expected.begin(), expected.end(), event_less);

            (void)profile_report::timeline_codes(events, 1);

            ASSERT_TRUE(std::is_sorted(events.begin(), events.end(),
                                       [](const ActivityEvent& a, const ActivityEvent& b) { return a.time < b.time; }))
                << "size " << size << ", spread " << spread;
            std::sort(events.begin(), events.end(), event_less);
            ASSERT_TRUE(std::equal(events.begin(), events.end(), expected.begin(), expected.end(), same_event))
                << "size " << size << ", spread " << spread;
        }
    }
}

TEST(SummarizeSort, ClusteredTimes)
{
    // Most events share their high bits; a few are far away; many equal times.
    std::mt19937_64 rng(7);
    std::vector<ActivityEvent> events = random_events(rng, 50000, 63);
    for (std::size_t i = 0; i < events.size(); i += 97)
        events[i].time = 0xfffffff0u + static_cast<std::uint32_t>(i % 16);
    for (std::size_t i = 1; i < events.size(); i += 13) events[i].time = 1u << 30;
    (void)profile_report::timeline_codes(events, 1);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const ActivityEvent& a, const ActivityEvent& b) { return a.time < b.time; }));
}

// ---------------------------------------------------------------------------------------------
// SummarizeProperty: summarize against a deliberately simple model
//
// The model follows the definitions rather than the sweep: the counters at a moment x are the
// number of records started at or before x minus those stopped at or before x (per kind, and for
// the multicast and paired flags); every scaled unit [u, u + 1) with 0 ≤ u < 32 × end lies in the
// time unit [u / 32, u / 32 + 1), where the counters are those of time u / 32, and in bin u / end.
// Each unit adds 1 to the weight of its bin and code. No sorting, no intervals, no clipping.

std::string model_codes(const std::vector<Record>& records, std::uint32_t end)
{
    // counters_at[t][k]: the counters at time t, built from per-time changes.
    std::vector<std::array<std::int64_t, 5>> change(end + 1, std::array<std::int64_t, 5>{});
    for (const Record& r : records) {
        const bool paired = r.paired != 0;
        const bool multicast = r.fanout > (paired ? 2u : 1u);
        const auto note = [&](std::uint32_t time, std::int64_t delta) {
            if (time >= end) return;  // changes at or after the end touch no unit before it
            change[time][r.kind] += delta;
            if (multicast) change[time][3] += delta;
            if (paired) change[time][4] += delta;
        };
        note(static_cast<std::uint32_t>(r.start), +1);
        note(static_cast<std::uint32_t>(r.stop), -1);
    }

    std::vector<std::array<std::uint64_t, 32>> weights(32, std::array<std::uint64_t, 32>{});
    std::array<std::int64_t, 5> counters{};
    for (std::uint32_t t = 0; t < end; ++t) {
        for (std::size_t k = 0; k < 5; ++k) counters[k] += change[t][k];
        const bool k0 = counters[0] > 0;
        const bool k1 = counters[1] > 0;
        const bool k2 = counters[2] > 0;
        unsigned code = (k0 && k1) ? 3 : k0 ? 1 : k1 ? 2 : k2 ? 4 : 0;
        if (counters[3] > 0) code += 8;
        if (counters[4] > 0) code += 16;
        for (std::uint64_t unit = std::uint64_t{t} * 32; unit < std::uint64_t{t} * 32 + 32; ++unit)
            ++weights[unit / end][code];
    }

    std::string codes;
    for (const auto& row : weights) {
        unsigned best = 0;
        for (unsigned code = 0; code < 32; ++code)
            if (row[code] >= row[best]) best = code;
        codes += static_cast<char>(64 + best);
    }
    return codes;
}

std::string model_summary(const std::vector<Record>& records)
{
    std::uint32_t end = 0;
    for (const Record& r : records) end = std::max(end, static_cast<std::uint32_t>(r.stop));
    return summary(end, end == 0 ? std::string() : model_codes(records, end));
}

std::vector<Record> random_records(std::mt19937_64& rng, std::size_t count, std::uint64_t max_time)
{
    std::uniform_int_distribution<std::uint64_t> kind(0, 4);
    std::uniform_int_distribution<std::uint64_t> time(0, max_time);
    std::uniform_int_distribution<std::uint64_t> fanout(0, 4);
    std::uniform_int_distribution<std::uint64_t> paired(0, 3);  // 2 and 3 are paired too
    std::uniform_int_distribution<int> shape(0, 9);
    std::vector<Record> records;
    for (std::size_t i = 0; i < count; ++i) {
        Record r{kind(rng), time(rng), time(rng), fanout(rng), paired(rng) == 0 ? 0u : paired(rng)};
        switch (shape(rng)) {
        case 0: r.stop = r.start; break;  // empty
        case 1:
            if (!records.empty()) r = records[rng() % records.size()];
            break;  // duplicate
        case 2:
            if (!records.empty()) r.start = records[rng() % records.size()].stop;
            break;                                              // shared time
        case 3: r.start += two_to_32 * (1 + rng() % 3); break;  // truncated start
        case 4: r.start = rng() % two_to_32; break;             // far after the end
        default: break;                                         // stop < start half the time
        }
        records.push_back(r);
    }
    return records;
}

TEST(SummarizeProperty, ModelAgreesOnTheExamples)
{
    EXPECT_EQ(model_summary({{0, 0, 2, 1, 0}, {1, 1, 3, 3, 1}, {2, 4, 5, 0, 0}}),
              summary(5, repeat({{6, 'A'}, {7, '['}, {6, 'Z'}, {7, '@'}, {6, 'D'}})));
    EXPECT_EQ(model_summary({{1, 0, 1, 0, 0}, {0, 1, 64, 0, 0}}), summary(64, "B" + std::string(31, 'A')));
}

TEST(SummarizeProperty, SmallRandomLists)
{
    std::mt19937_64 rng(0x5eed5eed);
    for (int trial = 0; trial < 4000; ++trial) {
        const std::size_t count = rng() % 9;
        const std::uint64_t max_time = (trial % 4 == 0) ? 3 : (trial % 4 == 1) ? 12 : (trial % 4 == 2) ? 40 : 300;
        const std::vector<Record> records = random_records(rng, count, max_time);
        const JsonValue input = activity_list(records);
        ASSERT_EQ(summarized(input), model_summary(records)) << "trial " << trial << ": " << json::to_json_text(input);
    }
}

TEST(SummarizeProperty, LargerRandomLists)
{
    // Enough events for every path of the sort; spans up to 2^20 for bins of many units.
    std::mt19937_64 rng(0xb16b0a5d);
    const std::vector<std::pair<std::size_t, std::uint64_t>> shapes = {{20, 50},     {300, 1000},   {600, 100},
                                                                       {1500, 5000}, {3000, 40000}, {70000, 1u << 20}};
    for (const auto& [count, max_time] : shapes) {
        const std::vector<Record> records = random_records(rng, count, max_time);
        ASSERT_EQ(summarized(activity_list(records)), model_summary(records))
            << count << " records up to time " << max_time;
    }
}

}  // namespace

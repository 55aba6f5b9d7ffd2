// The timeline summariser: summary documents, code strings, failures, and a comparison with a
// brute-force computation over random activity lists.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/json_value.hpp"
#include "runner/failure/builtin_failures.hpp"
#include "src/profile_report/summarize.hpp"
#include "tests/support/caught_panic.hpp"

namespace {

using json::JsonValue;
using profile_report::summarize;
using test_support::catch_panic;

using Record = std::array<std::uint64_t, 5>;  // kind, start, stop, fanout, paired

JsonValue activity_list(const std::vector<Record>& records)
{
    JsonValue::Array list;
    for (const Record& record : records) {
        JsonValue::Array elements;
        for (const std::uint64_t element : record) elements.push_back(JsonValue::number(element));
        list.push_back(JsonValue::array(std::move(elements)));
    }
    return JsonValue::array(std::move(list));
}

JsonValue summary_of(std::uint64_t end, std::string codes)
{
    return JsonValue::array({JsonValue::number(end), JsonValue::string(std::move(codes))});
}

std::string repeat(std::size_t count, char c) { return std::string(count, c); }

TEST(SummarizeTest, CodeStrings)
{
    struct Case {
        const char* name;
        std::vector<Record> records;
        std::uint64_t end;
        std::string codes;
    };
    const Case cases[] = {
        {"worked example",
         {{0, 0, 2, 1, 0}, {1, 1, 3, 3, 1}, {2, 4, 5, 0, 0}},
         5,
         repeat(6, 'A') + repeat(7, '[') + repeat(6, 'Z') + repeat(7, '@') + repeat(6, 'D')},
        {"tie goes to the higher code", {{1, 0, 1, 0, 0}, {0, 1, 64, 0, 0}}, 64, "B" + repeat(31, 'A')},
        {"the built-in check's input",
         {{0, 0, 16, 4, 1}, {1, 8, 24, 1, 0}, {2, 28, 32, 0, 0}},
         32,
         repeat(8, 'Y') + repeat(8, '[') + repeat(8, 'B') + repeat(4, '@') + repeat(4, 'D')},
        {"single record", {{0, 0, 1, 0, 0}}, 1, repeat(32, 'A')},
        {"kind 0 hides kind 2", {{0, 0, 4, 0, 0}, {2, 0, 4, 0, 0}}, 4, repeat(32, 'A')},
        {"kinds 1 and 2", {{1, 0, 4, 0, 0}, {2, 0, 4, 0, 0}}, 4, repeat(32, 'B')},
        {"kinds 0 and 1", {{0, 0, 4, 0, 0}, {1, 0, 4, 0, 0}}, 4, repeat(32, 'C')},
        {"kind 2 alone", {{2, 0, 4, 0, 0}}, 4, repeat(32, 'D')},
        {"kind 3 counts as multicast", {{3, 0, 2, 0, 0}}, 2, repeat(32, 'H')},
        {"kind 4 counts as paired", {{4, 0, 2, 0, 0}}, 2, repeat(32, 'P')},
        {"start equal to stop adds nothing", {{0, 3, 3, 0, 0}}, 3, repeat(32, '@')},
        {"a stop before its start cancels another record",
         {{0, 3, 1, 0, 0}, {0, 0, 4, 0, 0}},
         4,
         repeat(8, 'A') + repeat(16, '@') + repeat(8, 'A')},
        {"two identical records", {{1, 2, 6, 0, 0}, {1, 2, 6, 0, 0}}, 6, repeat(11, '@') + repeat(21, 'B')},
        {"stop then start at one time", {{0, 0, 2, 0, 0}, {0, 2, 4, 0, 0}}, 4, repeat(32, 'A')},
        {"start then stop at one time", {{0, 2, 4, 0, 0}, {0, 0, 2, 0, 0}}, 4, repeat(32, 'A')},
        {"paired 2 is paired; fanout 2 then is not multicast", {{0, 0, 1, 2, 2}}, 1, repeat(32, 'Q')},
        {"paired; fanout 3 is multicast", {{0, 0, 1, 3, 1}}, 1, repeat(32, 'Y')},
        {"unpaired; fanout 2 is multicast", {{0, 0, 1, 2, 0}}, 1, repeat(32, 'I')},
        {"unpaired; fanout 1 is not multicast", {{0, 0, 1, 1, 0}}, 1, repeat(32, 'A')},
        {"paired 1000", {{1, 0, 1, 0, 1000}}, 1, repeat(32, 'R')},
        {"elements after the fifth are ignored", {{2, 0, 1, 0, 0}}, 1, repeat(32, 'D')},
        {"stop 4294967297 keeps its low 32 bits", {{0, 0, 4294967297, 0, 0}}, 1, repeat(32, 'A')},
        {"a start after the end time adds nothing past the last bin",
         {{0, 0, 2, 0, 0}, {1, 7, 3, 0, 0}},
         3,
         repeat(21, 'A') + repeat(11, '@')},
        {"empty list", {}, 0, ""},
        {"all stops 0", {{0, 5, 0, 0, 0}}, 0, ""},
        {"stop 4294967296 counts as 0", {{0, 0, 4294967296, 0, 0}}, 0, ""},
        {"kind 7 with end 0 is not swept", {{7, 0, 0, 0, 0}}, 0, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(json::to_json_text(summarize(activity_list(row.records))),
                  json::to_json_text(summary_of(row.end, row.codes)));
    }
}

TEST(SummarizeTest, ExtraElementsAreIgnored)
{
    const JsonValue list = JsonValue::array({JsonValue::array(
        {JsonValue::number(2), JsonValue::number(0), JsonValue::number(1), JsonValue::number(0), JsonValue::number(0),
         JsonValue::string("extra"), JsonValue::number(-1.5)})});
    EXPECT_EQ(summarize(list), summary_of(1, repeat(32, 'D')));
}

TEST(SummarizeTest, EmptySummaryAsJsonText)
{
    EXPECT_EQ(json::to_json_text(summarize(JsonValue::array({}))), "[0,\"\"]");
}

const std::string absent(runner::failure::absent_value_text);

JsonValue record_with(std::size_t position, JsonValue element)
{
    JsonValue::Array elements;
    for (int i = 0; i < 5; ++i) elements.push_back(JsonValue::number(1));
    elements[position] = std::move(element);
    return JsonValue::array(std::move(elements));
}

JsonValue shortened(std::size_t length)
{
    JsonValue::Array elements;
    for (std::size_t i = 0; i < length; ++i) elements.push_back(JsonValue::number(1));
    return JsonValue::array(std::move(elements));
}

TEST(SummarizeTest, MalformedInputFailsWithTheFirstBadRead)
{
    const JsonValue good = activity_list({{0, 0, 1, 0, 0}}).get(0);
    struct Case {
        const char* name;
        JsonValue input;
        std::string text;
    };
    const Case cases[] = {
        {"a number as the list", JsonValue::number(3), absent},
        {"an object as the list", JsonValue::object({}), absent},
        {"a record that is not an array", JsonValue::array({good, JsonValue::number(0)}), absent},
        {"four elements", JsonValue::array({shortened(4)}), "index out of bounds: the len is 4 but the index is 4"},
        {"three elements fail on position 4", JsonValue::array({shortened(3)}),
         "index out of bounds: the len is 3 but the index is 4"},
        {"empty record", JsonValue::array({shortened(0)}), "index out of bounds: the len is 0 but the index is 0"},
        {"fanout 1.0", JsonValue::array({record_with(3, JsonValue::number(1.0))}), absent},
        {"paired -1", JsonValue::array({record_with(4, JsonValue::number(-1))}), absent},
        {"paired true", JsonValue::array({record_with(4, JsonValue::boolean(true))}), absent},
        {"fanout \"1\"", JsonValue::array({record_with(3, JsonValue::string("1"))}), absent},
        {"kind null", JsonValue::array({record_with(0, JsonValue())}), absent},
        {"start 16.0", JsonValue::array({record_with(1, JsonValue::number(16.0))}), absent},
        {"stop as an array", JsonValue::array({record_with(2, JsonValue::array({}))}), absent},
        {"a bad record after good ones, though the summary would be empty",
         JsonValue::array({activity_list({{0, 5, 0, 0, 0}}).get(0), shortened(2)}),
         "index out of bounds: the len is 2 but the index is 2"},
        {"the first bad record decides", JsonValue::array({good, shortened(4), shortened(1)}),
         "index out of bounds: the len is 4 but the index is 4"},
        {"position 4 is read before position 3",
         JsonValue::array({JsonValue::array({JsonValue::number(0), JsonValue::number(0), JsonValue::number(1),
                                             JsonValue::number(-1), JsonValue::number(-1.0)})}),
         absent},
        {"kind 7 with end 1 fails in the sweep", activity_list({{7, 0, 1, 0, 0}}),
         "index out of bounds: the len is 5 but the index is 7"},
        {"the first kind of 5 or more in time order", activity_list({{9, 4, 6, 0, 0}, {0, 0, 6, 0, 0}, {5, 3, 6, 0, 0}}),
         "index out of bounds: the len is 5 but the index is 5"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(catch_panic([&] { (void)summarize(row.input); }).text, row.text);
    }
}

TEST(SummarizeTest, ReadFailuresArePlacedInTheSummariser)
{
    const auto caught = catch_panic([] { (void)summarize(JsonValue::array({shortened(4)})); });
    EXPECT_EQ(caught.position.file, "src/profile_report/summarize.cpp");
    EXPECT_GT(caught.position.line, 0u);
}

// A second computation, deliberately simple: walk every scaled unit u of the span 0 to 32 × end,
// find its time t = u / 32 and bin u / end, and count the unit for the code that holds at time t.
// The counters at t are, per record, +1 from its start on and -1 from its stop on.
std::string brute_force_codes(const std::vector<Record>& records)
{
    std::uint64_t end = 0;
    for (const Record& r : records) end = std::max(end, r[2]);
    if (end == 0) return "";
    std::vector<std::array<std::uint64_t, 32>> weights(32, std::array<std::uint64_t, 32>{});
    for (std::uint64_t u = 0; u < 32 * end; ++u) {
        const std::uint64_t t = u / 32;
        std::array<std::int64_t, 5> counts{};
        for (const Record& r : records) {
            const bool paired = r[4] != 0;
            const bool multicast = r[3] > (paired ? 2u : 1u);
            const int delta = int{r[1] <= t} - int{r[2] <= t};
            counts[r[0]] += delta;
            if (multicast) counts[3] += delta;
            if (paired) counts[4] += delta;
        }
        const bool k0 = counts[0] > 0, k1 = counts[1] > 0, k2 = counts[2] > 0;
        const int base = k0 && k1 ? 3 : k0 ? 1 : k1 ? 2 : k2 ? 4 : 0;
        const int code = base + (counts[3] > 0 ? 8 : 0) + (counts[4] > 0 ? 16 : 0);
        weights[u / end][code] += 1;
    }
    std::string codes;
    for (const auto& row : weights) {
        int best = 0;
        for (int code = 0; code < 32; ++code)
            if (row[code] >= row[best]) best = code;
        codes += static_cast<char>(64 + best);
    }
    return codes;
}

TEST(SummarizeTest, AgreesWithBruteForceOnRandomLists)
{
    std::mt19937_64 random(20261220);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Record> records(random() % 8);
        // Narrow time ranges make equal times and shared bins common; wider ones make bins uneven.
        const std::uint64_t span = round % 3 == 0 ? 6 : round % 3 == 1 ? 40 : 150;
        for (Record& r : records) r = {random() % 5, random() % span, random() % span, random() % 4, random() % 3};
        const std::string expected = brute_force_codes(records);
        const JsonValue summary = summarize(activity_list(records));
        ASSERT_EQ(summary.get(1).as_text(), std::optional<std::string_view>(expected)) << "round " << round;
    }
}

}  // namespace

#include "src/profile_report/stream_summary_check.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "runner/failure/assertion.hpp"
#include "runner/failure/checked.hpp"
#include "runner/failure/source_location.hpp"
#include "src/profile_report/summarize.hpp"

namespace profile_report::tests {

using json::JsonValue;
using runner::failure::checked_sub;
using runner::failure::require_value;
using runner::failure::SourceLocation;
using runner::failure::subrange;

namespace {

JsonValue record(std::int32_t kind, std::int32_t start, std::int32_t stop, std::int32_t fanout, std::int32_t paired)
{
    return JsonValue::array({JsonValue::number(kind), JsonValue::number(start), JsonValue::number(stop),
                             JsonValue::number(fanout), JsonValue::number(paired)});
}

// Kind 0 from 0 to 16, paired and multicast; kind 1 from 8 to 24; kind 2 from 28 to 32.
JsonValue stream_activities()
{
    return JsonValue::array({record(0, 0, 16, 4, 1), record(1, 8, 24, 1, 0), record(2, 28, 32, 0, 0)});
}

// Each character of the code string as its activity code (the character minus 64). A character
// below 64 fails at the caller's statement.
std::vector<std::uint8_t> code_values(std::string_view text, SourceLocation at = PRC_CURRENT_LOCATION)
{
    std::vector<std::uint8_t> codes;
    codes.reserve(text.size());
    for (const char c : text) codes.push_back(checked_sub<std::uint8_t>(static_cast<std::uint8_t>(c), 64, at));
    return codes;
}

template <std::uint8_t Code, std::size_t Length>
constexpr std::array<std::uint8_t, Length> repeated = [] {
    std::array<std::uint8_t, Length> bytes{};
    bytes.fill(Code);
    return bytes;
}();

}  // namespace

// Failures of this check are reported against the module's logical source path, so the lines
// below are numbered as in the module: the check's name on line 274, its five comparisons on lines
// 279 to 283, each statement starting in column 9, so the formatter leaves them as they are.
// clang-format off
#line 274 "src/profile_report"
    void stream_summary_keeps_gaps_bidirectionality_and_textures()
    {
        const JsonValue summary = summarize(stream_activities());
        const std::vector<std::uint8_t> codes = code_values(require_value(summary.get(1).as_text()));
        const std::span<const std::uint8_t> all(codes);
        RUNNER_ASSERT_EQ(subrange(all, 0, 8), (repeated<25, 8>));
        RUNNER_ASSERT_EQ(subrange(all, 8, 16), (repeated<27, 8>));
        RUNNER_ASSERT_EQ(subrange(all, 16, 24), (repeated<2, 8>));
        RUNNER_ASSERT_EQ(subrange(all, 24, 28), (repeated<0, 4>));
        RUNNER_ASSERT_EQ(subrange(all, 28, 32), (repeated<4, 4>));
    }
// clang-format on

}  // namespace profile_report::tests

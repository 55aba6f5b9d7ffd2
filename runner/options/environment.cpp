/*
 * Turns raw environment values into typed settings: switches, a shuffle seed, time thresholds and
 * a worker count. Every lookup goes through `Environment::get`, so a value that is not valid UTF-8
 * looks the same as an unset variable to the readers below. A reader that can meet a malformed
 * value returns a variant, and its `FatalStop` is handed up unchanged through `read_thresholds`
 * and `read_time_limits`. Nothing is cached, so each call sees the environment as it is then.
 */
#include "runner/options/environment.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "runner/options/number.hpp"
#include "runner/options/processor_count.hpp"
#include "runner/text/concat.hpp"
#include "runner/text/utf8.hpp"

namespace runner::options {

using text::concat;

namespace {

// Whole milliseconds as a duration. Durations hold signed 64-bit nanoseconds (some 292 years);
// longer spans saturate.
std::chrono::nanoseconds millis_to_duration(std::uint64_t millis)
{
    using Rep = std::chrono::nanoseconds::rep;
    // The division rounds down to 9'223'372'036'854, the largest count whose product with
    // 1'000'000 still fits. The test must come before the multiplication, because signed overflow
    // is undefined.
    constexpr auto max_millis = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / 1'000'000;
    if (millis > max_millis) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(static_cast<Rep>(millis) * 1'000'000);
}

}  // namespace

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const
{
    // `getenv` needs a terminated string, which a `string_view` does not promise, hence the
    // temporary copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!runner::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const
{
    const auto found = variables_.find(name);
    if (found == variables_.end() || !runner::text::is_valid_utf8(found->second)) return std::nullopt;
    return found->second;
}

bool read_flag(const Environment& environment, std::string_view name)
{
    const auto value = environment.get(name);
    // Only the exact text "0" switches off: "false", "00" and "" all read as on.
    return value.has_value() && *value != "0";
}

std::variant<std::optional<std::uint64_t>, FatalStop> read_shuffle_seed(const Environment& environment)
{
    const auto value = environment.get(shuffle_seed_variable);
    if (!value) return std::optional<std::uint64_t>{};
    // An empty value is set, so it reaches the parser and stops the run. "+7" gives 7, while " 7"
    // and "-1" are refused.
    const auto parsed = parse_u64(*value);
    if (const auto* seed = std::get_if<std::uint64_t>(&parsed)) return std::optional<std::uint64_t>{*seed};
    return FatalStop{concat({shuffle_seed_variable, " is `", *value, "`, should be a number."})};
}

std::variant<std::optional<DurationThresholds>, FatalStop> read_thresholds(const Environment& environment,
                                                                           std::string_view variable)
{
    const auto value = environment.get(variable);
    if (!value) return std::optional<DurationThresholds>{};
    const std::string_view text = *value;
    // Splits at the first comma only. In "50,100,200" the second part is "100,200", which then
    // fails as a number, so extra fields are refused.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return FatalStop{
            concat({"Duration variable ", variable, " expected to have 2 numbers separated by comma, but got ", text})};
    }
    // The message quotes just the part that failed, so "50,x" complains about "x".
    const auto millis = [variable](std::string_view part) -> std::variant<std::uint64_t, FatalStop> {
        const auto parsed = parse_u64(part);
        if (const auto* number = std::get_if<std::uint64_t>(&parsed)) return *number;
        return FatalStop{
            concat({"Duration value in variable ", variable, " is expected to be a number, but got ", part})};
    };
    const auto warn = millis(text.substr(0, comma));
    if (const auto* stop = std::get_if<FatalStop>(&warn)) return *stop;
    const auto critical = millis(text.substr(comma + 1));
    if (const auto* stop = std::get_if<FatalStop>(&critical)) return *stop;
    const std::uint64_t warn_millis = std::get<std::uint64_t>(warn);
    const std::uint64_t critical_millis = std::get<std::uint64_t>(critical);
    // Compares the raw milliseconds, since two different huge values would both saturate to the
    // same duration and hide a wrong order. Equal values pass; "100,50" stops.
    if (critical_millis < warn_millis) {
        return FatalStop{"Test execution warn time should be less or equal to the critical time"};
    }
    return std::optional<DurationThresholds>{
        DurationThresholds{millis_to_duration(warn_millis), millis_to_duration(critical_millis)}};
}

std::variant<TimeLimits, FatalStop> read_time_limits(const Environment& environment, bool fail_on_excess)
{
    TimeLimits limits;
    limits.fail_on_excess = fail_on_excess;
    // Ties each variable to the member it fills and to its default. The row order decides which
    // message appears when several variables are malformed.
    const struct {
        std::string_view variable;
        DurationThresholds TimeLimits::*field;
        DurationThresholds fallback;
    } kinds[] = {
        {unit_time_variable, &TimeLimits::unit, default_unit_thresholds},
        {integration_time_variable, &TimeLimits::integration, default_integration_thresholds},
        {doc_time_variable, &TimeLimits::documentation, default_documentation_thresholds},
    };
    for (const auto& kind : kinds) {
        auto read = read_thresholds(environment, kind.variable);
        if (auto* stop = std::get_if<FatalStop>(&read)) return std::move(*stop);
        // The fallback replaces the whole pair and applies only to an unset variable; a malformed
        // one has already returned.
        limits.*kind.field = std::get<std::optional<DurationThresholds>>(read).value_or(kind.fallback);
    }
    return limits;
}

std::variant<std::size_t, FatalStop> read_number(std::string_view variable, const std::string& value,
                                                 std::size_t minimum, std::string_view should_be)
{
    const auto parsed = parse_word(value);
    // A parse failure and a number below `minimum` share one message: with a minimum of 1, both
    // "abc" and "0" are refused in the same words.
    if (const auto* number = std::get_if<std::size_t>(&parsed); number && *number >= minimum) return *number;
    return FatalStop{concat({variable, " is `", value, "`, should be ", should_be, "."})};
}

std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment,
                                                          std::optional<std::size_t> processors)
{
    if (const auto value = environment.get(threads_variable)) {
        return read_number(threads_variable, *value, 1, "a positive integer");
    }
    // An undetermined count becomes 1 through `value_or`, and `max` raises a supplied 0 to 1, so
    // the result is at least one worker.
    return std::max<std::size_t>(processors.value_or(1), 1);
}

// Looks the variable up only to choose the path; the other overload fetches it again and parses
// it. The `nullopt` passed there is never used while the variable stays set.
std::variant<std::size_t, FatalStop> default_worker_count(const Environment& environment)
{
    // The processors are counted only when the variable leaves the choice to them.
    if (environment.get(threads_variable)) return default_worker_count(environment, std::nullopt);
    return default_worker_count(environment, available_processors());
}

}  // namespace runner::options

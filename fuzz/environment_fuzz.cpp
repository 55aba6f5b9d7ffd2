// Fuzz target: every environment setting, its value chosen by the fuzzer, read the way a run reads
// it, and checked against the settings' rules as written here independently of the parsing code: a
// valid value is accepted with its meaning, an invalid one stops with exactly its message, and a
// variable is read only when the command line makes it relevant.
//
// Input: two bytes pick which of the twelve variables are set, a third byte the processor count;
// the rest, split at NUL, gives the values in variable order.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/execution/thread_stack_size.hpp"
#include "runner/failure/trace_style.hpp"
#include "runner/io/memory_sink.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/environment.hpp"
#include "runner/options/harness_environment.hpp"

#include "fuzz/require.hpp"

using namespace runner::options;

namespace {

using fuzz::fault;
using fuzz::require;

// ---- The rules, written from their description ----

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text)
{
    // Walks the text one character at a time: the lead byte fixes the length and the range allowed
    // for the second byte, and later bytes only need to be continuation bytes. Empty text never
    // enters the loop and is valid.
    std::size_t at = 0;
    while (at < text.size()) {
        // The cast to unsigned char matters: where char is signed, a byte such as 0xE2 would read
        // as negative and miss every range below.
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
        const unsigned lead = byte(0);
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, so
        // they fall through to the final refusal, as do stray continuation bytes and leads above
        // 0xF4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Narrowing the second byte is enough to refuse the bad three-byte forms: E0 80 80
            // would be an overlong NUL, and ED A0 80 would be the surrogate U+D800.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // The same narrowing for four bytes: F0 80 is the start of an overlong form, and F4 90
            // 80 80 would be U+110000, one past the last code point.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read, since a character cut off at the end
        // of the text would otherwise be read out of bounds.
        if (text.size() - at < length) return false;
        if (byte(1) < low || byte(1) > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
        at += length;
    }
    return true;
}

// An optional single "+", then one or more ASCII digits, the value at most `max`.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t max)
{
    // Only one sign is dropped, so "+7" gives 7, while "++7" fails on the second sign and a lone
    // "+" fails as empty.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, so the sum never wraps. With max 255 and value
        // 25, digit 5 passes because (255 - 5) / 10 is 25, but digit 6 is refused because (255 -
        // 6) / 10 is 24.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
// Limit for values held in a std::size_t, which can be narrower than 64 bits; the casts from the
// parsed number to std::size_t rely on it.
constexpr std::uint64_t word_max = std::numeric_limits<std::size_t>::max();

std::chrono::nanoseconds millis(std::uint64_t ms)
{
    // The most whole milliseconds that fit in a signed 64-bit nanosecond count, 9223372036854.
    // Anything larger saturates to the maximum duration instead of overflowing the multiplication.
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1'000'000;
    if (ms > limit) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ms) * 1'000'000);
}

// The thresholds a value means, or the stop it must give.
std::variant<DurationThresholds, std::string> thresholds_rule(std::string_view variable, std::string_view value)
{
    const std::string name(variable);
    // Splits at the first comma only, so "1,2,3" becomes "1" and "2,3", and the second part is
    // then reported as not a number.
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        return "Duration variable " + name + " expected to have 2 numbers separated by comma, but got " +
               std::string(value);
    }
    const std::string_view parts[2] = {value.substr(0, comma), value.substr(comma + 1)};
    std::uint64_t ms[2] = {0, 0};
    // The first part is judged before the second, so when both are malformed the message quotes
    // the first. An empty part, as in ",5", is malformed too.
    for (int k = 0; k < 2; ++k) {
        const auto read = number(parts[k], u64_max);
        if (!read) {
            return "Duration value in variable " + name + " is expected to be a number, but got " +
                   std::string(parts[k]);
        }
        ms[k] = *read;
    }
    // Compares the parsed milliseconds, not the durations, because two different large values can
    // both saturate to the same duration. Equal limits such as "5,5" are accepted; "5,1" is
    // refused.
    if (ms[1] < ms[0]) return std::string("Test execution warn time should be less or equal to the critical time");
    return DurationThresholds{millis(ms[0]), millis(ms[1])};
}

// ---- The environment ----

constexpr std::string_view names[] = {
    unstable_variable,         no_capture_variable,   shuffle_variable,
    shuffle_seed_variable,     threads_variable,      unit_time_variable,
    integration_time_variable, doc_time_variable,     runner::failure::trace_style_variable,
    min_stack_variable,        total_shards_variable, shard_index_variable,
};
// Taken from the array, so the storage in Values and the bounds on the selector bits follow when a
// name is added.
constexpr std::size_t variable_count = sizeof(names) / sizeof(names[0]);

// The checks' own record of what was put into the environment, from which expected results are
// worked out without asking the code under test.
struct Values {
    // The value of each variable as the environment holds it, or nothing when unset.
    std::optional<std::string> raw[variable_count];

    // Set: present and valid UTF-8.
    std::optional<std::string> set(std::string_view name) const
    {
        // A value that is not valid UTF-8 is reported as unset, the same as one that was never
        // given. Code that needs the difference reads raw directly.
        for (std::size_t k = 0; k < variable_count; ++k)
            if (names[k] == name) return raw[k] && valid_utf8(*raw[k]) ? raw[k] : std::nullopt;
        fault("unknown variable");
    }
};

// Returns a pointer into the result, or null when it holds something other than a stop, so the
// result must outlive the pointer.
template <typename T>
const FatalStop* stop_of(const T& result)
{
    return std::get_if<FatalStop>(&result);
}

void check_flags(const Environment& environment, const Values& values)
{
    for (const std::string_view name : {no_capture_variable, shuffle_variable}) {
        const auto value = values.set(name);
        // Any value except exactly "0" turns a flag on, so an empty value or "00" counts as on,
        // while an unset variable counts as off.
        require(read_flag(environment, name) == (value && *value != "0"), "flag meaning");
    }
}

void check_seed(const Environment& environment, const Values& values)
{
    const auto value = values.set(shuffle_seed_variable);
    const auto read = read_shuffle_seed(environment);
    if (!value) {
        // std::get throws if the result is a stop, so an unexpected stop for an unset variable
        // does not pass unnoticed either.
        require(std::get<std::optional<std::uint64_t>>(read) == std::nullopt, "unset seed");
        return;
    }
    if (const auto seed = number(*value, u64_max)) {
        require(!stop_of(read) && std::get<std::optional<std::uint64_t>>(read) == seed, "seed value");
    } else {
        // The message quotes the value as it was written, not a parsed form, so a leading "+" or
        // zeros must survive in it.
        require(stop_of(read) && stop_of(read)->message ==
                                     std::string(shuffle_seed_variable) + " is `" + *value + "`, should be a number.",
                "seed message");
    }
}

// The time limits the variables mean, or the stop of the first malformed one (unit, integration,
// documentation).
std::variant<TimeLimits, std::string> time_limits_rule(const Values& values, bool fail_on_excess)
{
    TimeLimits limits;
    limits.fail_on_excess = fail_on_excess;
    // The defaults stand for each variable that is unset. With only the integration variable set
    // to "200,300", unit stays at 50 and 100 ms and documentation at 500 and 1000 ms.
    limits.unit = {std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    limits.integration = {std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    limits.documentation = {std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    DurationThresholds* fields[] = {&limits.unit, &limits.integration, &limits.documentation};
    // Same order as the fields above, since both arrays are read with one index. The order also
    // decides which stop is returned when several values are malformed.
    const std::string_view variables[] = {unit_time_variable, integration_time_variable, doc_time_variable};
    for (int k = 0; k < 3; ++k) {
        const auto value = values.set(variables[k]);
        if (!value) continue;
        auto rule = thresholds_rule(variables[k], *value);
        if (auto* message = std::get_if<std::string>(&rule)) return *message;
        *fields[k] = std::get<DurationThresholds>(rule);
    }
    return limits;
}

void check_thresholds(const Environment& environment, const Values& values, bool fail_on_excess)
{
    // Each variable is read on its own first, so a malformed value in a later one is still checked
    // when an earlier one would already stop the combined reading below.
    for (const std::string_view variable : {unit_time_variable, integration_time_variable, doc_time_variable}) {
        const auto value = values.set(variable);
        const auto read = read_thresholds(environment, variable);
        if (!value) {
            require(std::get<std::optional<DurationThresholds>>(read) == std::nullopt, "unset thresholds");
            continue;
        }
        const auto rule = thresholds_rule(variable, *value);
        if (const auto* message = std::get_if<std::string>(&rule)) {
            require(stop_of(read) && stop_of(read)->message == *message, "threshold message");
        } else {
            require(!stop_of(read) &&
                        std::get<std::optional<DurationThresholds>>(read) == std::get<DurationThresholds>(rule),
                    "threshold values");
        }
    }
    const auto read = read_time_limits(environment, fail_on_excess);
    const auto rule = time_limits_rule(values, fail_on_excess);
    if (const auto* message = std::get_if<std::string>(&rule)) {
        require(stop_of(read) && stop_of(read)->message == *message, "time limits message");
    } else {
        require(!stop_of(read) && std::get<TimeLimits>(read) == std::get<TimeLimits>(rule), "time limits");
    }
}

void check_worker_count(const Environment& environment, const Values& values, std::optional<std::size_t> processors)
{
    const auto value = values.set(threads_variable);
    const auto read = default_worker_count(environment, processors);
    if (!value) {
        // Both an unknown processor count and a count of zero fall back to one worker.
        const std::size_t expected = processors && *processors > 0 ? *processors : 1;
        require(!stop_of(read) && std::get<std::size_t>(read) == expected, "processor count");
        return;
    }
    // Zero parses as a number but is refused like text that does not parse, with the same message;
    // "+4" gives four workers.
    const auto count = number(*value, word_max);
    if (count && *count > 0) {
        require(!stop_of(read) && std::get<std::size_t>(read) == *count, "worker count");
    } else {
        require(stop_of(read) && stop_of(read)->message == std::string(threads_variable) + " is `" + *value +
                                                               "`, should be a positive integer.",
                "worker count message");
    }
}

void check_trace_and_stack(const Environment& environment, const Values& values)
{
    // The trace style takes the raw value: text that is not UTF-8 counts as unset.
    std::optional<std::string> raw;
    // Bypasses set() on purpose, because trace_setting_from has to be given the invalid bytes
    // itself to show that it treats them as unset.
    for (std::size_t k = 0; k < variable_count; ++k)
        if (names[k] == runner::failure::trace_style_variable) raw = values.raw[k];
    // A null pointer stands for an unset variable. Values are split at NUL and so contain none,
    // which means the C string carries the whole value.
    const auto setting = runner::failure::trace_setting_from(raw ? raw->c_str() : nullptr);
    const std::optional<std::string>& text = raw;
    if (!text || !valid_utf8(*text)) {
        // Unset and "0" both switch traces off; only the note on the first report tells them
        // apart. Any other valid text except "full", even the empty one, means the short style.
        require(setting.style == runner::failure::TraceStyle::Off && setting.note_on_first_report, "trace unset");
    } else if (*text == "0") {
        require(setting.style == runner::failure::TraceStyle::Off && !setting.note_on_first_report, "trace off");
    } else if (*text == "full") {
        require(setting.style == runner::failure::TraceStyle::Full, "trace full");
    } else {
        require(setting.style == runner::failure::TraceStyle::Short, "trace short");
    }

    const auto stack = values.set(min_stack_variable);
    // A malformed stack size never stops the run: it gives the default, as an unset variable does.
    // A written "0" does parse, so zero is expected rather than the default.
    const auto bytes = stack ? number(*stack, word_max) : std::nullopt;
    require(runner::execution::stack_size_from(environment) == bytes.value_or(runner::execution::default_stack_size),
            "stack size");
}

void check_shard(const Environment& environment, const Values& values)
{
    const auto total = values.set(total_shards_variable);
    const auto index = values.set(shard_index_variable);
    const auto read = read_shard(environment);
    std::optional<std::string> message;
    std::optional<Shard> expected;
    const auto total_number = total ? number(*total, word_max) : std::nullopt;
    const auto index_number = index ? number(*index, word_max) : std::nullopt;
    // The order of the cases is the rule for which fault wins. A malformed value is reported
    // before a missing partner, so an index of "x" with no total gives the number message. With
    // neither variable set, no shard and no message are expected.
    if (!total && !index) {
    } else if (total && (!total_number || *total_number == 0)) {
        message = std::string(total_shards_variable) + " is `" + *total + "`, should be a positive integer.";
    } else if (index && !index_number) {
        message = std::string(shard_index_variable) + " is `" + *index + "`, should be a number.";
    } else if (!index) {
        message = "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; a sharded run needs both.";
    } else if (!total) {
        // Past this case both variables are set and both numbers parsed, which is what makes the
        // dereferences below valid.
        message = "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; a sharded run needs both.";
    } else if (*index_number >= *total_number) {
        // Indexes count from zero, so with a total of 4 an index of 3 is the last one accepted and
        // 4 gets this message. Both values are quoted as written.
        message = "TEST_SHARD_INDEX is `" + *index + "`, should be less than TEST_TOTAL_SHARDS (`" + *total + "`).";
    } else {
        expected = Shard{static_cast<std::size_t>(*total_number), static_cast<std::size_t>(*index_number)};
    }
    if (message) {
        require(stop_of(read) && stop_of(read)->message == *message, "shard message");
    } else {
        require(!stop_of(read) && std::get<std::optional<Shard>>(read) == expected, "shard");
    }
}

// The command line reads a variable only when it makes the variable relevant.
void check_command_line(const Environment& environment, const Values& values)
{
    std::string warning;
    runner::io::MemorySink warning_sink(warning);
    // Without experimental options: only the no-capture variable counts, and nothing can stop.
    const std::vector<std::string> plain{"profile-report-check"};
    // The environment may hold malformed seeds, thresholds and shard values here, and parsing must
    // still succeed, because no option asks for them.
    const auto parsed = parse_command_line(plain, environment, warning_sink);
    const auto* options = std::get_if<RunOptions>(&parsed);
    require(options != nullptr, "a plain command line parses");
    const auto no_capture = values.set(no_capture_variable);
    require(options->no_capture == (no_capture && *no_capture != "0"), "no-capture from the variable");
    require(!options->shuffle && !options->shuffle_seed && !options->time_limits, "nothing experimental");
    require(!options->shard && !options->junit_file, "harness variables are not options");

    // With them and --ensure-time: the thresholds first, then the seed.
    const std::vector<std::string> timed{"profile-report-check", "-Zunstable-options", "--ensure-time"};
    const auto timed_parsed = parse_command_line(timed, environment, warning_sink);
    // Only the presence of the variable counts, so an empty value is enough. Without it, the
    // refusal comes before any threshold or seed is looked at, whatever those hold.
    if (!values.set(unstable_variable)) {
        require(std::holds_alternative<OptionError>(timed_parsed), "-Z refused without its variable");
        return;
    }
    // Excess counts as failure here because --ensure-time is given, independently of the selector
    // bit used for the direct reading.
    const auto limits = time_limits_rule(values, true);
    if (const auto* message = std::get_if<std::string>(&limits)) {
        require(stop_of(timed_parsed) && stop_of(timed_parsed)->message == *message, "command-line threshold stop");
        return;
    }
    const auto seed_value = values.set(shuffle_seed_variable);
    const auto seed = seed_value ? number(*seed_value, u64_max) : std::nullopt;
    if (seed_value && !seed) {
        // Only that a stop occurred is required; the exact wording is compared in check_seed.
        require(stop_of(timed_parsed) != nullptr, "command-line seed stop");
        return;
    }
    const auto* timed_options = std::get_if<RunOptions>(&timed_parsed);
    require(timed_options != nullptr, "experimental command line parses");
    require(timed_options->time_limits == std::get<TimeLimits>(limits), "command-line time limits");
    // An unset seed variable leaves both sides empty, so this also checks that no seed is made up.
    require(timed_options->shuffle_seed == seed, "command-line seed");
    const auto shuffle = values.set(shuffle_variable);
    require(timed_options->shuffle == (shuffle && *shuffle != "0"), "command-line shuffle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Three header bytes are needed; with exactly three, the first variable in the table can still
    // be set, to an empty value.
    if (size < 3) return 0;
    // The first byte holds the low bits: bit k selects names[k], so the first eight names come
    // from data[0] and the other four from the low half of data[1].
    const unsigned selector = data[0] | static_cast<unsigned>(data[1]) << 8;
    // 0xFF stands for an unknown processor count; other bytes, zero included, are the count
    // itself.
    const std::optional<std::size_t> processors = data[2] == 0xFF ? std::nullopt : std::optional<std::size_t>(data[2]);

    Values values;
    MapEnvironment environment;
    std::size_t variable = 0;
    std::string current;
    // Ends one value and moves to the next name. A value whose bit is clear is dropped but still
    // uses up its position, so with bits 0 and 2 set, "a", "b", "c" give names[0] "a" and names[2]
    // "c". The bound is tested first, which keeps the array accesses in range when there are more
    // values than names.
    const auto finish_value = [&] {
        if (variable < variable_count && (selector >> variable & 1)) {
            // The record and the environment must receive the same bytes, or the expected results
            // would describe a different environment from the one being read.
            values.raw[variable] = current;
            environment.set(std::string(names[variable]), current);
        }
        ++variable;
        current.clear();
    };
    for (std::size_t i = 3; i < size; ++i) {
        if (data[i] == 0) {
            finish_value();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The last value has no NUL after it and would be lost without this call. Selected variables
    // beyond the last value stay unset.
    finish_value();

    check_flags(environment, values);
    check_seed(environment, values);
    // The top bit lies above the twelve variable bits, so failing on excess varies independently
    // of which variables are set.
    check_thresholds(environment, values, (selector & 0x8000) != 0);
    check_worker_count(environment, values, processors);
    check_trace_and_stack(environment, values);
    check_shard(environment, values);
    check_command_line(environment, values);
    return 0;
}

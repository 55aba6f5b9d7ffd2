// Environment settings and time thresholds.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>

#include "runner/options/environment.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/processor_count.hpp"
#include "runner/options/time_limits.hpp"

namespace {

using namespace std::chrono_literals;
using runner::check::CheckKind;
using runner::options::CgroupMembership;
using runner::options::CgroupMount;
using runner::options::DurationThresholds;
using runner::options::FatalStop;
using runner::options::MapEnvironment;
using runner::options::TimeLimits;

// ---- Environment views ----

TEST(ProcessEnvironment, ReadsSetVariablesAndTreatsInvalidUtf8AsUnset)
{
    // The name is unset before the first expectation, so a value inherited from the calling shell
    // cannot reach it, and unset again at the end so that later tests in the same process do not
    // see the last malformed value.
    const std::string name = "PROFILE_CHECK_ENVIRONMENT_TEST_VARIABLE";
    // One view object is built before any value is set and then asked again after each setenv, so
    // get has to consult the live process environment. A copy taken at construction would fail the
    // expectations below.
    const runner::options::ProcessEnvironment environment;

    ::unsetenv(name.c_str());
    EXPECT_EQ(environment.get(name), std::nullopt);

    ::setenv(name.c_str(), "", 1);
    // Set but empty is a different answer from unset: the optional holds an empty string. The flag
    // reader depends on the difference, since an empty value counts as on and an unset one as off.
    EXPECT_EQ(environment.get(name), std::optional<std::string>(""));

    ::setenv(name.c_str(), " spaced value ", 1);
    // Surrounding spaces come back untouched. Trimming is left out on purpose of the lookup's
    // contract, and the number readers below likewise refuse values such as " 5".
    EXPECT_EQ(environment.get(name), std::optional<std::string>(" spaced value "));

    ::setenv(name.c_str(), "gr\xC3\xBC\xC3\x9F", 1);
    EXPECT_EQ(environment.get(name), std::optional<std::string>("gr\xC3\xBC\xC3\x9F"));

    // Each value breaks UTF-8 in a different way: a byte that cannot occur, a continuation byte
    // with no lead, a lead byte with nothing after it, an overlong form, an encoded surrogate, and
    // a code point just above U+10FFFF. A check that only looks at lead and continuation bits
    // would let the last three through.
    for (const char* invalid : {"\xFF", "a\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        ::setenv(name.c_str(), invalid, 1);
        EXPECT_EQ(environment.get(name), std::nullopt) << "value " << ::testing::PrintToString(std::string(invalid));
    }
    ::unsetenv(name.c_str());
}

TEST(MapEnvironment, GetsWhatWasSet)
{
    MapEnvironment environment{{"A", "1"}, {"EMPTY", ""}};
    environment.set("B", "two");
    // The map takes the malformed byte on set; it is get that reports the variable as unset. This
    // matches the process view, so tests built on the map meet the same rule as real variables.
    environment.set("BAD", "\xFE");
    EXPECT_EQ(environment.get("A"), std::optional<std::string>("1"));
    EXPECT_EQ(environment.get("EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(environment.get("B"), std::optional<std::string>("two"));
    EXPECT_EQ(environment.get("BAD"), std::nullopt);
    EXPECT_EQ(environment.get("MISSING"), std::nullopt);
}

// ---- Flags ----

TEST(ReadFlag, OnUnlessUnsetOrExactlyZero)
{
    // The comparison is on the exact text, not on a number or a word: "00", " 0" and "0 " are all
    // on although they look like zero, and so are "false" and "no". Off is reached by an absent
    // variable or by the single character 0.
    const struct {
        std::optional<std::string> value;
        bool expected;
    } cases[] = {
        {std::nullopt, false}, {"", true},   {"0", false},    {"00", true}, {"1", true},
        {" 0", true},          {"0 ", true}, {"false", true}, {"no", true},
    };
    for (const auto& c : cases) {
        MapEnvironment environment;
        // The unset case must leave the map without the key. Storing an empty string instead would
        // turn it into the second case, which expects the opposite result.
        if (c.value) environment.set(std::string(runner::options::no_capture_variable), *c.value);
        EXPECT_EQ(runner::options::read_flag(environment, runner::options::no_capture_variable), c.expected)
            << ::testing::PrintToString(c.value);
    }
}

// ---- Shuffle seed ----

TEST(ReadShuffleSeed, AcceptedValues)
{
    // An absent variable is not an error: it gives the seed alternative of the result holding an
    // empty optional. One leading plus and leading zeros are accepted, "007" being decimal 7, and
    // the range goes up to the largest 64-bit value.
    const struct {
        std::optional<std::string> value;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"0", 0}, {"42", 42}, {"+7", 7}, {"007", 7}, {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& c : cases) {
        MapEnvironment environment;
        if (c.value) environment.set(std::string(runner::options::shuffle_seed_variable), *c.value);
        const auto result = runner::options::read_shuffle_seed(environment);
        // The result is either an optional seed or a FatalStop. The assertion has to come before
        // std::get, which throws when the variant holds the other alternative.
        ASSERT_TRUE(std::holds_alternative<std::optional<std::uint64_t>>(result)) << ::testing::PrintToString(c.value);
        EXPECT_EQ(std::get<std::optional<std::uint64_t>>(result), c.expected);
    }
}

TEST(ReadShuffleSeed, FatalValues)
{
    // The first value is one more than the largest accepted seed, so overflow must stop rather
    // than wrap to 0. The rest cover text without digits, a second sign, a minus, spaces on either
    // side and exponent notation. An empty value is fatal here, unlike an unset one.
    for (const std::string value : {"18446744073709551616", "", "-1", " 5", "5 ", "abc", "+", "++1", "1e3"}) {
        const MapEnvironment environment{{std::string(runner::options::shuffle_seed_variable), value}};
        const auto result = runner::options::read_shuffle_seed(environment);
        ASSERT_TRUE(std::holds_alternative<FatalStop>(result)) << value;
        // The message quotes the raw text between backquotes, so for the empty value the two
        // backquotes stand side by side.
        EXPECT_EQ(std::get<FatalStop>(result).message,
                  "PROFILE_CHECK_SHUFFLE_SEED is `" + value + "`, should be a number.");
    }
}

// ---- Thresholds ----

constexpr std::string_view unit_variable = runner::options::unit_time_variable;

TEST(ReadThresholds, AcceptedValues)
{
    // The text is the warn time and the critical time in milliseconds, in that order: "500,2000"
    // gives 500 ms and 2 s. Equal numbers are allowed, including "0,0", because the rule is warn
    // less than or equal to critical.
    const struct {
        std::optional<std::string> value;
        // Unset gives an empty optional instead of default thresholds. The defaults are filled in
        // one level up, by read_time_limits.
        std::optional<DurationThresholds> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"500,2000", DurationThresholds{500ms, 2s}},
        {"+5,+5", DurationThresholds{5ms, 5ms}},
        {"0,0", DurationThresholds{0ms, 0ms}},
        {"10,10", DurationThresholds{10ms, 10ms}},
        {"1,60000", DurationThresholds{1ms, 60s}},
    };
    for (const auto& c : cases) {
        MapEnvironment environment;
        if (c.value) environment.set(std::string(unit_variable), *c.value);
        const auto result = runner::options::read_thresholds(environment, unit_variable);
        ASSERT_TRUE(std::holds_alternative<std::optional<DurationThresholds>>(result))
            << ::testing::PrintToString(c.value);
        EXPECT_EQ(std::get<std::optional<DurationThresholds>>(result), c.expected) << ::testing::PrintToString(c.value);
    }
}

TEST(ReadThresholds, FatalValues)
{
    const std::string no_comma =
        "Duration variable PROFILE_CHECK_TIME_UNIT expected to have 2 numbers separated by "
        "comma, but got ";
    const std::string not_number =
        "Duration value in variable PROFILE_CHECK_TIME_UNIT is expected to be a number, but got ";
    // This message carries neither the variable's name nor its value, so it reads the same
    // whichever of the three time variables is out of order.
    const std::string order = "Test execution warn time should be less or equal to the critical time";
    // The cases pin down the sequence of checks. The text is split at its first comma, so
    // "5,10,20" complains about "10,20". The left number is judged before the right one, so "x,y"
    // reports x. The order of the two is compared last, once both are numbers, which is why the
    // overflowing "18446744073709551616,1" is reported as not a number and not as out of order.
    const struct {
        std::string value;
        std::string message;
    } cases[] = {
        {"5", no_comma + "5"},
        {"", no_comma},
        {"500 2000", no_comma + "500 2000"},
        {" 5,10", not_number + " 5"},
        {"5, 10", not_number + " 10"},
        {"5,10,20", not_number + "10,20"},
        {",10", not_number},
        {"5,", not_number},
        {"x,y", not_number + "x"},
        {"5,y", not_number + "y"},
        {"-1,10", not_number + "-1"},
        {"18446744073709551616,1", not_number + "18446744073709551616"},
        {"20,10", order},
        {"1,0", order},
    };
    for (const auto& c : cases) {
        const MapEnvironment environment{{std::string(unit_variable), c.value}};
        const auto result = runner::options::read_thresholds(environment, unit_variable);
        ASSERT_TRUE(std::holds_alternative<FatalStop>(result)) << c.value;
        EXPECT_EQ(std::get<FatalStop>(result).message, c.message) << c.value;
    }
}

TEST(ReadThresholds, NamesTheVariableItWasGiven)
{
    // The cases above all use the unit variable, so a name fixed in the message would pass them.
    // Reading the documentation variable shows that the message takes its name from the argument.
    const MapEnvironment environment{{std::string(runner::options::doc_time_variable), "7"}};
    const auto result = runner::options::read_thresholds(environment, runner::options::doc_time_variable);
    ASSERT_TRUE(std::holds_alternative<FatalStop>(result));
    EXPECT_EQ(std::get<FatalStop>(result).message,
              "Duration variable PROFILE_CHECK_TIME_DOC expected to have 2 numbers separated by comma, but got 7");
}

TEST(ReadTimeLimits, DefaultsWhenUnset)
{
    // Both values are tried because the flag is only carried through to the result. With one value
    // alone, a constant in its place would go unnoticed.
    for (const bool fail_on_excess : {false, true}) {
        const auto result = runner::options::read_time_limits(MapEnvironment{}, fail_on_excess);
        ASSERT_TRUE(std::holds_alternative<TimeLimits>(result));
        const auto& limits = std::get<TimeLimits>(result);
        EXPECT_EQ(limits.fail_on_excess, fail_on_excess);
        EXPECT_EQ(limits.unit, (DurationThresholds{50ms, 100ms}));
        EXPECT_EQ(limits.integration, (DurationThresholds{500ms, 1s}));
        EXPECT_EQ(limits.documentation, (DurationThresholds{500ms, 1s}));
    }
}

TEST(ReadTimeLimits, EachVariableSetsItsKind)
{
    // All six numbers differ, so a swap between two kinds, or between warn and critical within a
    // kind, fails at least one expectation.
    const MapEnvironment environment{
        {std::string(runner::options::unit_time_variable), "1,2"},
        {std::string(runner::options::integration_time_variable), "3,4"},
        {std::string(runner::options::doc_time_variable), "5,6"},
    };
    const auto result = runner::options::read_time_limits(environment, false);
    ASSERT_TRUE(std::holds_alternative<TimeLimits>(result));
    const auto& limits = std::get<TimeLimits>(result);
    EXPECT_EQ(limits.unit, (DurationThresholds{1ms, 2ms}));
    EXPECT_EQ(limits.integration, (DurationThresholds{3ms, 4ms}));
    EXPECT_EQ(limits.documentation, (DurationThresholds{5ms, 6ms}));

    // Each kind falls back on its own: setting only the integration variable replaces that pair
    // with 7 and 8 ms and leaves the other two at their defaults.
    const MapEnvironment only_integration{{std::string(runner::options::integration_time_variable), "7,8"}};
    const auto partial = std::get<TimeLimits>(runner::options::read_time_limits(only_integration, true));
    EXPECT_EQ(partial.unit, runner::options::default_unit_thresholds);
    EXPECT_EQ(partial.integration, (DurationThresholds{7ms, 8ms}));
    EXPECT_EQ(partial.documentation, runner::options::default_documentation_thresholds);
}

TEST(ReadTimeLimits, TheFirstMalformedVariableInOrderStops)
{
    const std::string unit(runner::options::unit_time_variable);
    const std::string integration(runner::options::integration_time_variable);
    const std::string doc(runner::options::doc_time_variable);
    // Variables are read in the order unit, integration, documentation, and the first bad one
    // decides the message. In the first case all three are bad and unit is reported. In the second
    // unit is good, so integration is reported. In the third unit is unset and "1,1" is valid, so
    // the documentation pair "2,1" is what stops.
    const struct {
        MapEnvironment environment;
        std::string message;
    } cases[] = {
        {{{unit, "x,1"}, {integration, "2"}, {doc, "2,1"}},
         "Duration value in variable PROFILE_CHECK_TIME_UNIT is expected to be a number, but got x"},
        {{{unit, "1,2"}, {integration, "2"}, {doc, "2,1"}},
         "Duration variable PROFILE_CHECK_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got 2"},
        {{{integration, "1,1"}, {doc, "2,1"}}, "Test execution warn time should be less or equal to the critical time"},
    };
    for (const auto& c : cases) {
        const auto result = runner::options::read_time_limits(c.environment, false);
        ASSERT_TRUE(std::holds_alternative<FatalStop>(result)) << c.message;
        EXPECT_EQ(std::get<FatalStop>(result).message, c.message);
    }
}

TEST(ThresholdsFor, EachKindAndTheFixedUnknownValues)
{
    // The braces fill the fields by position: the excess flag, then the unit, integration and
    // documentation pairs. Reordering the fields of TimeLimits would silently change what the
    // expectations below mean.
    const TimeLimits limits{false, {1ms, 2ms}, {3ms, 4ms}, {5ms, 6ms}};
    EXPECT_EQ(runner::options::thresholds_for(limits, CheckKind::Unit), (DurationThresholds{1ms, 2ms}));
    EXPECT_EQ(runner::options::thresholds_for(limits, CheckKind::Integration), (DurationThresholds{3ms, 4ms}));
    EXPECT_EQ(runner::options::thresholds_for(limits, CheckKind::Documentation), (DurationThresholds{5ms, 6ms}));
    // Unknown has no field in TimeLimits. Its 60 s and 120 s stay the same for these custom limits
    // and for the defaults further down, so no variable influences them.
    EXPECT_EQ(runner::options::thresholds_for(limits, CheckKind::Unknown), (DurationThresholds{60s, 120s}));

    const auto defaults = std::get<TimeLimits>(runner::options::read_time_limits(MapEnvironment{}, false));
    EXPECT_EQ(runner::options::thresholds_for(defaults, CheckKind::Unit), (DurationThresholds{50ms, 100ms}));
    EXPECT_EQ(runner::options::thresholds_for(defaults, CheckKind::Integration), (DurationThresholds{500ms, 1000ms}));
    EXPECT_EQ(runner::options::thresholds_for(defaults, CheckKind::Documentation), (DurationThresholds{500ms, 1000ms}));
    EXPECT_EQ(runner::options::thresholds_for(defaults, CheckKind::Unknown), (DurationThresholds{60s, 120s}));
}

// ---- Worker count ----

TEST(DefaultWorkerCount, FromTheVariable)
{
    // Leading zeros do not switch to octal: "0016" is 16 workers. A single leading plus is
    // accepted, as it is for the shuffle seed.
    const struct {
        std::string value;
        std::size_t expected;
    } cases[] = {{"1", 1}, {"+3", 3}, {"8", 8}, {"0016", 16}};
    for (const auto& c : cases) {
        const MapEnvironment environment{{std::string(runner::options::threads_variable), c.value}};
        // The processor count passed here is 4, a number that none of the cases expects, so a
        // result taken from the processors instead of the variable would be caught.
        const auto result = runner::options::default_worker_count(environment, 4);
        ASSERT_TRUE(std::holds_alternative<std::size_t>(result)) << c.value;
        EXPECT_EQ(std::get<std::size_t>(result), c.expected) << c.value;
    }
}

TEST(DefaultWorkerCount, FatalValues)
{
    // Zero is refused in each spelling, so "00" fails after parsing as a number while "four" fails
    // as text. Both end in the same message, as does a value too large for 64 bits.
    for (const std::string value : {"0", "-1", "four", "", " 3", "3 ", "+", "00", "18446744073709551616"}) {
        const MapEnvironment environment{{std::string(runner::options::threads_variable), value}};
        // A bad variable stops whether or not the processor count is known. There is no quiet
        // fallback to the 8 processors offered in the first round.
        for (const std::optional<std::size_t> processors :
             {std::optional<std::size_t>(8), std::optional<std::size_t>()}) {
            const auto result = runner::options::default_worker_count(environment, processors);
            ASSERT_TRUE(std::holds_alternative<FatalStop>(result)) << value;
            EXPECT_EQ(std::get<FatalStop>(result).message,
                      "PROFILE_CHECK_THREADS is `" + value + "`, should be a positive integer.");
        }
    }
}

TEST(DefaultWorkerCount, FromTheProcessorsWhenUnset)
{
    const MapEnvironment environment;
    EXPECT_EQ(std::get<std::size_t>(runner::options::default_worker_count(environment, 8)), 8u);
    EXPECT_EQ(std::get<std::size_t>(runner::options::default_worker_count(environment, 1)), 1u);
    // With neither a variable nor a processor count the answer is one worker, so a caller gets a
    // usable count and not an error.
    EXPECT_EQ(std::get<std::size_t>(runner::options::default_worker_count(environment, std::nullopt)), 1u);
}

TEST(DefaultWorkerCount, MachineFormAgreesWithAvailableProcessors)
{
    // The form without a count asks the machine itself, so the expected number cannot be written
    // down. It is compared with available_processors instead, with 1 standing in when that is
    // empty, the same fallback as in the two-argument form.
    const auto result = runner::options::default_worker_count(MapEnvironment{});
    ASSERT_TRUE(std::holds_alternative<std::size_t>(result));
    EXPECT_EQ(std::get<std::size_t>(result), runner::options::available_processors().value_or(1));
    EXPECT_GE(std::get<std::size_t>(result), 1u);

    const MapEnvironment set{{std::string(runner::options::threads_variable), "5"}};
    EXPECT_EQ(std::get<std::size_t>(runner::options::default_worker_count(set)), 5u);
    const MapEnvironment bad{{std::string(runner::options::threads_variable), "four"}};
    EXPECT_TRUE(std::holds_alternative<FatalStop>(runner::options::default_worker_count(bad)));
}

TEST(AvailableProcessors, AtLeastOneAndWithinTheAffinityMask)
{
    // This test runs against the real machine, so it checks relations between the functions and
    // not fixed numbers. It requires a host on which both the processor count and the affinity
    // mask can be read.
    const auto processors = runner::options::available_processors();
    ASSERT_TRUE(processors.has_value());
    EXPECT_GE(*processors, 1u);
    const auto affinity = runner::options::affinity_processors();
    ASSERT_TRUE(affinity.has_value());
    EXPECT_LE(*processors, *affinity);
    // The count is the smaller of affinity and quota: with 8 processors in the mask and a quota of
    // 3 it is 3, and without a quota it is the 8 of the mask. The argument is the root under which
    // the proc and sys files are looked up, here the real one; later tests pass a scratch
    // directory.
    if (const auto quota = runner::options::cgroup_quota_processors("/")) {
        EXPECT_EQ(*processors, std::min(*affinity, *quota));
    } else {
        EXPECT_EQ(*processors, *affinity);
    }
}

// ---- Container quota arithmetic and parsing ----

TEST(QuotaProcessors, RoundsUpAndNeverBelowOne)
{
    // The result is quota divided by period, rounded up and then raised to at least 1.
    // 150000/100000 is 1.5 and gives 2, 200001/100000 gives 3, and a quota of 0 still gives 1. A
    // period of 0 gives no value instead of a division by zero.
    const struct {
        std::uint64_t quota;
        std::uint64_t period;
        std::optional<std::size_t> expected;
    } cases[] = {
        {100000, 100000, 1},
        {150000, 100000, 2},
        {200000, 100000, 2},
        {200001, 100000, 3},
        {1, 100000, 1},
        {0, 100000, 1},
        {50000, 100000, 1},
        {800000, 100000, 8},
        {5, 1, 5},
        {100000, 0, std::nullopt},
        {UINT64_MAX, UINT64_MAX, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner::options::quota_processors(c.quota, c.period), c.expected) << c.quota << "/" << c.period;
    }
}

TEST(ParseCpuMax, QuotaPeriodOrMax)
{
    // The first line holds the quota and the period, so "250000 100000" is 2.5 and gives 3. Later
    // lines are ignored, but a third word on the first line makes it unusable. An empty result
    // stands both for "max", meaning no limit, and for text that cannot be parsed; callers cannot
    // tell the two apart.
    const struct {
        std::string_view text;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"max 100000\n", std::nullopt},
        {"max", std::nullopt},
        {"200000 100000\n", 2},
        {"250000 100000", 3},
        {"50000 100000\n", 1},
        {"400000 100000\nignored second line\n", 4},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"200000", std::nullopt},
        {"abc 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"-1 100000", std::nullopt},
        {"200000 100000 extra", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner::options::parse_cpu_max(c.text), c.expected) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(ParseCfsQuota, QuotaAndPeriodFiles)
{
    // In cgroup v1 the two numbers come from separate files, and a quota of -1 means no limit. The
    // line end is optional in both. A tenth of a processor, 100 of 1000, is still rounded up to 1.
    const struct {
        std::string_view quota;
        std::string_view period;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"-1\n", "100000\n", std::nullopt},
        {"300000\n", "100000\n", 3},
        {"150000", "100000", 2},
        {"100\n", "1000\n", 1},
        {"x", "100000", std::nullopt},
        {"100000", "0\n", std::nullopt},
        {"", "100000", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner::options::parse_cfs_quota(c.quota, c.period), c.expected)
            << ::testing::PrintToString(std::string(c.quota)) << " " << ::testing::PrintToString(std::string(c.period));
    }
}

TEST(ParseProcCgroup, FindsTheCpuHierarchyOrTheUnifiedOne)
{
    using Version = CgroupMembership::Version;
    // Each line is an id, a controller list and a path. A line whose list contains cpu as a whole
    // item wins over the unified "0::" line wherever either stands, as the third and fourth cases
    // show. Names that merely begin with cpu, such as cpuset and cpuacct, do not count. The path
    // is all that follows the second colon, so it may contain colons itself.
    const struct {
        std::string_view text;
        std::optional<CgroupMembership> expected;
    } cases[] = {
        {"0::/user.slice/session-1.scope\n", CgroupMembership{Version::V2, "/user.slice/session-1.scope"}},
        {"0::/\n", CgroupMembership{Version::V2, "/"}},
        {"12:pids:/docker/abc\n11:cpu,cpuacct:/docker/abc\n0::/\n", CgroupMembership{Version::V1, "/docker/abc"}},
        {"0::/unified\n4:cpuacct,cpu:/grp\n", CgroupMembership{Version::V1, "/grp"}},
        {"3:cpuset:/set\n0::/unified\n", CgroupMembership{Version::V2, "/unified"}},
        {"3:cpuset:/set\n2:cpuacct:/acct\n", std::nullopt},
        {"1:name=systemd:/init.scope\n", std::nullopt},
        {"0::/path:with:colons\n", CgroupMembership{Version::V2, "/path:with:colons"}},
        {"", std::nullopt},
        {"garbage\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = runner::options::parse_proc_cgroup(c.text);
        // Presence is compared first and ends the test on a mismatch. Otherwise the block below
        // could read through an empty expected value.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.text;
        if (result) {
            EXPECT_EQ(result->version, c.expected->version) << c.text;
            EXPECT_EQ(result->path, c.expected->path) << c.text;
        }
    }
}

TEST(FindCpuCgroupMount, TheCgroupV1MountWithTheCpuController)
{
    // Only the last line qualifies: the others are an ordinary disk, the unified cgroup2 mount,
    // and a v1 mount whose options name cpuset but not cpu. On the line the group mounted as root
    // comes before the mount point, while CgroupMount lists the mount point first, so the two are
    // easy to swap.
    const std::string_view mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "25 22 0:22 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
        "28 25 0:25 / /sys/fs/cgroup/cpuset rw,nosuid shared:10 - cgroup cgroup rw,cpuset\n"
        "30 25 0:26 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid,nodev,noexec,relatime master:11 - cgroup cgroup "
        "rw,cpu,cpuacct\n";
    EXPECT_EQ(runner::options::find_cpu_cgroup_mount(mountinfo),
              (CgroupMount{"/sys/fs/cgroup/cpu,cpuacct", "/docker/abc"}));

    // No optional fields, and an escaped space in the mount point.
    EXPECT_EQ(
        runner::options::find_cpu_cgroup_mount("40 1 0:30 / /mnt/my\\040cgroup rw - cgroup none rw,cpuacct,cpu\n"),
        (CgroupMount{"/mnt/my cgroup", "/"}));

    EXPECT_EQ(runner::options::find_cpu_cgroup_mount(
                  "25 22 0:22 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
                  "28 25 0:25 / /sys/fs/cgroup/cpuset rw shared:10 - cgroup cgroup rw,cpuset\n"),
              std::nullopt);
    EXPECT_EQ(runner::options::find_cpu_cgroup_mount(""), std::nullopt);
}

TEST(FindCpuCgroupMount, UndoesOnlyOctalEscapesOfThreeDigits)
{
    // An escape is a backslash and exactly three octal digits: \040 is 32, a space. In "/a\0409"
    // the 9 is ordinary text after it. Anything that does not fit the form is kept as it stands,
    // not dropped or reported.
    const struct {
        std::string_view field;
        std::string_view expected;
    } cases[] = {
        {"/plain", "/plain"},
        {"/a\\040b", "/a b"},            // space
        {"/a\\011b\\012c", "/a\tb\nc"},  // tab and line end
        {"/a\\134b", "/a\\b"},           // the backslash itself
        {"\\040\\040", "  "},            // escapes at both ends
        {"/a\\080b", "/a\\080b"},        // 8 is no octal digit
        {"/a\\048b", "/a\\048b"},
        {"/a\\0409", "/a 9"},  // only three digits belong to the escape
        {"/a\\049", "/a\\049"},
        {"/a\\904", "/a\\904"},
        {"/a\\04", "/a\\04"},  // too short
        {"/a\\", "/a\\"},
    };
    for (const auto& c : cases) {
        // The same field is used as root and as mount point, so one line shows that both are
        // unescaped. The columns are separated by spaces, which is why a space inside a field has
        // to arrive escaped.
        const std::string line =
            "30 25 0:26 " + std::string(c.field) + " " + std::string(c.field) + " rw - cgroup cgroup rw,cpu\n";
        const auto mount = runner::options::find_cpu_cgroup_mount(line);
        ASSERT_TRUE(mount.has_value()) << ::testing::PrintToString(line);
        EXPECT_EQ(mount->root, c.expected) << ::testing::PrintToString(std::string(c.field));
        EXPECT_EQ(mount->mount_point, c.expected) << ::testing::PrintToString(std::string(c.field));
    }
}

// A scratch directory standing in for the file system root.
class FakeRoot {
public:
    // mkdtemp replaces the trailing X characters in the string itself, so it needs a writable
    // buffer, and root_ can only be taken from the string after the call. Each object gets its own
    // directory, which keeps tests that run side by side apart.
    FakeRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "prc-cgroup-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~FakeRoot()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // The object owns its directory. A copy would hold the same path, and whichever was destroyed
    // first would delete the files under the other.
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    // The path must not begin with a slash: joining an absolute path replaces root_, and the write
    // would land in the real file system. Writing the same name again truncates the file, which
    // the tests use to change a limit between two lookups.
    void write(const std::string& relative, std::string_view content) const
    {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the content is on disk before the next lookup opens the file.
        std::ofstream(path) << content;
    }
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
};

TEST(CgroupQuotaProcessors, V2TakesTheSmallestLimitOnTheWayUp)
{
    FakeRoot root;
    root.write("proc/self/cgroup", "0::/outer/inner\n");
    root.write("sys/fs/cgroup/cgroup.controllers", "cpu memory\n");
    root.write("sys/fs/cgroup/outer/cgroup.controllers", "cpu\n");
    // This is 2.5 processors, rounded up to 3. The inner group says "max" and sets no limit of its
    // own, so the parent's 3 applies to the process.
    root.write("sys/fs/cgroup/outer/cpu.max", "250000 100000\n");
    // The inner group's controller list is empty, yet its cpu.max is honoured once it holds a
    // number in the second lookup: 150000/100000 gives 2, which is below the parent's 3.
    root.write("sys/fs/cgroup/outer/inner/cgroup.controllers", "\n");
    root.write("sys/fs/cgroup/outer/inner/cpu.max", "max 100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(3));

    root.write("sys/fs/cgroup/outer/inner/cpu.max", "150000 100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(2));
}

TEST(CgroupQuotaProcessors, V2WithoutLimitOrHierarchyGivesNothing)
{
    FakeRoot root;
    root.write("proc/self/cgroup", "0::/grp\n");
    root.write("sys/fs/cgroup/grp/cpu.max", "100000 100000\n");
    // No cgroup.controllers: not a cgroup2 hierarchy.
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);

    // Only this file is added between the two lookups, so its presence alone turns the same
    // cpu.max from ignored into a limit of 1.
    root.write("sys/fs/cgroup/grp/cgroup.controllers", "cpu\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(1));

    root.write("sys/fs/cgroup/grp/cpu.max", "max 100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);
}

TEST(CgroupQuotaProcessors, V1ThroughMountinfoRelativeToTheMountedRoot)
{
    FakeRoot root;
    root.write("proc/self/cgroup", "5:cpu,cpuacct:/docker/abc\n0::/\n");
    // The mounted root is the process's own group, so nothing of the path is left to append and
    // the quota files are read at the mount point itself. Appending the full group path would look
    // for a docker directory that does not exist there.
    root.write(
        "proc/self/mountinfo",
        "30 25 0:26 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,relatime master:11 - cgroup cgroup rw,cpu,cpuacct\n");
    root.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "150000\n");
    root.write("sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(2));
}

// A read that ends a file reports no error, so an EINTR left in errno by an earlier call is not an
// interruption: the files are read to their end once, and the lookup ends.
TEST(CgroupQuotaProcessors, AStaleInterruptionInErrnoDoesNotKeepAFileBeingRead)
{
    FakeRoot root;
    root.write("proc/self/cgroup", "0::/grp\n");
    root.write("sys/fs/cgroup/grp/cgroup.controllers", "cpu\n");
    root.write("sys/fs/cgroup/grp/cpu.max", "250000 100000\n");
    // errno is set last, after the files are written, because those writes can change it
    // themselves.
    errno = EINTR;
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(3));
}

// A file that opens but cannot be read (a directory in its place) gives no quota, at once.
TEST(CgroupQuotaProcessors, AFileThatCannotBeReadGivesNoQuota)
{
    FakeRoot root;
    // Writing a file below this name makes proc/self/cgroup a directory.
    root.write("proc/self/cgroup/inside", "");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);
}

TEST(CgroupQuotaProcessors, V1MountPointWithAnEscapedSpaceAndTheGroupBelowIt)
{
    FakeRoot root;
    root.write("proc/self/cgroup", "3:cpu:/batch/job\n");
    // The mount shows the hierarchy from /batch down, so the group /batch/job is found as job
    // under the mount point. The name is escaped in this line but the directory on disk has a real
    // space, so without unescaping no quota file would be found.
    root.write("proc/self/mountinfo", "40 1 0:30 /batch /mnt/cpu\\040quota rw - cgroup none rw,cpu\n");
    root.write("mnt/cpu quota/cpu.cfs_quota_us", "500000\n");
    root.write("mnt/cpu quota/cpu.cfs_period_us", "100000\n");
    root.write("mnt/cpu quota/job/cpu.cfs_quota_us", "-1\n");
    root.write("mnt/cpu quota/job/cpu.cfs_period_us", "100000\n");
    // A decoy at the usual place, which the mount named by mountinfo takes precedence over.
    root.write("sys/fs/cgroup/cpu/batch/job/cpu.cfs_quota_us", "100000\n");
    // Had the decoy been used, the answer would be 1 in both lookups below and not 5 and 3.
    root.write("sys/fs/cgroup/cpu/batch/job/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(5));

    // The group now has 2.5 processors, rounded up to 3, which is less than the 5 set at the mount
    // point. Before this write the group's -1 left the 5 in force.
    root.write("mnt/cpu quota/job/cpu.cfs_quota_us", "250000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(3));
}

// A mount of the hierarchy whose root is another group than the process's, or one below it, is no
// place to read the process's limit from.
TEST(CgroupQuotaProcessors, V1MountOfAnotherGroupIsPassedBy)
{
    for (const std::string_view mounted_root : {"/other", "/batch/job/deeper"}) {
        SCOPED_TRACE(mounted_root);
        FakeRoot root;
        root.write("proc/self/cgroup", "3:cpu:/batch/job\n");
        root.write("proc/self/mountinfo",
                   "40 1 0:30 " + std::string(mounted_root) + " /mnt/cpu rw - cgroup none rw,cpu\n");
        // Both places a wrong lookup might try, the mount point and the job directory below it,
        // hold a quota of 5. Using this mount in either way would therefore show up as 5 instead
        // of no value.
        root.write("mnt/cpu/cpu.cfs_quota_us", "500000\n");
        root.write("mnt/cpu/cpu.cfs_period_us", "100000\n");
        root.write("mnt/cpu/job/cpu.cfs_quota_us", "500000\n");
        root.write("mnt/cpu/job/cpu.cfs_period_us", "100000\n");
        EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);
    }
}

TEST(CgroupQuotaProcessors, V1AtTheUsualPlaceWithoutMountinfo)
{
    FakeRoot root;
    root.write("proc/self/cgroup", "4:cpu:/grp\n");
    // The limit of 4 sits at the top of the hierarchy while the group has -1, so the walk has to
    // go on past the group to find it. There is no root marker here: without mountinfo the usual
    // place is still used.
    root.write("sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n");
    root.write("sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
    root.write("sys/fs/cgroup/cpu/grp/cpu.cfs_quota_us", "-1\n");
    root.write("sys/fs/cgroup/cpu/grp/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(4));

    root.write("sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);
}

TEST(CgroupQuotaProcessors, V1VerifiedUsualPlaceAnswersBeforeMountinfo)
{
    // mountinfo names another mount of the hierarchy, with a limit of 7; the usual place gives 2.
    // The usual place answers first only when it is the cpu hierarchy mounted from its root.
    // What the usual place holds under the group's name.
    enum class Group { Directory, Missing, File };
    struct Case {
        const char* name;
        std::string_view place;
        bool root_marker;       // cgroup.sane_behavior, which only a hierarchy's root has
        bool cfs_files_at_top;  // the cpu controller's files at the mount point
        Group group;
        std::optional<std::size_t> expected;
    };
    // The first two cases meet all the conditions and get 2 from the usual place. Each of the
    // other four breaks just one, by the marker, the quota files at the top, or the group's
    // directory, and must fall through to the 7 behind mountinfo.
    const Case cases[] = {
        {"cpu,cpuacct verified", "sys/fs/cgroup/cpu,cpuacct", true, true, Group::Directory, 2},
        {"cpu verified", "sys/fs/cgroup/cpu", true, true, Group::Directory, 2},
        {"a group mounted as the root", "sys/fs/cgroup/cpu,cpuacct", false, true, Group::Directory, 7},
        {"another controller's hierarchy", "sys/fs/cgroup/cpu", true, false, Group::Directory, 7},
        {"no such group there", "sys/fs/cgroup/cpu", true, true, Group::Missing, 7},
        {"a file by the group's name there", "sys/fs/cgroup/cpu", true, true, Group::File, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot root;
        root.write("proc/self/cgroup", "4:cpu,cpuacct:/grp\n0::/\n");
        root.write("proc/self/mountinfo", "40 1 0:30 / /mnt/cpu rw - cgroup none rw,cpu,cpuacct\n");
        root.write("mnt/cpu/grp/cpu.cfs_quota_us", "700000\n");
        root.write("mnt/cpu/grp/cpu.cfs_period_us", "100000\n");
        const std::string place(c.place);
        if (c.root_marker) root.write(place + "/cgroup.sane_behavior", "0\n");
        if (c.cfs_files_at_top) {
            // The top of the usual place is unlimited, so a result of 2 can come only from the
            // group's own directory.
            root.write(place + "/cpu.cfs_quota_us", "-1\n");
            root.write(place + "/cpu.cfs_period_us", "100000\n");
        }
        switch (c.group) {
        case Group::Directory:
            root.write(place + "/grp/cpu.cfs_quota_us", "200000\n");
            root.write(place + "/grp/cpu.cfs_period_us", "100000\n");
            break;
        // Another group is created so that the place itself exists and passes the other checks;
        // only the process's group is absent.
        case Group::Missing: root.write(place + "/other/cpu.cfs_quota_us", "200000\n"); break;
        case Group::File: root.write(place + "/grp", "200000\n"); break;
        }
        EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), c.expected);
    }
}

TEST(CgroupQuotaProcessors, V1VerifiedUsualPlaceTakesTheSmallestLimitOnTheWayUp)
{
    // The smallest limit need not be the process's own. The top and the inner group are both -1,
    // so the 3 comes from the outer group between them.
    FakeRoot root;
    root.write("proc/self/cgroup", "4:cpu:/outer/inner\n");
    root.write("sys/fs/cgroup/cpu/cgroup.sane_behavior", "0\n");
    root.write("sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n");
    root.write("sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
    root.write("sys/fs/cgroup/cpu/outer/cpu.cfs_quota_us", "300000\n");
    root.write("sys/fs/cgroup/cpu/outer/cpu.cfs_period_us", "100000\n");
    root.write("sys/fs/cgroup/cpu/outer/inner/cpu.cfs_quota_us", "-1\n");
    root.write("sys/fs/cgroup/cpu/outer/inner/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(3));

    // Half a processor is rounded up to 1, which is now the smallest on the way up and replaces
    // the outer group's 3.
    root.write("sys/fs/cgroup/cpu/outer/inner/cpu.cfs_quota_us", "50000\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::optional<std::size_t>(1));
}

TEST(CgroupQuotaProcessors, NothingWhenNothingCanBeRead)
{
    FakeRoot root;
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);
    // The group is now known, but neither mountinfo nor any quota file exists, so the lookup gets
    // one step further and still ends without a value.
    root.write("proc/self/cgroup", "4:cpu:/grp\n");
    EXPECT_EQ(runner::options::cgroup_quota_processors(root.path()), std::nullopt);
}

}  // namespace

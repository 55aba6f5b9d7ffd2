// The names of the environment variables the runner reads: its own `PROFILE_CHECK_*` settings and
// the variables of the test-harness protocol. Every reader, message and help text names them
// through these constants (or checks its spelled-out name against them at compile time).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runner::text {

// The runner's own settings.
inline constexpr std::string_view backtrace_variable = "PROFILE_CHECK_BACKTRACE";
inline constexpr std::string_view unstable_variable = "PROFILE_CHECK_UNSTABLE";
inline constexpr std::string_view no_capture_variable = "PROFILE_CHECK_NOCAPTURE";
inline constexpr std::string_view shuffle_variable = "PROFILE_CHECK_SHUFFLE";
inline constexpr std::string_view shuffle_seed_variable = "PROFILE_CHECK_SHUFFLE_SEED";
inline constexpr std::string_view threads_variable = "PROFILE_CHECK_THREADS";
inline constexpr std::string_view unit_time_variable = "PROFILE_CHECK_TIME_UNIT";
inline constexpr std::string_view integration_time_variable = "PROFILE_CHECK_TIME_INTEGRATION";
inline constexpr std::string_view doc_time_variable = "PROFILE_CHECK_TIME_DOC";
inline constexpr std::string_view min_stack_variable = "PROFILE_CHECK_MIN_STACK";

// Every setting above, for checks that a text names only settings that exist.
inline constexpr std::array<std::string_view, 10> setting_variables{
    backtrace_variable, unstable_variable,  no_capture_variable, shuffle_variable,          shuffle_seed_variable,
    threads_variable,   unit_time_variable, doc_time_variable,   integration_time_variable, min_stack_variable,
};

// The prefix every setting shares.
inline constexpr std::string_view setting_prefix = "PROFILE_CHECK_";

// The test-harness protocol's variables: fixed by the protocol, not named after the runner.
inline constexpr std::string_view total_shards_variable = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index_variable = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
inline constexpr std::string_view xml_output_file_variable = "XML_OUTPUT_FILE";
inline constexpr std::string_view premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";
inline constexpr std::string_view test_filter_variable = "TESTBRIDGE_TEST_ONLY";

namespace detail {

constexpr bool settings_are_well_formed()
{
    for (std::size_t i = 0; i < setting_variables.size(); ++i) {
        if (!setting_variables[i].starts_with(setting_prefix)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (setting_variables[i] == setting_variables[j]) return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::settings_are_well_formed(), "every setting starts with the prefix and is listed once");

// Whether `text` names `variable` (a plain substring test), for compile-time checks of texts that
// spell a variable's name out.
constexpr bool names_variable(std::string_view text, std::string_view variable)
{
    return text.find(variable) != std::string_view::npos;
}

}  // namespace runner::text

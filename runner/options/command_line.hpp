// The runner's command line: the option table, and parsing it into `RunOptions`.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runner/io/sink.hpp"
#include "runner/options/environment.hpp"
#include "runner/options/fatal_stop.hpp"
#include "runner/options/run_options.hpp"

namespace runner::options {

enum class Arity {
    Flag,             // no argument, at most once
    Value,            // one argument, at most once
    RepeatableValue,  // one argument, any number of times
};

// One row of the option table.
struct OptionDef {
    char short_name = '\0';      // '\0' when the option has none
    std::string_view long_name;  // empty for -Z only
    std::string_view hint;       // the argument's placeholder in the help
    std::string_view description;
    Arity arity = Arity::Flag;
    bool visible = true;  // shown in the help

    // The long name when there is one, else the short name.
    std::string primary_name() const { return long_name.empty() ? std::string(1, short_name) : std::string(long_name); }
};

// All 24 options, in the order of the help rows.
std::span<const OptionDef> option_table();

// Follows every "The \"...\" flag is only accepted" refusal of an experimental option. It names
// both things the user needs, so that following it does not run into the refusal of `-Z`.
inline constexpr std::string_view experimental_tail =
    " when experimental options are enabled with `-Z unstable-options`, which needs `PROFILE_CHECK_UNSTABLE=1` in "
    "the environment";
static_assert(text::names_variable(experimental_tail, unstable_variable));

// Follows "the option `Z` is only accepted" when the experimental-options variable is not set.
inline constexpr std::string_view unstable_refusal_tail =
    " when the PROFILE_CHECK_UNSTABLE environment variable is set; experimental options are not available "
    "without it";
static_assert(text::names_variable(unstable_refusal_tail, unstable_variable));

// The help was asked for: the caller writes `text` to standard output and the run ends with status 0.
struct HelpRequest {
    std::string text;

    friend bool operator==(const HelpRequest&, const HelpRequest&) = default;
};

// An option error. The caller writes "error: " + message + "\n" to standard error and ends with 101.
struct OptionError {
    std::string message;

    friend bool operator==(const OptionError&, const OptionError&) = default;
};

// FatalStop: a malformed environment variable that was read while building the options.
using ParseResult = std::variant<RunOptions, HelpRequest, OptionError, FatalStop>;

// `arguments` are all process arguments, the program name first. Reads only the variables that the
// command line makes relevant. Writes the log-file warning (without a line end) to `warning_out`
// and nothing else; a help request carries the help text.
ParseResult parse_command_line(std::span<const std::string> arguments, const Environment& environment,
                               io::Sink& warning_out);

}  // namespace runner::options

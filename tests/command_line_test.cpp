// The command line: scanning, the repetition check, help precedence, the building steps in their
// order, and the help layout.
#include "runner/options/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runner/failure/panic_handler.hpp"
#include "runner/failure/stack_trace.hpp"
#include "runner/io/memory_sink.hpp"
#include "runner/options/help.hpp"
#include "runner/text/environment_variables.hpp"

namespace runner::options {

// Readable failure output; internal linkage, so other tests may print options their own way.
static void PrintTo(const RunOptions& o, std::ostream* out)
{
    *out << "{list_only " << o.list_only << ", filters [";
    // Each filter gets its own brackets, so an empty filter shows as [] and a filter with spaces
    // can be told from two filters.
    for (const auto& filter : o.filters) *out << "[" << filter << "]";
    *out << "], exact " << o.exact_match << ", skip [";
    for (const auto& filter : o.skip_filters) *out << "[" << filter << "]";
    *out << "], ignored " << static_cast<int>(o.ignored_selection) << ", exclude_expected_failures "
         << o.exclude_expected_failures << ", run_checks " << o.run_checks << ", run_benchmarks " << o.run_benchmarks
         << ", log_file " << o.log_file.value_or("(none)") << ", no_capture " << o.no_capture << ", color "
         << static_cast<int>(o.color) << ", format " << static_cast<int>(o.format) << ", shuffle " << o.shuffle
         << ", shuffle_seed ";
    // The optional is tested before it is read, so a missing seed prints as (none) and differs
    // visibly from a seed of 0.
    if (o.shuffle_seed)
        *out << *o.shuffle_seed;
    else
        *out << "(none)";
    *out << ", worker_count ";
    if (o.worker_count)
        *out << *o.worker_count;
    else
        *out << "(none)";
    *out << ", time_limits ";
    // The reference names the optional and the condition tests whether it holds a value, so the
    // branch below may use the arrow operator.
    if (const auto& limits = o.time_limits) {
        *out << "{fail_on_excess " << limits->fail_on_excess;
        // The list holds pointers, so the thresholds are not copied. The order is unit,
        // integration, documentation, the same order in which the expected TimeLimits values below
        // are written.
        for (const auto* thresholds : {&limits->unit, &limits->integration, &limits->documentation}) {
            *out << ", " << thresholds->warn.count() << "ns/" << thresholds->critical.count() << "ns";
        }
        *out << "}";
    } else {
        *out << "(none)";
    }
    *out << ", fail_fast " << o.fail_fast << ", force_in_process " << o.force_in_process << ", show_output "
         << o.show_output << "}";
}

}  // namespace runner::options

namespace {

using namespace runner::options;
using namespace std::chrono_literals;

using Variables = std::vector<std::pair<std::string, std::string>>;

// Experimental options are allowed by the presence of the variable, whatever its value.
const Variables unstable_allowed = {{"PROFILE_CHECK_UNSTABLE", ""}};

// What one run of the parser left behind: the variant it returned, the help text if the variant
// holds a HelpRequest and otherwise an empty string, and the bytes written to the warning sink.
struct Parsed {
    ParseResult result;
    std::string help;
    std::string warnings;
};

// Runs the parser on a command line given without the program name. Tests that need another
// program name, or none at all, call parse_command_line themselves.
Parsed parse(const std::vector<std::string>& options, const Variables& variables = {})
{
    MapEnvironment environment;
    // The environment is filled from the given list alone, so a row states each variable it relies
    // on. An empty value still counts as set, which the rows with PROFILE_CHECK_UNSTABLE depend
    // on.
    for (const auto& [name, value] : variables) environment.set(name, value);
    std::vector<std::string> arguments{"prog"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::string warnings;
    runner::io::MemorySink warning_sink(warnings);
    ParseResult result = parse_command_line(arguments, environment, warning_sink);
    // This pointer refers into `result`, and it is null for the other outcomes.
    const auto* help = std::get_if<HelpRequest>(&result);
    // The text has to be copied here, before the next statement moves `result` away; after that
    // the pointer would lead into a moved-from object.
    std::string text = help != nullptr ? help->text : std::string();
    return {std::move(result), std::move(text), std::move(warnings)};
}

// Builds the trace line for a table row. The rows of a table share the same assertions, so a
// failure could not otherwise be matched to its row.
std::string describe(const std::vector<std::string>& options, const Variables& variables)
{
    std::ostringstream text;
    // Escaped, so that bytes that are not printable text stay readable.
    text << "arguments:";
    for (const auto& option : options) text << " " << ::testing::PrintToString(option);
    for (const auto& [name, value] : variables) text << "; " << name << "=" << ::testing::PrintToString(value);
    return text.str();
}

std::string help_for(std::string_view program) { return help_text(program); }

// Builds the expected refusal from the constant in the runner's header, so the tables below don't
// notice a change in its wording. The test of the fixed tails spells one whole message out for
// that reason.
std::string experimental(std::string_view what)
{
    return std::string(what) + " is only accepted" + std::string(experimental_tail);
}

// The refusal when -Z is used while PROFILE_CHECK_UNSTABLE is not set. It ends in a different tail
// from the one used for single experimental flags, because here the switch itself is refused.
const std::string unstable_refused = "the option `Z` is only accepted" + std::string(unstable_refusal_tail);

// ---------------------------------------------------------------------------------------------
// Option errors, including which step fails first.

struct ErrorCase {
    // The arguments after the program name, which parse() puts in front.
    std::vector<std::string> options;
    Variables variables;
    // The complete message, compared byte for byte.
    std::string message;
};

// Many rows hold two mistakes on purpose, and the message then shows which step runs first.
// `--color=bad --test-threads=0` reports the worker count and `--format=bad --color=bad` the
// colour, so the order is worker count, colour, format. Moving a building step changes the
// expected message of such rows.
const std::vector<ErrorCase>& error_cases()
{
    // In a cluster such as `-qx` the letters are read one by one: q is a known flag, so the error
    // names x. In `-qZ` the Z finds nothing left to take as its value. After a short Z the rest is
    // the value as it stands, so `-Z=unstable-options` yields `=unstable-options` and is refused,
    // while `--Z=unstable-options` is split at the equals sign and accepted further below.
    static const std::vector<ErrorCase> cases = {
        // Unknown names, written as typed and without dashes.
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"-qx"}, {}, "Unrecognized option: 'x'"},
        {{"--x"}, {}, "Unrecognized option: 'x'"},
        {{"---"}, {}, "Unrecognized option: '-'"},
        {{"--=5"}, {}, "Unrecognized option: ''"},
        {{"-\xc3\xa9"}, {}, "Unrecognized option: '\xc3\xa9'"},
        {{"--Help"}, {}, "Unrecognized option: 'Help'"},
        {{"--no-captur"}, {}, "Unrecognized option: 'no-captur'"},
        {{"--include-ignored", "--bogus", "--ignored"}, {}, "Unrecognized option: 'bogus'"},
        // A scan error wins over the help.
        {{"--bogus", "--help"}, {}, "Unrecognized option: 'bogus'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"-hx"}, {}, "Unrecognized option: 'x'"},
        // Missing values.
        {{"--logfile"}, {}, "Argument to option 'logfile' missing"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"--skip"}, {}, "Argument to option 'skip' missing"},
        {{"--color"}, {}, "Argument to option 'color' missing"},
        {{"-Z"}, {}, "Argument to option 'Z' missing"},
        {{"--Z"}, {}, "Argument to option 'Z' missing"},
        {{"-qZ"}, {}, "Argument to option 'Z' missing"},
        // Flags with an attached value, even an empty one.
        {{"--quiet="}, {}, "Option 'quiet' does not take an argument"},
        {{"--q=1"}, {}, "Option 'q' does not take an argument"},
        {{"--h="}, {}, "Option 'h' does not take an argument"},
        {{"--help=yes"}, {}, "Option 'help' does not take an argument"},
        {{"--list=x"}, {}, "Option 'list' does not take an argument"},
        {{"--nocapture="}, {}, "Option 'nocapture' does not take an argument"},
        // Repetition: spellings count together, the first row in table order is named.
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-qq"}, {}, "Option 'quiet' given more than once"},
        {{"--q", "-q"}, {}, "Option 'quiet' given more than once"},
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"--quiet", "--quiet", "--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
        {{"--no-capture", "--no-capture", "--nocapture"}, {}, "Option 'no-capture' given more than once"},
        {{"--format", "pretty", "--format=pretty"}, {}, "Option 'format' given more than once"},
        {{"--test-threads=1", "--test-threads", "1"}, {}, "Option 'test-threads' given more than once"},
        {{"-Zunstable-options", "-Z", "unstable-options"}, unstable_allowed, "Option 'Z' given more than once"},
        {{"-h", "--help"}, {}, "Option 'help' given more than once"},
        {{"--h", "--format=bogus", "-h"}, {}, "Option 'help' given more than once"},
        // Experimental options: -Z needs the variable, then the one value.
        {{"-Zunstable-options"}, {}, unstable_refused},
        {{"-Z", "bogus"}, {}, unstable_refused},
        {{"--Z", "unstable-options"}, {{"PROFILE_CHECK_UNSTABLE_X", ""}}, unstable_refused},
        {{"-Zunstable-options", "--shuffle"}, {}, unstable_refused},
        {{"--format", "json", "-Zunstable-options"}, {}, unstable_refused},
        {{"-Zbogus"}, unstable_allowed, "Unrecognized option to `Z`"},
        {{"-Z=unstable-options"}, unstable_allowed, "Unrecognized option to `Z`"},
        {{"--Z=unstable"}, unstable_allowed, "Unrecognized option to `Z`"},
        {{"-Z", "Unstable-Options"}, unstable_allowed, "Unrecognized option to `Z`"},
        {{"-Zunstable-options", "--include-ignored", "--ignored", "-Zx"},
         unstable_allowed,
         "Option 'Z' given more than once"},
        // Experimental flags, refused in their fixed order whatever the command-line order.
        {{"--force-run-in-process"}, {}, experimental("The \"force-run-in-process\" flag")},
        {{"--exclude-should-panic"}, {}, experimental("The \"exclude-should-panic\" flag")},
        {{"--fail-fast"}, {}, experimental("The \"fail-fast\" flag")},
        {{"--report-time"}, {}, experimental("The \"report-time\" flag")},
        {{"--ensure-time"}, {}, experimental("The \"ensure-time\" flag")},
        {{"--fail-fast"}, unstable_allowed, experimental("The \"fail-fast\" flag")},
        {{"--ensure-time", "--force-run-in-process"}, {}, experimental("The \"force-run-in-process\" flag")},
        {{"--report-time", "--exclude-should-panic"}, {}, experimental("The \"exclude-should-panic\" flag")},
        {{"--shuffle", "--ensure-time", "--fail-fast"}, {}, experimental("The \"fail-fast\" flag")},
        {{"--ensure-time", "--report-time"}, {}, experimental("The \"report-time\" flag")},
        // Shuffle and shuffle seed, refused without experimental options; the seed parsed with them.
        {{"--shuffle"}, {}, experimental("The \"shuffle\" flag")},
        {{"--shuffle"}, unstable_allowed, experimental("The \"shuffle\" flag")},
        {{"--shuffle-seed", "1"}, {}, experimental("The \"shuffle-seed\" option")},
        {{"--shuffle-seed", "x", "--shuffle"}, {}, experimental("The \"shuffle\" flag")},
        {{"--shuffle-seed=x"}, {}, experimental("The \"shuffle-seed\" option")},
        {{"-Zunstable-options", "--shuffle-seed", "x"},
         unstable_allowed,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed="},
         unstable_allowed,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
        {{"-Zunstable-options", "--shuffle-seed", "-1"},
         unstable_allowed,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
         unstable_allowed,
         "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
        // The experimental formats are refused only after the shuffle options.
        {{"--format", "json"}, {}, experimental("The \"json\" format")},
        {{"--format=junit"}, {}, experimental("The \"junit\" format")},
        {{"--format", "json"}, unstable_allowed, experimental("The \"json\" format")},
        {{"--shuffle", "--format", "json"}, {}, experimental("The \"shuffle\" flag")},
        {{"--format", "json", "--shuffle"}, {}, experimental("The \"shuffle\" flag")},
        {{"--format", "json", "--shuffle-seed", "1"}, {}, experimental("The \"shuffle-seed\" option")},
        // Ignored selection: the two options exclude each other, checked after the experimental flags.
        {{"--include-ignored", "--ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--ignored", "--include-ignored", "--test-threads=0"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--fail-fast", "--include-ignored", "--ignored"}, {}, experimental("The \"fail-fast\" flag")},
        // Worker count: a positive machine-word number.
        {{"--test-threads="},
         {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--test-threads=-1"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "four"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "+"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", " 4"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads=18446744073709551616"},
         {},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=+0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=000"}, {}, "argument for --test-threads must not be 0"},
        {{"--color=bad", "--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        // Colour, compared case-sensitively, checked before the format.
        {{"--color=ALWAYS"}, {}, "argument for --color must be auto, always, or never (was ALWAYS)"},
        {{"--color", ""}, {}, "argument for --color must be auto, always, or never (was )"},
        {{"--color", "auto "}, {}, "argument for --color must be auto, always, or never (was auto )"},
        {{"--format=bad", "--color=bad"}, {}, "argument for --color must be auto, always, or never (was bad)"},
        // Format, compared case-sensitively.
        {{"--format=bogus"}, {}, "argument for --format must be pretty, terse, json or junit (was bogus)"},
        {{"--format", "JSON"}, {}, "argument for --format must be pretty, terse, json or junit (was JSON)"},
        {{"-q", "--format", "Terse"}, {}, "argument for --format must be pretty, terse, json or junit (was Terse)"},
        {{"--format", ""}, {}, "argument for --format must be pretty, terse, json or junit (was )"},
        {{"--logfile", "out.log", "--format", "x"},
         {},
         "argument for --format must be pretty, terse, json or junit (was x)"},
    };
    // The number rows mark the limits: 18446744073709551616 is 2 to the power of 64, one more than
    // an unsigned 64-bit value can hold, and so gives "too large". `+0` and `000` do parse, as
    // zero, and therefore get the "must not be 0" message and not the parse error.
    return cases;
}

TEST(CommandLineTest, EveryOptionErrorAndTheFirstFailingStep)
{
    for (const ErrorCase& row : error_cases()) {
        // The trace is attached to any failure raised until the end of this loop pass.
        SCOPED_TRACE(describe(row.options, row.variables));
        const Parsed parsed = parse(row.options, row.variables);
        // An assertion and not an expectation, since the std::get below would throw on another
        // alternative. It ends the whole test, so the rows after a row of the wrong kind are not
        // run.
        ASSERT_TRUE(std::holds_alternative<OptionError>(parsed.result));
        EXPECT_EQ(std::get<OptionError>(parsed.result).message, row.message);
        EXPECT_EQ(parsed.help, "");
        EXPECT_EQ(parsed.warnings, "");  // the log-file warning comes only with finished options
    }
}

TEST(CommandLineTest, FixedTailsNameTheSwitchAndTheVariable)
{
    EXPECT_NE(experimental_tail.find("`-Z unstable-options`"), std::string_view::npos);
    EXPECT_NE(unstable_refusal_tail.find("PROFILE_CHECK_UNSTABLE"), std::string_view::npos);
    // The full sentence is written out as a literal here, so a change of the tail's wording, or a
    // lost space where the two parts are joined, shows up in this place.
    EXPECT_EQ(experimental("The \"shuffle\" flag"),
              "The \"shuffle\" flag is only accepted when experimental options are enabled with `-Z unstable-options`, "
              "which needs `PROFILE_CHECK_UNSTABLE=1` in the environment");
}

// ---------------------------------------------------------------------------------------------
// Finished options.

struct SuccessCase {
    // As in the error table, the arguments without the program name.
    std::vector<std::string> options;
    Variables variables;
    // Turns the defaults into the expected options.
    void (*expect)(RunOptions&);
};

// A row states only how the outcome differs from a default RunOptions, and the test compares whole
// objects. An option that changes a further field by accident therefore fails its row, even though
// the row doesn't mention that field.
const std::vector<SuccessCase>& success_cases()
{
    // The expectations are lambdas without captures, because only those convert to the plain
    // function pointer in SuccessCase. Values such as the expected seed are written into the
    // lambda for this reason.
    static const std::vector<SuccessCase> cases = {
        {{}, {}, [](RunOptions&) {}},
        // Free arguments, in order, interleaved with options.
        {{"foo", "bar"},
         {},
         [](RunOptions& o) {
             // Neither word starts with a dash, so both are filters, kept in the order given.
             o.filters = {"foo", "bar"};
         }},
        {{"a", "--exact", "b"},
         {},
         [](RunOptions& o) {
             // A flag between two free arguments does not end the list of filters.
             o.filters = {"a", "b"};
             o.exact_match = true;
         }},
        {{"-", ""},
         {},
         [](RunOptions& o) {
             // A lone dash has no option letter after it, and an empty argument has no dash at
             // all, so both count as filters.
             o.filters = {"-", ""};
         }},
        {{"--", "--list", "-q", "--"},
         {},
         [](RunOptions& o) {
             // The first "--" ends the options and is dropped. What follows is taken literally,
             // including the second "--", so neither the listing nor the terse format is switched
             // on.
             o.filters = {"--list", "-q", "--"};
         }},
        {{"x", "--", "--help"},
         {},
         [](RunOptions& o) {
             // Filters from before and after the separator end up in one list, and the `--help`
             // behind it asks for no help.
             o.filters = {"x", "--help"};
         }},
        // Format and -q.
        {{"-q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--quiet"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--format", "terse"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"-q", "--format", "pretty"}, {}, [](RunOptions& o) { o.format = ReportFormat::Pretty; }},
        {{"--format=pretty", "-q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Pretty; }},
        {{"-q", "--format=terse"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        // Skip patterns: repeatable, and the next argument whatever it looks like.
        {{"--skip", "a", "--skip", "b"},
         {},
         [](RunOptions& o) {
             // Repeating `--skip` collects the patterns in order; for the other options that take
             // a value, a second use is an error.
             o.skip_filters = {"a", "b"};
         }},
        {{"--skip", "--exact"}, {}, [](RunOptions& o) { o.skip_filters = {"--exact"}; }},
        {{"--skip", "--"}, {}, [](RunOptions& o) { o.skip_filters = {"--"}; }},
        {{"--skip=", "--skip=x=y"},
         {},
         [](RunOptions& o) {
             // Only the first equals sign separates name and value: `--skip=` gives an empty
             // pattern, and `--skip=x=y` gives `x=y`.
             o.skip_filters = {"", "x=y"};
         }},
        {{"--skip", "--help"}, {}, [](RunOptions& o) { o.skip_filters = {"--help"}; }},
        // Worker count.
        {{"--test-threads=+4"}, {}, [](RunOptions& o) { o.worker_count = 4; }},
        {{"--test-threads", "1"}, {}, [](RunOptions& o) { o.worker_count = 1; }},
        {{"--test-threads=18446744073709551615"},
         {},
         [](RunOptions& o) { o.worker_count = std::size_t{18446744073709551615u}; }},
        // Capture.
        {{"--nocapture", "--no-capture"}, {}, [](RunOptions& o) { o.no_capture = true; }},
        {{"--nocapture"}, {}, [](RunOptions& o) { o.no_capture = true; }},
        {{"--no-capture"}, {{"PROFILE_CHECK_NOCAPTURE", "0"}}, [](RunOptions& o) { o.no_capture = true; }},
        {{}, {{"PROFILE_CHECK_NOCAPTURE", ""}}, [](RunOptions& o) { o.no_capture = true; }},
        {{}, {{"PROFILE_CHECK_NOCAPTURE", "0"}}, [](RunOptions&) {}},
        {{}, {{"PROFILE_CHECK_NOCAPTURE", "00"}}, [](RunOptions& o) { o.no_capture = true; }},
        // Benchmarks and checks.
        {{"--bench"},
         {},
         [](RunOptions& o) {
             // Asking for benchmarks alone switches the checks off, although they run by default.
             // The next row adds `--test`, which keeps them on, so that both kinds run.
             o.run_checks = false;
             o.run_benchmarks = true;
         }},
        {{"--bench", "--test"}, {}, [](RunOptions& o) { o.run_benchmarks = true; }},
        {{"--test"}, {}, [](RunOptions&) {}},
        // Plain flags and selections.
        {{"--list"}, {}, [](RunOptions& o) { o.list_only = true; }},
        {{"--exact"}, {}, [](RunOptions& o) { o.exact_match = true; }},
        {{"--show-output"}, {}, [](RunOptions& o) { o.show_output = true; }},
        {{"--include-ignored"}, {}, [](RunOptions& o) { o.ignored_selection = IgnoredSelection::IncludeIgnored; }},
        {{"--ignored"}, {}, [](RunOptions& o) { o.ignored_selection = IgnoredSelection::OnlyIgnored; }},
        {{"--color", "always"}, {}, [](RunOptions& o) { o.color = ColorMode::Always; }},
        {{"--color=never"}, {}, [](RunOptions& o) { o.color = ColorMode::Never; }},
        {{"--color=auto"}, {}, [](RunOptions& o) { o.color = ColorMode::Auto; }},
        // The log file is a path taken as given.
        {{"--logfile", "-q"}, {}, [](RunOptions& o) { o.log_file = "-q"; }},
        {{"--logfile="}, {}, [](RunOptions& o) { o.log_file = ""; }},
        // Experimental options, enabled.
        {{"-Zunstable-options"}, unstable_allowed, [](RunOptions&) {}},
        {{"-Z", "unstable-options"}, {{"PROFILE_CHECK_UNSTABLE", "0"}}, [](RunOptions&) {}},
        {{"--Z", "unstable-options"}, unstable_allowed, [](RunOptions&) {}},
        {{"--Z=unstable-options", "--shuffle"}, unstable_allowed, [](RunOptions& o) { o.shuffle = true; }},
        {{"-qZunstable-options", "--fail-fast"},
         unstable_allowed,
         [](RunOptions& o) {
             // The cluster `-qZunstable-options` is read as the flag q followed by Z, which takes
             // the rest of the argument as its value. The format therefore becomes terse, and
             // `--fail-fast` is accepted in the same command line.
             o.format = ReportFormat::Terse;
             o.fail_fast = true;
         }},
        {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
         unstable_allowed,
         [](RunOptions& o) {
             // The option names and the field names differ here: `--force-run-in-process` sets
             // force_in_process, and `--exclude-should-panic` sets exclude_expected_failures.
             o.force_in_process = true;
             o.exclude_expected_failures = true;
             o.fail_fast = true;
         }},
        {{"-Zunstable-options", "--format", "json"},
         unstable_allowed,
         [](RunOptions& o) { o.format = ReportFormat::Json; }},
        {{"-Zunstable-options", "-q", "--format=junit"},
         unstable_allowed,
         [](RunOptions& o) { o.format = ReportFormat::Junit; }},
        // The shuffle variables count only with experimental options enabled.
        {{},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE", "1"}, {"PROFILE_CHECK_SHUFFLE_SEED", "x"}},
         [](RunOptions&) {}},
        {{"-Zunstable-options"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE", "1"}},
         [](RunOptions& o) { o.shuffle = true; }},
        {{"-Zunstable-options"}, {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE", "0"}}, [](RunOptions&) {}},
        {{"-Zunstable-options", "--shuffle"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE", "0"}},
         [](RunOptions& o) { o.shuffle = true; }},
        {{"-Zunstable-options", "--shuffle-seed", "+42"}, unstable_allowed, [](RunOptions& o) { o.shuffle_seed = 42; }},
        {{"-Zunstable-options", "--shuffle-seed=18446744073709551615"},
         unstable_allowed,
         [](RunOptions& o) { o.shuffle_seed = 18446744073709551615u; }},
        {{"-Zunstable-options"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE_SEED", "7"}},
         [](RunOptions& o) { o.shuffle_seed = 7; }},
        // A given seed wins, and the variable is then not even read.
        {{"-Zunstable-options", "--shuffle-seed", "3"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE_SEED", "x"}},
         [](RunOptions& o) { o.shuffle_seed = 3; }},
        // Time limits: built only for --report-time or --ensure-time.
        {{"-Zunstable-options"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_TIME_UNIT", "bad"}},
         [](RunOptions&) {}},
        {{"-Zunstable-options", "--report-time"},
         unstable_allowed,
         [](RunOptions& o) {
             // `--report-time` alone builds the limits with fail_on_excess false. No threshold
             // variable is set in this row, so the three defaults are kept.
             o.time_limits = TimeLimits{false, default_unit_thresholds, default_integration_thresholds,
                                        default_documentation_thresholds};
         }},
        {{"-Zunstable-options", "--ensure-time"},
         unstable_allowed,
         [](RunOptions& o) {
             // `--ensure-time` needs no `--report-time` beside it: it builds the limits by itself
             // and sets fail_on_excess.
             o.time_limits = TimeLimits{true, default_unit_thresholds, default_integration_thresholds,
                                        default_documentation_thresholds};
         }},
        {{"--report-time", "--ensure-time", "-Zunstable-options"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_TIME_UNIT", "500,2000"}, {"PROFILE_CHECK_TIME_DOC", "+5,+5"}},
         [](RunOptions& o) {
             // With both options given, `--ensure-time` decides fail_on_excess. The variables hold
             // milliseconds as warn,critical: `500,2000` becomes 500ms and 2000ms. `+5,+5` shows
             // that a plus sign is allowed and that the two values may be equal. No integration
             // variable is set, so that default stays.
             o.time_limits = TimeLimits{true, DurationThresholds{500ms, 2000ms}, default_integration_thresholds,
                                        DurationThresholds{5ms, 5ms}};
         }},
    };
    return cases;
}

TEST(CommandLineTest, FinishedOptions)
{
    for (const SuccessCase& row : success_cases()) {
        SCOPED_TRACE(describe(row.options, row.variables));
        const Parsed parsed = parse(row.options, row.variables);
        // On failure the parser's own message is printed as well, since the wrong alternative
        // alone would not say which step refused the row.
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed.result))
            << (std::holds_alternative<OptionError>(parsed.result) ? std::get<OptionError>(parsed.result).message
                                                                   : "not an error");
        // Starts from the defaults for each row, so that no row sees the changes made by the one
        // before it.
        RunOptions expected;
        row.expect(expected);
        EXPECT_EQ(std::get<RunOptions>(parsed.result), expected);
        EXPECT_EQ(parsed.help, "");
        // The condition asks whether a log file was given and not whether its path is non-empty,
        // so the `--logfile=` row with its empty path expects the warning too.
        EXPECT_EQ(parsed.warnings, expected.log_file ? "warning: `--logfile` is deprecated" : "");
    }
}

// The table above builds its expectations from a default RunOptions and would simply follow a
// changed default. The defaults are therefore written out here one by one.
TEST(CommandLineTest, NoOptionGivesExactlyTheDefaults)
{
    const Parsed parsed = parse({});
    const RunOptions& options = std::get<RunOptions>(parsed.result);
    EXPECT_FALSE(options.list_only);
    EXPECT_TRUE(options.filters.empty());
    EXPECT_FALSE(options.exact_match);
    EXPECT_TRUE(options.skip_filters.empty());
    EXPECT_EQ(options.ignored_selection, IgnoredSelection::RespectIgnore);
    EXPECT_FALSE(options.exclude_expected_failures);
    EXPECT_TRUE(options.run_checks);
    EXPECT_FALSE(options.run_benchmarks);
    EXPECT_FALSE(options.log_file.has_value());
    EXPECT_FALSE(options.no_capture);
    EXPECT_EQ(options.color, ColorMode::Auto);
    EXPECT_EQ(options.format, ReportFormat::Pretty);
    EXPECT_FALSE(options.shuffle);
    EXPECT_FALSE(options.shuffle_seed.has_value());
    EXPECT_FALSE(options.worker_count.has_value());
    EXPECT_FALSE(options.time_limits.has_value());
    EXPECT_FALSE(options.fail_fast);
    EXPECT_FALSE(options.force_in_process);
    EXPECT_FALSE(options.show_output);
}

// Not even the program name is present here, so the parser must not assume that there is a first
// element to skip. The outcome is the plain defaults and not an error.
TEST(CommandLineTest, AnEmptyArgumentListHasNoProgramNameAndDefaults)
{
    const MapEnvironment environment;
    std::string warnings;
    runner::io::MemorySink warning_sink(warnings);
    const ParseResult result = parse_command_line({}, environment, warning_sink);
    EXPECT_EQ(result, ParseResult(RunOptions{}));
}

TEST(CommandLineTest, LogFileWarningHasNoLineEnd)
{
    const Parsed parsed = parse({"--logfile", "out.log"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed.result));
    EXPECT_EQ(std::get<RunOptions>(parsed.result).log_file, "out.log");
    // The comparison is exact, so a line end added to the message would fail here; code that
    // prints the warning as a line of its own has to end the line itself.
    EXPECT_EQ(parsed.warnings, "warning: `--logfile` is deprecated");
}

// ---------------------------------------------------------------------------------------------
// Fatal stops of the variables read while building.

struct FatalCase {
    // Here the options themselves are mostly well formed and serve to reach the step that reads
    // the variable.
    std::vector<std::string> options;
    Variables variables;
    // The text carried by FatalStop, an alternative separate from OptionError: a malformed
    // variable gives the former, a malformed option value the latter.
    std::string message;
};

TEST(CommandLineTest, MalformedVariablesStopInStepOrder)
{
    // Rows with more than one fault fix the order again. In the second row the integration value
    // `20,10` has a warn time above its critical time, and that is reported although the
    // documentation value `x` is malformed as well, so integration comes before documentation. The
    // last row uses 2 to the power of 64, which overflows and gets the same "should be a number"
    // text as `x` does.
    const FatalCase cases[] = {
        {{"-Zunstable-options", "--report-time"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_TIME_UNIT", "5"}},
         "Duration variable PROFILE_CHECK_TIME_UNIT expected to have 2 numbers separated by comma, but got 5"},
        {{"-Zunstable-options", "--ensure-time"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_TIME_INTEGRATION", "20,10"}, {"PROFILE_CHECK_TIME_DOC", "x"}},
         "Test execution warn time should be less or equal to the critical time"},
        {{"-Zunstable-options"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE_SEED", "x"}},
         "PROFILE_CHECK_SHUFFLE_SEED is `x`, should be a number."},
        // The threshold variables are read before the shuffle seed and the worker count are checked.
        {{"-Zunstable-options", "--report-time", "--shuffle-seed", "bad", "--test-threads=0"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_TIME_DOC", "1"}},
         "Duration variable PROFILE_CHECK_TIME_DOC expected to have 2 numbers separated by comma, but got 1"},
        // The shuffle-seed variable is read before the colour is checked.
        {{"-Zunstable-options", "--color=bad"},
         {{"PROFILE_CHECK_UNSTABLE", ""}, {"PROFILE_CHECK_SHUFFLE_SEED", "18446744073709551616"}},
         "PROFILE_CHECK_SHUFFLE_SEED is `18446744073709551616`, should be a number."},
    };
    for (const FatalCase& row : cases) {
        SCOPED_TRACE(describe(row.options, row.variables));
        const Parsed parsed = parse(row.options, row.variables);
        // The variant has to hold FatalStop itself; an OptionError with the same text would fail
        // here.
        ASSERT_TRUE(std::holds_alternative<FatalStop>(parsed.result));
        EXPECT_EQ(std::get<FatalStop>(parsed.result).message, row.message);
        EXPECT_EQ(parsed.help, "");
        EXPECT_EQ(parsed.warnings, "");
    }
    // An earlier option error means the variable is never read.
    const Parsed refused = parse({"--report-time"}, {{"PROFILE_CHECK_TIME_UNIT", "5"}});
    // The value `5` would cause a fatal stop if it were read, as the first row above shows.
    // Without -Z the flag is refused before that, and the option error is the proof.
    EXPECT_EQ(refused.result, ParseResult(OptionError{experimental("The \"report-time\" flag")}));
}

// ---------------------------------------------------------------------------------------------
// Help precedence.

TEST(CommandLineTest, HelpComesBeforeEveryBuildingStep)
{
    // Most rows pair the help with something a building step would refuse, such as
    // `--test-threads=0` or `-Z bogus` without the variable. They still give help because those
    // steps have not run yet. Scan errors and repeated options are found earlier and do win over
    // the help, as the error table shows.
    const std::vector<std::vector<std::string>> helps = {
        {"--help"},
        {"-h"},
        {"--h"},
        {"-qh"},
        {"--help", "--format=bogus"},
        {"--help", "--test-threads=0"},
        {"--help", "-Z", "bogus"},
        {"--help", "--shuffle", "--fail-fast"},
        {"--help", "--include-ignored", "--ignored"},
        {"filter", "--help", "--logfile", "out.log"},
    };
    // One expected text serves all the rows: the other options on the command line must not
    // influence the help.
    const std::string expected = help_for("prog");
    for (const auto& options : helps) {
        SCOPED_TRACE(describe(options, {}));
        const Parsed parsed = parse(options);
        EXPECT_TRUE(std::holds_alternative<HelpRequest>(parsed.result));
        EXPECT_EQ(parsed.help, expected);
        // This covers the row with `--logfile` too: the deprecation warning is not written when
        // the run ends in help.
        EXPECT_EQ(parsed.warnings, "");
    }
    // A help option taken as a value or after "--" is no help.
    for (const auto& options :
         std::vector<std::vector<std::string>>{{"--skip", "-h"}, {"--", "--help"}, {"--logfile", "--help"}}) {
        SCOPED_TRACE(describe(options, {}));
        const Parsed parsed = parse(options);
        // In these rows the help word has been used up as a pattern, a filter or a path, so
        // parsing runs on to finished options.
        EXPECT_TRUE(std::holds_alternative<RunOptions>(parsed.result));
        EXPECT_EQ(parsed.help, "");
    }
}

TEST(CommandLineTest, HelpNamesTheProgramAsGiven)
{
    MapEnvironment environment;
    std::string warnings;
    runner::io::MemorySink warning_sink(warnings);
    // The list is built by hand because parse() puts "prog" in front. The directory and the space
    // in the name check that it is neither shortened to its last part nor quoted.
    const std::vector<std::string> arguments = {"./some dir/check", "--help"};
    const ParseResult result = parse_command_line(arguments, environment, warning_sink);
    ASSERT_TRUE(std::holds_alternative<HelpRequest>(result));
    EXPECT_TRUE(
        std::get<HelpRequest>(result).text.starts_with("Usage: ./some dir/check [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

// ---------------------------------------------------------------------------------------------
// The option table and the help layout.

const OptionDef& row_named(std::string_view long_name, char short_name = '\0')
{
    // Both names have to match. `row_named("help")` would look for a row without a short name and
    // find nothing, since the help row also has the letter h, so callers must pass the letter
    // where a row has one.
    for (const OptionDef& option : option_table()) {
        if (option.long_name == long_name && option.short_name == short_name) return option;
    }
    // There is no row to return a reference to. The exception leaves the test body, and GoogleTest
    // reports it as a failure.
    throw std::logic_error("no such row");
}

TEST(CommandLineTest, OptionTableHasItsTwentyFourRows)
{
    const auto table = option_table();
    // The loop below indexes long_names by table position, so a table of another size must stop
    // the test here.
    ASSERT_EQ(table.size(), 24u);
    // The order of the rows is part of the behaviour, not only of the help layout. A repetition
    // error names the first repeated row: with both `--quiet` and `--list` doubled, list at index
    // 6 is reported before quiet at index 13.
    const std::vector<std::string_view> long_names = {"include-ignored",
                                                      "ignored",
                                                      "force-run-in-process",
                                                      "exclude-should-panic",
                                                      "test",
                                                      "bench",
                                                      "list",
                                                      "fail-fast",
                                                      "help",
                                                      "logfile",
                                                      "no-capture",
                                                      "test-threads",
                                                      "skip",
                                                      "quiet",
                                                      "exact",
                                                      "color",
                                                      "format",
                                                      "show-output",
                                                      "",
                                                      "report-time",
                                                      "ensure-time",
                                                      "shuffle",
                                                      "shuffle-seed",
                                                      "nocapture"};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        // The empty name at index 18 belongs to the Z row, which has only a short name.
        EXPECT_EQ(table[i].long_name, long_names[i]);
        // Index 23 is `nocapture`, the one row left out of the help; the parser still accepts it
        // as a second spelling of `no-capture`.
        EXPECT_EQ(table[i].visible, i != 23);
    }
    EXPECT_EQ(row_named("help", 'h').arity, Arity::Flag);
    EXPECT_EQ(row_named("quiet", 'q').arity, Arity::Flag);
    EXPECT_EQ(row_named("", 'Z').arity, Arity::Value);
    EXPECT_EQ(row_named("skip").arity, Arity::RepeatableValue);
    // The primary name is the long one, or the short letter if there is no long one. The
    // repetition errors use it: `-qq` is reported as 'quiet', and a doubled -Z as 'Z'.
    EXPECT_EQ(row_named("", 'Z').primary_name(), "Z");
    EXPECT_EQ(row_named("quiet", 'q').primary_name(), "quiet");
    EXPECT_TRUE(row_named("force-run-in-process").description.starts_with("Forces tests to run in-process when"));
    EXPECT_TRUE(row_named("exclude-should-panic").description.starts_with("Excludes tests marked as"));
}

// Descriptions start after 24 bytes. Continuation lines, and descriptions pushed to a line of
// their own, are indented by this string.
const std::string indent(24, ' ');

TEST(CommandLineTest, RowColumnsAreCountedInBytes)
{
    // The head is 4 spaces, `-h, `, `--help` and one space, 15 bytes in all, so 9 more spaces
    // reach the description column.
    EXPECT_EQ(format_option_row(row_named("help", 'h'), true),
              "    -h, --help " + std::string(9, ' ') + "Display this message");
    // A row without a short name keeps that column empty, which makes 8 leading spaces. With
    // `--logfile PATH` the head is 22 bytes, and 2 spaces fill it up to 24.
    EXPECT_EQ(format_option_row(row_named("logfile"), true),
              "        --logfile PATH" + std::string(2, ' ') + "Write logs to the specified file (deprecated)");
    // This head is 23 bytes long, 4 + 3 + 16, and so just fits with a single space of padding. The
    // description has its own line breaks, and the lines after the first get the indent.
    EXPECT_EQ(format_option_row(row_named("", 'Z'), true),
              "    -Z unstable-options Enable experimental flags (accepted only while\n" + indent +
                  "PROFILE_CHECK_UNSTABLE is set):\n" + indent +
                  "unstable-options = Allow use of experimental features");
    // The head takes 8 + 17 + 1 = 26 bytes and runs past the column, so the description moves to
    // the next line. The space after the name stays in front of the line break.
    EXPECT_EQ(format_option_row(row_named("include-ignored"), true),
              "        --include-ignored \n" + indent + "Run ignored and not ignored tests");
    // Without any short name in the table there is no short column; a flag shows no hint.
    const OptionDef flag{'\0', "list", "HINT", "List all", Arity::Flag};
    // The second argument says whether the table has any short names. With false the row starts
    // after 4 spaces, and 4 + 6 + 14 gives the 24 bytes. HINT must not appear, because a flag
    // takes no value.
    EXPECT_EQ(format_option_row(flag, false), "    --list" + std::string(14, ' ') + "List all");
    const OptionDef short_only{'x', "", "VALUE", "Short only", Arity::RepeatableValue};
    // A row without a long name shows neither a comma nor double dashes: `-x VALUE` after 4 spaces
    // is 12 bytes, and 12 more are padding.
    EXPECT_EQ(format_option_row(short_only, true), "    -x VALUE" + std::string(12, ' ') + "Short only");
    // A row of exactly 24 bytes also breaks the line.
    const OptionDef wide{'\0', "abcdefghijklm", "", "D", Arity::Flag};
    // The 13 letters make a head of 8 + 2 + 13 + 1 = 24 bytes. The head has to be shorter than 24
    // for the description to follow on the same line.
    EXPECT_EQ(format_option_row(wide, true), "        --abcdefghijklm \n" + indent + "D");
}

// The literals with byte escapes are cut into adjacent pieces on purpose. A \x escape takes in all
// hexadecimal digits that follow it, so a letter such as e written directly after \x8b would
// become part of the escape. Keep the cuts when changing these strings.
TEST(CommandLineTest, DescriptionsWrapGreedilyAtFiftyFourBytes)
{
    // With 52 bytes, one space and one more letter give exactly the 54 that fit, and a second
    // letter makes 55.
    const std::string word52(52, 'a');
    EXPECT_EQ(wrap_description(word52 + " b"), (std::vector<std::string>{word52 + " b"}));  // exactly 54
    EXPECT_EQ(wrap_description(word52 + " bc"), (std::vector<std::string>{word52, "bc"}));  // 55
    // Greedy: a piece takes all it can, even when a later break would balance the lines better.
    EXPECT_EQ(wrap_description("x " + word52 + " b"), (std::vector<std::string>{"x " + word52, "b"}));
    // A word longer than the limit is not cut. It gets a piece to itself, while the words before
    // and after it are gathered into their own pieces.
    const std::string word60(60, 'w');
    EXPECT_EQ(wrap_description("a " + word60 + " b c"), (std::vector<std::string>{"a", word60, "b c"}));
    EXPECT_EQ(wrap_description(word60), (std::vector<std::string>{word60}));
    // Bytes, not characters: 27 two-byte characters fill a piece.
    std::string wide;
    // The character takes two bytes in UTF-8, so 27 of them fill the 54 bytes and the x has to
    // move on. Counted in characters the whole text would be only 29 long and would stay in one
    // piece.
    for (int i = 0; i < 27; ++i) wide += "\xc3\xa9";
    EXPECT_EQ(wrap_description(wide + " x"), (std::vector<std::string>{wide, "x"}));
    // Runs of Unicode white space separate words; U+200B (zero width space) is no white space.
    EXPECT_EQ(wrap_description("a\xc2\xa0\xc2\xa0"
                               "b\xe3\x80\x80"
                               "c\xe2\x80\x83\t"
                               "d\xe2\x80\x8b"
                               "e\xc2\x85"
                               "f\xe1\x9a\x80"
                               "g\xe2\x81\x9f"
                               "h\xe2\x80\xa8"
                               "i\xe2\x80\xaf"
                               "j\x0b\x0c"
                               "k"),
              (std::vector<std::string>{"a b c d\xe2\x80\x8b"
                                        "e f g h i j k"}));
    // Lines break at "\n"; blank lines and the surrounding white space vanish.
    EXPECT_EQ(wrap_description("  \n first   line \r\n\n\n   second\r\n   "),
              (std::vector<std::string>{"first line", "second"}));
    // Text made up of white space gives no pieces at all, which is different from one empty piece.
    EXPECT_EQ(wrap_description(" \n \t "), std::vector<std::string>{});
    EXPECT_EQ(wrap_description(""), std::vector<std::string>{});
}

TEST(CommandLineTest, HelpShowsTheVisibleRowsAndNamesThisCodeBase)
{
    const std::string help = help_for("prog");
    EXPECT_TRUE(help.starts_with("Usage: prog [OPTIONS] [FILTERS...]\n\nOptions:\n    "));
    EXPECT_TRUE(help.ends_with("--ignored or --include-ignored will run it.\n"));
    // The hidden spelling may not turn up in the running text either, since the whole help is
    // searched.
    EXPECT_EQ(help.find("--nocapture"), std::string::npos);
    EXPECT_NE(help.find("\n\n\nThe FILTER string"), std::string::npos);
    EXPECT_NE(help.find("\n\nTest Attributes:\n\n    `check::CheckFunction`"), std::string::npos);
    // The names are searched together with their backquotes, so a longer name that merely contains
    // one of them would not count.
    for (const std::string_view variable : {unit_time_variable, integration_time_variable, doc_time_variable}) {
        EXPECT_NE(help.find("`" + std::string(variable) + "`"), std::string::npos) << variable;
    }
    for (const char* marker : {"check_function<&code>", "check::BenchmarkFunction", "PanicExpectation::yes()",
                               "yes_with_text(", "ignored = true", "panic_expectation"}) {
        EXPECT_NE(help.find(marker), std::string::npos) << marker;
    }
    // Rows appear in table order.
    std::size_t at = 0;
    // Each search starts behind the previous match, so a row that is printed too early is either
    // not found or only matched further down, where it upsets the rows after it.
    for (const OptionDef& option : option_table()) {
        if (!option.visible) continue;
        // The closing space tells names with a common beginning apart: `--test ` does not match
        // `--test-threads`, and `--shuffle ` does not match `--shuffle-seed`. The Z row has no
        // long name and is searched by its letter.
        const std::string head = option.long_name.empty() ? "-" + std::string(1, option.short_name) + " "
                                                          : "--" + std::string(option.long_name) + " ";
        const std::size_t found = help.find(head, at);
        // It has to be an assertion, because adding the length to npos would wrap around and give
        // a useless start for the next search.
        ASSERT_NE(found, std::string::npos) << head;
        at = found + head.size();
    }
}

}  // namespace

namespace {

// The `PROFILE_CHECK_*` names a text spells out, in order of appearance.
std::vector<std::string> setting_names_in(std::string_view text)
{
    std::vector<std::string> names;
    // The search goes on one byte after the start of the last match and not after its end. That is
    // enough to move forward, and a prefix that occurs again inside a longer name is reported
    // separately.
    for (std::size_t at = text.find(runner::text::setting_prefix); at != std::string_view::npos;
         at = text.find(runner::text::setting_prefix, at + 1)) {
        // The scan begins at the prefix itself, which consists of capitals and underscores only,
        // so a name is never shorter than the prefix. A digit, an equals sign, a backquote or the
        // end of the text stops it.
        std::size_t end = at;
        while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
        names.emplace_back(text.substr(at, end - at));
    }
    return names;
}

// The whole name has to be equal, so a known name with letters added or missing is not a setting.
bool is_setting(std::string_view name)
{
    for (const std::string_view setting : runner::text::setting_variables) {
        if (setting == name) return true;
    }
    return false;
}

// The help and the messages spell the variables out; every name they spell is one the runner reads,
// and the help names those of the options it describes.
TEST(SettingNamesTest, HelpAndMessagesNameOnlySettingsTheRunnerReads)
{
    const std::string help = help_for("prog");
    const std::vector<std::string> in_help = setting_names_in(help);
    // The check runs in two directions: these names have to occur in the help, and further down
    // each name that occurs has to be a known setting.
    for (const std::string_view expected : {runner::text::unstable_variable, runner::text::unit_time_variable,
                                            runner::text::integration_time_variable, runner::text::doc_time_variable}) {
        EXPECT_NE(std::find(in_help.begin(), in_help.end(), expected), in_help.end()) << expected;
    }
    // Starts with the names from the help; those from the four messages are added, so one loop at
    // the end checks them together.
    std::vector<std::string> spelled = in_help;
    for (const std::string_view message : {runner::options::experimental_tail, runner::options::unstable_refusal_tail,
                                           runner::failure::trace_note, runner::failure::short_trace_note}) {
        const std::vector<std::string> names = setting_names_in(message);
        // Without this a message that no longer names a variable would add nothing to the list and
        // pass unnoticed.
        EXPECT_FALSE(names.empty()) << message;
        spelled.insert(spelled.end(), names.begin(), names.end());
    }
    for (const std::string& name : spelled) EXPECT_TRUE(is_setting(name)) << name;
}

TEST(SettingNamesTest, ScanningFindsEveryNameItsPrefixStarts)
{
    // The comma ends the first name, the equals sign the second and the end of the text the third.
    // The last one is the bare prefix, which is kept as a name and so would be looked up like the
    // others.
    EXPECT_EQ(setting_names_in("a PROFILE_CHECK_TIME_DOC, `PROFILE_CHECK_X=1` PROFILE_CHECK_"),
              (std::vector<std::string>{"PROFILE_CHECK_TIME_DOC", "PROFILE_CHECK_X", "PROFILE_CHECK_"}));
    // One name that is refused and one that is accepted show that the lookup doesn't give the same
    // answer for everything; otherwise the test above could pass without checking anything.
    EXPECT_FALSE(is_setting("PROFILE_CHECK_X"));
    EXPECT_TRUE(is_setting("PROFILE_CHECK_BACKTRACE"));
}

}  // namespace

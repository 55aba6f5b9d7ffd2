#include "runner/options/command_line.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "runner/options/help.hpp"
#include "runner/options/number.hpp"
#include "runner/options/report_format_names.hpp"
#include "runner/text/utf8.hpp"

namespace runner::options {

namespace {

// The help layout drops the indentation and the blank lines of these texts; only their line breaks
// and words reach the output.
constexpr std::string_view color_description =
    "Configure coloring of output:\n"
    "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "            always = always colorize output;\n"
    "            never  = never colorize output;";

constexpr std::string_view format_description =
    "Configure formatting of output:\n"
    "            pretty = Print verbose output;\n"
    "            terse  = Display one character per test;\n"
    "            json   = Output a json document;\n"
    "            junit  = Output a JUnit document";

// The help names every format the command line accepts, each with a line of its own.
constexpr std::string_view format_values = "pretty|terse|json|junit";
static_assert(is_format_value_list(format_values));
static_assert([] {
    for (const auto& row : report_format_names)
        if (format_description.find(row.name) == std::string_view::npos) return false;
    return true;
}());

constexpr std::string_view unstable_description =
    "Enable experimental flags (accepted only while PROFILE_CHECK_UNSTABLE is set):\n"
    "            unstable-options = Allow use of experimental features";

constexpr std::string_view report_time_description =
    "Show execution time of each test.\n"
    "\n"
    "            Threshold values for colorized output can be configured via\n"
    "            `PROFILE_CHECK_TIME_UNIT`, `PROFILE_CHECK_TIME_INTEGRATION` and\n"
    "            `PROFILE_CHECK_TIME_DOC` environment variables.\n"
    "\n"
    "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "            Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "            is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "            Not available for --format=terse";

constexpr std::string_view ensure_time_description =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "            Threshold values for this option can be configured via\n"
    "            `PROFILE_CHECK_TIME_UNIT`, `PROFILE_CHECK_TIME_INTEGRATION` and\n"
    "            `PROFILE_CHECK_TIME_DOC` environment variables.\n"
    "\n"
    "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "            `CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"
    "            ";

// The variable names are written out above so that the texts stay readable; these keep them in step
// with the names the environment settings actually read.
using text::names_variable;
static_assert(names_variable(unstable_description, unstable_variable));
static_assert(names_variable(report_time_description, unit_time_variable) &&
              names_variable(report_time_description, integration_time_variable) &&
              names_variable(report_time_description, doc_time_variable));
static_assert(names_variable(ensure_time_description, unit_time_variable) &&
              names_variable(ensure_time_description, integration_time_variable) &&
              names_variable(ensure_time_description, doc_time_variable));

constexpr auto options = std::to_array<OptionDef>({
    {'\0', "include-ignored", "", "Run ignored and not ignored tests", Arity::Flag},
    {'\0', "ignored", "", "Run only ignored tests", Arity::Flag},
    {'\0', "force-run-in-process", "",
     "Forces tests to run in-process when failures abort the process instead of unwinding", Arity::Flag},
    {'\0', "exclude-should-panic", "", "Excludes tests marked as expecting a failure (panic_expectation)", Arity::Flag},
    {'\0', "test", "", "Run tests and not benchmarks", Arity::Flag},
    {'\0', "bench", "", "Run benchmarks instead of tests", Arity::Flag},
    {'\0', "list", "", "List all tests and benchmarks", Arity::Flag},
    {'\0', "fail-fast", "", "Don't start new tests after the first failure", Arity::Flag},
    {'h', "help", "", "Display this message", Arity::Flag},
    {'\0', "logfile", "PATH", "Write logs to the specified file (deprecated)", Arity::Value},
    {'\0', "no-capture", "", "don't capture stdout/stderr of each task, allow printing directly", Arity::Flag},
    {'\0', "test-threads", "n_threads", "Number of threads used for running tests in parallel", Arity::Value},
    {'\0', "skip", "FILTER", "Skip tests whose names contain FILTER (this flag can be used multiple times)",
     Arity::RepeatableValue},
    {'q', "quiet", "", "Display one character per test instead of one line. Alias to --format=terse", Arity::Flag},
    {'\0', "exact", "", "Exactly match filters rather than by substring", Arity::Flag},
    {'\0', "color", "auto|always|never", color_description, Arity::Value},
    {'\0', "format", format_values, format_description, Arity::Value},
    {'\0', "show-output", "", "Show captured stdout of successful tests", Arity::Flag},
    {'Z', "", "unstable-options", unstable_description, Arity::Value},
    {'\0', "report-time", "", report_time_description, Arity::Flag},
    {'\0', "ensure-time", "", ensure_time_description, Arity::Flag},
    {'\0', "shuffle", "", "Run tests in random order", Arity::Flag},
    {'\0', "shuffle-seed", "SEED", "Run tests in random order; seed the random number generator with SEED",
     Arity::Value},
    {'\0', "nocapture", "", "Deprecated, use `--no-capture`", Arity::Flag, false},
});

// A row of the table above.
struct Row {
    std::size_t index;
};

constexpr std::optional<Row> find_short(std::string_view name)
{
    if (name.size() != 1) return std::nullopt;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].short_name != '\0' && options[i].short_name == name.front()) return Row{i};
    }
    return std::nullopt;
}

// A name of one byte is a short name, so `--h` means `-h`.
constexpr std::optional<Row> find_long(std::string_view name)
{
    if (name.size() == 1) return find_short(name);
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!options[i].long_name.empty() && options[i].long_name == name) return Row{i};
    }
    return std::nullopt;
}

// The row of the option with long name `name`, or for `-Z`, which has none, of short name "Z". An
// unknown name does not compile: the throw ends the constant evaluation.
consteval Row row(std::string_view name)
{
    if (const auto found = find_long(name)) return *found;
    throw "no option of this name in the table";
}

constexpr const OptionDef& definition(Row which) { return options[which.index]; }

// What the scan found for one row: how often it was given and, for options with an argument, the
// arguments in order.
struct Given {
    std::size_t count = 0;
    std::vector<std::string> values;
};

struct Scanned {
    std::array<Given, options.size()> given;
    std::vector<std::string> free_arguments;

    Given& at(Row which) { return given[which.index]; }
    const Given& at(Row which) const { return given[which.index]; }
    bool has(Row which) const { return at(which).count > 0; }
    const std::string* value(Row which) const { return at(which).values.empty() ? nullptr : &at(which).values.front(); }
};

// The bytes of the character at `text[at]`: its UTF-8 sequence, or the single byte where none
// starts, so that a cluster is still read character by character.
std::string_view character_at(std::string_view text, std::size_t at)
{
    std::uint32_t code_point = 0;
    const std::size_t length = runner::text::decode_utf8(text, at, code_point);
    return text.substr(at, length == 0 ? 1 : length);
}

OptionError unrecognized(std::string_view name) { return {"Unrecognized option: '" + std::string(name) + "'"}; }
OptionError missing_argument(std::string_view name)
{
    return {"Argument to option '" + std::string(name) + "' missing"};
}

std::variant<Scanned, OptionError> scan(std::span<const std::string> arguments)
{
    Scanned scanned;
    std::size_t next = 0;
    // Records `option`, typed as `name`. An option with an argument takes `attached` when present,
    // else the next argument, whatever it looks like.
    auto record = [&](Row option, std::string_view name,
                      std::optional<std::string_view> attached) -> std::optional<OptionError> {
        Given& given = scanned.at(option);
        if (definition(option).arity == Arity::Flag) {
            if (attached) return OptionError{"Option '" + std::string(name) + "' does not take an argument"};
            ++given.count;
            return std::nullopt;
        }
        if (attached) {
            given.values.emplace_back(*attached);
        } else if (next < arguments.size()) {
            given.values.push_back(arguments[next++]);
        } else {
            return missing_argument(name);
        }
        ++given.count;
        return std::nullopt;
    };

    while (next < arguments.size()) {
        const std::string_view argument = arguments[next++];
        if (argument == "--") {
            scanned.free_arguments.insert(scanned.free_arguments.end(), arguments.begin() + next, arguments.end());
            break;
        }
        if (argument.size() < 2 || argument.front() != '-') {
            scanned.free_arguments.emplace_back(argument);
            continue;
        }
        if (argument.starts_with("--")) {
            std::string_view name = argument.substr(2);
            std::optional<std::string_view> attached;
            if (const auto equals = name.find('='); equals != std::string_view::npos) {
                attached = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            const auto option = find_long(name);
            if (!option) return unrecognized(name);
            if (auto error = record(*option, name, attached)) return *std::move(error);
            continue;
        }
        // A cluster of short names; the first one that takes an argument ends it.
        for (std::size_t at = 1; at < argument.size();) {
            const std::string_view character = character_at(argument, at);
            at += character.size();
            const auto option = find_short(character);
            if (!option) return unrecognized(character);
            if (definition(*option).arity == Arity::Flag) {
                ++scanned.at(*option).count;
                continue;
            }
            std::optional<std::string_view> rest;
            if (at < argument.size()) rest = argument.substr(at);
            if (auto error = record(*option, character, rest)) return *std::move(error);
            break;
        }
    }
    return scanned;
}

OptionError only_accepted(std::string_view what)
{
    return {std::string(what) + " is only accepted" + std::string(experimental_tail)};
}

// What every step of `build` reads: the scan, the environment, and whether -Z enabled the
// experimental options.
struct BuildContext {
    const Scanned& scanned;
    const Environment& environment;
    bool experimental;
};

// A step's failure; nothing when the step went through.
using StepFailure = std::optional<std::variant<OptionError, FatalStop>>;

// Experimental options: -Z needs the experimental-options variable, then exactly "unstable-options".
std::variant<bool, OptionError> read_experimental(const Scanned& scanned, const Environment& environment)
{
    const std::string* value = scanned.value(row("Z"));
    if (value == nullptr) return false;
    if (!environment.get(unstable_variable)) {
        return OptionError{"the option `Z` is only accepted" + std::string(unstable_refusal_tail)};
    }
    if (*value != "unstable-options") return OptionError{"Unrecognized option to `Z`"};
    return true;
}

// Experimental flags: refused without -Z, checked in this fixed order whatever the command-line order.
StepFailure read_experimental_flags(const BuildContext& context, RunOptions& run)
{
    const Scanned& scanned = context.scanned;
    for (const Row flag : {row("force-run-in-process"), row("exclude-should-panic"), row("fail-fast"),
                           row("report-time"), row("ensure-time")}) {
        if (scanned.has(flag) && !context.experimental) {
            return only_accepted("The \"" + std::string(definition(flag).long_name) + "\" flag");
        }
    }
    run.force_in_process = scanned.has(row("force-run-in-process"));
    run.exclude_expected_failures = scanned.has(row("exclude-should-panic"));
    run.fail_fast = scanned.has(row("fail-fast"));
    return std::nullopt;
}

// Time limits: with --report-time or --ensure-time only; their variables are read only here.
StepFailure read_time_limits_step(const BuildContext& context, RunOptions& run)
{
    const Scanned& scanned = context.scanned;
    if (!context.experimental || (!scanned.has(row("report-time")) && !scanned.has(row("ensure-time"))))
        return std::nullopt;
    auto limits = read_time_limits(context.environment, scanned.has(row("ensure-time")));
    if (auto* stop = std::get_if<FatalStop>(&limits)) return *std::move(stop);
    run.time_limits = std::get<TimeLimits>(limits);
    return std::nullopt;
}

// Shuffle: the flag needs experimental options; without it the shuffle variable decides, when they
// are on. The seed likewise: the option needs experimental options; without it the seed variable
// is read, when they are on.
StepFailure read_shuffle(const BuildContext& context, RunOptions& run)
{
    const Scanned& scanned = context.scanned;
    if (scanned.has(row("shuffle"))) {
        if (!context.experimental) return only_accepted("The \"shuffle\" flag");
        run.shuffle = true;
    } else {
        run.shuffle = context.experimental && read_flag(context.environment, shuffle_variable);
    }

    if (const std::string* value = scanned.value(row("shuffle-seed"))) {
        if (!context.experimental) return only_accepted("The \"shuffle-seed\" option");
        const auto seed = parse_u64(*value);
        if (const auto* error = std::get_if<NumberError>(&seed)) {
            return OptionError{
                "argument for --shuffle-seed must be a number (error: " + std::string(reason_text(*error)) + ")"};
        }
        run.shuffle_seed = std::get<std::uint64_t>(seed);
    } else if (context.experimental) {
        auto seed = read_shuffle_seed(context.environment);
        if (auto* stop = std::get_if<FatalStop>(&seed)) return *std::move(stop);
        run.shuffle_seed = std::get<std::optional<std::uint64_t>>(seed);
    }
    return std::nullopt;
}

// What is run: exact matching, listing, skip filters, benchmark and check modes, the log file
// (a path taken without any check), the ignored selection and the name filters.
StepFailure read_selection(const BuildContext& context, RunOptions& run)
{
    const Scanned& scanned = context.scanned;
    run.exact_match = scanned.has(row("exact"));
    run.list_only = scanned.has(row("list"));
    run.skip_filters = scanned.at(row("skip")).values;
    run.run_benchmarks = scanned.has(row("bench"));
    run.run_checks = !scanned.has(row("bench")) || scanned.has(row("test"));

    if (const std::string* value = scanned.value(row("logfile"))) run.log_file = *value;

    // --include-ignored and --ignored exclude each other.
    if (scanned.has(row("include-ignored")) && scanned.has(row("ignored"))) {
        return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    if (scanned.has(row("include-ignored"))) {
        run.ignored_selection = IgnoredSelection::IncludeIgnored;
    } else if (scanned.has(row("ignored"))) {
        run.ignored_selection = IgnoredSelection::OnlyIgnored;
    }

    run.filters = scanned.free_arguments;
    return std::nullopt;
}

// Capture: off with either spelling of the option, else as the no-capture variable says.
StepFailure read_capture(const BuildContext& context, RunOptions& run)
{
    if (context.scanned.has(row("no-capture")) || context.scanned.has(row("nocapture"))) {
        run.no_capture = true;
    } else {
        run.no_capture = read_flag(context.environment, no_capture_variable);
    }
    return std::nullopt;
}

// Worker count: a machine-word number of at least 1; without the option the run picks the default.
StepFailure read_worker_count(const BuildContext& context, RunOptions& run)
{
    const std::string* value = context.scanned.value(row("test-threads"));
    if (value == nullptr) return std::nullopt;
    const auto count = parse_word(*value);
    if (const auto* error = std::get_if<NumberError>(&count)) {
        return OptionError{
            "argument for --test-threads must be a number > 0 (error: " + std::string(reason_text(*error)) + ")"};
    }
    if (std::get<std::size_t>(count) == 0) return OptionError{"argument for --test-threads must not be 0"};
    run.worker_count = std::get<std::size_t>(count);
    return std::nullopt;
}

// Colour: auto, always or never, compared case-sensitively.
StepFailure read_colour(const BuildContext& context, RunOptions& run)
{
    const std::string* value = context.scanned.value(row("color"));
    if (value == nullptr) return std::nullopt;
    if (*value == "auto") {
        run.color = ColorMode::Auto;
    } else if (*value == "always") {
        run.color = ColorMode::Always;
    } else if (*value == "never") {
        run.color = ColorMode::Never;
    } else {
        return OptionError{"argument for --color must be auto, always, or never (was " + *value + ")"};
    }
    return std::nullopt;
}

// Format: json and junit need experimental options; an explicit format wins over -q. Then the
// captured output of passing checks.
StepFailure read_format(const BuildContext& context, RunOptions& run)
{
    if (const std::string* value = context.scanned.value(row("format"))) {
        const ReportFormatName* named = find_report_format(*value);
        if (named == nullptr) {
            return OptionError{"argument for --format must be " + format_names_sentence() + " (was " + *value + ")"};
        }
        if (named->experimental && !context.experimental) return only_accepted("The \"" + *value + "\" format");
        run.format = named->format;
    } else {
        run.format = context.scanned.has(row("quiet")) ? ReportFormat::Terse : ReportFormat::Pretty;
    }
    run.show_output = context.scanned.has(row("show-output"));
    return std::nullopt;
}

// The steps of `build`, in the order they run.
constexpr StepFailure (*build_steps[])(const BuildContext&, RunOptions&) = {
    &read_experimental_flags, &read_time_limits_step, &read_shuffle, &read_selection, &read_capture,
    &read_worker_count,       &read_colour,           &read_format,
};

// Builds the run options from what the scan found, step by step in the order above; the first
// error or fatal stop ends it, so that a later step's variable is never read after an earlier step
// failed.
std::variant<RunOptions, OptionError, FatalStop> build(const Scanned& scanned, const Environment& environment,
                                                       io::Sink& warning_out)
{
    const auto experimental = read_experimental(scanned, environment);
    if (const auto* error = std::get_if<OptionError>(&experimental)) return *error;
    const BuildContext context{scanned, environment, std::get<bool>(experimental)};

    RunOptions run;
    for (const auto step : build_steps) {
        StepFailure failed = step(context, run);
        if (!failed) continue;
        if (auto* error = std::get_if<OptionError>(&*failed)) return *std::move(error);
        return std::get<FatalStop>(std::move(*failed));
    }

    // Log-file warning: not an error, and without a line end; a message that ends the run after it
    // writes one first (last_words/error_line.hpp).
    if (run.log_file) (void)warning_out.write("warning: `--logfile` is deprecated");
    return run;
}

}  // namespace

std::span<const OptionDef> option_table() { return options; }

ParseResult parse_command_line(std::span<const std::string> arguments, const Environment& environment,
                               io::Sink& warning_out)
{
    const std::string_view program = arguments.empty() ? std::string_view("...") : std::string_view(arguments[0]);
    auto scanned_or_error = scan(arguments.empty() ? arguments : arguments.subspan(1));
    if (auto* error = std::get_if<OptionError>(&scanned_or_error)) return *std::move(error);
    const Scanned& scanned = std::get<Scanned>(scanned_or_error);

    // Short and long spellings of a row count together; only --skip may repeat.
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].arity != Arity::RepeatableValue && scanned.given[i].count > 1) {
            return OptionError{"Option '" + options[i].primary_name() + "' given more than once"};
        }
    }

    // Help comes before every check of the values.
    if (scanned.has(row("help"))) {
        return HelpRequest{help_text(program)};
    }

    auto built = build(scanned, environment, warning_out);
    if (auto* run = std::get_if<RunOptions>(&built)) return *std::move(run);
    if (auto* error = std::get_if<OptionError>(&built)) return *std::move(error);
    return std::get<FatalStop>(std::move(built));
}

}  // namespace runner::options

#include "runner/report/make_reporter.hpp"

#include <errno.h>

#include <string>
#include <utility>

#include "runner/io/descriptor_sink.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/report/failures_so_far.hpp"
#include "runner/report/fan_out_reporter.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/run_log_writer.hpp"
#include "runner/report/terse_reporter.hpp"

namespace runner::report {

bool use_colour(const options::RunOptions& options, bool output_is_terminal)
{
    switch (options.color) {
    case options::ColorMode::Always: return true;
    case options::ColorMode::Never: return false;
    case options::ColorMode::Auto: return !options.no_capture && output_is_terminal;
    }
    return false;
}

std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count)
{
    // Only a console writer with the colour flag on can tell a terminal from plain output.
    const bool colour = use_colour(options, io::standard_output().is_terminal());
    const bool console =
        options.format == options::ReportFormat::Pretty || options.format == options::ReportFormat::Terse;
    // The machine formats on standard output are completed by the last words of a dying run.
    if (options.format == options::ReportFormat::Junit)
        return std::make_unique<JunitReporter>(OutputSink::plain_standard_output(), io::standard_output().descriptor());
    if (options.format == options::ReportFormat::Json)
        return std::make_unique<JsonReporter>(OutputSink::plain_standard_output(), io::standard_output().descriptor());
    auto report =
        make_reporter(options, name_width, worker_count,
                      colour && console ? OutputSink::standard_output() : OutputSink::plain_standard_output(), colour);
    // A console run that dies still shows the failures it had seen.
    return std::make_unique<FanOutReporter>(std::move(report),
                                            std::make_unique<FailuresSoFar>(io::standard_output().descriptor()));
}

std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count, OutputSink sink, bool colour)
{
    const bool multithreaded = worker_count > 1;
    switch (options.format) {
    case options::ReportFormat::Pretty:
        return std::make_unique<PrettyReporter>(std::move(sink), colour, name_width, multithreaded,
                                                options.time_limits);
    case options::ReportFormat::Terse:
        return std::make_unique<TerseReporter>(std::move(sink), colour, name_width, multithreaded);
    case options::ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(sink));
    case options::ReportFormat::Junit: return std::make_unique<JunitReporter>(std::move(sink));
    }
    return std::make_unique<PrettyReporter>(std::move(sink), colour, name_width, multithreaded, options.time_limits);
}

std::string harness_suite_name(std::string_view executable, std::optional<options::Shard> shard)
{
    std::string name(executable);
    if (shard) name += " shard " + std::to_string(shard->index + 1) + " of " + std::to_string(shard->total);
    return name;
}

std::variant<std::unique_ptr<Reporter>, std::error_code> make_junit_file_reporter(const std::string& path,
                                                                                  std::string suite_name)
{
    auto file = JunitReporter::harness_file(path, std::move(suite_name));
    if (auto* error = std::get_if<std::error_code>(&file)) return *error;
    return std::unique_ptr<Reporter>(std::get<std::unique_ptr<JunitReporter>>(std::move(file)));
}

std::unique_ptr<Reporter> make_listing_reporter(options::ReportFormat format, OutputSink sink)
{
    switch (format) {
    case options::ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(sink), false, 0, false);
    case options::ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(sink));
    case options::ReportFormat::Pretty:
    case options::ReportFormat::Junit: break;
    }
    return std::make_unique<PrettyReporter>(std::move(sink), false, 0, false, std::nullopt);
}

namespace {

// The run log, when one is asked for, as a barrier after the writers added so far; or the error
// that kept its file from being created.
std::error_code add_run_log(FanOutReporter& writers, const options::RunOptions& options)
{
    if (!options.log_file) return {};
    auto log = RunLogWriter::create(*options.log_file);
    if (auto* error = std::get_if<std::error_code>(&log)) return *error;
    writers.add(std::get<std::unique_ptr<RunLogWriter>>(std::move(log)), FanOutReporter::Join::Barrier);
    return {};
}

}  // namespace

std::variant<std::unique_ptr<Reporter>, std::error_code> make_run_writers(const options::RunOptions& options,
                                                                          std::unique_ptr<Reporter> report)
{
    auto writers = std::make_unique<FanOutReporter>();
    std::unique_ptr<Reporter> junit;
    // A harness that asked for a JUnit file gets the run's document there too, whatever the console
    // shows.
    if (options.junit_file) {
        auto file = make_junit_file_reporter(*options.junit_file,
                                             harness_suite_name(program_invocation_short_name, options.shard));
        if (auto* error = std::get_if<std::error_code>(&file)) return *error;
        junit = std::get<std::unique_ptr<Reporter>>(std::move(file));
    }
    if (auto error = add_run_log(*writers, options)) return error;
    writers->add(std::move(report));
    if (junit) writers->add(std::move(junit));
    return std::unique_ptr<Reporter>(std::move(writers));
}

std::variant<std::unique_ptr<Reporter>, std::error_code> make_listing_writers(const options::RunOptions& options,
                                                                              std::unique_ptr<Reporter> report)
{
    auto writers = std::make_unique<FanOutReporter>();
    writers->add(std::move(report));
    if (auto error = add_run_log(*writers, options)) return error;
    return std::unique_ptr<Reporter>(std::move(writers));
}

}  // namespace runner::report

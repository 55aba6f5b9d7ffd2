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

namespace {

// What a run's writer is made from.
struct RunWriterSettings {
    OutputSink sink;
    bool colour;
    std::size_t name_width;
    bool multithreaded;
    const options::RunOptions& options;
    // The descriptor that the sink writes to, when the writer is to complete its report there at a
    // death (machine formats on standard output).
    std::optional<int> death_descriptor;
};

// One report format's writers. Adding a format: its writer class, a row here, and its name in
// runner/options/report_format_names.hpp.
struct WriterRow {
    options::ReportFormat format;
    // A console format: coloured on a terminal, with the failures so far shown at a death.
    bool console;
    std::unique_ptr<Reporter> (*run)(RunWriterSettings settings);
    // The listing writer; nullptr when the format lists as the pretty writer does.
    std::unique_ptr<Reporter> (*listing)(OutputSink sink);
};

std::unique_ptr<Reporter> pretty_listing(OutputSink sink)
{
    return std::make_unique<PrettyReporter>(std::move(sink), false, 0, false, std::nullopt);
}

constexpr WriterRow writer_rows[] = {
    {options::ReportFormat::Pretty, true,
     [](RunWriterSettings settings) -> std::unique_ptr<Reporter> {
         return std::make_unique<PrettyReporter>(std::move(settings.sink), settings.colour, settings.name_width,
                                                 settings.multithreaded, settings.options.time_limits);
     },
     nullptr},
    {options::ReportFormat::Terse, true,
     [](RunWriterSettings settings) -> std::unique_ptr<Reporter> {
         return std::make_unique<TerseReporter>(std::move(settings.sink), settings.colour, settings.name_width,
                                                settings.multithreaded);
     },
     [](OutputSink sink) -> std::unique_ptr<Reporter> {
         return std::make_unique<TerseReporter>(std::move(sink), false, 0, false);
     }},
    {options::ReportFormat::Json, false,
     [](RunWriterSettings settings) -> std::unique_ptr<Reporter> {
         return std::make_unique<JsonReporter>(std::move(settings.sink), settings.death_descriptor);
     },
     [](OutputSink sink) -> std::unique_ptr<Reporter> { return std::make_unique<JsonReporter>(std::move(sink)); }},
    {options::ReportFormat::Junit, false,
     [](RunWriterSettings settings) -> std::unique_ptr<Reporter> {
         return std::make_unique<JunitReporter>(std::move(settings.sink), settings.death_descriptor);
     },
     nullptr},
};

const WriterRow& writer_row(options::ReportFormat format)
{
    for (const WriterRow& row : writer_rows)
        if (row.format == format) return row;
    return writer_rows[0];
}

}  // namespace

bool use_colour(const options::RunOptions& options, bool output_is_terminal)
{
    switch (options.color) {
    case options::ColorMode::Always: return true;
    case options::ColorMode::Never: return false;
    // With capture off the result is false even on a terminal.
    case options::ColorMode::Auto: return !options.no_capture && output_is_terminal;
    }
    return false;
}

std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count)
{
    const WriterRow& row = writer_row(options.format);
    // Only a console writer with the colour flag on can tell a terminal from plain output.
    const bool colour = use_colour(options, io::standard_output().is_terminal());
    const int descriptor = io::standard_output().descriptor();
    // The machine formats on standard output are completed by the last words of a dying run.
    auto report =
        row.run({colour && row.console ? OutputSink::standard_output() : OutputSink::plain_standard_output(), colour,
                 name_width, worker_count > 1, options, row.console ? std::nullopt : std::optional<int>(descriptor)});
    if (!row.console) return report;
    // A console run that dies still shows the failures it had seen.
    return std::make_unique<FanOutReporter>(std::move(report), std::make_unique<FailuresSoFar>(descriptor));
}

std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count, OutputSink sink, bool colour)
{
    return writer_row(options.format)
        .run({std::move(sink), colour, name_width, worker_count > 1, options, std::nullopt});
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
    const WriterRow& row = writer_row(format);
    return row.listing != nullptr ? row.listing(std::move(sink)) : pretty_listing(std::move(sink));
}

namespace {

// The run log, when one is asked for, as a barrier after the writers added so far; or the error
// that kept its file from being created.
std::error_code add_run_log(FanOutReporter& writers, const options::RunOptions& options)
{
    // No log file is a success that leaves `writers` unchanged.
    if (!options.log_file) return {};
    auto log = RunLogWriter::create(*options.log_file);
    if (auto* error = std::get_if<std::error_code>(&log)) return *error;
    // The log lands behind whatever the caller has added so far, so the caller decides which
    // writers it waits for and which wait for it.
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
    // Here the report comes first, the reverse of a run: an entry whose listing line failed is not
    // logged.
    writers->add(std::move(report));
    if (auto error = add_run_log(*writers, options)) return error;
    return std::unique_ptr<Reporter>(std::move(writers));
}

}  // namespace runner::report

#include "runner/report/make_reporter.hpp"

#include <string>
#include <utility>

#include "runner/io/descriptor_sink.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/report/fan_out_reporter.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/run_log_writer.hpp"
#include "runner/report/terse_reporter.hpp"

namespace runner::report {

namespace {

// A JUnit writer on a file: the writer fills a buffer, and whatever a call put there goes to the
// file before the call returns.
class JunitFileReporter final : public Reporter {
public:
    explicit JunitFileReporter(io::DescriptorSink file) : file_(std::move(file)) {}
    JunitFileReporter(const JunitFileReporter&) = delete;
    JunitFileReporter& operator=(const JunitFileReporter&) = delete;

    std::error_code begin_listing() override { return drained(junit_.begin_listing()); }
    std::error_code list_check(const check::CheckDescriptor& descriptor, std::string_view kind) override
    {
        return drained(junit_.list_check(descriptor, kind));
    }
    std::error_code end_listing(const ListingTally& tally) override { return drained(junit_.end_listing(tally)); }
    std::error_code begin_run(std::size_t count, std::optional<std::uint64_t> seed) override
    {
        return drained(junit_.begin_run(count, seed));
    }
    std::error_code check_started(const check::CheckDescriptor& descriptor) override
    {
        return drained(junit_.check_started(descriptor));
    }
    std::error_code check_running_long(const check::CheckDescriptor& descriptor) override
    {
        return drained(junit_.check_running_long(descriptor));
    }
    std::error_code check_finished(const check::CheckDescriptor& descriptor, const execution::CheckOutcome& outcome,
                                   std::optional<std::chrono::nanoseconds> duration, std::string_view output,
                                   const RunTally& tally) override
    {
        return drained(junit_.check_finished(descriptor, outcome, duration, output, tally));
    }
    std::error_code end_run(RunTally& tally) override { return drained(junit_.end_run(tally)); }
    bool shows_tally_output() const override { return junit_.shows_tally_output(); }

private:
    // Writes out the buffer; the writer's own error, if any, comes first.
    std::error_code drained(std::error_code error)
    {
        if (buffer_.empty()) return error;
        const auto written = file_.write(buffer_);
        buffer_.clear();
        return error ? error : written;
    }

    io::DescriptorSink file_;
    std::string buffer_;
    JunitReporter junit_{OutputSink::memory(buffer_)};
};

}  // namespace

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
    return make_reporter(options, name_width, worker_count,
                         colour && console ? OutputSink::standard_output() : OutputSink::plain_standard_output(),
                         colour);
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

std::variant<std::unique_ptr<Reporter>, std::error_code> make_junit_file_reporter(const std::string& path)
{
    auto file = io::DescriptorSink::create_file(path);
    if (auto* error = std::get_if<std::error_code>(&file)) return *error;
    return std::unique_ptr<Reporter>(
        std::make_unique<JunitFileReporter>(std::get<io::DescriptorSink>(std::move(file))));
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

std::variant<std::unique_ptr<Reporter>, std::error_code> make_run_writers(const options::RunOptions& options,
                                                                          std::unique_ptr<Reporter> report)
{
    auto writers = std::make_unique<FanOutReporter>();
    std::unique_ptr<Reporter> junit;
    // A harness that asked for a JUnit file gets the run's document there too, whatever the console
    // shows.
    if (options.junit_file) {
        auto file = make_junit_file_reporter(*options.junit_file);
        if (auto* error = std::get_if<std::error_code>(&file)) return *error;
        junit = std::get<std::unique_ptr<Reporter>>(std::move(file));
    }
    if (options.log_file) {
        auto log = RunLogWriter::create(*options.log_file);
        if (auto* error = std::get_if<std::error_code>(&log)) return *error;
        writers->add(std::get<std::unique_ptr<RunLogWriter>>(std::move(log)), FanOutReporter::Join::Barrier);
    }
    writers->add(std::move(report));
    if (junit) writers->add(std::move(junit));
    return std::unique_ptr<Reporter>(std::move(writers));
}

std::variant<std::unique_ptr<Reporter>, std::error_code> make_listing_writers(const options::RunOptions& options,
                                                                              std::unique_ptr<Reporter> report)
{
    auto writers = std::make_unique<FanOutReporter>();
    writers->add(std::move(report));
    if (options.log_file) {
        auto log = RunLogWriter::create(*options.log_file);
        if (auto* error = std::get_if<std::error_code>(&log)) return *error;
        writers->add(std::get<std::unique_ptr<RunLogWriter>>(std::move(log)), FanOutReporter::Join::Barrier);
    }
    return std::unique_ptr<Reporter>(std::move(writers));
}

}  // namespace runner::report

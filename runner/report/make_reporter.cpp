#include "runner/report/make_reporter.hpp"

#include <unistd.h>

#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"

namespace runner::report {

bool use_colour(const options::RunOptions& options, bool output_is_terminal)
{
    switch (options.color) {
        case options::ColorMode::Always:
            return true;
        case options::ColorMode::Never:
            return false;
        case options::ColorMode::Auto:
            return !options.no_capture && output_is_terminal;
    }
    return false;
}

std::unique_ptr<Reporter> make_reporter(const options::RunOptions& options, std::size_t name_width,
                                        std::size_t worker_count)
{
    // Only a console writer with the colour flag on can tell a terminal from plain output.
    const bool colour = use_colour(options, isatty(STDOUT_FILENO) == 1);
    const bool console = options.format == options::ReportFormat::Pretty || options.format == options::ReportFormat::Terse;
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
        case options::ReportFormat::Json:
            return std::make_unique<JsonReporter>(std::move(sink));
        case options::ReportFormat::Junit:
            return std::make_unique<JunitReporter>(std::move(sink));
    }
    return std::make_unique<PrettyReporter>(std::move(sink), colour, name_width, multithreaded, options.time_limits);
}

std::unique_ptr<Reporter> make_listing_reporter(options::ReportFormat format, OutputSink sink)
{
    switch (format) {
        case options::ReportFormat::Terse:
            return std::make_unique<TerseReporter>(std::move(sink), false, 0, false);
        case options::ReportFormat::Json:
            return std::make_unique<JsonReporter>(std::move(sink));
        case options::ReportFormat::Pretty:
        case options::ReportFormat::Junit:
            break;
    }
    return std::make_unique<PrettyReporter>(std::move(sink), false, 0, false, std::nullopt);
}

}  // namespace runner::report

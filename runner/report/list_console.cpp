/*
 * Prints the selected checks through a listing reporter and counts them by kind. The standard
 * output lock is held from before the writers are made until the final flush returns, and the
 * first error ends the listing at once, without the closing tally or the flush.
 */
#include "runner/report/list_console.hpp"

#include <memory>
#include <mutex>
#include <variant>

#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/report/make_reporter.hpp"
#include "runner/report/output_sink.hpp"
#include "runner/report/reporter.hpp"
#include "runner/selection/select_checks.hpp"

namespace runner::report {

std::error_code list_console(const options::RunOptions& options, check::CheckList checks)
{
    // Other threads' output cannot land inside the listing.
    const std::lock_guard standard_output(io::standard_output().mutex());
    // Listings never write colour, so the terminal database is not consulted.
    auto writers =
        make_listing_writers(options, make_listing_reporter(options.format, OutputSink::plain_standard_output()));
    if (auto* error = std::get_if<std::error_code>(&writers)) return *error;
    const std::unique_ptr<Reporter> reporter = std::get<std::unique_ptr<Reporter>>(std::move(writers));

    ListingTally tally;
    if (auto error = reporter->begin_listing()) return error;
    for (const auto& entry : selection::select_checks(options, std::move(checks))) {
        const bool benchmark = std::holds_alternative<check::BenchmarkFunction>(entry.body);
        const std::string_view kind = benchmark ? "benchmark" : "test";
        // The conditional picks the counter itself, so exactly one of the two goes up for each
        // check. An ignored check is counted here and again in the ignored tally.
        ++(benchmark ? tally.benchmarks : tally.tests);
        if (entry.descriptor.ignored) ++tally.ignored;
        if (auto error = reporter->list_check(entry.descriptor, kind)) return error;
    }
    if (auto error = reporter->end_listing(tally)) return error;
    // The flush's result is the listing's result, so an error it reports still reaches the caller.
    return io::flush_thread_output();
}

}  // namespace runner::report

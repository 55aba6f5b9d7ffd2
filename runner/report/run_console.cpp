#include "runner/report/run_console.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>

#include "runner/execution/worker_count.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/report/make_reporter.hpp"
#include "runner/report/reporter.hpp"

namespace runner::report {

namespace {

// Benchmark names are padded to the longest benchmark name of the whole table, selected or not.
std::size_t benchmark_name_width(const check::CheckList& checks)
{
    // Stays 0 when the table has no benchmark.
    std::size_t width = 0;
    for (const auto& entry : checks.entries)
        if (std::holds_alternative<check::BenchmarkFunction>(entry.body))
            width = std::max(width, entry.descriptor.name.size());
    return width;
}

// Turns each event of the run into writer calls and tally updates, on the runner thread.
class ConsoleEvents final : public execution::EventSink {
public:
    ConsoleEvents(Reporter& reporter, RunTally& tally, bool no_capture)
        : reporter_(reporter), tally_(tally), keep_output_(reporter.shows_tally_output()), no_capture_(no_capture)
    {
    }

    std::error_code deliver(execution::RunEvent event) override
    {
        if (auto error = std::visit([this](auto& happened) { return on(happened); }, event)) return error;
        // Report text is gathered until the runner waits for a check; output that checks write
        // straight to the streams would overtake it, so without capture it goes out at once.
        return no_capture_ ? io::flush_thread_output() : std::error_code();
    }

private:
    std::error_code on(const execution::event::FilteredOut& event)
    {
        tally_.filtered_out = event.count;
        return {};
    }
    std::error_code on(const execution::event::Selected& event)
    {
        tally_.total = event.count;
        if (auto error = reporter_.begin_run(event.count, event.seed)) return error;
        // The run's opening goes out before any check starts, so that whoever reads standard output
        // sees the run begin even when a check then hangs or the process is killed.
        return io::flush_thread_output();
    }
    std::error_code on(const execution::event::Started& event) { return reporter_.check_started(event.descriptor); }
    std::error_code on(const execution::event::RunningLong& event)
    {
        return reporter_.check_running_long(event.descriptor);
    }
    std::error_code on(execution::event::Finished& event)
    {
        auto& check = event.check;
        if (auto error = reporter_.check_completed(check, tally_)) return error;
        tally_.record(check, keep_output_);
        return {};
    }

    Reporter& reporter_;
    RunTally& tally_;
    // The writers are fixed for the run, so whether one shows the tally's output is asked once.
    const bool keep_output_;
    const bool no_capture_;
};

}  // namespace

RunResult run_console(const options::RunOptions& options, check::CheckList checks,
                      const execution::ExecutorSettings& settings)
{
    // The worker count is fixed once: the writer needs to know whether checks run in parallel.
    options::RunOptions run_options = options;
    const options::ProcessEnvironment process_environment;
    const auto workers = execution::worker_count_for(
        options,
        settings.environment ? *settings.environment : static_cast<const options::Environment&>(process_environment));
    if (const auto* stop = std::get_if<options::FatalStop>(&workers)) return *stop;
    run_options.worker_count = std::get<std::size_t>(workers);

    auto writers = make_run_writers(
        run_options, make_reporter(run_options, benchmark_name_width(checks), *run_options.worker_count));
    if (auto* error = std::get_if<std::error_code>(&writers)) return *error;
    const std::unique_ptr<Reporter> reporter = std::get<std::unique_ptr<Reporter>>(std::move(writers));
    RunTally tally;
    tally.show_output = options.show_output;

    const auto start = std::chrono::steady_clock::now();
    ConsoleEvents events(*reporter, tally, run_options.no_capture);
    const auto executed = execution::execute_checks(run_options, std::move(checks), events, settings);
    if (const auto* stop = std::get_if<options::FatalStop>(&executed)) return *stop;
    if (const auto error = std::get<std::error_code>(executed)) return error;
    tally.elapsed = std::chrono::steady_clock::now() - start;

    if (const auto error = reporter->end_run(tally)) return error;
    if (const auto error = io::flush_thread_output()) return error;
    return tally.passed_run();
}

}  // namespace runner::report

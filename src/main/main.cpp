// Process entry of profile-report-check.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "runner/check/check_list.hpp"
#include "runner/execution/worker_count.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/render.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/environment.hpp"
#include "runner/selection/run_plan.hpp"
#include "runner/selection/select_checks.hpp"
#include "runner/text/utf8.hpp"
#include "src/main/check_table.hpp"

namespace {

// A standard stream that is not open is opened on the null device, so that later output can never
// land in a file that happens to reuse its descriptor. open() takes the lowest free descriptor, so
// visiting 0, 1, 2 in order fills exactly the gaps.
void open_missing_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", O_RDWR) != descriptor) std::abort();
    }
}

// Ends a listing or a run: standard output is flushed, and an output error (a closed pipe, a full
// disk) is reported and fails the process instead of passing unnoticed.
int finish_output(int status)
{
    if (std::cout.flush()) return status;
    const std::error_code error(errno, std::generic_category());
    std::cerr << "error: io error when listing tests: " << error.message() << " (os error " << error.value() << ")\n";
    return 101;
}

// Lists the selected checks, one "{name}: {kind}" line each, then the counts.
int list_checks(const runner::options::RunOptions& options, runner::check::CheckList list)
{
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    for (const auto& entry : runner::selection::select_checks(options, std::move(list))) {
        const bool benchmark = std::holds_alternative<runner::check::BenchmarkFunction>(entry.body);
        ++(benchmark ? benchmarks : tests);
        std::cout << entry.descriptor.name << (benchmark ? ": benchmark\n" : ": test\n");
    }
    const auto counted = [](std::size_t count, std::string_view word) {
        return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
    };
    if (tests + benchmarks != 0) std::cout << '\n';
    std::cout << counted(tests, "test") << ", " << counted(benchmarks, "benchmark") << '\n';
    return 0;
}

// Runs the selected checks one after the other on this thread, in a plain form: a stand-in until
// the runner's executor and reports take over.
int run_checks(const runner::options::RunOptions& options, runner::check::CheckList list,
               const runner::options::Environment& environment)
{
    auto plan = runner::selection::prepare_run(options, std::move(list));
    if (const auto* stop = std::get_if<runner::options::FatalStop>(&plan)) {
        std::cerr << stop->message << '\n';
        return 101;
    }
    const auto workers = runner::execution::worker_count_for(options, environment);
    if (const auto* stop = std::get_if<runner::options::FatalStop>(&workers)) {
        std::cerr << stop->message << '\n';
        return 101;
    }
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    for (const auto& check : std::get<runner::selection::RunPlan>(plan).checks) {
        const auto& descriptor = check.entry.descriptor;
        const auto* function = std::get_if<runner::check::CheckFunction>(&check.entry.body);
        std::cout << "test " << descriptor.name << " ... " << std::flush;
        if (descriptor.ignored || !options.run_checks || function == nullptr) {
            std::cout << "ignored\n";
            ++ignored;
            continue;
        }
        std::optional<std::string> failure;
        try {
            failure = (*function)();
        } catch (const runner::failure::Panic& panic) {
            failure = "panicked at " + runner::failure::to_string(panic.position()) + ":\n" +
                      std::string(panic.value().text().value_or("(a panic value that is not text)"));
        }
        if (failure) {
            std::cout << "FAILED\n";
            std::cerr << *failure << '\n';
            ++failed;
        } else {
            std::cout << "ok\n";
            ++passed;
        }
    }
    std::cout << "\n" << passed << " passed; " << failed << " failed; " << ignored << " ignored; "
              << std::get<runner::selection::RunPlan>(plan).filtered_out << " filtered out\n";
    return failed == 0 ? 0 : 101;
}

}  // namespace

int main(int argc, char** argv)
{
    open_missing_standard_streams();
    // Writing to a closed pipe then fails with an output error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!runner::text::is_valid_utf8(argument)) {
            std::cerr << "error: command-line argument " << i << " is not valid UTF-8 text; its bytes are "
                      << runner::failure::diagnostic(std::span(reinterpret_cast<const std::uint8_t*>(argument.data()), argument.size()))
                      << '\n';
            return 101;
        }
        arguments.emplace_back(argument);
    }

    const runner::options::ProcessEnvironment environment;
    const auto parsed = runner::options::parse_command_line(arguments, environment, std::cout, std::cerr);
    return std::visit(
        [&environment](const auto& result) {
            using Result = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<Result, runner::options::HelpRequest>) {
                return 0;
            } else if constexpr (std::is_same_v<Result, runner::options::OptionError>) {
                std::cerr << "error: " << result.message << '\n';
                return 101;
            } else if constexpr (std::is_same_v<Result, runner::options::FatalStop>) {
                std::cerr << result.message << '\n';
                return 101;
            } else {
                auto checks = runner::check::sorted_check_list(profile_report_check::check_table());
                return finish_output(result.list_only ? list_checks(result, std::move(checks))
                                                      : run_checks(result, std::move(checks), environment));
            }
        },
        parsed);
}

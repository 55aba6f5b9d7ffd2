// Process entry of profile-report-check.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/render.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/environment.hpp"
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

// Runs every check function of the table once; a stand-in until the full runner takes over.
int run_checks()
{
    int status = 0;
    for (const auto& entry : profile_report_check::check_table()) {
        try {
            const auto* function = std::get_if<runner::check::CheckFunction>(&entry.body);
            if (function == nullptr) continue;
            if (auto failure = (*function)()) {
                std::cerr << *failure << '\n';
                status = 101;
            }
        } catch (runner::failure::Panic& panic) {
            std::cerr << "panicked at " << runner::failure::to_string(panic.position()) << ":\n"
                      << panic.value().text().value_or("(a panic value that is not text)") << '\n';
            status = 101;
        }
    }
    return status;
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
        [](const auto& result) {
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
                return run_checks();
            }
        },
        parsed);
}

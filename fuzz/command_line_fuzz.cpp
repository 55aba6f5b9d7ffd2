// Fuzz target: any argument list parses to run options, a help request, an option error or a
// fatal stop, without crashing; a help request carries the help, and only a log file writes the
// warning.
//
// The input bytes are split at NUL into arguments (the program name is fixed); a leading byte
// picks which experimental and threshold variables are set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "runner/io/memory_sink.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/environment.hpp"

using namespace runner::options;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    MapEnvironment environment;
    const std::uint8_t selector = data[0];
    if (selector & 1) environment.set(std::string(unstable_variable), "");
    if (selector & 2) environment.set(std::string(unit_time_variable), "5,1");
    if (selector & 4) environment.set(std::string(shuffle_seed_variable), "x");
    if (selector & 8) environment.set(std::string(shuffle_variable), "1");

    std::vector<std::string> arguments{"profile-report-check"};
    std::string current;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);

    std::string warning;
    runner::io::MemorySink warning_sink(warning);
    const ParseResult result = parse_command_line(arguments, environment, warning_sink);
    if (const auto* help = std::get_if<HelpRequest>(&result); help && help->text.empty()) std::abort();
    if (const auto* options = std::get_if<RunOptions>(&result)) {
        if (options->log_file.has_value() == warning.empty()) std::abort();
        if (options->worker_count && *options->worker_count == 0) std::abort();
    } else if (!warning.empty()) {
        std::abort();
    }
    if (const auto* error = std::get_if<OptionError>(&result); error && error->message.empty()) std::abort();
    return 0;
}

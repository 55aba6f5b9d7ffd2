#include "runner/entry/runner_main.hpp"

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/check/death_check.hpp"
#include "runner/check/declared_checks.hpp"
#include "runner/entry/harness_files.hpp"
#include "runner/entry/process_setup.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/render.hpp"
#include "runner/io/descriptor_sink.hpp"
#include "runner/io/memory_sink.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/last_words/end_process_now.hpp"
#include "runner/last_words/error_line.hpp"
#include "runner/last_words/exit_guard.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/environment.hpp"
#include "runner/options/harness_environment.hpp"
#include "runner/report/list_console.hpp"
#include "runner/report/run_console.hpp"
#include "runner/text/utf8.hpp"

namespace runner::entry {

namespace {

// An errno value's name as the kind of an I/O error; errors without a name here are "Other".
std::string_view error_kind(int code)
{
    switch (code) {
    case EPIPE: return "BrokenPipe";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "QuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EEXIST: return "AlreadyExists";
    case EISDIR: return "IsADirectory";
    case ENOTDIR: return "NotADirectory";
    case EROFS: return "ReadOnlyFilesystem";
    case EINTR: return "Interrupted";
    case EAGAIN: return "WouldBlock";
    case EINVAL: return "InvalidInput";
    case ECONNRESET: return "ConnectionReset";
    case ENAMETOOLONG: return "InvalidFilename";
    case EIO:
    default: return "Other";
    }
}

void fail_with_stop(const options::FatalStop& stop) { fail_process(stop.message + "\n"); }

// A table out of order is sorted, so that exact lookup by search finds every check; a name given to
// two checks would make lookups and reports ambiguous, so such a table is refused.
[[gnu::cold]] check::CheckList sorted_or_refused(std::span<const check::CheckEntry> table)
{
    auto ordered = check::ordered_check_list(table);
    if (const auto* duplicate = std::get_if<check::DuplicateCheckName>(&ordered)) {
        std::string message = "error: more than one check is named " + failure::diagnostic(duplicate->name) +
                              "; check names must be unique\n";
        for (const check::CheckDescriptor* descriptor : {duplicate->first, duplicate->second}) {
            if (descriptor == nullptr || descriptor->source_file.empty()) continue;
            message += "  declared at ";
            message += descriptor->source_file;
            message +=
                ':' + std::to_string(descriptor->start_line) + ':' + std::to_string(descriptor->start_column) + '\n';
        }
        fail_process(message);
    }
    return std::move(std::get<check::CheckList>(ordered));
}

}  // namespace

std::string io_error_message(std::error_code error)
{
    std::string message = "error: io error when listing tests: ";
    message += error.message();
    if (error.category() == std::system_category()) {
        message += " (os error ";
        message += std::to_string(error.value());
        message += ", kind ";
        message += error_kind(error.value());
        message += ')';
    }
    message += '\n';
    return message;
}

void fail_process(std::string_view message)
{
    last_words::claim_process_end();
    remove_premature_exit_marker();
    // A message that ends the run stands on a line of its own, even after the log-file warning.
    if (!message.empty() && last_words::take_error_line_open())
        last_words::end_process_now("\n" + std::string(message));
    last_words::end_process_now(message);
}

void runner_main(std::span<const std::string> arguments, check::CheckList checks)
{
    const options::ProcessEnvironment environment;
    // The help and the log-file warning are gathered and each written whole, in one piece; a failed
    // write of the help is seen.
    std::string warning;
    io::MemorySink warning_sink(warning);
    auto parsed = options::parse_command_line(arguments, environment, warning_sink);
    if (!warning.empty()) {
        (void)io::standard_error().write(warning);
        if (warning.back() != '\n') last_words::mark_error_line_open();
    }

    if (const auto* help = std::get_if<options::HelpRequest>(&parsed)) {
        if (const auto error = io::standard_output().write(help->text)) fail_process(io_error_message(error));
        return;
    }
    if (const auto* error = std::get_if<options::OptionError>(&parsed)) fail_process("error: " + error->message + "\n");
    if (const auto* stop = std::get_if<options::FatalStop>(&parsed)) fail_with_stop(*stop);
    auto& run_options = std::get<options::RunOptions>(parsed);

    if (run_options.list_only) {
        if (const auto error = report::list_console(run_options, std::move(checks)))
            fail_process(io_error_message(error));
        return;
    }

    // A harness's shard, status file, JUnit file and filter concern runs only; a listing shows every
    // check.
    auto shard = options::read_shard(environment);
    if (const auto* stop = std::get_if<options::FatalStop>(&shard)) fail_with_stop(*stop);
    run_options.shard = std::get<std::optional<options::Shard>>(shard);
    if (const auto stop = touch_shard_status_file(environment)) fail_with_stop(*stop);
    run_options.junit_file = options::read_file_variable(environment, options::xml_output_file_variable);
    run_options.filters = options::harness_filters(environment, run_options.filters);
    // The files' paths are fixed now: a check's chdir must not move them.
    if (run_options.junit_file) run_options.junit_file = io::absolute_path(*run_options.junit_file);
    if (run_options.log_file) run_options.log_file = io::absolute_path(*run_options.log_file);

    begin_run(!run_options.no_capture);
    const auto result = report::run_console(run_options, std::move(checks));
    end_run();

    if (const auto* stop = std::get_if<options::FatalStop>(&result)) fail_with_stop(*stop);
    if (const auto* error = std::get_if<std::error_code>(&result)) fail_process(io_error_message(*error));
    if (!std::get<bool>(result)) fail_process("");
}

int run_entry(int argc, char** argv, std::span<const check::CheckEntry> table)
{
    // The child process of a death check runs that check's body and nothing of the runner.
    if (const std::optional<int> status = check::run_death_child(table)) return *status;
    prepare_process();
    // From here on every end the runner chooses removes the marker; a crash leaves it behind.
    if (const auto stop = create_premature_exit_marker(options::ProcessEnvironment())) fail_with_stop(*stop);

    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!text::is_valid_utf8(argument)) {
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(argument.data()), argument.size());
            fail_process("error: command-line argument " + std::to_string(i) +
                         " is not valid UTF-8 text; its bytes are " + failure::diagnostic(bytes) + "\n");
        }
        arguments.emplace_back(argument);
    }

    // A table in strict order, as most are, is copied as it is; any other goes the long way.
    if (const auto refused = check::declared_checks_error()) fail_process(*refused);
    check::CheckList checks = check::names_ascend(table) ? check::sorted_check_list(table) : sorted_or_refused(table);

    // A panic that reaches this point has written its report; the process ends with 101.
    if (failure::catch_panic([&] { runner_main(arguments, std::move(checks)); })) fail_process("");
    last_words::claim_process_end();
    std::cout.flush();
    remove_premature_exit_marker();
    return 0;
}

}  // namespace runner::entry

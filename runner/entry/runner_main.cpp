#include "runner/entry/runner_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <variant>
#include <vector>

#include "runner/failure/running_checks.hpp"
#include "runner/failure/exit_guard.hpp"
#include "runner/failure/fatal_signals.hpp"
#include "runner/failure/panic.hpp"
#include "runner/failure/panic_handler.hpp"
#include "runner/failure/runner_panic_handler.hpp"
#include "runner/failure/signal_stack.hpp"
#include "runner/failure/terminate_handler.hpp"
#include "runner/failure/render.hpp"
#include "runner/entry/harness_files.hpp"
#include "runner/execution/capture_inheritance.hpp"
#include "runner/capture/output_capture.hpp"
#include "runner/io/standard_stream.hpp"
#include "runner/io/thread_output.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/environment.hpp"
#include "runner/options/harness_environment.hpp"
#include "runner/report/list_console.hpp"
#include "runner/report/run_console.hpp"
#include "runner/text/utf8.hpp"

namespace runner::entry {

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

// The way out of an exit called from check code: as `fail_process`, but the run did not end the
// runner's way, so the harness's premature-exit marker stays behind.
void end_after_check_exit(std::string_view message)
{
    io::flush_all_thread_output(false);
    std::fflush(stdout);
    std::fflush(stderr);
    (void)io::standard_error().write(message);
    std::cout.flush();
    std::_Exit(101);
}

// Everything the process installs for its whole life, in this order, before any argument is read.
void prepare_process()
{
    // 1. Missing standard streams on the null device: first, before anything else can open a file
    //    that would take descriptor 0, 1 or 2.
    open_missing_standard_streams();
    // 2. Writing to a closed pipe fails with an output error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // 3. Likewise a write beyond the file-size limit (the run log under `ulimit -f`): it fails with
    //    "File too large", which the runner reports and ends with 101.
    std::signal(SIGXFSZ, SIG_IGN);
    // The standard streams' locks exist from here on, before any handler looks for them.
    (void)io::standard_output();
    (void)io::standard_error();
    // 4. The main thread's alternate signal stack (workers make their own), so that the crash
    //    handlers still run when a check run on this thread exhausts its stack. It lasts as long
    //    as the process.
    static const auto* const main_signal_stack = new failure::SignalStack;
    (void)main_signal_stack;
    // 5. Crash signals from check code (invalid access, stack overflow, abort and the like) name the
    //    thread, show its captured output and end the process by the same signal.
    failure::install_crash_signal_handlers();
    // 6. Interrupt, termination and hang-up during a run name the checks still running.
    failure::install_termination_signal_handlers();
    // 7. Check code that calls exit or quick_exit during a run ends it with 101, never with the
    //    status it chose.
    failure::install_exit_guard(&end_after_check_exit);
    // 8. A panic that leaves a function that cannot unwind ends in the runner's own abort, with its
    //    report (raising a panic installs this too, for programs that do not start here).
    failure::install_terminate_handler();
}

// A table out of order is sorted, so that exact lookup by search finds every check; a name given to
// two checks would make lookups and reports ambiguous, so such a table is refused.
[[gnu::cold]] check::CheckList sorted_or_refused(std::span<const check::CheckEntry> table)
{
    auto ordered = check::ordered_check_list(table);
    if (const auto* duplicate = std::get_if<check::DuplicateCheckName>(&ordered)) {
        fail_process("error: more than one check is named " + failure::diagnostic(duplicate->name) +
                     "; check names must be unique\n");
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
    // _Exit flushes nothing: what the threads and the C library still hold goes out first.
    io::flush_all_thread_output(false);
    std::fflush(stdout);
    std::fflush(stderr);
    (void)io::standard_error().write(message);
    std::cout.flush();
    remove_premature_exit_marker();
    std::_Exit(101);
}

void runner_main(std::span<const std::string> arguments, check::CheckList checks)
{
    const options::ProcessEnvironment environment;
    // The help and the log-file warning are gathered and written whole, so that a failed write is
    // seen and each goes out in one piece.
    std::ostringstream warning;
    auto parsed = options::parse_command_line(arguments, environment, warning);
    if (!warning.view().empty()) (void)io::standard_error().write(warning.view());

    if (const auto* help = std::get_if<options::HelpRequest>(&parsed)) {
        if (const auto error = io::standard_output().write(help->text)) fail_process(io_error_message(error));
        return;
    }
    if (const auto* error = std::get_if<options::OptionError>(&parsed)) fail_process("error: " + error->message + "\n");
    if (const auto* stop = std::get_if<options::FatalStop>(&parsed)) fail_with_stop(*stop);
    auto& run_options = std::get<options::RunOptions>(parsed);

    if (run_options.list_only) {
        if (const auto error = report::list_console(run_options, std::move(checks))) fail_process(io_error_message(error));
        return;
    }

    // A harness's shard, status file and JUnit file concern runs only; a listing shows every check.
    auto shard = options::read_shard(environment);
    if (const auto* stop = std::get_if<options::FatalStop>(&shard)) fail_with_stop(*stop);
    run_options.shard = std::get<std::optional<options::Shard>>(shard);
    if (const auto stop = touch_shard_status_file(environment)) fail_with_stop(*stop);
    run_options.junit_file = options::read_file_variable(environment, options::xml_output_file_variable);

    // The C++ streams go through the capture slot; a thread without a buffer writes straight to
    // the descriptors, so checks' output and report text never fall out of order.
    capture::install_output_capture();
    // Threads that checks start end at a catch point in every run; only with capture on do they
    // also write into their check's output.
    execution::install_thread_start_hook();
    if (!run_options.no_capture) failure::install_runner_panic_handler();
    failure::set_run_in_progress(true);
    const auto result = report::run_console(run_options, std::move(checks));
    failure::set_run_in_progress(false);
    // Back to the default handler, whether or not the run replaced it.
    failure::take_panic_handler();

    if (const auto* stop = std::get_if<options::FatalStop>(&result)) fail_with_stop(*stop);
    if (const auto* error = std::get_if<std::error_code>(&result)) fail_process(io_error_message(*error));
    if (!std::get<bool>(result)) fail_process("");
}

int run_entry(int argc, char** argv, std::span<const check::CheckEntry> table)
{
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
    check::CheckList checks = check::names_ascend(table) ? check::sorted_check_list(table) : sorted_or_refused(table);

    // A panic that reaches this point has written its report; the process ends with 101.
    if (failure::catch_panic([&] { runner_main(arguments, std::move(checks)); })) fail_process("");
    std::cout.flush();
    remove_premature_exit_marker();
    failure::permit_process_exit();
    return 0;
}

}  // namespace runner::entry

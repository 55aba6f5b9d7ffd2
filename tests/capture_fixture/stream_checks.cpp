// Checks that change the C library's standard streams under the runner (reopen standard output on a
// file, close it, give the streams buffers of their own, flush without capture), and checks that close the descriptors
// from 3 up and open files of their own, or change the working directory.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "tests/capture_fixture/capture_checks.hpp"
#include "tests/support/described.hpp"

namespace capture_fixture {

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;

using test_support::described;

// The file named by CAPTURE_FIXTURE_STREAM_FILE: the checks below open files named after it.
std::string stream_file()
{
    const char* path = std::getenv("CAPTURE_FIXTURE_STREAM_FILE");
    if (path == nullptr) runner::failure::panic("CAPTURE_FIXTURE_STREAM_FILE is not set");
    return path;
}

void reopens_stdout_on_a_file()
{
    std::cout << "before the reopen\n";
    if (std::freopen(stream_file().c_str(), "w", stdout) == nullptr) runner::failure::panic("freopen failed");
    std::printf("printf into the file\n");
    std::fflush(stdout);
    std::cout << "std::cout after the reopen\n";
}

void closes_stdout_then_fails()
{
    std::printf("printf before the close\n");
    std::fclose(stdout);
    runner::failure::panic("fails after closing stdout");
}

// Without capture: a text without a line end, flushed, then a wait for a signal (30 seconds at most).
void flushes_then_waits()
{
    std::printf("printf and fflush, then a wait");
    std::fflush(stdout);
    for (int second = 0; second < 30; ++second) {
        timespec pause{1, 0};
        (void)nanosleep(&pause, nullptr);
    }
}

// 64 threads print 600 lines each, every line in pieces: the C++ stream's insertions one by one,
// and C stdio in two calls. Each line must land whole in the captured output.
void many_threads_print_lines()
{
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 64; ++thread) {
        threads.emplace_back([thread] {
            for (int line = 0; line < 600; ++line) {
                if (line % 2 == 0) {
                    std::cout << "thread " << thread << " line " << line << " of the C++ stream\n";
                } else {
                    std::fputs("thread ", stdout);
                    std::printf("%d line %d of C stdio\n", thread, line);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// A helper thread starts a line of `size` bytes without its line end; the check's own thread then
// prints a whole line, and the helper ends its line after that. A partial line up to the capture's
// limit of 4 KiB waits for its line end; one byte more goes into the captured output at once.
void partial_line_of(std::size_t size)
{
    std::binary_semaphore started(0);
    std::binary_semaphore other_line_printed(0);
    std::thread helper([&] {
        std::cout << std::string(size, size > 4096 ? 'L' : 'h') << std::flush;
        started.release();
        other_line_printed.acquire();
        std::cout << " ends\n" << std::flush;
    });
    started.acquire();
    std::cout << "the check's line\n" << std::flush;
    other_line_printed.release();
    helper.join();
}

void partial_lines_at_the_held_limit()
{
    partial_line_of(4096);
    partial_line_of(4097);
}

char own_buffer[4096];

void gives_stdout_a_buffer()
{
    (void)std::setvbuf(stdout, own_buffer, _IOFBF, sizeof(own_buffer));
    (void)std::setvbuf(stderr, nullptr, _IOLBF, 0);
    std::printf("printf through a buffer of its own\n");
    std::fprintf(stderr, "fprintf to stderr through a line buffer\n");
    std::fflush(stdout);
}

// Closes every descriptor from 3 up, as a program that cleans up before it executes another does,
// then opens files of its own and writes into them.
void closes_descriptors_and_opens_files()
{
    (void)::close_range(3, ~0u, 0);
    for (int i = 0; i < 4; ++i) {
        const std::string path = stream_file() + "." + std::to_string(i);
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor < 0) runner::failure::panic("cannot open " + path);
        const std::string line = "the check's own file " + std::to_string(i) + "\n";
        (void)!::write(descriptor, line.data(), line.size());
    }
}

void changes_directory()
{
    if (::chdir("/") != 0) runner::failure::panic("chdir failed");
}

}  // namespace

void add_stream_checks(std::vector<CheckEntry>& table)
{
    if (std::getenv("CAPTURE_FIXTURE_STREAM_FILE") == nullptr) return;
    table.push_back(CheckEntry{described("capture::streams::changes_directory"), check_function<&changes_directory>});
    table.push_back(CheckEntry{described("capture::streams::closes_descriptors_and_opens_files"),
                               check_function<&closes_descriptors_and_opens_files>});
    table.push_back(
        CheckEntry{described("capture::streams::closes_stdout_then_fails"), check_function<&closes_stdout_then_fails>});
    table.push_back(CheckEntry{described("capture::streams::flushes_then_waits"), check_function<&flushes_then_waits>});
    table.push_back(
        CheckEntry{described("capture::streams::gives_stdout_a_buffer"), check_function<&gives_stdout_a_buffer>});
    table.push_back(
        CheckEntry{described("capture::streams::many_threads_print_lines"), check_function<&many_threads_print_lines>});
    table.push_back(CheckEntry{described("capture::streams::partial_lines_at_the_held_limit"),
                               check_function<&partial_lines_at_the_held_limit>});
    table.push_back(
        CheckEntry{described("capture::streams::reopens_stdout_on_a_file"), check_function<&reopens_stdout_on_a_file>});
}

}  // namespace capture_fixture

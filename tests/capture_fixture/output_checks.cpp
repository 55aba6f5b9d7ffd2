// Checks of how uncaptured standard output reaches the process's standard output: a write larger
// than a thread's buffer, held lines and a marker written straight to standard error, many lines in
// order, a failed flush, and a helper thread blocked on an unread pipe when the check calls exit.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "tests/capture_fixture/capture_checks.hpp"
#include "tests/support/described.hpp"

namespace capture_fixture {

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;

using test_support::described;

void sleep_a_millisecond()
{
    timespec pause{0, 1'000'000};
    (void)nanosleep(&pause, nullptr);
}

void write_the_marker() { (void)::write(STDERR_FILENO, marker_text.data(), marker_text.size()); }

// One write of more than a thread's buffer holds, without a line end, then the line end.
void prints_unbroken_bytes()
{
    const std::string bytes = unbroken_text();
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 1));
    std::cout << '\n';
}

// A whole line through std::cout, then a marker written straight to descriptor 2.
void prints_a_line_then_a_marker()
{
    std::cout << held_line_text;
    write_the_marker();
}

// A whole line through std::cout, std::clog (standard error, not tied to std::cout) flushed with
// nothing written, then the marker: a flush of standard error leaves standard output's line held.
void flushes_standard_error_then_a_marker()
{
    std::cout << held_line_text;
    std::clog.flush();
    write_the_marker();
}

// 1025 lines of 64 bytes one at a time, the marker, one more line: the 1025th line finds the buffer
// full with the first 1024, which go out ahead of the marker.
void fills_the_buffer_then_a_marker()
{
    for (int line = 0; line < 1025; ++line) std::cout << lines_of_64(1, line);
    write_the_marker();
    std::cout << lines_of_64(1, 1025);
}

// 1536 lines of 64 bytes in one write, more than the buffer holds, then the marker: the write goes
// out at once up to and including its last line end.
void writes_more_than_the_buffer_then_a_marker()
{
    std::cout << lines_of_64(1536);
    write_the_marker();
}

// numbered_lines(N), a piece at a time, so that the thread's buffer fills and hands its whole lines
// on while a partial line stays behind.
template <int N, int Count = numbered_line_count>
void prints_numbered_lines()
{
    for (int line = 0; line < Count; ++line) std::cout << "check " << N << " line " << line << '\n';
}

// A flush that cannot write sets std::cout's badbit, one that can does not: standard output is the
// full device for the failing flush.
void flushes_into_a_full_device()
{
    std::cout << "before the full device\n" << std::flush;
    const int saved = ::dup(STDOUT_FILENO);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || full < 0 || ::dup2(full, STDOUT_FILENO) != STDOUT_FILENO)
        runner::failure::panic("cannot put /dev/full in place");
    std::cout << "lost on the full device\n" << std::flush;
    const bool bad = std::cout.bad();
    std::cout.clear();
    (void)::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(full);
    std::cout << "after the full device\n" << std::flush;
    const bool bad_after = std::cout.bad();
    std::cout.clear();
    if (!bad) runner::failure::panic("the failed flush left std::cout good");
    if (bad_after) runner::failure::panic("the successful flush made std::cout bad");
}

std::atomic<long> helper_lines{0};

// A helper writes standard output without end; once its writes have stopped (the test does not
// read the pipe, so it waits in a write holding standard output), the check calls exit.
void blocks_a_helper_then_exits()
{
    std::thread([] {
        const std::string line(63, 'h');
        for (;;) {
            std::cout << line << '\n';
            helper_lines.fetch_add(1);
        }
    }).detach();
    long seen = -1;
    for (int waited = 0; waited < 20'000; waited += 100) {
        for (int i = 0; i < 100; ++i) sleep_a_millisecond();
        const long now = helper_lines.load();
        if (now == seen) break;
        seen = now;
    }
    std::exit(0);
}

}  // namespace

void add_output_checks(std::vector<CheckEntry>& table)
{
    // Only on request: the other tests' counts of filtered checks stay as they are.
    if (std::getenv("CAPTURE_FIXTURE_STREAMS") == nullptr) return;
    table.insert(
        table.end(),
        {CheckEntry{described("capture::output::blocks_a_helper_then_exits"),
                    check_function<&blocks_a_helper_then_exits>},
         CheckEntry{described("capture::output::fills_the_buffer_then_a_marker"),
                    check_function<&fills_the_buffer_then_a_marker>},
         CheckEntry{described("capture::output::flushes_into_a_full_device"),
                    check_function<&flushes_into_a_full_device>},
         CheckEntry{described("capture::output::numbered_lines_0"), check_function<&prints_numbered_lines<0>>},
         CheckEntry{described("capture::output::numbered_lines_1"), check_function<&prints_numbered_lines<1>>},
         CheckEntry{described("capture::output::numbered_lines_2"), check_function<&prints_numbered_lines<2>>},
         CheckEntry{described("capture::output::numbered_lines_3"), check_function<&prints_numbered_lines<3>>},
         CheckEntry{described("capture::output::many_numbered_lines_0"),
                    check_function<&prints_numbered_lines<0, many_numbered_line_count>>},
         CheckEntry{described("capture::output::many_numbered_lines_1"),
                    check_function<&prints_numbered_lines<1, many_numbered_line_count>>},
         CheckEntry{described("capture::output::many_numbered_lines_2"),
                    check_function<&prints_numbered_lines<2, many_numbered_line_count>>},
         CheckEntry{described("capture::output::many_numbered_lines_3"),
                    check_function<&prints_numbered_lines<3, many_numbered_line_count>>},
         CheckEntry{described("capture::output::flushes_standard_error_then_a_marker"),
                    check_function<&flushes_standard_error_then_a_marker>},
         CheckEntry{described("capture::output::prints_a_line_then_a_marker"),
                    check_function<&prints_a_line_then_a_marker>},
         CheckEntry{described("capture::output::prints_unbroken_bytes"), check_function<&prints_unbroken_bytes>},
         CheckEntry{described("capture::output::writes_more_than_the_buffer_then_a_marker"),
                    check_function<&writes_more_than_the_buffer_then_a_marker>}});
}

}  // namespace capture_fixture

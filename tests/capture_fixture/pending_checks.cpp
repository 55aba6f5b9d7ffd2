// Checks whose uncaptured output is still held by a thread when the process's way out comes.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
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

// Output left without a line end, so that it is still held when the way out comes.
void partial_line_then_panics()
{
    std::cout << "a partial line from std::cout";
    std::printf(" and from printf");
    runner::failure::panic("the check panics after a partial line");
}

// The crash handler writes what the crashing thread holds.
void partial_line_then_aborts()
{
    std::cout << "a partial line before the abort";
    std::abort();
}

// A joined thread's bytes go out when it ends, ahead of what the check writes after the join.
void joined_helper_leaves_a_partial_line()
{
    std::thread([] { std::cout << "the joined helper's partial line"; }).join();
    std::fputs(" and then the check's own\n", stderr);
}

std::atomic<bool> helper_has_printed{false};

// A detached thread that prints a partial line and then never ends: only the process's way out
// can write its bytes.
void start_a_helper_that_keeps_a_partial_line()
{
    std::thread([] {
        std::cout << "the helper's partial line";
        helper_has_printed.store(true);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!helper_has_printed.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void helper_keeps_a_partial_line() { start_a_helper_that_keeps_a_partial_line(); }

void helper_keeps_a_partial_line_then_fails()
{
    start_a_helper_that_keeps_a_partial_line();
    runner::failure::panic("the check fails while its helper holds a partial line");
}

void helper_keeps_a_partial_line_then_exits()
{
    start_a_helper_that_keeps_a_partial_line();
    std::cout << "the check's own partial line";
    std::exit(0);
}

// Prints a line and waits, at most 20 seconds, for a line on standard input: the test answers once
// it has read the printed line from the terminal.
void terminal_line_waits_for_its_reader()
{
    std::cout << "a line for the terminal\n";
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 20'000) != 1) runner::failure::panic("no answer from the terminal");
    char answer[64];
    (void)read(STDIN_FILENO, answer, sizeof(answer));
}

}  // namespace

void add_pending_checks(std::vector<CheckEntry>& table)
{
    // Only on request: the other tests' counts of filtered checks stay as they are.
    if (std::getenv("CAPTURE_FIXTURE_PENDING") == nullptr) return;
    table.insert(
        table.end(),
        {CheckEntry{described("capture::pending::helper_keeps_a_partial_line"),
                    check_function<&helper_keeps_a_partial_line>},
         CheckEntry{described("capture::pending::helper_keeps_a_partial_line_then_exits"),
                    check_function<&helper_keeps_a_partial_line_then_exits>},
         CheckEntry{described("capture::pending::helper_keeps_a_partial_line_then_fails"),
                    check_function<&helper_keeps_a_partial_line_then_fails>},
         CheckEntry{described("capture::pending::joined_helper_leaves_a_partial_line"),
                    check_function<&joined_helper_leaves_a_partial_line>},
         CheckEntry{described("capture::pending::partial_line_then_aborts"), check_function<&partial_line_then_aborts>},
         CheckEntry{described("capture::pending::partial_line_then_panics"), check_function<&partial_line_then_panics>},
         CheckEntry{described("capture::pending::terminal_line_waits_for_its_reader"),
                    check_function<&terminal_line_waits_for_its_reader>}});
}

}  // namespace capture_fixture

#include "tests/misbehaving/fault_checks.hpp"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "runner/check/check_list.hpp"
#include "runner/failure/panic.hpp"
#include "tests/support/described.hpp"

namespace misbehaving {

namespace {

using runner::check::check_function;
using runner::check::CheckEntry;

using test_support::described;

void say(std::string_view text) { std::cout << text << std::flush; }

void sleep_a_millisecond()
{
    timespec pause{0, 1'000'000};
    (void)nanosleep(&pause, nullptr);
}

// A trap instruction: SIGILL on the processors the runner is built for.
void executes_an_illegal_instruction()
{
    say("illegal_instruction says goodbye\n");
    __builtin_trap();
}

// Reading a shared mapping beyond the end of its file: SIGBUS, at an address that is no stack's.
void reads_past_the_end_of_a_mapped_file()
{
    say("bus_error says goodbye\n");
    const int file = memfd_create("misbehaving", 0);
    if (file < 0) runner::failure::panic("no memory file");
    void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) runner::failure::panic("no mapping");
    (void)*static_cast<volatile char*>(mapped);
}

// Volatile, so that the compiler can see neither operand and keeps the division.
volatile int dividend = 1;
volatile int divisor = 0;

void divides_by_zero()
{
    say("arithmetic says goodbye\n");
    dividend = dividend / divisor;
}

// Two checks crash one after the other while the first one's report is still being written: the
// first has a quarter of a mebibyte of captured output, which it writes at its death into a pipe
// that the test does not read for a while; the second aborts once that pipe is full, so while the
// first waits in its write (or after two seconds, when standard output is no pipe). The second of
// two checks alone waits at most 20 seconds for the first.
std::atomic<bool> first_is_dying{false};

void crashes_first_with_much_output()
{
    const std::string line(63, 'x');
    for (int i = 0; i < 4096; ++i) std::cout << line << '\n';
    first_is_dying.store(true);
    std::abort();
}

void crashes_second()
{
    for (int waited = 0; !first_is_dying.load() && waited < 20'000; ++waited) sleep_a_millisecond();
    int pending = 0;
    for (int waited = 0; waited < 2'000 && (ioctl(STDOUT_FILENO, FIONREAD, &pending) != 0 || pending < 60'000);
         ++waited)
        sleep_a_millisecond();
    std::abort();
}

std::atomic<bool> helper_has_printed{false};

// A helper prints a whole line and keeps running; the check then ends the process. Without capture
// the line is still held by the helper's thread when the check's thread writes its last words.
void helper_prints()
{
    std::thread([] {
        std::cout << "the helper's line\n";
        helper_has_printed.store(true);
        for (;;) sleep_a_millisecond();
    }).detach();
    for (int waited = 0; !helper_has_printed.load() && waited < 20'000; ++waited) sleep_a_millisecond();
}

void helper_prints_then_quick_exit()
{
    helper_prints();
    std::quick_exit(4);
}

void helper_prints_then_aborts()
{
    helper_prints();
    std::abort();
}

void raise_sigterm() { (void)std::raise(SIGTERM); }

// Passes, leaving an exit handler that raises SIGTERM once the run is over.
void registers_sigterm_at_exit()
{
    if (std::atexit(&raise_sigterm) != 0) runner::failure::panic("no room for an exit handler");
    say("registers_sigterm_at_exit says hello\n");
}

}  // namespace

std::vector<CheckEntry> with_fault_checks(std::span<const CheckEntry> table)
{
    std::vector<CheckEntry> checks(table.begin(), table.end());
    checks.insert(
        checks.end(),
        {CheckEntry{described("misbehaving::faults::arithmetic"), check_function<&divides_by_zero>},
         CheckEntry{described("misbehaving::faults::bus_error"), check_function<&reads_past_the_end_of_a_mapped_file>},
         CheckEntry{described("misbehaving::faults::crash_first_with_much_output"),
                    check_function<&crashes_first_with_much_output>},
         CheckEntry{described("misbehaving::faults::crash_second"), check_function<&crashes_second>},
         CheckEntry{described("misbehaving::faults::helper_prints_then_aborts"),
                    check_function<&helper_prints_then_aborts>},
         CheckEntry{described("misbehaving::faults::helper_prints_then_quick_exit"),
                    check_function<&helper_prints_then_quick_exit>},
         CheckEntry{described("misbehaving::faults::illegal_instruction"),
                    check_function<&executes_an_illegal_instruction>},
         CheckEntry{described("misbehaving::faults::registers_sigterm_at_exit"),
                    check_function<&registers_sigterm_at_exit>}});
    std::sort(checks.begin(), checks.end(),
              [](const CheckEntry& a, const CheckEntry& b) { return a.descriptor.name < b.descriptor.name; });
    return checks;
}

}  // namespace misbehaving
